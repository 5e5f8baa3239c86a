#!/usr/bin/env bash
# The platform settings are read once at the start of a run: a value that makes no sense ends the
# run with the same one line on stderr and exit code 1 whichever back end was asked for, before
# anything is drawn or opened.
source "$(dirname "$0")/lib.bash"
"$VEKSCREEN" init || fail "init"
before=$("$VEKSCREEN" show | md5sum)
check() {  # NAME EXPECTED-LINE VARIABLE=VALUE ...
  local name=$1 expected=$2
  shift 2
  for display in "$WORK/machine" tty; do
    local status=0
    env VEK_DISPLAY="$display" "$@" "$VEK" HL < /dev/null > "$WORK/out" 2> "$WORK/err" || status=$?
    expect_eq "$name on $display: exit code" 1 "$status"
    expect_eq "$name on $display: stderr" "$expected" "$(cat "$WORK/err")"
    expect_eq "$name on $display: stdout" "" "$(cat "$WORK/out")"
  done
  expect_eq "$name: the screen" "$before" "$("$VEKSCREEN" show | md5sum)"
}
check "poll rate" 'vek: VEK_POLL_RATE: "abc" is not a number of keyboard requests per second' \
  VEK_POLL_RATE=abc
check "graphics" 'vek: VEK_GRAPHICS: "bogus" is not sixel, kitty or symbols' VEK_GRAPHICS=bogus
# A good value of each is taken, and the run goes on.
VEK_GRAPHICS=sixel VEK_POLL_RATE=0 COLORTERM=truecolor "$VEK" HOME < /dev/null > /dev/null ||
  fail "good settings refused"
finish
