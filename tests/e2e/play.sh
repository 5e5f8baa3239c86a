#!/usr/bin/env bash
# vekscreen play and wait: a show with four kinds of key wait (KEY, DLY, the picture, a failure
# report's prompt) plays headless to its end with its own exit status, its GIF shows every screen
# exactly (the picture at twice its size, the last frame as png draws the end), each screen
# waited on for the key delay, a delay that runs out for its polls at the poll rate, and the same
# show recorded twice gives the same bytes (GIF and asciicast); wait sees key waits, text and
# idleness; signals reach COMMAND and the recording still ends whole; bad command lines write and
# run nothing.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
source "$(dirname "$0")/gif.bash"
cd "$WORK" || exit 1
cp "$VEK_BIN/examples/SUNSET.PIC" "$VEK_BIN/examples/SUNSET.PAL" .
export PATH="$VEK_BIN:$PATH"

# The show: each wait would last forever (DLY: 20 s at the standard poll rate, which play passes
# on) without a key. Before each wait the script takes the screen it waits on.
cat > show.sh <<'SH'
#!/bin/sh
vek HOME
vek FILL
vek MSG first wait
vekscreen png --force key.png
vek KEY
vek STA a long delay
vekscreen png --force delay.png
vek DLY 999
vek STA a short delay
vek DLY 10
vek PIC SUNSET
vek PIC NOWHERE
vek MSG the end
exit 3
SH
chmod +x show.sh
"$VEK_BIN/vekpic" topng SUNSET sunset.png

fresh
VEK_POLL_RATE=50000 timeout 60 vekscreen play --key-delay 0.3 --record show.gif -- ./show.sh 2> play.err
expect_eq "exit status of play: the show's" 3 $?
expect_eq "stderr of play" "" "$(cat play.err)"
vekscreen show | grep -q "THE END" || fail "the show did not play to its end"
vekscreen png end.png

read -r width height count seconds <<< "$(giftool info show.gif)"
expect_eq "GIF size" "640 400" "$width $height"
# The show's own clock: four screens held for the 0.3 s before each key (the failure report
# among them), the short delay for its 9,999 polls at 50,000 a second, the end for a hundredth;
# the screens between waits, and the time runs take to start, count nothing.
expect_eq "GIF frames and seconds" "6 1.41" "$count $seconds"
out=$(giftool changes show.gif) || fail "a frame that changes nothing: $out"
giftool last show.gif end.png > out.txt || fail "$(cat out.txt)"
for screen in key.png delay.png; do
  giftool has show.gif $screen > out.txt || fail "GIF: $(cat out.txt)"
done
giftool has show.gif sunset.png 2 > out.txt || fail "GIF: the picture at twice its size: $(cat out.txt)"
# A frame carries only what changed: the status line's frame is its own rows.
giftool frames show.gif > frames.txt
awk '$5 <= 48 && $4 - $2 < 640 { found = 1 } END { exit !found }' frames.txt ||
  fail "no frame of the status line alone: $(cat frames.txt)"
expect_eq "delays of the frames" "300 300 200 300 300 10" "$(awk '{ print $1 }' frames.txt | xargs)"

# The same show played again into a GIF and twice into an asciicast: the same bytes each time
# (the asciicast's header has the screen's size, and neither the time nor the machine's path).
for take in again.gif show.cast again.cast; do
  fresh
  VEK_POLL_RATE=50000 timeout 60 vekscreen play --key-delay 0.3 --record "$take" -- ./show.sh
  expect_eq "exit status of play into $take" 3 $?
done
cmp -s show.gif again.gif || fail "the same show recorded twice gave two GIFs"
cmp -s show.cast again.cast || fail "the same show recorded twice gave two asciicasts"
head -n 1 show.cast | grep -q '"width": 80, "height": 25' || fail "cast header: $(head -n 1 show.cast)"

# record FILE.gif on its own: the screens of runs made beside it, ending once the machine is idle
# (for long enough that a busy host, the sanitizers' build, starts the run below within it).
fresh
vekscreen record alone.gif --idle 3 &
recorder=$!
wait_for_caught $recorder 15
vekscreen wait --idle 0.2 --timeout 5
vek_run MSG Recorded alone
vekscreen png alone.png
timeout 20 tail --pid=$recorder -f /dev/null || fail "record alone.gif did not end once the machine was idle"
wait $recorder
expect_eq "exit of record alone.gif" 0 $?
giftool last alone.gif alone.png > out.txt || fail "record alone.gif: $(cat out.txt)"
read -r _ _ count _ <<< "$(giftool info alone.gif)"
expect_eq "frames of record alone.gif: the blank screen, then the message" 2 "$count"

# wait: each condition met and not met.
fresh
vekscreen wait --key-wait --timeout 0.3 2> err.txt
expect_eq "wait --key-wait with nothing waiting" 1 $?
expect_eq "stderr lines of a wait that timed out" 1 "$(wc -l < err.txt)"
for waiting in "KEY" "DLY 999" "PIC NOWHERE"; do
  # shellcheck disable=SC2086
  (VEK_POLL_RATE=50000 exec vek $waiting < /dev/null > /dev/null) &
  run=$!
  timeout 10 vekscreen wait --key-wait
  expect_eq "wait --key-wait while vek $waiting waits" 0 $?
  still_running $run || fail "vek $waiting ended before its key"
  vekscreen key Enter
  timeout 10 tail --pid=$run -f /dev/null || fail "vek $waiting did not take its key"
  wait $run
done
vek_run MSG Hello there
timeout 10 vekscreen wait --text "HELLO THERE"
expect_eq "wait --text for text on the screen" 0 $?
vekscreen wait --text "GOODBYE" --timeout 0.2 2> err.txt
expect_eq "wait --text for text not on the screen" 1 $?
expect_contains "a timed-out wait says what the screen held" 'it held "' "$(cat err.txt)"
expect_contains "... its rows of text" "HELLO THERE" "$(cat err.txt)"
# vek upper-cases its text: --ignore-case matches what was typed (a to z only).
for wanted in "Hello there" "hello THERE" "HELLO THERE"; do
  timeout 10 vekscreen wait --text "$wanted" --ignore-case --timeout 1
  expect_eq "wait --text '$wanted' --ignore-case" 0 $?
done
vekscreen wait --text "Hello there" --timeout 0.2 2> err.txt
expect_eq "wait --text in another case without --ignore-case" 1 $?
expect_contains "... and the line says --ignore-case would match" "--ignore-case" "$(cat err.txt)"
vekscreen wait --key-wait --ignore-case 2> /dev/null
expect_eq "--ignore-case without --text is wrong usage" 2 $?
# A wait whose machine file is cut short (to a size that leaves the screen's text readable) ends
# at once with the line of a cut file, not with its timeout's.
vekscreen wait --text "GOODBYE" --timeout 60 2> cut.err &
waiter=$!
wait_for_mapped $waiter "$WORK/machine"
truncate -s 50000 "$WORK/machine"
timeout 20 tail --pid=$waiter -f /dev/null || { fail "wait went on after its file was cut"; kill $waiter; }
wait $waiter
expect_eq "exit of a wait whose machine file was cut short" 1 $?
expect_eq "its message" "vekscreen: the machine file was cut short while vekscreen used it" "$(cat cut.err)"
fresh
timeout 10 vekscreen wait --idle 0.2
expect_eq "wait --idle on an idle machine" 0 $?
(exec vek KEY < /dev/null > /dev/null) &
run=$!
vekscreen wait --key-wait --timeout 10
vekscreen wait --idle 0.2 --timeout 1 2> /dev/null
expect_eq "wait --idle while a run holds the machine" 1 $?
vekscreen key Enter
wait $run

# Exit status: COMMAND's, 128 + N for a signal, 127 for a COMMAND that is not there.
fresh
for case in "0|true" "7|sh -c 'exit 7'" "143|sh -c 'kill -TERM \$\$'" "127|./no-such-command"; do
  IFS='|' read -r status command <<< "$case"
  eval "vekscreen play -- $command" 2> err.txt
  expect_eq "exit status of play -- $command" "$status" $?
done
grep -q 'cannot run' err.txt || fail "a missing COMMAND: $(cat err.txt)"
# COMMAND sees the machine and the console: no redirection, so vek draws on the screen.
vekscreen play -- sh -c '[ "$VEK_DISPLAY" = "$0" ] && [ -c /dev/stdin ] && [ -c /dev/stdout ] && vek MSG seen' "$WORK/machine"
expect_eq "COMMAND's surroundings" 0 $?
vekscreen show | grep -q SEEN || fail "vek run by play did not draw on the machine"

# INT and TERM reach a COMMAND that would never end; the recording is complete.
for signal in INT TERM; do
  fresh
  vekscreen play --record "$signal.gif" -- sh -c 'trap "vek MSG stopped; exit 5" INT TERM; vek MSG running; while :; do sleep 0.05; done' 2> /dev/null &
  player=$!
  timeout 10 vekscreen wait --text RUNNING || fail "the COMMAND never ran"
  kill -$signal $player
  timeout 10 tail --pid=$player -f /dev/null || { fail "play did not end after SIG$signal"; kill -KILL $player; }
  wait $player
  expect_eq "exit status of play after SIG$signal" 5 $?
  vekscreen png "$signal.png"
  giftool last "$signal.gif" "$signal.png" > out.txt || fail "the recording ended by SIG$signal: $(cat out.txt)"
done

# A signal reaches a COMMAND that stopped itself too (a SIGCONT follows it), and play ends.
fresh
vekscreen play -- sh -c 'echo $$ > stopped.pid; kill -STOP $$; exit 9' 2> /dev/null &
player=$!
for _ in $(seq 1 500); do
  [ -s stopped.pid ] && [ "$(awk '{print $3}' "/proc/$(cat stopped.pid)/stat" 2> /dev/null)" = T ] && break
  sleep 0.02
done
expect_eq "state of the COMMAND that stopped itself" T "$(awk '{print $3}' "/proc/$(cat stopped.pid)/stat")"
kill -TERM $player
timeout 10 tail --pid=$player -f /dev/null || { fail "play did not end after SIGTERM with COMMAND stopped"; kill -KILL $player; kill -KILL "$(cat stopped.pid)"; }
wait $player
expect_eq "exit status of play after SIGTERM with COMMAND stopped" 143 $?

# A show ended by SIGTERM while a run waits for a key leaves no "Terminated" of its shell on
# stderr: the run is answered, and the script ends through its own trap (130) or the signal (143).
printf '#!/usr/bin/env bash\ntrap "exit 130" INT TERM\nvek MSG waiting\nvek KEY\nvek KEY\n' > trapped.sh
printf '#!/usr/bin/env bash\nvek MSG waiting\nvek KEY\nvek KEY\n' > untrapped.sh
chmod +x trapped.sh untrapped.sh
for case in "130|./trapped.sh" "143|./untrapped.sh"; do
  IFS='|' read -r code script <<< "$case"
  fresh
  vekscreen play --key-delay 60 -- "$script" 2> err.txt &
  player=$!
  timeout 10 vekscreen wait --key-wait || fail "$script never waited for a key"
  kill -TERM $player
  timeout 10 tail --pid=$player -f /dev/null || { fail "play did not end after SIGTERM ($script)"; kill -KILL $player; }
  wait $player
  expect_eq "exit status of play after SIGTERM ($script)" "$code" $?
  expect_eq "stderr of play after SIGTERM ($script)" "" "$(cat err.txt)"
done

# Bad command lines: one line, exit 2 (1 for a file that exists), nothing written, nothing run.
touch exists.gif exists.cast
for case in "2|play" "2|play --bogus -- touch ran" "2|play --record show.txt -- touch ran" \
  "2|play --record show -- touch ran" "1|play --record exists.gif -- touch ran" \
  "1|play --record exists.cast -- touch ran" "2|play --key Bogus -- touch ran" \
  "2|play --key-delay -1 -- touch ran" "2|play --idle x -- touch ran" "2|record show.txt" \
  "1|record exists.gif" "2|wait" "2|wait --key-wait --idle 1" "2|wait --key-wait x" \
  "2|wait --timeout 1" "2|wait --key-wait --timeout -1"; do
  IFS='|' read -r status words <<< "$case"
  # shellcheck disable=SC2086
  vekscreen $words 2> err.txt
  expect_eq "exit of vekscreen $words" "$status" $?
  expect_eq "stderr lines of vekscreen $words" 1 "$(wc -l < err.txt)"
done
[ ! -e ran ] || fail "a refused play ran its COMMAND"
for file in show.txt show exists.gif exists.cast; do
  [ ! -s "$file" ] || fail "a refused command wrote $file"
done
finish
