#!/usr/bin/env bash
# The random differential's short form on real terminals (tests/differential/run.py, which starts
# a virtual X server of its own): xterm on a dark and a light background, urxvt and st, at
# 80x25, 80x24, 60x20, 120x40 and 100x30. Any difference but those that stay by design fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if out=$(python3 "$here/../differential/run.py" --terminals xterm-dark,xterm-light,urxvt,st \
  --count 3 --jobs 4 --bin "${VEK_BIN:-$here/../../build}" 2>&1); then
  echo "differential: all checks passed"
else
  echo "$out"
  echo "differential: sequences differ"
  exit 1
fi
