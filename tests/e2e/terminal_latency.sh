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
cd "$WORK"
LATENCY="python3 $VEK_SOURCE/tests/e2e/latency_pty.py"
LEFTOVER="python3 $VEK_SOURCE/tests/e2e/leftover_input.py"
STOPPED="python3 $VEK_SOURCE/tests/e2e/stopped_query.py"
RECORD_ANSWER="python3 $VEK_SOURCE/tests/e2e/record_answer.py"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# slow_link NAME LATENCY-OPTIONS COMMANDS...: the commands (vek's, or clear) run one after another
# through the delaying pty from a cleared terminal, then the next program reads what is left for
# it; the terminal's screen is compared with a machine file's after the same vek commands (those
# before a clear left out, since the clear blanks both).
slow_link() {
  local name=$1 options=$2 command
  shift 2
  {
    echo "export VEK_DISPLAY=tty VEK_POLL_RATE=0"
    echo "clear"
    for command in "$@"; do
      if [ "$command" = clear ]; then echo clear; else echo "\"$VEK\" $command"; fi
    done
    echo "$LEFTOVER 10 > left-$name"
    echo "touch done-$name"
    echo "exec sleep 600"
  } > "$name.sh"
  echo "$LATENCY $options -- sh $name.sh" > "outer-$name.sh"
  rm -f "$XDG_RUNTIME_DIR"/vek/terminal-*
  start_pane "outer-$name.sh"
  wait_for_file "done-$name" 120 || return
  local terminal_screen machine_screen
  terminal_screen=$(capture)
  fresh
  local after_clear=()
  for command in "$@"; do
    if [ "$command" = clear ]; then after_clear=(); else after_clear+=("$command"); fi
  done
  for command in "${after_clear[@]}"; do
    # shellcheck disable=SC2086
    vek_run $command
  done
  machine_screen=$("$VEKSCREEN" show | sed 's/ *$//')
  expect_eq "screen through $name" "$machine_screen" "$terminal_screen"
  expect_eq "input left for the shell through $name" "" "$(cat "left-$name")"
  [ "$($RECORD_ANSWER "$XDG_RUNTIME_DIR"/vek/terminal-*)" = "answer none" ] &&
    fail "a terminal through $name was recorded as one that never answers"
}

five=(FILL "CTXT 4 red" HL "CTXT 2 one" "CTXT 2 two")
slow_link link-0.75 "--delay 0.75 --output-delay 0.75" "${five[@]}"
slow_link link-2 "--delay 2 --output-delay 2" "${five[@]}"
# The answers 2.5 s late: the line after the clear is drawn at the top, where the PC has it.
slow_link late-2.5 "--delay 2.5" "CTXT 2 one" "CTXT 2 two" clear HL "CTXT 2 after"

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
