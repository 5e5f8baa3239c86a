#!/usr/bin/env bash
# What the link choices cost a run: vek built once per optimisation setting in a scratch folder,
# linked several ways from the same objects, each running `vek HOME` and a run that ends in a
# failure report (`vek CTXT %` into a file: the one exception of a run), side by side with a
# statically linked program that only exits and `tput cup 0 0` (see spawn_bench.c).
#
#   bench/link_variants.sh [ROUNDS [BUILD_TYPES]]     (default 1000; BUILD_TYPES a blank-separated
#                                                    list of RelWithDebInfo Release MinSizeRel
#                                                    Release+LTO, default all four)
#
# Prints a Markdown table. Needs what run_cost.sh needs, and valgrind for the instruction counts;
# takes a few minutes (it builds).
source "$(dirname "$0")/lib.sh"
rounds=${1:-1000}

bench_build_tools

# The link flags to compare; the objects stay the same.
declare -A links=(
  [dynamic]=""
  [static-libstdc++]="-static-libstdc++ -static-libgcc"
  [static-pie]="-static-pie"
  [static]="-static"
  [static-unregistered]="-static -Wl,--eh-frame-hdr -Wl,--wrap=__register_frame_info -Wl,--wrap=__deregister_frame_info"
  [unregistered-norelro]="-static -Wl,--eh-frame-hdr -Wl,--wrap=__register_frame_info -Wl,--wrap=__deregister_frame_info -Wl,-z,norelro"
  [unregistered-noseparate-code]="-static -Wl,--eh-frame-hdr -Wl,--wrap=__register_frame_info -Wl,--wrap=__deregister_frame_info -Wl,-z,noseparate-code"
  [unregistered-norelro-noseparate-code]="-static -Wl,--eh-frame-hdr -Wl,--wrap=__register_frame_info -Wl,--wrap=__deregister_frame_info -Wl,-z,norelro -Wl,-z,noseparate-code"
)
link_names=(dynamic static-libstdc++ static-pie static static-unregistered unregistered-norelro
  unregistered-noseparate-code unregistered-norelro-noseparate-code)
all_builds=("RelWithDebInfo:" "Release:" "MinSizeRel:" "Release+LTO:-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON")
builds=()
for build in "${all_builds[@]}"; do
  [[ " ${2:-RelWithDebInfo Release MinSizeRel Release+LTO} " == *" ${build%%:*} "* ]] && builds+=("$build")
done
variants=()
for build in "${builds[@]}"; do
  name=${build%%:*}
  dir="$work/build-$name"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${name%+LTO}" ${build#*:} > /dev/null
  ninja -C "$dir" vek > /dev/null
  # The link as CMake runs it, without the link choice CMakeLists.txt makes (-static, the unwind
  # tables' flags and any -z option), so that each variant adds only its own flags; the object
  # that routes the registration to nothing stays (unused without the --wrap flags). A link that
  # fails stops the script with its error.
  link=$(ninja -C "$dir" -t commands vek | tail -n 1 |
    sed 's/^: && //; s/ && :$//; s/ -static-pie//g; s/ -static\( \|$\)/\1/g;
         s/ -Wl,--eh-frame-hdr//g; s/ -Wl,--wrap=[_a-z]*//g; s/ -Wl,-z,[a-z-]*//g')
  [[ $link == *" -o vek "* ]] || { echo "link_variants.sh: no link command for vek in $dir" >&2; exit 1; }
  for flags_name in "${link_names[@]}"; do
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
  for variant in "${variants[@]}"; do
    echo "$variant	$work/vek-$variant HOME"
    echo "$variant, failure	$work/vek-$variant CTXT %	$work/report"
  done
} > "$work/commands"
"$work/spawn_bench" "$rounds" $((rounds / 10)) < "$work/commands" > "$work/times"

# counts COMMAND: user-space instructions (callgrind, exact and the same on every run) and the
# page faults (the median of 30 runs, from GNU time).
counts() {
  local instructions=n/a faults=n/a
  if command -v valgrind > /dev/null; then
    # shellcheck disable=SC2086
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $1 2>&1 \
      > "$work/report" < /dev/null | sed -n 's/.*Collected : //p')
  fi
  if [[ -x /usr/bin/time ]]; then
    faults=$(for _ in $(seq 30); do
      # shellcheck disable=SC2086
      /usr/bin/time -f %R $1 2>&1 > "$work/report" < /dev/null | tail -n 1
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  fi
  echo "${instructions:-n/a} | $faults"
}

echo "vek HOME and a failure report (CTXT %) per link choice; $rounds rounds on $(nproc) processors, $(uname -r)"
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
