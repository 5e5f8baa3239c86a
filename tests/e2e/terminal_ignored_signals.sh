#!/usr/bin/env bash
# A run on a terminal whose caller ignores signals (nohup, a background job of a script) is not
# ended by them, as `sleep` is not, and leaves the terminal's modes as they were.
source "$(dirname "$0")/lib.bash"
cd "$WORK" || exit 1
command -v script >/dev/null || { fail "script (util-linux) is needed for this test"; finish; }
unset VEK_DISPLAY
export RUN_VEK=$VEK

for signals in "INT QUIT" "HUP" "TERM"; do
  # shellcheck disable=SC2016
  script -qec '
    trap "" '"$signals"'
    before=$(stty -g)
    VEK_POLL_RATE=50000 "$RUN_VEK" DLY 100 </dev/null >/dev/null 2>err.txt &
    run=$!
    sleep 0.5
    for signal in '"$signals"'; do kill -s "$signal" "$run"; done
    wait "$run"
    echo "status=$?"
    [ "$(stty -g)" = "$before" ] && echo "modes kept"' </dev/null >out.txt 2>&1
  grep -q "status=0" out.txt || fail "a run with $signals ignored: $(tr -d '\r' <out.txt) $(cat err.txt)"
  grep -q "modes kept" out.txt || fail "the terminal's modes after a run with $signals ignored: $(tr -d '\r' <out.txt)"
done
finish
