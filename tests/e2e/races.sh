#!/usr/bin/env bash
# Many runs on one machine file at once, with key pushers beside them: every run completes, the
# file stays a valid machine file of the same size, and every key pushed is taken exactly once or
# is still waiting.
source "$(dirname "$0")/lib.bash"

WORKERS=32
PUSHERS=4
RUN_LIMIT=30   # seconds any single run or push may take before it counts as hung
: > "$WORK/empty"

# worker ID RESULTS COMMAND...: runs each command (one vek run, its words split on blanks; a
# trailing "<" reads standard input from an empty file) and records "exit-code command".
worker() {
  local id=$1 results=$2 command
  shift 2
  for command in "$@"; do
    local words=${command% <} input=/dev/null
    [ "$words" != "$command" ] && input="$WORK/empty"
    # shellcheck disable=SC2086
    timeout "$RUN_LIMIT" "$VEK" $words < "$input" > /dev/null 2>> "$WORK/stderr.$id"
    echo "$? $command" >> "$results"
  done
}

# pusher RESULTS COUNT: pushes COUNT keys, one or two per vekscreen call.
pusher() {
  local results=$1 left=$2 keys
  while [ "$left" -gt 0 ]; do
    if [ "$left" -ge 2 ] && [ $((RANDOM % 2)) -eq 0 ]; then keys=(x y); else keys=(k); fi
    timeout "$RUN_LIMIT" "$VEKSCREEN" key "${keys[@]}"
    echo "$? ${#keys[@]}" >> "$results"
    left=$((left - ${#keys[@]}))
  done
}

shuffled() { printf '%s\n' "$@" | shuf; }

# check_runs NAME EXPECTED_RUNS: every recorded run ended by itself with exit code 0.
check_runs() {
  local name=$1 expected=$2
  local runs hung failed
  runs=$(cat "$WORK"/runs.* | wc -l)
  hung=$(cat "$WORK"/runs.* | grep -c '^124 ')
  failed=$(cat "$WORK"/runs.* | grep -vc '^0 ')
  expect_eq "$name: runs completed" "$expected" "$runs"
  expect_eq "$name: runs that hung" 0 "$hung"
  expect_eq "$name: runs that failed" 0 "$failed"
  [ "$failed" -eq 0 ] || grep -v '^0 ' "$WORK"/runs.* | head -n 5
  # A run that waits more than about a second for the machine says so once and goes on: on a
  # busy host (the sanitizers) 32 runs at once may well wait that long; the holder may be gone
  # by the time it is asked for, so it is "another program" then. Nothing else is said.
  expect_eq "$name: stderr of the runs" "" \
    "$(cat "$WORK"/stderr.* |
      grep -vE ': waiting for (process [0-9]+|another program), which (is stopped and )?holds the machine' || true)"
  expect_eq "$name: pushes that failed" "" "$(cat "$WORK"/pushes.* | grep -v '^0 ')"
}

# check_file NAME: the machine file is still one that a monitor and a run accept.
check_file() {
  local name=$1
  expect_eq "$name: machine file size" "$SIZE" "$(stat -c %s "$VEK_DISPLAY")"
  "$VEKSCREEN" state > "$WORK/state" || fail "$name: vekscreen state refused the file"
  expect_eq "$name: mode" "0x03" "$(state_of mode)"
  expect_eq "$name: screen rows" 25 "$("$VEKSCREEN" show | wc -l)"
  "$VEK" HOME < /dev/null > /dev/null || fail "$name: a run after the race failed"
  expect_eq "$name: cursor after HOME" "1 1" "$("$VEKSCREEN" cursor)"
}

pushed_keys() { cat "$WORK"/pushes.* | awk '{ n += $2 } END { print n + 0 }'; }

fresh
SIZE=$(stat -c %s "$VEK_DISPLAY")

# ---- Exact count: only the key waits take keys. DLY 0 ends before its first poll, and DLY 1
# with redirected input polls standard input, not the keyboard. ----
EXTRA_KEYS=20   # keys pushed beyond what the key waits take; they stay in the ring (it holds 64)
key_waits=0
rm -f "$WORK"/runs.* "$WORK"/pushes.* "$WORK"/stderr.*
for id in $(seq 1 "$WORKERS"); do
  commands=("HOME" "MSG race $id" "FILL" "CTXT $((id % 7 + 1)) worker $id"
    "PAL $(printf %X $((id % 16))) 3F$(printf %02X $((id % 64)))00" "DLY 0" "DLY 1 <"
    "CEN $id" "HL" "KEY")
  [ $((id % 2)) -eq 0 ] && commands+=("KEY")
  for command in "${commands[@]}"; do [ "$command" = KEY ] && key_waits=$((key_waits + 1)); done
  mapfile -t commands < <(shuffled "${commands[@]}")
  worker "$id" "$WORK/runs.$id" "${commands[@]}" &
  run_count=$(( ${run_count:-0} + ${#commands[@]} ))
done
total_keys=$((key_waits + EXTRA_KEYS))
for id in $(seq 1 "$PUSHERS"); do
  share=$((total_keys / PUSHERS + (id <= total_keys % PUSHERS ? 1 : 0)))
  pusher "$WORK/pushes.$id" "$share" &
done
wait
check_runs "exact" "$run_count"
expect_eq "exact: keys pushed" "$total_keys" "$(pushed_keys)"
# A key lost leaves fewer waiting (or a key wait hung); a key taken twice leaves more.
expect_eq "exact: keys left waiting" "$EXTRA_KEYS" "$(state_of keysWaiting)"
check_file "exact"

# ---- Delays on the keyboard in the mix: a key ends a DLY 1 early and is taken by it, so the
# keys left lie between the extra keys and the extra keys plus one per delay. Enough keys are
# pushed for every key wait even if every delay takes one. ----
fresh
rm -f "$WORK"/runs.* "$WORK"/pushes.* "$WORK"/stderr.*
key_waits=0 delays=0 run_count=0
for id in $(seq 1 "$WORKERS"); do
  commands=("DLY 1" "KEY" "HOME" "MSG delay $id")
  key_waits=$((key_waits + 1)) delays=$((delays + 1))
  mapfile -t commands < <(shuffled "${commands[@]}")
  worker "$id" "$WORK/runs.$id" "${commands[@]}" &
  run_count=$((run_count + ${#commands[@]}))
done
EXTRA_KEYS=8
total_keys=$((key_waits + delays + EXTRA_KEYS))
for id in $(seq 1 "$PUSHERS"); do
  share=$((total_keys / PUSHERS + (id <= total_keys % PUSHERS ? 1 : 0)))
  pusher "$WORK/pushes.$id" "$share" &
done
wait
check_runs "delays" "$run_count"
expect_eq "delays: keys pushed" "$total_keys" "$(pushed_keys)"
left=$(state_of keysWaiting)
if ! [ "$left" -ge "$EXTRA_KEYS" ] 2>/dev/null || [ "$left" -gt $((EXTRA_KEYS + delays)) ]; then
  fail "delays: $left keys left waiting, expected $EXTRA_KEYS to $((EXTRA_KEYS + delays))"
fi
check_file "delays"

finish
