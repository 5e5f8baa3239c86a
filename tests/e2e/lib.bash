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
