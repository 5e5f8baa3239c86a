#!/usr/bin/env bash
# How well VEK_POLL_RATE paces the keyboard status requests, and what a wait costs the processor.
#
#   bench/poll_rate.sh [BUILD_DIR [WAIT_SECONDS]]     (defaults: build, 10)
#
# For each rate, a DLY meant to last about a second runs three times; the polls it made come
# from the machine file's counter, the time and processor time from bash's `time`. Then a
# `vek KEY` waits WAIT_SECONDS until `vekscreen key` pushes a key, at the default rate and
# unpaced. Prints Markdown tables.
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
echo "A key wait of $wait_seconds s, ended by vekscreen key:"
echo
echo "| VEK_POLL_RATE | seconds | polls | polls per second | CPU seconds | CPU share |"
echo "|---:|---:|---:|---:|---:|---:|"
for rate in 50000 0; do
  before=$(polls)
  ( { time VEK_POLL_RATE=$rate "$vek" KEY < /dev/null > /dev/null; } 2> "$work/key-time" ) &
  waiter=$!
  sleep "$wait_seconds"
  "$vekscreen" key Enter
  wait "$waiter"
  after=$(polls)
  read -r wall user sys < "$work/key-time"
  awk -v r="$rate" -v w="$wall" -v u="$user" -v s="$sys" -v n="$((after - before))" 'BEGIN {
    printf "| %s | %.2f | %d | %.0f | %.3f | %.1f %% |\n", r, w, n, n / w, u + s, 100 * (u + s) / w
  }'
done
