#!/usr/bin/env bash
# vekscreen watch in a real terminal (a tmux pane of 100x30 with a shell in it): the text screen
# cell for cell with the colours the colour table gives, the cursor, the status line, the
# 256-colour screen as symbols, typed keys reaching the machine, a smaller terminal, and the
# terminal given back as it was after the quit key and after each signal.
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
cd "$WORK" || exit 1
export LC_ALL=C.UTF-8
command -v tmux >/dev/null || { echo "FAIL: tmux is needed for this test"; exit 1; }

M="$WORK/machine"
tm() { tmux -u -S "$WORK/tmux.socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$WORK"' EXIT

pane() { tm capture-pane -p -t watch "$@"; }
pane_format() { tm display -p -t watch "$1"; }
# until_true DESCRIPTION COMMAND...: waits up to 10 seconds for COMMAND to succeed.
until_true() {
  local what=$1 i
  shift
  for i in $(seq 1 200); do
    "$@" && return 0
    sleep 0.05
  done
  fail "$what"
  return 1
}
pane_has() { pane "${@:2}" | grep -qF -- "$1"; }
wait_for_pane() {
  until_true "the pane never showed: $(printf '%q' "$1")" pane_has "$@" || pane | sed 's/^/  | /'
}
alternate_is() { [ "$(pane_format '#{alternate_on}')" = "$1" ]; }
cursor_is() { [ "$(pane_format '#{cursor_y} #{cursor_x} #{cursor_flag}')" = "$1" ]; }
keys_waiting_are() { [ "$(state_of keysWaiting)" = "$1" ]; }
# pane_clip_is ROWS COLUMNS TEXT
pane_clip_is() { [ "$(pane | clip "$1" "$2")" = "$3" ]; }
# The first ROWS lines of standard input, each cut to COLUMNS characters, trailing blanks dropped
# (as capture-pane gives them).
clip() {
  python3 -c '
import sys
rows, columns = int(sys.argv[1]), int(sys.argv[2])
for line in sys.stdin.read().split("\n")[:rows]:
    print(line[:columns].rstrip(" "))' "$1" "$2"
}

tm new-session -d -s watch -x 100 -y 30 "env PS1='$ ' bash --norc --noprofile" ||
  { echo "FAIL: tmux cannot start"; exit 1; }
WATCHES=0
# The watch runs under a non-interactive shell, which goes on after a child that a signal ended
# (an interactive one drops the rest of the line after SIGINT). It prints "end-N: STATUS" when
# the watch ends and keeps the terminal's modes from before and after it.
cat >run_watch.sh <<'SH'
ulimit -c 0
stty -g >stty.before
# --display stands before the command word in odd watches, after it in even ones.
if [ $(($1 % 2)) = 1 ]; then
  eval "\"\$VEKSCREEN\" --display \"\$M\" watch $2"
else
  eval "\"\$VEKSCREEN\" watch --display \"\$M\" $2"
fi
echo "end-$1: $?"
stty -g >stty.after
SH
start_watch() {
  WATCHES=$((WATCHES + 1))
  tm send-keys -t watch -l "VEKSCREEN='$VEKSCREEN' M='$M' bash run_watch.sh $WATCHES '$*'"
  tm send-keys -t watch Enter
}
watch_pid() { pgrep -t "$(pane_format '#{pane_tty}' | sed 's|^/dev/||')" -x vekscreen; }
# expect_end STATUS: the watch ended with STATUS, and the terminal is as before it.
expect_end() {
  wait_for_pane "end-$WATCHES: $1"
  expect_eq "watch $WATCHES: alternate screen after the end" 0 "$(pane_format '#{alternate_on}')"
  expect_eq "watch $WATCHES: cursor shown after the end" 1 "$(pane_format '#{cursor_flag}')"
  until_true "watch $WATCHES: modes were not saved" test -s stty.after
  expect_eq "watch $WATCHES: terminal modes after the end" "$(cat stty.before)" "$(cat stty.after)"
  rm -f stty.before stty.after
}

STATUS="vekscreen watch $M — Ctrl-] quits"

# --- The text screen: the pattern and the boxed message, cell for cell, the cursor where the
# machine has it, the status line on the terminal's last row.
fresh
start_watch
wait_for_pane "Ctrl-] quits"
expect_eq "alternate screen while watching" 1 "$(pane_format '#{alternate_on}')"
vek_run FILL
vek_run MSG hello
wait_for_pane HELLO
expect_eq "the pane shows the screen" "$("$VEKSCREEN" show | clip 25 100)" "$(pane | clip 25 100)"
expect_eq "status line" "$STATUS" "$(pane | sed -n 30p)"
expect_eq "rows between the screen and the status line" "" "$(pane | sed -n 26,29p | tr -d '\n')"
read -r row column <<<"$("$VEKSCREEN" cursor)"
until_true "the cursor never went to the machine's" \
  cursor_is "$((row - 1)) $((column - 1)) 1"

# --- Colours through the text colour map and the colour table: text colour 4 is entry 4, and a
# changed entry recolours text that is already on the screen.
"$VEK" CTXT 4 AB </dev/null >/dev/null
"$VEK" PAL 4 3F2000 </dev/null >/dev/null
wait_for_pane $'\e[38;2;255;130;0mAB' -e
"$VEK" PAL 4 003F00 </dev/null >/dev/null
wait_for_pane $'\e[38;2;0;255;0mAB' -e
"$VEK" PAL 0 00000A </dev/null >/dev/null
wait_for_pane $'48;2;0;0;40m' -e

# --- Typed keys reach the machine: one ends a waiting run; escape sequences and a lone Esc are one
# key each.
fresh
wait_for_pane "Ctrl-] quits"
polls=$(state_of keyboardPolls)
vek_run KEY &
run=$!
wait_for_polls "$polls"
tm send-keys -t watch x
until_true "the key typed in the watch did not end the run" eval '! still_running $run'
wait $run
expect_eq "exit of the run that got the key" 0 $?
tm send-keys -t watch a F1 Up Escape
until_true "four typed keys did not make four keys in the buffer" \
  keys_waiting_are 4

# --- Mode 0x13: the picture as symbols in its colours (red above, blue below); the cursor is
# hidden; a key typed in the watch ends the picture and the text screen comes back.
python3 - <<'PY'
import struct
data = bytes((1 if y < 100 else 2) for y in range(200) for x in range(320))
open("HALVES.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + data)
palette = bytearray(768)
palette[3:6] = b"\x3f\x00\x00"
palette[6:9] = b"\x00\x00\x3f"
open("HALVES.PAL", "wb").write(palette)
PY
fresh
vek_run PIC halves &
run=$!
until_true "the picture never showed in red" pane_has $'48;2;255;0;0m' -e
until_true "the picture never showed in blue" pane_has $'48;2;0;0;255m' -e
expect_eq "cursor while the picture shows" 0 "$(pane_format '#{cursor_flag}')"
expect_eq "status line under the picture" "$STATUS" "$(pane | sed -n 30p)"
tm send-keys -t watch Space
until_true "the key typed in the watch did not end the picture" eval '! still_running $run'
wait $run
until_true "the text screen did not come back" pane_clip_is 25 100 ""

# --- A terminal smaller than the screen shows its top left part and no status line.
vek_run FILL
vek_run MSG hello
tm resize-window -t watch -x 60 -y 20
until_true "the small terminal never showed the screen's top left" \
  pane_clip_is 20 60 "$("$VEKSCREEN" show | clip 20 60)"
pane_has "Ctrl-] quits" && fail "a status line in a terminal without a row to spare"
tm resize-window -t watch -x 100 -y 30
wait_for_pane "Ctrl-] quits"

# --- The quit key ends the watch with 0 and never reaches the machine.
keys=$(state_of keysWaiting)
tm send-keys -t watch C-]
expect_end 0
expect_eq "keys after the quit key" "$keys" "$(state_of keysWaiting)"

# --- Each signal gives the terminal back, then ends the watch as that signal does. The picture
# keeps the cursor hidden, so the cursor comes back only by the watch's own restoring.
for signal in TERM HUP INT QUIT; do
  start_watch
  wait_for_pane "Ctrl-] quits"
  vek_run PIC halves &
  run=$!
  until_true "$signal: the picture never showed" pane_has $'48;2;255;0;0m' -e
  until_true "no watch process to signal" watch_pid >/dev/null
  kill -s $signal "$(watch_pid)"
  expect_end $((128 + $(kill -l $signal)))
  "$VEKSCREEN" key Space
  wait $run
done

# --- A stop gives the terminal back; the continued watch takes it again.
start_watch
wait_for_pane "Ctrl-] quits"
until_true "no watch process to stop" watch_pid >/dev/null
kill -s TSTP "$(watch_pid)"
until_true "the stopped watch kept the alternate screen" alternate_is 0
kill -s CONT "$(watch_pid)"
until_true "the continued watch did not take the alternate screen again" alternate_is 1
wait_for_pane "Ctrl-] quits"
tm send-keys -t watch C-]
expect_end 0

# --- The machine file cut short under the watch: the fault ends it with one line that names
# vekscreen, exit 1, and the terminal given back as it was.
fresh
start_watch "2>cut.err"
wait_for_pane "Ctrl-] quits"
truncate -s 0 "$M"
expect_end 1
expect_eq "message of the watch whose machine file was cut short" \
  "vekscreen: the machine file was cut short while vekscreen used it" "$(cat cut.err)"
fresh

# --- Arguments (wrong usage, exit 2), and standard handles that are not a terminal (exit 1): one
# line on stderr, the terminal untouched.
start_watch extra
expect_end 2
start_watch ">out.txt 2>err.txt"
expect_end 1
expect_eq "stderr with standard output in a file" 1 "$(wc -l <err.txt)"
expect_eq "standard output in a file" "" "$(cat out.txt)"
"$VEKSCREEN" watch </dev/null >out.txt 2>err.txt
expect_eq "exit without a terminal" 1 $?
expect_eq "stderr without a terminal" 1 "$(wc -l <err.txt)"
grep -q '^vekscreen: ' err.txt || fail "stderr without a terminal: $(cat err.txt)"
expect_eq "output without a terminal" "" "$(cat out.txt)"

finish
