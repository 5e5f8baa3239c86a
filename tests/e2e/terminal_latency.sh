#!/usr/bin/env bash
# Terminals whose answers come very late: a link of 1 s and of 2 s each way (a pty that delays
# what the program writes and what the terminal sends back, so an answer comes 2 s and 4 s after
# its query), and a run stopped while it waits for
# the cursor's answer, which comes during the stop. Whatever the delay, no answer reaches the
# shell or the screen, and one late or interrupted wait never marks the terminal as one that does
# not answer.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
LATENCY="python3 $VEK_SOURCE/tests/e2e/latency_pty.py"
LEFTOVER="python3 $VEK_SOURCE/tests/e2e/leftover_input.py"
STOPPED="python3 $VEK_SOURCE/tests/e2e/stopped_query.py"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# ---- answers 1 s and 2 s late each way ----

for delay in 1 2; do
  cat > slow-$delay.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
"$VEK" FILL
$LEFTOVER $((4 * delay + 2)) > left-$delay-1
"$VEK" CTXT 4 red
"$VEK" HL
$LEFTOVER $((4 * delay + 2)) > left-$delay-2
touch done-$delay
exec sleep 600
EOF
  cat > outer-$delay.sh <<EOF
$LATENCY --delay $delay --output-delay $delay -- sh slow-$delay.sh
EOF
  rm -f "$XDG_RUNTIME_DIR"/vek/terminal-*
  start_pane outer-$delay.sh
  wait_for_file done-$delay 90 || continue
  terminal_screen=$(capture)
  fresh
  for command in FILL "CTXT 4 red" HL; do
    # shellcheck disable=SC2086
    vek_run $command
  done
  machine_screen=$("$VEKSCREEN" show | sed 's/ *$//')
  expect_eq "screen with answers $delay s late each way" "$machine_screen" "$terminal_screen"
  [ "$machine_screen" = "$terminal_screen" ] ||
    echo "  the record's answer time: $(grep -h '^answer' "$XDG_RUNTIME_DIR"/vek/terminal-*)"
  expect_eq "input left for the shell ($delay s each way, first run)" "" "$(cat left-$delay-1)"
  expect_eq "input left for the shell ($delay s each way, later runs)" "" "$(cat left-$delay-2)"
  grep -q '^answer none' "$XDG_RUNTIME_DIR"/vek/terminal-* &&
    fail "a terminal $delay s away each way was recorded as one that never answers"
done

# ---- a stop while the cursor's answer is awaited ----

cat > stopped.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" HL
grep -h '^answer' "$XDG_RUNTIME_DIR"/vek/terminal-* > answer-stopped
$LEFTOVER 1 > left-stopped
"$VEK" CTXT 2 again
EOF
rm -f "$XDG_RUNTIME_DIR"/vek/terminal-*
$STOPPED 3 -- sh stopped.sh > stopped.bytes ||
  fail "the runs under a stop during the cursor query did not end well"
expect_eq "input left for the shell after a stop during the query" "" "$(cat left-stopped)"
# The stop is no answer time of the terminal's: neither none nor the 3 s it took.
read -r _ answer < answer-stopped
if [ "$answer" = none ] || [ "$answer" -ge 1000 ]; then
  fail "a stop during the query left the terminal's answer time as $answer"
fi
# The next run asks again: its query is the second in the bytes written.
queries=$(grep -o '1b5b366e' stopped.bytes | wc -l)
[ "$queries" -ge 2 ] || fail "the run after a stop during the query did not ask again ($queries)"

finish
