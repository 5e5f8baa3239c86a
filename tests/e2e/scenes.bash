# The scenes of text on real terminals, shared by tests/e2e/terminal_scenes.sh (tmux) and
# tests/real/text.sh (xterm, dark and light): the table, the same steps on a machine file, and
# the comparison of what the terminal shows with the machine's screen placed on it
# (terminal_compare.py). Needs VEK, VEKSCREEN and VEK_DISPLAY (the machine file).
# shellcheck shell=bash
SCENES_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The scenes: NAME | COLUMNSxROWS | ORIGIN | OLDER | CHECKS | STEPS. STEPS are shell lines
# (`;` between them) of vek runs and the shell's own output (echo, seq, tput cup), run as they
# stand on the terminal and with the same meaning on the machine file. ORIGIN is the terminal
# row (0-based) of the PC's row 1 at the end; OLDER is a command whose lines are the output older
# than the PC screen, above it and in the scrollback; CHECKS are more options of
# terminal_compare.py (- for none).
SCENES=$(cat <<'EOF'
tall-scroll       | 120x40 | 15 | seq 1 38 | --history | seq 1 60; vek CTXT 2 hello
tall-scroll-more  | 100x30 | 5  | seq 1 30 | --history | seq 1 50; vek CTXT 2 hello; vek HL; vek CTXT 4 red
exact-scroll      | 80x25  | 0  | seq 1 29 | --history | seq 1 50; vek CTXT 2 hello; vek CEN centred
wrap-echo         | 80x25  | 0  | -        | -         | vek FILL; echo
wrap-echo-run     | 80x25  | 0  | -        | -         | vek FILL; echo; vek CTXT 2 next
wrap-text         | 80x25  | 0  | -        | -         | vek FILL; echo after
wrap-echo-40      | 40x25  | 0  | -        | -         | vek FILL; echo _; vek MSG g
report-40         | 40x25  | 0  | -        | -         | vek CTXT 1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; vek HOME; : | vek CTXT % x
short-seq         | 80x24  | -1 | seq 1 18 | --history | seq 1 40; vek CTXT 2 hello
short-fill        | 80x24  | 0  | -        | -         | vek FILL; vek HL; vek HL; vek CTXT 2 x
short-home        | 80x24  | 0  | -        | -         | seq 1 40; vek HOME; vek CTXT 2 top
short-fill-msg    | 80x24  | 0  | -        | -         | vek HOME; vek FILL; vek MSG y
short-fill-status | 80x24  | 0  | -        | -         | vek HOME; vek FILL; vek STA x
short-wide        | 100x24 | -1 | seq 1 19 | --history | seq 1 40; vek CTXT 2 hello; vek CEN wide
small-fill        | 60x20  | 0  | -        | -         | vek FILL; vek HL; vek CTXT 2 green
small-below       | 60x20  | -2 | -        | --row 19=end-of-lines --row 20= | vek FILL; vek HL; echo end-of-lines
wide-fill         | 100x30 | 0  | -        | -         | vek FILL; vek HL; vek HL; vek MSG boxed
light-gap         | 80x25  | 0  | -        | -         | vek CTXT 4 red text; vek CTXT 2 go on now
tall-box-on-box   | 120x40 | 6  | seq 1 6  | -         | seq 1 30; vek MSG z; echo b; vek CTXT 6; vek MSG y
short-printf      | 80x24  | 0  | -        | -         | vek FILL; printf 'Loading...'; vek CTXT 2 done
short-echo-home   | 80x24  | 0  | -        | -         | vek STA UK; vek FILL; echo %; vek HOME
short-box-on-box  | 80x24  | -1 | -        | -         | vek FILL; echo a; vek MSG z; echo b; vek CTXT 6; vek MSG y
short-seq-status  | 80x24  | -1 | -        | -         | seq 1 24; vek STA z; echo b; vek CTXT 6; vek MSG y
small-last-cell   | 60x20  | 0  | -        | -         | vek FILL; tput cup 19 32; vek DLY 1; vek CTXT 7 ,
EOF
)
# Scenes that only a terminal which reports its own pending wrap right of its last column (tmux)
# tells apart from a cursor moved to its last column.
PAST_EDGE_SCENES=$(cat <<'EOF'
exact-cup-wrap    | 80x25  | 0  | -        | -         | vek FILL; tput cup 22 79; vek CTXT 2 x
EOF
)
# VEK_SCENES: a regular expression; only the scenes whose name it matches run.
if [ -n "${VEK_SCENES:-}" ]; then
  SCENES=$(grep -E "^(${VEK_SCENES}) " <<<"$SCENES")
  PAST_EDGE_SCENES=$(grep -E "^(${VEK_SCENES}) " <<<"$PAST_EDGE_SCENES")
fi

# echo_cursor_log [LENGTH]: the PC's cursor, and LENGTH, as a line of SCENE_CURSOR_LOG.
echo_cursor_log() { command echo "$("$VEKSCREEN" cursor) ${1:-}" >> "$SCENE_CURSOR_LOG"; }

# The same steps on the machine file: the shell's output through the DOS console.
machine_steps() {
  # A run whose input is a pipe has no key prompt after a failure, as on the terminal.
  vek() {
    if [ -p /dev/stdin ]; then "$VEK" "$@" > /dev/null; else "$VEK" "$@" < /dev/null > /dev/null; fi
  }
  echo() { "$VEKSCREEN" echo "$*"; }
  # printf's text as the terminal receives it: each line feed a carriage return and line feed.
  printf() {
    local text
    text=$(command printf "$@" && command printf x)
    text=${text%x}
    "$VEKSCREEN" print "${text//$'\n'/$'\r\n'}"
  }
  seq() { local n; for n in $(command seq "$@"); do "$VEKSCREEN" echo "$n"; done; }
  # SCENE_CURSOR_LOG: for each line of the shell's own output, the PC's cursor before it and the
  # length of its words, or of seq's first line ("ROW COLUMN LENGTH"), then the cursor after it.
  if [ -n "${SCENE_CURSOR_LOG:-}" ]; then
    local shell
    for shell in echo printf seq; do
      eval "_scene_$(declare -f "$shell")"
      eval "$shell() {
        local words=\"\$*\"
        [ $shell != seq ] || words=1
        echo_cursor_log \"\${#words}\"
        _scene_$shell \"\$@\"
        echo_cursor_log
      }"
    done
  fi
  tput() { [ "$1" = cup ] && "$VEKSCREEN" goto "$(($2 + 1))" "$(($3 + 1))"; }
  # A cleared screen: the machine powered on afresh, as scene_machine made it.
  clear() { "$VEKSCREEN" init "${SCENE_INIT[@]}"; }
  eval "$1" < /dev/null > /dev/null
  unset -f vek echo printf seq tput clear _scene_echo _scene_printf _scene_seq
}

# scene_machine COLUMNS ROWS STEPS PREFIX: the steps on a fresh machine file of the PC screen the
# terminal has; PREFIX.show, PREFIX.attrs and PREFIX.pc-cursor are its screen afterwards.
scene_machine() {
  local columns=$1 rows=$2 steps=$3 prefix=$4
  # The PC screen is the terminal's where the PC has that text mode, else 80x25.
  SCENE_INIT=()
  case "$columns $rows" in
    40\ 25 | 40\ 43 | 40\ 50 | 80\ 43 | 80\ 50) SCENE_INIT=(--columns "$columns" --rows "$rows") ;;
  esac
  "$VEKSCREEN" init "${SCENE_INIT[@]}"
  machine_steps "$steps"
  "$VEKSCREEN" show > "$prefix.show"
  "$VEKSCREEN" attrs > "$prefix.attrs"
  "$VEKSCREEN" cursor > "$prefix.pc-cursor"
}

# scene_compare PREFIX SIZE ORIGIN OLDER CHECKS [MORE...]: PREFIX.screen (the terminal's history
# and screen with colours) and PREFIX.cursor against the machine's; prints what differs, status 1.
scene_compare() {
  local prefix=$1 size=$2 origin=$3 older=$4 checks=$5
  shift 5
  local options=()
  [ "$checks" != - ] && read -r -a options <<<"$checks"
  if [ "$older" != - ]; then
    $older > "$prefix.older"
    options+=(--above "$prefix.older")
  fi
  python3 "$SCENES_HERE/terminal_compare.py" --terminal "$prefix.screen" --size "$size" \
    --origin "$origin" --show "$prefix.show" --attrs "$prefix.attrs" --cursor "$prefix.pc-cursor" \
    --terminal-cursor "$(cat "$prefix.cursor")" "${options[@]}" "$@"
}

# scene_fields LINE: the table line's fields into SCENE_NAME, SCENE_SIZE, SCENE_ORIGIN,
# SCENE_OLDER, SCENE_CHECKS, SCENE_STEPS, SCENE_COLUMNS, SCENE_ROWS.
scene_fields() {
  IFS='|' read -r SCENE_NAME SCENE_SIZE SCENE_ORIGIN SCENE_OLDER SCENE_CHECKS SCENE_STEPS <<<"$1"
  SCENE_NAME=$(echo $SCENE_NAME) SCENE_SIZE=$(echo $SCENE_SIZE) SCENE_ORIGIN=$(echo $SCENE_ORIGIN)
  SCENE_OLDER=$(echo $SCENE_OLDER) SCENE_CHECKS=$(echo $SCENE_CHECKS)
  SCENE_STEPS=$(echo "$SCENE_STEPS" | sed 's/^ *//')
  SCENE_COLUMNS=${SCENE_SIZE%x*} SCENE_ROWS=${SCENE_SIZE#*x}
}
