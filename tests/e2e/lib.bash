# Shared by the end-to-end tests: the built programs, a fresh machine file, and checks that say
# what differed.
# shellcheck shell=bash
set -u
: "${VEK_BIN:?VEK_BIN must name the directory of the built programs}"
VEK="$VEK_BIN/vek"
VEKSCREEN="$VEK_BIN/vekscreen"
WORK=$(mktemp -d)
chmod 700 "$WORK"
trap 'rm -rf "$WORK"' EXIT
export VEK_DISPLAY="$WORK/machine"
export VEK_POLL_RATE=0
FAILURES=0

# A run with both standard handles on the console of the virtual machine: /dev/null is a
# character device, which the machine takes for its own keyboard and screen.
vek_run() { "$VEK" "$@" < /dev/null > /dev/null; }

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}
# expect_eq NAME EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    echo "  expected: $(printf '%q' "$2")"
    echo "  actual:   $(printf '%q' "$3")"
  fi
}
# expect_contains NAME PART TEXT: TEXT holds PART.
expect_contains() {
  case "$3" in
    *"$2"*) ;;
    *)
      fail "$1"
      echo "  expected a part: $(printf '%q' "$2")"
      echo "  actual:          $(printf '%q' "$3")"
      ;;
  esac
}
# A machine powered on afresh, with the given init options.
fresh() { "$VEKSCREEN" init "$@" || fail "vekscreen init $*"; }
# The JSON value of a top-level key of `vekscreen state` (numbers and strings).
state_of() {
  "$VEKSCREEN" state | sed -n "s/.*\"$1\": *\"\{0,1\}\([^\",}]*\)\"\{0,1\}.*/\1/p" | head -n 1
}
# Waits until the screen shows TEXT, or 10 seconds pass.
wait_for_screen() {
  local i
  for i in $(seq 1 200); do
    "$VEKSCREEN" show | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
  "$VEKSCREEN" show
  return 1
}
# Waits until the polls counter has grown past N, so a run is known to be waiting.
wait_for_polls() {
  local i
  for i in $(seq 1 200); do
    [ "$(state_of keyboardPolls)" -gt "$1" ] 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the run never polled the keyboard"
  return 1
}
still_running() { kill -0 "$1" 2>/dev/null; }
finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# read_fifo FIFO OUT [SECONDS]: a reader of FIFO into OUT in the background (its pid in READER),
# back once the reader waits in its open for a writer, so that a writer that never waits finds it
# there. With SECONDS the reader gives up after that long (for a writer that is meant to write
# nothing and never opens the FIFO).
read_fifo() {
  if [ $# -ge 3 ]; then
    timeout "$3" cat "$1" >"$2" &
  else
    cat <"$1" >"$2" &
  fi
  READER=$!
  local i pid
  for i in $(seq 1 1000); do
    # The open is made by the reader itself or, under timeout, by its child.
    for pid in "$READER" $(cat "/proc/$READER/task/$READER/children" 2>/dev/null); do
      [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" = wait_for_partner ] && return 0
    done
    sleep 0.01
  done
  fail "the reader of $1 never opened it"
}

# wait_for_caught PID SIGNAL: waits until PID has its handler for SIGNAL (a number) in place, so
# that the signal reaches the program's own handling rather than ending a process still starting.
# Until PID has started its program it is a copy of this shell, whose handlers (the EXIT trap
# catches SIGTERM) are not the program's: those do not count.
wait_for_caught() {
  local i mask shell
  shell=$(readlink -f "/proc/$$/exe")
  for i in $(seq 1 1000); do
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && [ "$(readlink -f "/proc/$1/exe")" != "$shell" ] &&
      (((16#$mask >> ($2 - 1)) & 1)) && return 0
    sleep 0.01
  done
  fail "process $1 never caught signal $2"
  return 1
}

# wait_for_mapped PID FILE: waits until PID has FILE mapped into its memory.
wait_for_mapped() {
  local i
  for i in $(seq 1 1000); do
    grep -qF -- " $2" "/proc/$1/maps" 2>/dev/null && return 0
    sleep 0.01
  done
  fail "process $1 never mapped $2"
  return 1
}

# make_peer WHAT: a second user of this script's own in PEER, removed when the script ends.
# Without root there is none: says that WHAT is skipped and returns 1.
make_peer() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: $1 (a second user is made with useradd, which needs root)"
    return 1
  fi
  PEER=vekp$$
  local i
  # Other scripts add and remove users at the same moment; the password files' lock is retried.
  for i in $(seq 1 50); do
    useradd --system --no-create-home --shell /usr/sbin/nologin "$PEER" 2>/dev/null && break
    sleep 0.1
  done
  id -u "$PEER" >/dev/null 2>&1 || { fail "cannot create the user $PEER"; return 1; }
  trap 'remove_peer; rm -rf "$WORK"' EXIT
}
remove_peer() {
  local i
  for i in $(seq 1 50); do
    userdel "$PEER" 2>/dev/null && return 0
    id -u "$PEER" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "FAIL: cannot remove the user $PEER"
}
# as_peer COMMAND...: COMMAND run as the second user.
as_peer() { setpriv --reuid="$PEER" --regid="$PEER" --clear-groups -- "$@"; }
