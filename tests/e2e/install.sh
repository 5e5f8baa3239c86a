#!/usr/bin/env bash
# `cmake --install` puts the three programs and their man pages under a prefix.
source "$(dirname "$0")/lib.bash"
cmake --install "$VEK_BIN" --prefix "$WORK/prefix" > /dev/null || fail "cmake --install"
for program in vek vekscreen vekpic; do
  [ -x "$WORK/prefix/bin/$program" ] || fail "$program not installed"
  page="$WORK/prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "$program.1.gz not installed"
  man -l "$page" 2>&1 | grep -q "^NAME" || fail "$program.1 does not format"
done
# The bash completion is where bash-completion looks under this prefix (its XDG_DATA_DIRS
# search), and bash-completion loads it for each program.
for program in vek vekscreen vekpic; do
  [ -f "$WORK/prefix/share/bash-completion/completions/$program" ] ||
    fail "no bash completion for $program"
  loaded=$(XDG_DATA_DIRS="$WORK/prefix/share" bash --norc -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion "$1" && complete -p "$1"' _ "$program" 2>&1)
  expect_eq "completion of $program loaded by bash-completion" "complete -F _$program $program" "$loaded"
done
# The installed program runs.
"$WORK/prefix/bin/vek" HL < /dev/null > "$WORK/line"
expect_eq "installed vek" " $(printf -- '-%.0s' $(seq 78))"$'\r' "$(cat "$WORK/line")"
# serve's server is a program of its own under libexec, which the installed vekscreen finds by
# its own path.
[ -x "$WORK/prefix/libexec/vek/vekscreen-serve" ] || fail "vekscreen-serve not installed"
"$WORK/prefix/bin/vekscreen" --display "$WORK/m" init
"$WORK/prefix/bin/vekscreen" --display "$WORK/m" serve > "$WORK/url" 2> "$WORK/serve-errors" &
server=$!
for _ in $(seq 1 100); do [ -s "$WORK/url" ] && break; sleep 0.05; done
kill -TERM "$server" 2>/dev/null
wait "$server"
expect_eq "installed vekscreen serve ends on TERM" 0 $?
[[ $(cat "$WORK/url") == http://127.0.0.1:*/?token=* ]] ||
  fail "installed vekscreen serve printed no URL: $(cat "$WORK/url" "$WORK/serve-errors")"
finish
