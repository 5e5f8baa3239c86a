#!/usr/bin/env bash
# How well VEK_POLL_RATE paces the keyboard status requests, and what a wait costs the processor.
#
#   bench/poll_rate.sh [BUILD_DIR [WAIT_SECONDS]]     (defaults: build, 10)
#
# For each rate, a DLY meant to last about a second runs three times; the polls it made come
# from the machine file's counter, the time and processor time from bash's `time`. Then a
# `vek KEY` waits WAIT_SECONDS for a key, at the default rate and unpaced, on a machine file
# (`vekscreen key` pushes it) and on the terminal (under a pseudo-terminal that types it); and
# the same delay runs on both. Prints Markdown tables.
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-$root/build}" && pwd)
wait_seconds=${2:-10}
export VEK_DISPLAY="$work/machine"
vek="$build/vek" vekscreen="$build/vekscreen"
TIMEFORMAT='%R %U %S'
"$vekscreen" init

polls() { "$vekscreen" state | sed -n 's/.*"keyboardPolls":\([0-9]*\).*/\1/p'; }

# timed RATE COMMAND...: "wall user sys polls" of one run at VEK_POLL_RATE=RATE.
timed() {
  local rate=$1 before after times
  shift
  before=$(polls)
  times=$( { time VEK_POLL_RATE=$rate "$@" < /dev/null > /dev/null; } 2>&1 )
  after=$(polls)
  echo "$times $((after - before))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Delays: DLY n makes n * 1000 polls; each row is the median of three runs."
echo
echo "| VEK_POLL_RATE | command | polls | seconds | polls per second | off by | CPU seconds | CPU share |"
echo "|---:|---|---:|---:|---:|---:|---:|---:|"
for case in "10000:DLY 10" "50000:DLY 50" "200000:DLY 200" "1000000:DLY 999" "0:DLY 999"; do
  rate=${case%%:*}
  # shellcheck disable=SC2206
  command=(${case#*:})
  : > "$work/runs"
  for run in 1 2 3; do timed "$rate" "$vek" "${command[@]}" >> "$work/runs"; done
  wall=$(awk '{ print $1 }' "$work/runs" | median)
  cpu=$(awk '{ print $2 + $3 }' "$work/runs" | median)
  count=$(awk '{ print $4 }' "$work/runs" | median)
  awk -v r="$rate" -v c="${command[*]}" -v n="$count" -v w="$wall" -v u="$cpu" 'BEGIN {
    measured = n / w
    off = r > 0 ? sprintf("%+.1f %%", (measured / r - 1) * 100) : "unpaced"
    printf "| %s | %s | %d | %.3f | %.0f | %s | %.3f | %.0f %% |\n",
      r, c, n, w, measured, off, u, 100 * u / w
  }'
done

echo
echo "A key wait of $wait_seconds s, ended by a key: on the machine file (vekscreen key) and on the"
echo "terminal (a pseudo-terminal, bench/key_wait_pty.py):"
echo
echo "| back end | VEK_POLL_RATE | seconds | CPU seconds | CPU share | CPU seconds per 10 s |"
echo "|---|---:|---:|---:|---:|---:|"
share() {  # BACK_END RATE WALL CPU
  awk -v b="$1" -v r="$2" -v w="$3" -v c="$4" 'BEGIN {
    printf "| %s | %s | %.2f | %.3f | %.1f %% | %.3f |\n", b, r, w, c, 100 * c / w, 10 * c / w
  }'
}
for rate in 50000 0; do
  ( { time VEK_POLL_RATE=$rate "$vek" KEY < /dev/null > /dev/null; } 2> "$work/key-time" ) &
  waiter=$!
  sleep "$wait_seconds"
  "$vekscreen" key Enter
  wait "$waiter"
  read -r wall user sys < "$work/key-time"
  share "machine file" "$rate" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
  read -r wall cpu < <(VEK_POLL_RATE=$rate python3 "$root/bench/key_wait_pty.py" \
    --key-after "$wait_seconds" "$vek" KEY)
  share "terminal" "$rate" "$wall" "$cpu"
done

echo
echo "The same delay on both back ends (DLY counts polls, so it lasts as long on each):"
echo
echo "| back end | command | seconds | CPU seconds |"
echo "|---|---|---:|---:|"
for command in "DLY 50" "DLY 200"; do
  # shellcheck disable=SC2086
  times=$( { time VEK_POLL_RATE=50000 "$vek" $command < /dev/null > /dev/null; } 2>&1 )
  read -r wall user sys <<<"$times"
  awk -v c="$command" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    printf "| machine file | %s | %.3f | %.3f |\n", c, w, u + s }'
  # shellcheck disable=SC2086
  read -r wall cpu < <(VEK_POLL_RATE=50000 python3 "$root/bench/key_wait_pty.py" "$vek" $command)
  awk -v c="$command" -v w="$wall" -v u="$cpu" 'BEGIN {
    printf "| terminal | %s | %.3f | %.3f |\n", c, w, u }'
done
