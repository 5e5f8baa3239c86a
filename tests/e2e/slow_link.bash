# Shared by the tests of slow links: a script of runs through a pty that delays what the terminal
# sends back (and what the program writes), compared with a machine file.
# shellcheck shell=bash
LATENCY="python3 $VEK_SOURCE/tests/e2e/latency_pty.py"
LEFTOVER="python3 $VEK_SOURCE/tests/e2e/leftover_input.py"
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
    echo "$LEFTOVER 6 > left-$name"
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

