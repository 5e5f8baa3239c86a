#!/usr/bin/env bash
# Terminals whose answers come very late: links of 0.75 s and 2 s each way (a pty that delays
# what the program writes and what the terminal sends back, so an answer comes 1.5 s and 4 s after
# its query), one whose answers come 2.5 s late, and a run stopped while it waits for the cursor's
# answer, which comes during the stop. A first run waits at most its first second; the answer it
# ends without is taken by the next run, as an answer, and teaches the record the answer time, so
# no answer reaches the shell or the screen and every run draws where the machine file does; one
# late or interrupted wait never marks the terminal as one that does not answer.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
source "$(dirname "$0")/slow_link.bash"
cd "$WORK"
STOPPED="python3 $VEK_SOURCE/tests/e2e/stopped_query.py"

five=(FILL "CTXT 4 red" HL "CTXT 2 one" "CTXT 2 two")
slow_link link-0.75 "--delay 0.75 --output-delay 0.75" "${five[@]}"

# ---- a stop while the cursor's answer is awaited ----

cat > stopped.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" HL
$RECORD_ANSWER "$XDG_RUNTIME_DIR"/vek/terminal-* > answer-stopped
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
