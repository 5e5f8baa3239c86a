# Shared by the benchmark scripts: a private scratch folder, and the timing tool with the static
# empty program it is compared against.
# shellcheck shell=bash
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

# Builds $work/spawn_bench (see spawn_bench.c) and $work/static-empty, a static C program that
# only exits.
bench_build_tools() {
  cc -O2 -o "$work/spawn_bench" "$root/bench/spawn_bench.c"
  printf 'int main(void) { return 0; }\n' > "$work/empty.c"
  cc -static -O2 -o "$work/static-empty" "$work/empty.c"
}
