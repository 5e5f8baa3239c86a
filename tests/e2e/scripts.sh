#!/usr/bin/env bash
# The developer scripts, run in a copy of scripts/ whose tools only say what they were asked to
# do: scripts/test --quick builds and runs ctest and nothing more, and scripts/demo,
# scripts/screenshots and scripts/test configure build/ alike, so none rebuilds what another
# built.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
tree="$WORK/tree"
log="$WORK/calls"
mkdir -p "$tree/tests/real" "$tree/tests/browser" "$tree/examples" "$WORK/bin"
cp -r "$VEK_SOURCE/scripts" "$tree/"
# Each stand-in writes its name and arguments, one call a line.
stand_in() {
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' "$2" "$log" "${3:-}" > "$1"
  chmod +x "$1"
}
stand_in "$WORK/bin/cmake" cmake
stand_in "$WORK/bin/ctest" ctest 'echo "100% tests passed"'
# Every package is there already.
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$WORK/bin/dpkg-query"
chmod +x "$WORK/bin/dpkg-query"
stand_in "$tree/tests/real/run" real-terminals
stand_in "$tree/tests/browser/run" browser
stand_in "$tree/scripts/test-sanitize" sanitizers
stand_in "$tree/scripts/fuzz" fuzz
stand_in "$tree/examples/play" play
stand_in "$tree/examples/screenshots" screenshots
export PATH="$WORK/bin:$PATH"

# run SCRIPT ARGUMENTS...: the calls the script made, with the tree's path as T.
run() {
  : > "$log"
  "$tree/scripts/$1" "${@:2}" > "$WORK/out" 2>&1 || fail "scripts/$1 ${*:2}: $(cat "$WORK/out")"
  sed "s|$tree|T|g; s/ *\$//" "$log"
}
configure_line() { grep -E '^cmake -S T -B T/build ' <<< "$1"; }

quick=$(run test --quick)
expect_eq "scripts/test --quick" "cmake -S T -B T/build -G Ninja -DVEK_WERROR=ON
cmake --build T/build -- --quiet
ctest --test-dir T/build --output-on-failure -j $(nproc)" "$quick"
full=$(run test -R keys)
for stage in "real-terminals" "browser" "sanitizers -R keys" "fuzz all 20"; do
  grep -qx "$stage" <<< "$full" || fail "scripts/test without --quick did not run: $stage"
done
grep -qx "ctest --test-dir T/build --output-on-failure -j $(nproc) -R keys" <<< "$full" ||
  fail "scripts/test did not hand its arguments to ctest: $full"
for script in demo screenshots; do
  expect_eq "the build configuration of scripts/$script" "$(configure_line "$quick")" \
    "$(configure_line "$(run "$script")")"
done
finish
