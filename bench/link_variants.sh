#!/usr/bin/env bash
# What the link choices cost a run: vek built once per optimisation setting in a scratch folder,
# linked several ways from the same objects, each running `vek HOME`, side by side with a
# statically linked program that only exits and `tput cup 0 0` (see spawn_bench.c).
#
#   bench/link_variants.sh [ROUNDS]     (default 1000)
#
# Prints a Markdown table. Needs what run_cost.sh needs; takes a few minutes (it builds).
source "$(dirname "$0")/lib.sh"
rounds=${1:-1000}

bench_build_tools

# The link flags to compare; the objects stay the same.
declare -A links=(
  [dynamic]=""
  [static-libstdc++]="-static-libstdc++ -static-libgcc"
  [static-pie]="-static-pie"
  [static]="-static"
)
builds=("RelWithDebInfo:" "Release:" "MinSizeRel:" "Release+LTO:-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON")
variants=()
for build in "${builds[@]}"; do
  name=${build%%:*}
  dir="$work/build-$name"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${name%+LTO}" ${build#*:} > /dev/null
  ninja -C "$dir" vek > /dev/null
  # The link as CMake runs it, without the link choice CMakeLists.txt makes (-static-pie), so
  # that each variant adds only its own flags. A link that fails stops the script with its error.
  link=$(ninja -C "$dir" -t commands vek | tail -n 1 | sed 's/^: && //; s/ && :$//; s/ -static-pie//g')
  [[ $link == *" -o vek "* ]] || { echo "link_variants.sh: no link command for vek in $dir" >&2; exit 1; }
  for flags_name in dynamic static-libstdc++ static-pie static; do
    (cd "$dir" && rm -f vek && eval "$link ${links[$flags_name]}")
    mv "$dir/vek" "$work/vek-$name-$flags_name"
    variants+=("$name-$flags_name")
  done
done

export VEK_DISPLAY="$work/machine" VEK_POLL_RATE=0 TERM=xterm
"$work/vek-${variants[0]}" HOME > /dev/null
{
  echo "static empty program	$work/static-empty"
  echo "tput cup 0 0	$(command -v tput) cup 0 0"
  for variant in "${variants[@]}"; do echo "$variant	$work/vek-$variant HOME"; done
} > "$work/commands"
"$work/spawn_bench" "$rounds" $((rounds / 10)) < "$work/commands" > "$work/times"

counts() {
  command -v perf > /dev/null || { echo "n/a | n/a"; return; }
  # shellcheck disable=SC2086
  perf stat -x, -e instructions:u,page-faults -r 30 $1 2>&1 > /dev/null < /dev/null |
    awk -F, 'function count(v) { return v ~ /^[0-9.]+$/ ? sprintf("%.0f", v) : "n/a" }
      { v[NR] = $1 } END { printf "%s | %s", count(v[1]), count(v[2]) }'
}

echo "vek HOME per link choice; $rounds rounds on $(nproc) processors, $(uname -r)"
echo
echo "| build | median µs | / static empty | / tput | CPU µs | peak KiB | instructions (user) | page faults | size KiB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
static_median=$(awk -F'\t' 'NR == 1 { print $2 }' "$work/times")
tput_median=$(awk -F'\t' 'NR == 2 { print $2 }' "$work/times")
while IFS=$'\t' read -r name median q1 q3 cpu peak; do
  program=$(awk -F'\t' -v n="$name" '$1 == n { print $2 }' "$work/commands")
  size=$(( $(stat -c %s "${program%% *}") / 1024 ))
  awk -v n="$name" -v m="$median" -v c="$cpu" -v p="$peak" -v t="$tput_median" \
    -v s="$static_median" -v k="$(counts "$program")" -v z="$size" 'BEGIN {
      printf "| %s | %d | %.2f | %.2f | %d | %d | %s | %d |\n", n, m, m / s, m / t, c, p, k, z
    }'
done < "$work/times"
