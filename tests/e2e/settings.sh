#!/usr/bin/env bash
# The platform settings are read once at the start of a run: a value that makes no sense ends the
# run with the same one line on stderr and exit code 1 whichever back end was asked for, before
# anything is drawn or opened.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
"$VEKSCREEN" init || fail "init"
before=$("$VEKSCREEN" show | md5sum)
check() {  # NAME EXPECTED-LINE VARIABLE=VALUE ...
  local name=$1 expected=$2
  shift 2
  for display in "$WORK/machine" tty; do
    local status=0
    env VEK_DISPLAY="$display" "$@" "$VEK" HL < /dev/null > "$WORK/out" 2> "$WORK/err" || status=$?
    expect_eq "$name on $display: exit code" 1 "$status"
    expect_eq "$name on $display: stderr" "$expected" "$(cat "$WORK/err")"
    expect_eq "$name on $display: stdout" "" "$(cat "$WORK/out")"
  done
  expect_eq "$name: the screen" "$before" "$("$VEKSCREEN" show | md5sum)"
}
check "poll rate" 'vek: VEK_POLL_RATE: "abc" is not a number of keyboard requests per second' \
  VEK_POLL_RATE=abc
check "graphics" 'vek: VEK_GRAPHICS: "bogus" is not sixel, kitty or symbols' VEK_GRAPHICS=bogus
check "output" 'vek: VEK_OUTPUT: "latin1" is not dos or utf8; set utf8 for redirected text as UTF-8 with line feeds, or unset it' \
  VEK_OUTPUT=latin1

# Redirected output: the PC's bytes with CR LF unless VEK_OUTPUT=utf8, which writes the same text
# as UTF-8 with line feeds (checked against Python's own code page 437).
for command in "STA Über" "MSG café€" "CTXT 3 ░▒▓" "CEN ab" "HL" "PIC NOSUCH"; do
  # shellcheck disable=SC2086
  "$VEK" $command < /dev/null > "$WORK/dos.out"
  # shellcheck disable=SC2086
  VEK_OUTPUT=dos "$VEK" $command < /dev/null > "$WORK/dos-named.out"
  # shellcheck disable=SC2086
  VEK_OUTPUT=utf8 "$VEK" $command < /dev/null > "$WORK/utf8.out"
  expect_eq "exit of VEK_OUTPUT=utf8 vek $command" 0 $?
  grep -q $'\r' "$WORK/dos.out" || fail "vek $command wrote no CR LF by default"
  cmp -s "$WORK/dos.out" "$WORK/dos-named.out" || fail "VEK_OUTPUT=dos vek $command differs from the default"
  expect_eq "VEK_OUTPUT=utf8 vek $command" \
    "$(python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], "rb").read().decode("cp437").replace("\r\n", "\n"))' "$WORK/dos.out")" \
    "$(cat "$WORK/utf8.out")"
done
# The same on the terminal: the text goes into the file, not to the terminal.
cat > "$WORK/redirect.sh" <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0 XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$WORK/runtime"
"$VEK" STA Über > "$WORK/tty-dos.out"
VEK_OUTPUT=utf8 "$VEK" STA Über > "$WORK/tty-utf8.out"
touch "$WORK/redirected"
exec sleep 600
EOF
start_pane "$WORK/redirect.sh"
if wait_for_file "$WORK/redirected"; then
  grep -q $'\r' "$WORK/tty-dos.out" || fail "STA on the terminal wrote no CR LF by default"
  expect_eq "VEK_OUTPUT=utf8 vek STA on the terminal" \
    "$(python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], "rb").read().decode("cp437").replace("\r\n", "\n"))' "$WORK/tty-dos.out")" \
    "$(cat "$WORK/tty-utf8.out")"
fi
"$VEK" STA x < /dev/null | od -An -tx1 | grep -q ' c9 ' || fail "STA's default output lacks the PC's 0xC9"
VEK_OUTPUT=utf8 "$VEK" STA x < /dev/null | grep -q '╔' || fail "STA's UTF-8 output lacks ╔"
# Control bytes from the command line: the PC's bytes in dos, their screen glyphs in utf8, so a
# terminal that shows the output never takes them as a sequence.
"$VEK" MSG $'\e]0;PWNED\a' < /dev/null | od -An -tx1 | tr -d '\n' | grep -q '1b 5d 30 3b 50' ||
  fail "MSG's default output lacks the PC's ESC ]"
expect_eq "VEK_OUTPUT=utf8 vek MSG with ESC and BEL" "0" \
  "$(VEK_OUTPUT=utf8 "$VEK" MSG $'\e]0;PWNED\a' < /dev/null | tr -d '\n' | LC_ALL=C grep -c $'[\x01-\x08\x0e-\x1f\x7f]')"
VEK_OUTPUT=utf8 "$VEK" MSG $'\e]0;PWNED\a' < /dev/null | grep -q '←]0;PWNED•' ||
  fail "VEK_OUTPUT=utf8 vek MSG lacks the glyphs ←]0;PWNED•"
# A good value of each is taken, and the run goes on.
VEK_GRAPHICS=sixel VEK_POLL_RATE=0 COLORTERM=truecolor "$VEK" HOME < /dev/null > /dev/null ||
  fail "good settings refused"
finish
