#!/usr/bin/env bash
# vekscreen record: the example presentation played headless and recorded as asciicast v2; the
# recording is well formed, holds the picture as symbols, and asciinema plays it in tmux to the
# screen `vekscreen show` gives. A signal ends a recording with a complete last line.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
: "${VEK_SOURCE:?}"
command -v asciinema > /dev/null || { fail "asciinema is needed for this test"; finish; }
cd "$WORK" || exit 1

fresh
"$VEKSCREEN" record demo.cast --idle 2 2> record.err &
recorder=$!
wait_for_caught $recorder 15
# At the standard poll rate each delay of the show lasts until its key too (unpaced, a delay is
# over in a moment and its screen may come and go between two looks of the recorder).
VEK_POLL_RATE=50000 VEK_DEMO_KEY_DELAY=0.3 timeout 120 "$VEK_SOURCE/examples/play" "$VEK_BIN" > final.txt || fail "play"
timeout 30 tail --pid=$recorder -f /dev/null || fail "the recording did not end once the machine was idle"
wait $recorder
expect_eq "exit of record" 0 $?
expect_eq "stderr of record" "" "$(cat record.err)"

# The format: a header with the screen's size, then events of time, "o" and text, in time order.
python3 - demo.cast > format.txt 2>&1 <<'PY' || fail "recording: $(cat format.txt)"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "the last line is not complete"
header = json.loads(lines[0])
assert header["version"] == 2 and header["width"] == 80 and header["height"] == 25, header
events = [json.loads(line) for line in lines[1:-1]]
times = [event[0] for event in events]
assert times == sorted(times), "events out of order"
assert all(event[1] == "o" and isinstance(event[2], str) for event in events)
text = "".join(event[2] for event in events)
# The picture drawn as symbols in colour: block or sextant characters with 24-bit colours.
assert any(0x2580 <= ord(c) <= 0x259F or 0x1FB00 <= ord(c) <= 0x1FB3B for c in text), "no symbols"
# A frame for each screen the show waits on (ten waits, each ended by a key 0.3 s after it
# began): events are only written when the screen changed.
assert len(events) >= 10, f"only {len(events)} events"
assert times[-1] >= 3 * 0.3, f"the recording lasts {times[-1]} s"
print(len(events), "events")
PY

# asciinema plays it into a terminal of the screen's size; its last frame is the machine's screen.
cat > play.sh <<EOF
asciinema cat "$WORK/demo.cast"
touch "$WORK/played"
exec sleep 600
EOF
start_pane play.sh 80 25
wait_for_file "$WORK/played"
expect_eq "last frame played by asciinema against vekscreen show" \
  "$("$VEKSCREEN" show | sed 's/ *$//')" "$(capture)"

# A signal ends the recording at once, with a complete last line; usage and existing files.
"$VEKSCREEN" record signal.cast --idle 60 &
recorder=$!
wait_for_caught $recorder 15
kill -TERM $recorder
wait $recorder
expect_eq "exit of record after SIGTERM" 0 $?
python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' signal.cast ||
  fail "the recording ended by a signal is not whole"
"$VEKSCREEN" record signal.cast 2> err.txt
expect_eq "record over an existing file" 1 $?
grep -q 'exists already (--force replaces it)' err.txt || fail "record over an existing file: $(cat err.txt)"
for args in "" "a.cast b.cast" "a.cast --idle 0" "a.cast --idle x" "a.cast --scale 2"; do
  # shellcheck disable=SC2086
  "$VEKSCREEN" record $args 2> err.txt
  expect_eq "exit of record $args" 2 $?
  expect_eq "stderr lines of record $args" 1 "$(wc -l < err.txt)"
done
[ ! -e a.cast ] || fail "a refused record left a.cast"
finish
