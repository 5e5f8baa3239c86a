#!/usr/bin/env bash
# The example presentation played headless to its end by examples/play: every run ends with exit
# code 0 and leaves no "error:" line on the screen, the last screen is the one the show ends on,
# and the machine is left in the text mode with the colour table it had at power-on.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"

# A build directory for play whose vek checks the screen after each run.
fake="$WORK/build"
mkdir -p "$fake/examples"
ln -s "$VEKSCREEN" "$fake/vekscreen"
for file in SUNSET.PIC SUNSET.PAL; do ln -s "$VEK_BIN/examples/$file" "$fake/examples/$file"; done
log="$WORK/runs.log"
cat > "$fake/vek" <<SHIM
#!/usr/bin/env bash
"$VEK" "\$@"
code=\$?
echo "vek \$* -> \$code" >> "$log"
"$VEKSCREEN" show | grep -n 'error:' | sed "s|^|  after vek \$*: row |" >> "$log"
exit \$code
SHIM
chmod +x "$fake/vek"

unset VEK_POLL_RATE  # the show's own pacing; the keys end every wait
fresh
"$VEKSCREEN" palette > "$WORK/palette.before"
timeout 120 "$VEK_SOURCE/examples/play" "$fake" > "$WORK/final" 2> "$WORK/stderr"
expect_eq "exit of play" 0 $?
expect_eq "stderr of play" "" "$(cat "$WORK/stderr")"

# Every line of the script ran, and the colour table was put back once more on the way out.
expect_eq "runs of vek" "$(($(grep -c '^vek ' "$VEK_SOURCE/examples/presentation.sh") + 1))" \
  "$(grep -c ' -> ' "$log")"
expect_eq "last run" "vek PAL 1 00002A -> 0" "$(tail -n 1 "$log")"
grep -q '^vek PIC SUNSET -> 0$' "$log" || fail "the picture was not shown"
grep -q '^vek PIC NOWHERE -> 0$' "$log" || fail "the failing run is not in the show"
grep -v ' -> 0$' "$log" | grep -q . && fail "runs that failed or left an error line: $(grep -v ' -> 0$' "$log")"
for command in HOME HL FILL MSG STA CEN CTXT KEY DLY PAL PIC HELP; do
  grep -q "^vek $command" "$log" || fail "the show never runs $command"
done

expected="          ╔═════════════════════════════════════════════════════════╗
 Status > ║ SEVEN COLOURS OF TEXT, EACH ONE ENTRY OF THE TABLE      ║
          ╚═════════════════════════════════════════════════════════╝
COLOUR ONE IS BLUE
COLOUR TWO IS GREEN
COLOUR THREE IS CYAN
COLOUR FOUR IS RED
COLOUR FIVE IS MAGENTA
COLOUR SIX IS BROWN
COLOUR SEVEN IS GREY
                   ENTRY ONE OF THE COLOUR TABLE IS ORANGE NOW,
                AND BLUE AGAIN. PAL SETS ANY OF THE FIRST SIXTEEN.
 ------------------------------------------------------------------------------
                   THANK YOU FOR WATCHING. PRESS A KEY TO END."
expect_eq "final screen printed by play" "$expected" "$(sed 's/ *$//' "$WORK/final" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')"
expect_eq "final screen of the machine" "$(cat "$WORK/final")" "$("$VEKSCREEN" show)"
for row in 1 2 3 4 5 6 7; do
  attrs=$("$VEKSCREEN" attrs | sed -n "$((row + 3))p")
  expect_eq "colour of the text in row $((row + 3))" "0$row" "${attrs:0:2}"
done
expect_eq "mode after the show" 0x03 "$(state_of mode)"
expect_eq "cursor after the show" "15 1" "$("$VEKSCREEN" cursor)"
"$VEKSCREEN" palette > "$WORK/palette.after"
cmp -s "$WORK/palette.before" "$WORK/palette.after" ||
  fail "colour table changed by the show: $(diff "$WORK/palette.before" "$WORK/palette.after" | head -n 4)"

# The files the demo writes are named as the caller names them: relative paths are the
# caller's, not the build's examples/ where the show runs.
mkdir "$WORK/caller"
fresh
(cd "$WORK/caller" && VEK_DEMO_SCREENSHOT=shot.png VEK_DEMO_RECORD=show.cast \
  timeout 120 "$VEK_SOURCE/examples/play" "$fake" > /dev/null 2> "$WORK/stderr")
expect_eq "stderr of play with relative paths" "" "$(cat "$WORK/stderr")"
for file in shot.png show.cast; do
  [ -s "$WORK/caller/$file" ] || fail "VEK_DEMO_* $file did not land in the caller's directory"
  [ ! -e "$fake/examples/$file" ] || fail "VEK_DEMO_* $file landed in the build's examples/"
done

# man vekscreen's line, typed in the source tree's root after a build: the show finds vek and its
# picture in build/, and play ends with 0; where the picture is nowhere, the show says so in one
# line and play ends with 1, so a show without its picture never passes for one that played.
root="$WORK/root"
mkdir -p "$root/examples" "$root/build/examples"
cp "$VEK_SOURCE/examples/presentation.sh" "$root/examples/"
ln -s "$VEK" "$root/build/vek"
for file in SUNSET.PIC SUNSET.PAL; do ln -s "$VEK_BIN/examples/$file" "$root/build/examples/$file"; done
fresh
(cd "$root" && PATH="$(dirname "$(command -v bash)"):/usr/bin:/bin" timeout 120 \
  "$VEKSCREEN" play --force --record show.gif -- examples/presentation.sh) > "$WORK/out" 2> "$WORK/stderr"
expect_eq "exit of man vekscreen's play line in the source root" 0 $?
expect_eq "stderr of it" "" "$(cat "$WORK/stderr")"
[ -s "$root/show.gif" ] || fail "the play line recorded no show.gif"
expect_eq "the show's last screen" "THANK YOU FOR WATCHING. PRESS A KEY TO END." \
  "$("$VEKSCREEN" show | sed -n 14p | sed 's/^ *//; s/ *$//')"
rm -f "$root/build/examples/SUNSET.PIC"
fresh
(cd "$root" && timeout 120 "$VEKSCREEN" play -- examples/presentation.sh) > "$WORK/out" 2> "$WORK/stderr"
expect_eq "exit of play when the show's picture is nowhere" 1 $?
expect_eq "lines on stderr then" 1 "$(wc -l < "$WORK/stderr")"
expect_contains "... naming the picture" "SUNSET.PIC and SUNSET.PAL are not in" "$(cat "$WORK/stderr")"

finish
