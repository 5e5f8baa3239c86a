#!/usr/bin/env bash
# Every folder of the source tree has a README of a few lines that says what its files hold, as
# CONTRIBUTING.md promises a newcomer (a seed corpus of a fuzz target is data, not a folder to
# read; the builds, hidden folders and the browser tests' npm packages are not the tree's own;
# the folders under tests/unit are those of src/ and tools/, whose READMEs say what each holds,
# and tests/unit/README.md says so).
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
missing=$(cd "$VEK_SOURCE" && find . -mindepth 1 \( -name '.*' -o -name 'build*' -o -name node_modules \
  -o -path ./tests/fuzz/corpus -o -path './tests/unit/*' \) -prune -o -type d -print |
  while read -r dir; do [ -f "$dir/README.md" ] || echo "$dir"; done | sort)
[ -f "$VEK_SOURCE/README.md" ] || fail "the root has no README.md"
expect_eq "folders without a README.md" "" "$missing"
finish
