#!/usr/bin/env bash
# vekscreen as a process: power-on options, the formats of the reading commands, goto and echo,
# key pushing while a run holds the machine, and refused machine files.
source "$(dirname "$0")/lib.bash"

# expect_refused NAME COMMAND...: a failure, exit 1 with exactly one line on stderr.
expect_refused() { expect_exit 1 "$@"; }
# expect_misused NAME COMMAND...: wrong usage, exit 2 with exactly one line on stderr.
expect_misused() { expect_exit 2 "$@"; }
expect_exit() {
  local code=$1 name=$2
  shift 2
  "$@" > "$WORK/out" 2> "$WORK/err"
  expect_eq "exit of $name" "$code" $?
  expect_eq "stderr lines of $name" 1 "$(wc -l < "$WORK/err")"
  grep -q '^vekscreen: ' "$WORK/err" || fail "stderr of $name: $(cat "$WORK/err")"
  expect_eq "stdout of $name" "" "$(cat "$WORK/out")"
}
# The first line of the screen without its trailing blanks.
row() { "$VEKSCREEN" show | sed -n "$1p" | sed 's/ *$//'; }

# Power-on defaults.
fresh
expect_eq "state after init" \
  '{"mode":"0x03","columns":80,"rows":25,"cursor":{"row":1,"column":1,"visible":true,"shape":"0x0607"},"adapter":"vga","keysWaiting":0,"keyboardPolls":0,"textColourMap":[0,1,2,3,4,5,20,7,56,57,58,59,60,61,62,63],"border":0,"bells":0,"dos":"6.22"}' \
  "$("$VEKSCREEN" state)"
expect_eq "machine file mode" 600 "$(stat -c %a "$VEK_DISPLAY")"

# init options, each seen in the state.
for case in "--adapter mono:mode:0x07" "--adapter mono:shape:0x0B0C" "--columns 40:mode:0x01" \
  "--columns 40:columns:40" "--rows 43:rows:43" "--adapter ega --rows 43:rows:43" \
  "--rows 50:rows:50" "--dos 5.0:dos:5.00" "--dos 3.3:dos:3.30" "--adapter mcga:adapter:mcga" \
  "--adapter cga --columns 40:mode:0x01"; do
  IFS=: read -r options key value <<< "$case"
  # shellcheck disable=SC2086
  fresh $options
  expect_eq "$key after init $options" "$value" "$(state_of "$key")"
done
for options in "--adapter hercules" "--columns 60" "--rows 43 --adapter cga" "--rows 50 --adapter ega" \
  "--adapter mono --columns 40" "--dos six" "--dos 0.9" "--dos 6.222" "--bogus" "--rows"; do
  # shellcheck disable=SC2086
  expect_misused "init $options" "$VEKSCREEN" init $options
done

# show and attrs: one line per row, exactly the screen's width.
fresh --rows 50
expect_eq "show rows at 50" 50 "$("$VEKSCREEN" show | wc -l)"
expect_eq "show widths" 80 "$("$VEKSCREEN" show | awk '{ print length($0) }' | sort -u)"
fresh --columns 40
expect_eq "show widths at 40 columns" 40 "$("$VEKSCREEN" show | awk '{ print length($0) }' | sort -u)"
expect_eq "attrs at 40 columns" "$(printf '07%.0s' $(seq 40))" "$("$VEKSCREEN" attrs | sort -u)"
expect_eq "attrs rows" 25 "$("$VEKSCREEN" attrs | wc -l)"

# echo goes through the teletype: text, CR LF, CP437 glyphs, a bell that only counts.
fresh
"$VEKSCREEN" echo Hello "big  world"
expect_eq "echo row" "Hello big  world" "$(row 1)"
expect_eq "cursor after echo" "2 1" "$("$VEKSCREEN" cursor)"
"$VEKSCREEN" echo "░▒▓ café ☺" $'\a'
expect_eq "echo of CP437 glyphs" "░▒▓ café ☺" "$(row 2)"
expect_eq "bells" 1 "$(state_of bells)"
"$VEKSCREEN" echo
expect_eq "cursor after an empty echo" "4 1" "$("$VEKSCREEN" cursor)"
# print writes the text alone: the cursor stays behind it, and on the last row nothing scrolls.
"$VEKSCREEN" goto 25 1
"$VEKSCREEN" print -n Loading...
expect_eq "row 25 after print" "-n Loading..." "$(row 25)"
expect_eq "cursor after print at the bottom" "25 14" "$("$VEKSCREEN" cursor)"
expect_eq "row 1 after print at the bottom" "Hello big  world" "$(row 1)"
"$VEKSCREEN" goto 25 1
"$VEKSCREEN" print "              "
# A line end on the last row scrolls the whole screen.
"$VEKSCREEN" goto 25 1
"$VEKSCREEN" echo bottom
expect_eq "row 24 after echo at the bottom" "bottom" "$(row 24)"
expect_eq "row 1 after the scroll" "░▒▓ café ☺" "$(row 1)"
expect_eq "cursor after the scroll" "25 1" "$("$VEKSCREEN" cursor)"
# The full last column wraps at once.
"$VEKSCREEN" goto 3 1
"$VEKSCREEN" echo "$(printf 'x%.0s' $(seq 80))y"
expect_eq "wrapped row" "y" "$(row 4)"

# goto sets the cursor word, up to the pending column one past the last.
fresh
"$VEKSCREEN" goto 12 34
expect_eq "cursor after goto" "12 34" "$("$VEKSCREEN" cursor)"
"$VEKSCREEN" goto 25 81
expect_eq "pending column" "25 81" "$("$VEKSCREEN" cursor)"
expect_eq "cursor in the state" "25" "$("$VEKSCREEN" state | sed 's/.*"cursor":{"row":\([0-9]*\).*/\1/')"
for position in "26 1" "0 1" "1 0" "1 82" "x 1" "5"; do
  # shellcheck disable=SC2086
  expect_misused "goto $position" "$VEKSCREEN" goto $position
done
expect_eq "cursor after refused gotos" "25 81" "$("$VEKSCREEN" cursor)"

# key and type fill the keyboard; a bad name pushes nothing at all.
fresh
"$VEKSCREEN" key F1 a Enter Ctrl-Break 1B:01
expect_eq "keys waiting" 5 "$(state_of keysWaiting)"
expect_misused "key with a bad name" "$VEKSCREEN" key Up Nonsense
expect_misused "key with an escape" "$VEKSCREEN" key $'\e[2J'
grep -q $'\e' "$WORK/err" && fail "an escape reached stderr"
expect_misused "key without keys" "$VEKSCREEN" key
"$VEKSCREEN" type "hi é"
expect_eq "keys after type" 9 "$(state_of keysWaiting)"
expect_misused "type of a character no key gives" "$VEKSCREEN" type $'a\x01'
expect_eq "keys after refusals" 9 "$(state_of keysWaiting)"

# echo, type and key take text from UTF-8 as vek takes its command line: each character the PC's
# code of its glyph, the small square for one it lacks (€), a byte that is no UTF-8 as it is. Two
# machines powered on alike are byte for byte the same file, so the keys pushed by name and by
# code compare as whole files.
fresh
"$VEKSCREEN" echo "café€x" $'\xe9!'
expect_eq "echo of a character the PC lacks" "café■x Θ!" "$(row 1)"
for case in "type:é€☺x:82:00 FE:00 01:00 x" "type:$(printf 'a\xe9')b:a E9:00 b" "key:é:82:00" \
  "key:€ ░:FE:00 B0:00" "key:☺:01:00"; do
  IFS=: read -r command text codes <<< "$case"
  "$VEKSCREEN" --display "$WORK/by-text" init
  "$VEKSCREEN" --display "$WORK/by-code" init
  # shellcheck disable=SC2086
  if [ "$command" = type ]; then "$VEKSCREEN" --display "$WORK/by-text" type "$text"
  else "$VEKSCREEN" --display "$WORK/by-text" key $text; fi
  expect_eq "exit of $command $text" 0 $?
  # shellcheck disable=SC2086
  "$VEKSCREEN" --display "$WORK/by-code" key $codes
  cmp -s "$WORK/by-text" "$WORK/by-code" || fail "$command $text pushed other keys than $codes"
done

# palette and frame.
fresh
expect_eq "palette lines" 256 "$("$VEKSCREEN" palette | wc -l)"
expect_eq "palette entry 20" "20 42 21 0" "$("$VEKSCREEN" palette | sed -n 21p)"
expect_eq "palette entry 63" "63 63 63 63" "$("$VEKSCREEN" palette | sed -n 64p)"
"$VEKSCREEN" frame > "$WORK/frame"
head -c 64000 /dev/zero | cmp -s - "$WORK/frame" || fail "frame of a fresh machine"

# Usage mistakes.
expect_misused "no command" "$VEKSCREEN"
expect_misused "unknown command" "$VEKSCREEN" paint
expect_misused "show with an argument" "$VEKSCREEN" show 1
expect_misused "display tty" "$VEKSCREEN" --display tty show
VEK_DISPLAY=tty expect_refused "VEK_DISPLAY=tty" "$VEKSCREEN" show
# A platform setting that makes no sense stops the monitor as it stops vek, with the same line.
for setting in VEK_POLL_RATE=fast VEK_GRAPHICS=bogus; do
  env "$setting" "$VEKSCREEN" --display "$VEK_DISPLAY" show > "$WORK/out" 2> "$WORK/err"
  expect_eq "exit with $setting" 1 $?
  env "$setting" "$VEK" HOME < /dev/null > /dev/null 2> "$WORK/vek-err"
  expect_eq "the line of $setting" "$(sed 's/^vek: //' "$WORK/vek-err")" \
    "$(sed 's/^vekscreen: //' "$WORK/err")"
  expect_eq "stdout with $setting" "" "$(cat "$WORK/out")"
done
expect_misused "an unknown option" "$VEKSCREEN" show --bogus
expect_misused "an option of another command" "$VEKSCREEN" show --scale 2
expect_misused "an ambiguous option" "$VEKSCREEN" --d x show
expect_misused "--display without its PATH" "$VEKSCREEN" show --display

# getopt's conventions: -h/--help and --version anywhere, options after the command, "--".
for help in -h --help "show --help" "init -h"; do
  # shellcheck disable=SC2086
  "$VEKSCREEN" $help > "$WORK/out" 2> "$WORK/err"
  expect_eq "exit of vekscreen $help" 0 $?
  expect_eq "first line of vekscreen $help" "usage: vekscreen [--display PATH] COMMAND [ARGUMENT ...]" \
    "$(head -n 1 "$WORK/out")"
  expect_eq "stderr of vekscreen $help" "" "$(cat "$WORK/err")"
done
version=$("$VEKSCREEN" --version)
[[ $version =~ ^vekscreen\ \(vek\)\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: $version"
fresh
"$VEKSCREEN" echo -- -x --help
expect_eq "echo after --" "-x --help" "$(row 1)"
# After echo and type every word is text, as for a batch file's ECHO; only a first "--" ends the
# options still.
"$VEKSCREEN" echo - item -x --help --display "$WORK/nowhere" -- --
expect_eq "echo of words that begin with -" "- item -x --help --display $WORK/nowhere --" "$(row 2)"
[ -e "$WORK/nowhere" ] && fail "echo took --display after the command word"
"$VEKSCREEN" --display "$WORK/by-text" init
"$VEKSCREEN" --display "$WORK/by-code" init
"$VEKSCREEN" --display "$WORK/by-text" type -f -- -h
"$VEKSCREEN" --display "$WORK/by-code" key - f Space - h
cmp -s "$WORK/by-text" "$WORK/by-code" || fail "type -f -- -h pushed other keys"

# --display PATH before or after the command word, for every command. VEK_DISPLAY names no
# machine that could be, so only the option can have found it. echo and type take it before the
# command word only (after it, it is text: see above).
for place in before after; do
  on() {
    local command=$1
    shift
    if [ "$place" = before ]; then
      VEK_DISPLAY=/nonexistent/m "$VEKSCREEN" --display "$WORK/placed" "$command" "$@"
    else
      VEK_DISPLAY=/nonexistent/m "$VEKSCREEN" "$command" "$@" --display "$WORK/placed"
    fi
  }
  rm -f "$WORK/placed" "$WORK/placed.png" "$WORK/placed.cast"
  on init --columns 40 || fail "init with --display $place"
  expect_eq "state with --display $place" 40 "$(on state | sed 's/.*"columns":\([0-9]*\).*/\1/')"
  on goto 3 4 || fail "goto with --display $place"
  expect_eq "cursor with --display $place" "3 4" "$(on cursor)"
  VEK_DISPLAY=/nonexistent/m "$VEKSCREEN" --display "$WORK/placed" echo hi
  expect_eq "show with --display $place" "   hi" "$(on show | sed -n 3p | sed 's/ *$//')"
  expect_eq "attrs with --display $place" "$(printf '07%.0s' $(seq 40))" "$(on attrs | sed -n 3p)"
  on key a Enter || fail "key with --display $place"
  VEK_DISPLAY=/nonexistent/m "$VEKSCREEN" --display "$WORK/placed" type bc
  expect_eq "keys with --display $place" 4 "$(on state | sed 's/.*"keysWaiting":\([0-9]*\).*/\1/')"
  expect_eq "palette with --display $place" "63 63 63 63" "$(on palette | sed -n 64p)"
  expect_eq "frame with --display $place" 64000 "$(on frame | wc -c)"
  on png "$WORK/placed.png" || fail "png with --display $place"
  expect_eq "png with --display $place" "$(printf '\x89PNG')" "$(head -c 4 "$WORK/placed.png")"
  on record "$WORK/placed.cast" --idle 0.1 || fail "record with --display $place"
  grep -q '"width": 40' "$WORK/placed.cast" || fail "record with --display $place: $(head -c 80 "$WORK/placed.cast")"
  # Without a terminal watch is refused as a failure (1), not as wrong usage (2).
  on watch < /dev/null > /dev/null 2> "$WORK/err"
  expect_eq "exit of watch with --display $place" 1 $?
  grep -q "needs a terminal" "$WORK/err" || fail "watch with --display $place: $(cat "$WORK/err")"
done
expect_eq "options after the command" "3 1" "$(VEK_DISPLAY=/nonexistent/m "$VEKSCREEN" cursor --display "$VEK_DISPLAY")"
expect_eq "--display=PATH" "3 1" "$(VEK_DISPLAY=/nonexistent/m "$VEKSCREEN" --display="$VEK_DISPLAY" cursor)"
fresh --rows=43
expect_eq "init --rows=43" 43 "$(state_of rows)"

# Only init powers a machine on: every other command on a path without one says so in one line,
# exit 1, and makes nothing (a typo must not become a machine). vek makes its machine on first
# use, 0600, in a directory of the user's own only.
for command in show attrs cursor state palette frame "png $WORK/typo.png" "record $WORK/typo.cast" \
  watch "goto 1 1" "echo hi" "key a" "type a" "play -- true" "wait --idle 0.1"; do
  # shellcheck disable=SC2086
  expect_refused "$command without a machine" "$VEKSCREEN" --display "$WORK/typo.vm" $command
  expect_eq "message of $command without a machine" \
    "vekscreen: no machine at $WORK/typo.vm; vekscreen init makes one" "$(cat "$WORK/err")"
  [ -e "$WORK/typo.vm" ] && fail "$command made a machine file" && rm -f "$WORK/typo.vm"
done
[ -e "$WORK/typo.png" ] || [ -e "$WORK/typo.cast" ] && fail "an output was written without a machine"
VEK_DISPLAY=/nonexistent/m expect_refused "show without a machine in VEK_DISPLAY" "$VEKSCREEN" show
grep -qF "no machine at /nonexistent/m;" "$WORK/err" || fail "message for VEK_DISPLAY: $(cat "$WORK/err")"
VEK_DISPLAY="$WORK/new" vek_run HOME
expect_eq "cursor of a machine vek made" "1 1" "$("$VEKSCREEN" --display "$WORK/new" cursor)"
expect_eq "mode of a machine file vek made" 600 "$(stat -c %a "$WORK/new")"
mkdir -m 777 "$WORK/shared"
expect_refused "a machine in a directory others may write" "$VEKSCREEN" --display "$WORK/shared/m" init
[ -e "$WORK/shared/m" ] && fail "a machine file was created in a shared directory"

# The text commands on the 256-colour screen: one line that says so and names png, exit 1.
fresh
python3 -c '
import struct, sys
open(sys.argv[1] + "/BLANK.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + bytes(64000))
open(sys.argv[1] + "/BLANK.PAL", "wb").write(bytes(768))' "$WORK"
(cd "$WORK" && "$VEK" PIC BLANK < /dev/null > /dev/null) &
picture=$!
wait_for_polls 0
expect_eq "mode of the picture" 0x13 "$(state_of mode)"
for command in show attrs; do
  expect_refused "$command on the 256-colour screen" "$VEKSCREEN" $command
  expect_eq "message of $command on the 256-colour screen" \
    "vekscreen: $command: the screen is in the 256-colour mode, which has no text; vekscreen png FILE shows it" \
    "$(cat "$WORK/err")"
done
"$VEKSCREEN" key Enter
wait $picture
expect_eq "show after the picture" 25 "$("$VEKSCREEN" show | wc -l)"

# Damaged machine files are refused by every command and left exactly as they were.
fresh
head -c 5000 "$VEK_DISPLAY" > "$WORK/short"
cp "$VEK_DISPLAY" "$WORK/magic"
printf 'X' | dd of="$WORK/magic" bs=1 seek=0 conv=notrunc status=none
for damaged in short magic; do
  sum=$(md5sum < "$WORK/$damaged")
  for command in show attrs cursor state palette frame "goto 1 1" "echo hi" "key a" "type a"; do
    # shellcheck disable=SC2086
    expect_refused "$command on the $damaged file" "$VEKSCREEN" --display "$WORK/$damaged" $command
    grep -q "not a vek machine file" "$WORK/err" || fail "message for the $damaged file: $(cat "$WORK/err")"
  done
  expect_eq "the $damaged file after the refusals" "$sum" "$(md5sum < "$WORK/$damaged")"
done
echo "notes" > "$WORK/notes"
expect_refused "init over a file that is no machine" "$VEKSCREEN" --display "$WORK/notes" init
expect_eq "the file init refused" "notes" "$(cat "$WORK/notes")"
# init re-creates a damaged machine file.
"$VEKSCREEN" --display "$WORK/short" init || fail "init over a truncated machine file"
expect_eq "cursor of the re-created machine" "1 1" "$("$VEKSCREEN" --display "$WORK/short" cursor)"

# While a run holds the machine, the monitor reads it and keys go in; goto and echo wait.
if command -v python3 > /dev/null; then
  fresh
  python3 - "$VEK_DISPLAY" "$WORK/held" "$WORK/release" << 'EOF' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)  # the run lock: byte 0
open(sys.argv[2], "w").close()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.02)
EOF
  holder=$!
  for _ in $(seq 1 250); do [ -e "$WORK/held" ] && break; sleep 0.02; done
  [ -e "$WORK/held" ] || fail "the lock holder never started"
  timeout 20 "$VEKSCREEN" key F1 Up > /dev/null
  expect_eq "key while a run holds the machine" 0 $?
  expect_eq "state while a run holds the machine" 2 "$(timeout 20 "$VEKSCREEN" state | sed 's/.*"keysWaiting":\([0-9]*\).*/\1/')"
  "$VEKSCREEN" goto 7 9 &
  waiter=$!
  sleep 0.5
  still_running $waiter || fail "goto did not wait for the run"
  expect_eq "cursor while goto waits" "1 1" "$("$VEKSCREEN" cursor)"
  touch "$WORK/release"
  wait $holder
  wait $waiter
  expect_eq "exit of the waiting goto" 0 $?
  expect_eq "cursor after the run ended" "7 9" "$("$VEKSCREEN" cursor)"
else
  echo "note: python3 is missing; the lock-holder checks were left out"
fi

finish
