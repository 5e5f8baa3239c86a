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

finish
