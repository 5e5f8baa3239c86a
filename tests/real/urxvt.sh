#!/usr/bin/env bash
# rxvt-unicode, which prints the backslash of an OSC's ESC \ terminator when it does not know the
# OSC (110 and 111, the default colours' reset): every OSC ends at BEL there, so a colour set and
# reset leaves no stray backslash in the text and the text after it in its column. Read through
# urxvt's own print of its screen (Media Copy).
source "$(dirname "$0")/lib.bash"
real_start_x
cd "$REAL_WORK"

# urxvt_case NAME EXPECTED LINE...: the lines in urxvt; its screen must hold no backslash, and
# its first rows must read EXPECTED (rows joined by |, trailing blanks left off).
urxvt_case() {
  local name=$1 expected=$2
  shift 2
  real_open urxvt "$name" 80 25 -- "$@" 'sleep 0.3' "printf '\\033[0i'" || return
  if real_wait 30 && real_wait_file "$REAL_WORK/$name.screen" 10; then
    sleep 0.3
    local screen
    screen=$(sed 's/ *$//' "$name.screen")
    grep -qF '\' <<<"$screen" && real_fail urxvt "$name" "a stray backslash: $screen"
    local rows
    rows=$(head -n "$(tr '|' '\n' <<<"$expected" | wc -l)" <<<"$screen" | paste -sd '|')
    [ "$rows" = "$expected" ] || real_fail urxvt "$name" "the screen reads $rows, not $expected"
  fi
  real_close
}

urxvt_case colour-set-reset 'X' 'clear' \
  '$VEK PAL 0 000010; $VEK PAL 0 000000; $VEK CTXT 2 x'
# A picture after a colour of the text was told: its end gives the terminal's colours back.
urxvt_case picture-after-colour 'Y' 'clear' '$VEK PAL 7 2' \
  '$VEK PIC NOWHERE < /dev/null > /dev/null; $VEK CTXT 2 y'
real_finish
