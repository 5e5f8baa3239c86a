#!/usr/bin/env bash
# The example presentation played by examples/play in a terminal (tmux), a key typed whenever a
# run reads keys: it ends with exit code 0, its last screen is the one it ends on headless, and
# the terminal is left as it was found: the same modes, the cursor shown, the main screen.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
: "${VEK_SOURCE:?}"
cd "$WORK" || exit 1

cat > demo.sh <<EOF
unset VEK_DISPLAY
export VEK_POLL_RATE=0 VEK_GRAPHICS=symbols
# The keys below are sent whenever the terminal is in raw mode, which a run's cursor query is
# too: a key that comes just after such a run must not be echoed onto the screen.
stty -echo
stty -g > "$WORK/stty.before"
clear
"$VEK_SOURCE/examples/play" "$VEK_BIN"
echo "\$?" > "$WORK/ended.tmp"
stty -g > "$WORK/stty.after"
mv "$WORK/ended.tmp" "$WORK/ended"
exec sleep 600
EOF
start_pane demo.sh 80 25
tty=$(pane '#{pane_tty}')
for _ in $(seq 1 1200); do
  [ -e ended ] && break
  if stty -a < "$tty" 2> /dev/null | grep -q -- '-icanon'; then
    "${TMUX_CMD[@]}" send-keys -t vek Space
    sleep 0.1
  fi
  sleep 0.05
done
[ -e ended ] || { fail "the show did not end in 90 s"; capture; finish; }
expect_eq "exit of the show in the terminal" 0 "$(cat ended)"
expect_eq "terminal modes after the show" "$(cat stty.before)" "$(cat stty.after)"
expect_eq "cursor shown after the show" 1 "$(pane '#{cursor_flag}')"
expect_eq "main screen after the show" 0 "$(pane '#{alternate_on}')"

# The same show headless, on a machine file: the same last screen.
fresh
VEK_DEMO_HEADLESS=1 "$VEK_SOURCE/examples/play" "$VEK_BIN" > /dev/null || fail "headless play"
expect_eq "last screen: terminal against machine" "$("$VEKSCREEN" show | sed 's/ *$//')" "$(capture)"
finish
