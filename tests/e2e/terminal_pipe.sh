#!/usr/bin/env bash
# vek on a real terminal with its standard output in a pipe whose reader has gone: the writes are
# refused and dropped, the run ends with exit code 0, and the terminal is left as the shell had
# it (cooked, echo on, the cursor shown). In tmux, and in xterm under Xvfb where it is installed.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
TERMINALS=(tmux)
if command -v xterm > /dev/null && command -v Xvfb > /dev/null; then
  TERMINALS+=(xterm)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$WORK/display" 2> /dev/null &
  XVFB=$!
  trap 'kill "$XVFB" 2> /dev/null; stop_tmux_servers; rm -rf "$WORK"' EXIT
  for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$WORK/display")"
fi
# Whether `stty -a` shows FLAG set (not -FLAG).
has_flag() { grep -Eq -- "(^| )$1( |\$)"; }

for terminal in "${TERMINALS[@]}"; do
  # The pipe's reader closes its end at once and lives on; vek writes into it 0.3 s later.
  cat > pipe-$terminal.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
{ sleep 0.3; "$VEK" FILL; echo \$? > status-$terminal; } | (exec 0<&-; sleep 1)
stty -a > modes-$terminal
touch done-$terminal
exec sleep 600
EOF
  if [ "$terminal" = tmux ]; then
    start_pane pipe-$terminal.sh
  else
    xterm -geometry 80x25 -e sh pipe-$terminal.sh 2> /dev/null &
    XTERM=$!
  fi
  wait_for_file done-$terminal 20 || continue
  expect_eq "exit status of a run into a pipe without reader ($terminal)" 0 \
    "$(cat status-$terminal)"
  for flag in icanon echo isig; do
    has_flag "$flag" < modes-$terminal || fail "$flag is off after the run into a pipe ($terminal)"
  done
  if [ "$terminal" = tmux ]; then
    expect_eq "cursor shown after the run into a pipe (tmux)" 1 "$(pane '#{cursor_flag}')"
  else
    kill "$XTERM" 2> /dev/null
  fi
done

finish
