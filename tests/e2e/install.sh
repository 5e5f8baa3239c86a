#!/usr/bin/env bash
# `cmake --install` puts the three programs and their man pages under a prefix.
source "$(dirname "$0")/lib.bash"
cmake --install "$VEK_BIN" --prefix "$WORK/prefix" > /dev/null || fail "cmake --install"
for program in vek vekscreen vekpic; do
  [ -x "$WORK/prefix/bin/$program" ] || fail "$program not installed"
  page="$WORK/prefix/share/man/man1/$program.1"
  [ -f "$page" ] || fail "$program.1 not installed"
  man -l "$page" 2>&1 | grep -q "^NAME" || fail "$program.1 does not format"
done
# The picture helper goes where the installed vek looks for it.
[ -x "$WORK/prefix/libexec/vek/vek-symbols" ] || fail "vek-symbols not installed in libexec/vek"
# The installed program runs.
"$WORK/prefix/bin/vek" HL < /dev/null > "$WORK/line"
expect_eq "installed vek" " $(printf -- '-%.0s' $(seq 78))"$'\r' "$(cat "$WORK/line")"
finish
