# Shared by the end-to-end tests that run vek in tmux: panes of a given size, each on a tmux server
# of its own, read back with capture-pane. Source after lib.bash.
# shellcheck shell=bash
if ! command -v tmux > /dev/null; then
  echo "tmux is not installed"
  exit 1
fi
export TMUX_TMPDIR="$WORK/tmux"
mkdir -p "$TMUX_TMPDIR"
TMUX_SERVERS=0
TMUX_CMD=(tmux -f /dev/null -L vek0)
stop_tmux_servers() {
  local n
  for n in $(seq 0 "$TMUX_SERVERS"); do tmux -L "vek$n" kill-server 2> /dev/null; done
}
trap 'stop_tmux_servers; rm -rf "$WORK"' EXIT

# start_pane SCRIPT [COLUMNS ROWS]: runs the shell script SCRIPT (a file) as the only program of a
# fresh pane, 80x25 unless told.
start_pane() {
  TMUX_SERVERS=$((TMUX_SERVERS + 1))
  TMUX_CMD=(tmux -f /dev/null -L "vek$TMUX_SERVERS")
  "${TMUX_CMD[@]}" new-session -d -s vek -x "${2:-80}" -y "${3:-25}" "sh $1" ||
    { fail "tmux did not start"; finish; }
  "${TMUX_CMD[@]}" set-option -t vek remain-on-exit on > /dev/null
}
pane() { "${TMUX_CMD[@]}" display-message -t vek -p "$1"; }
# The pane's visible rows, trailing blanks left off.
capture() { "${TMUX_CMD[@]}" capture-pane -t vek -p | sed 's/ *$//'; }
# The pane's cursor as ROW COLUMN, 1-based.
pane_cursor() { echo "$(($(pane '#{cursor_y}') + 1)) $(($(pane '#{cursor_x}') + 1))"; }
# Waits until FILE exists, or SECONDS (10 unless told) pass.
wait_for_file() {
  local i
  for i in $(seq 1 $((${2:-10} * 20))); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  fail "never reached: $1"
  capture
  return 1
}
# Waits until the pane's terminal is in raw mode (a run reads keys), or 10 seconds pass.
wait_for_raw() {
  local i tty
  tty=$(pane '#{pane_tty}')
  for i in $(seq 1 200); do
    stty -a < "$tty" 2> /dev/null | grep -q -- '-icanon' && return 0
    sleep 0.05
  done
  fail "the run never read keys ($1)"
  return 1
}
