#!/usr/bin/env bash
# The program as a process on a machine file: the spine, the fixed-text commands, redirection,
# the key wait and the delay.
source "$(dirname "$0")/lib.bash"

# A tail that matches nothing leaves the machine file exactly as it was and prints nothing.
fresh
vek_run FILL
"$VEKSCREEN" key a
before=$(md5sum < "$VEK_DISPLAY")
for tail in NOSUCH "HOME " /? "HELP ME" KEYS; do
  out=$("$VEK" "$tail" < /dev/null 2>&1)
  expect_eq "exit of '$tail'" 0 $?
  expect_eq "output of '$tail'" "" "$out"
done
expect_eq "machine file after no-match tails" "$before" "$(md5sum < "$VEK_DISPLAY")"

# FILL twice gives the same screen and ends with the wrap pending on row 23.
fresh
vek_run FILL
first=$("$VEKSCREEN" show)
vek_run FILL
expect_eq "FILL twice" "$first" "$("$VEKSCREEN" show)"
expect_eq "cursor after FILL" "23 81" "$("$VEKSCREEN" cursor)"
expect_eq "rows filled" 20 "$("$VEKSCREEN" show | grep -c '^▓\{80\}$')"

# The usage listing ends at row 17, column 1.
vek_run
expect_eq "cursor after the listing" "17 1" "$("$VEKSCREEN" cursor)"
expect_eq "listing line 2" "   usage: Type 'VEK' followed by:" "$("$VEKSCREEN" show | sed -n 2p | sed 's/ *$//')"

# A batch continues where the previous run left the cursor.
fresh
vek_run zorp
vek_run HL
vek_run CEN done
screen=$("$VEKSCREEN" show | sed 's/ *$//')
expect_eq "batch row 1" " GREETINGS!" "$(sed -n 1p <<<"$screen")"
expect_eq "batch row 3" " $(printf -- '-%.0s' $(seq 78))" "$(sed -n 3p <<<"$screen")"
expect_eq "batch row 4" "$(printf '%43s' DONE)" "$(sed -n 4p <<<"$screen")"
expect_eq "cursor after the batch" "5 1" "$("$VEKSCREEN" cursor)"

# Words typed in UTF-8 are the PC's characters: é is 0x82, upper-casing leaves it alone, a
# character the PC lacks is the small square.
fresh
vek_run MSG café €
expect_eq "MSG café €" "CAFé ■" "$("$VEKSCREEN" show | sed -n 13p | sed "s/^ *//; s/ *$//")"

# Redirected output gets the line and CR LF; the screen and cursor stay.
fresh
"$VEKSCREEN" goto 5 5
"$VEK" HL < /dev/null > "$WORK/out"
expect_eq "HL into a file" " $(printf -- '-%.0s' $(seq 78))"$'\r' "$(cat "$WORK/out")"
expect_eq "cursor after HL into a file" "5 5" "$("$VEKSCREEN" cursor)"
expect_eq "screen after HL into a file" "" "$("$VEKSCREEN" show | tr -d ' \n')"
"$VEK" HL < /dev/null > /dev/full
expect_eq "exit with a full disk" 0 $?

# DOS versions below 2.10 stop the run; below 2 nothing is written at all.
fresh --dos 2.0
"$VEK" HOME < /dev/null > "$WORK/out"
expect_eq "exit under DOS 2.0" 0 $?
expect_eq "DOS 2.0 message" "$(printf '\r\nRequires DOS 2.10 or later\r\n' | od -c)" "$(od -c < "$WORK/out")"
fresh --dos 1.0
"$VEK" HOME < /dev/null > "$WORK/out"
expect_eq "DOS 1.0 output size" 0 "$(stat -c %s "$WORK/out")"

# A damaged machine file is refused with one line on stderr and left as it was.
fresh
head -c 1000 "$VEK_DISPLAY" > "$WORK/short"
cp "$WORK/short" "$WORK/check"
VEK_DISPLAY="$WORK/short" "$VEK" HOME 2> "$WORK/err"
expect_eq "exit on a truncated file" 1 $?
expect_eq "stderr lines" 1 "$(wc -l < "$WORK/err")"
cmp -s "$WORK/short" "$WORK/check" || fail "the truncated file was changed"
head -c "$(stat -c %s "$VEK_DISPLAY")" /dev/urandom > "$WORK/random"
cp "$WORK/random" "$WORK/check"
VEK_DISPLAY="$WORK/random" "$VEK" HOME 2> "$WORK/err"
expect_eq "exit on a random file" 1 $?
expect_eq "stderr lines" 1 "$(wc -l < "$WORK/err")"
cmp -s "$WORK/random" "$WORK/check" || fail "the random file was changed"

# The delay counts keyboard polls.
for case in "DLY 1:999" "DLY .5:499" "DLY 1 2:11999" "DLY 0:0"; do
  fresh
  vek_run "${case%%:*}"
  expect_eq "polls of ${case%%:*}" "${case##*:}" "$(state_of keyboardPolls)"
done
fresh
"$VEKSCREEN" key x
vek_run DLY 0
expect_eq "key left by DLY 0" 1 "$(state_of keysWaiting)"

# KEY ignores Alt-Backspace and ends on F1.
fresh
vek_run KEY &
pid=$!
wait_for_polls 0
"$VEKSCREEN" key Alt-Backspace
sleep 0.3
still_running $pid || fail "KEY ended on Alt-Backspace"
"$VEKSCREEN" key F1
wait $pid
expect_eq "exit of KEY" 0 $?
expect_eq "keys left after KEY" 0 "$(state_of keysWaiting)"

# Redirected input ends the wait at once.
fresh
printf ab | "$VEK" KEY
expect_eq "KEY from a pipe" 0 $?
: > "$WORK/empty"
"$VEK" KEY < "$WORK/empty"
expect_eq "KEY from an empty file" 0 $?
expect_eq "polls with redirected input" 0 "$(state_of keyboardPolls)"

# A fatal failure: into a file without a prompt; on the console with the prompt and a key.
fresh
"$VEK" "CTXT %" < /dev/null > "$WORK/out"
grep -qE $'^Type mismatch in module VEK      at address [0-9A-F]{4}:[0-9A-F]{4}\r$' "$WORK/out" ||
  fail "report in the file: $(od -c "$WORK/out" | head)"
fresh
"$VEK" "CTXT %" < /dev/null > /dev/null &
pid=$!
wait_for_screen "Hit any key to return to system"
"$VEKSCREEN" show | grep -q "Type mismatch in module VEK      at address" || fail "report on the screen"
still_running $pid || fail "the prompt did not wait"
"$VEKSCREEN" key Enter
wait $pid
expect_eq "exit after the prompt" 0 $?

# Keys typed before the prompt do not satisfy it: they are thrown away before the wait.
fresh
"$VEKSCREEN" key a b
"$VEK" "CTXT %" < /dev/null > /dev/null &
pid=$!
wait_for_screen "Hit any key to return to system"
sleep 0.3
still_running $pid || fail "a key typed before the prompt ended it"
expect_eq "keys left while the prompt waits" 0 "$(state_of keysWaiting)"
"$VEKSCREEN" key Enter
wait $pid
expect_eq "exit after the prompt's own key" 0 $?

finish
