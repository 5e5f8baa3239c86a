#!/usr/bin/env bash
# With no terminal and no VEK_DISPLAY (cron, ssh without -t) a run works on the user's default
# machine, which nobody sees: its first wait for a key says once on stderr where it waits and how
# to press a key there. A machine named by VEK_DISPLAY is one the caller chose: not a word.
source "$(dirname "$0")/lib.bash"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
hidden="$XDG_RUNTIME_DIR/vek/machine"

# hidden_run NAME COMMAND...: the run without a terminal or VEK_DISPLAY (its standard handles on
# /dev/null, the machine's console), its stderr in NAME.err,
# its status in NAME.status, in the background (its pid in HIDDEN_PID).
hidden_run() {
  local name=$1
  shift
  (env -u VEK_DISPLAY setsid "$VEK" "$@" < /dev/null > /dev/null 2> "$WORK/$name.err"
    echo $? > "$WORK/$name.status") &
  HIDDEN_PID=$!
}
notice="vek: waiting for a key on $hidden, which no terminal shows (no VEK_DISPLAY, no terminal); press one with: vekscreen key Enter"

# KEY, a picture and a failure report's prompt say it once, however long they wait, and the key
# pressed as the line says ends them.
cd "$WORK"
python3 "$VEK_SOURCE/tests/e2e/pngtool.py" flat16 flat.png
"$VEK_BIN/vekpic" frompng flat.png SHOW > /dev/null
for command in KEY "PIC SHOW" "PIC NOWHERE"; do
  name=${command//[^A-Z]/}
  hidden_run "$name" $command
  for _ in $(seq 1 100); do [ -s "$WORK/$name.err" ] && break; sleep 0.05; done
  sleep 0.3
  expect_eq "$command: the notice" "$notice" "$(cat "$WORK/$name.err")"
  env -u VEK_DISPLAY "$VEKSCREEN" key Enter
  wait "$HIDDEN_PID"
  expect_eq "$command: ended by the key" 0 "$(cat "$WORK/$name.status")"
  expect_eq "$command: said once" 1 "$(wc -l < "$WORK/$name.err")"
done

# A run that never waits says nothing; nor does a wait on a machine VEK_DISPLAY names.
env -u VEK_DISPLAY setsid "$VEK" MSG hello < /dev/null > /dev/null 2> "$WORK/msg.err"
expect_eq "a run without a wait" "" "$(cat "$WORK/msg.err")"
fresh
("$VEK" KEY < /dev/null > /dev/null 2> "$WORK/named.err"; echo $? > "$WORK/named.status") &
pid=$!
wait_for_polls 0
"$VEKSCREEN" key Enter
wait "$pid"
expect_eq "a wait on a named machine" "" "$(cat "$WORK/named.err")"
finish
