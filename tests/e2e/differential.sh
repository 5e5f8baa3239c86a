#!/usr/bin/env bash
# The random differential's short form in tmux (tests/differential/run.py): random sequences of
# the shell's output and vek runs at 80x25, 80x24, 60x20, 120x40 and 100x30, each in a tmux pane
# and on a machine file, compared cell by cell; any difference but those that stay by design
# fails. The long form, on every terminal: tests/differential/run.py --count 50.
source "$(dirname "$0")/lib.bash"
if ! out=$(python3 "$VEK_SOURCE/tests/differential/run.py" --terminals tmux --count 6 \
  --jobs 4 --bin "$VEK_BIN" 2>&1); then
  fail "the random differential in tmux"
  echo "$out"
fi
finish
