#!/usr/bin/env bash
# Per-run cost of vek's typical commands against `tput cup 0 0` and a statically linked program
# that only exits, all measured in the same rounds (see spawn_bench.c), with their peak memory and
# their user-space instruction counts.
#
#   bench/run_cost.sh [BUILD_DIR [ROUNDS]]     (defaults: build, 2000)
#
# Prints a Markdown table; ratios are of the medians. Needs cc with the static libc (libc6-dev),
# tput (ncurses-bin) and, for the instruction counts, perf (linux-perf); without perf that column
# says n/a.
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-2000}

bench_build_tools

export VEK_DISPLAY="$work/machine" VEK_POLL_RATE=0 TERM=xterm
"$build/vekscreen" init
tput=$(command -v tput)
vek="$build/vek"
commands=(
  "static empty program	$work/static-empty"
  "tput cup 0 0	$tput cup 0 0"
  "vek HOME	$vek HOME"
  "vek MSG Hello	$vek MSG Hello"
  "vek FILL	$vek FILL"
  "vek NOSUCH (no match)	$vek NOSUCH"
  "vek PAL 1 3F0000	$vek PAL 1 3F0000"
  "vek HL into a file	$vek HL	$work/out"
)
printf '%s\n' "${commands[@]}" | "$work/spawn_bench" "$rounds" $((rounds / 10)) > "$work/times"

# instructions COMMAND [OUTPUT]: the mean user-space instruction count of 50 runs.
instructions() {
  command -v perf > /dev/null || { echo n/a; return; }
  # shellcheck disable=SC2086
  perf stat -x, -e instructions:u -r 50 $1 2>&1 > "${2:-/dev/null}" < /dev/null |
    awk -F, '/instructions/ { print ($1 ~ /^[0-9.]+$/) ? sprintf("%.0f", $1) : "n/a" }' || echo n/a
}

type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "vek: ${type:-RelWithDebInfo} build in $build," \
  "$(ldd "$vek" 2>/dev/null | grep -c '=>' || true) shared libraries;" \
  "$rounds rounds on $(nproc) processors, $(uname -r)"
echo
echo "| command | median µs | quartiles µs | / tput | / static empty | CPU µs | peak KiB | instructions (user) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
static_median=$(awk -F'\t' 'NR == 1 { print $2 }' "$work/times")
tput_median=$(awk -F'\t' 'NR == 2 { print $2 }' "$work/times")
index=0
while IFS=$'\t' read -r name median q1 q3 cpu peak; do
  line=${commands[$index]#*	}
  output=
  [[ $line == *$'\t'* ]] && output=${line#*$'\t'}
  count=$(instructions "${line%%$'\t'*}" "$output")
  awk -v n="$name" -v m="$median" -v a="$q1" -v b="$q3" -v c="$cpu" -v p="$peak" \
    -v t="$tput_median" -v s="$static_median" -v i="$count" 'BEGIN {
      printf "| %s | %d | %d–%d | %.2f | %.2f | %d | %d | %s |\n", n, m, a, b, m / t, m / s, c, p, i
    }'
  index=$((index + 1))
done < "$work/times"
