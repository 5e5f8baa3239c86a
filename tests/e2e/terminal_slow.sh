#!/usr/bin/env bash
# The terminal back end on slow and silent terminals: a terminal whose answers come 0.5 s late
# (as over a slow link) and one that never answers. The runs draw where the machine file does,
# or fall back as documented, and the program after them reads nothing of any answer.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
LATENCY="python3 $VEK_SOURCE/tests/e2e/latency_pty.py"
LEFTOVER="python3 $VEK_SOURCE/tests/e2e/leftover_input.py"
RECORD_ANSWER="python3 $VEK_SOURCE/tests/e2e/record_answer.py"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# ---- answers 0.5 s late ----

cat > slow.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
"$VEK" FILL
"$VEK" HL
$LEFTOVER 1.5 > left1
"$VEK" CTXT 2 after
"$VEK" HL
$LEFTOVER 1.5 > left2
touch done
exec sleep 600
EOF
cat > outer.sh <<EOF
$LATENCY --delay 0.5 -- sh slow.sh
EOF
start_pane outer.sh
wait_for_file done 30
terminal_screen=$(capture)
fresh
for command in FILL HL "CTXT 2 after" HL; do
  # shellcheck disable=SC2086
  vek_run $command
done
expect_eq "screen with answers 0.5 s late" "$("$VEKSCREEN" show | sed 's/ *$//')" "$terminal_screen"
expect_eq "input left for the next program (first run)" "" "$(cat left1)"
expect_eq "input left for the next program (later runs)" "" "$(cat left2)"
# The record keeps the answer time it measured: about the 0.5 s of the link.
answer=$($RECORD_ANSWER "$XDG_RUNTIME_DIR"/vek/terminal-* | sed -n 's/^answer //p')
[ "$answer" -ge 450 ] 2> /dev/null && [ "$answer" -le 2000 ] ||
  fail "the record's answer time on a link of 0.5 s: $answer"
rm -f "$XDG_RUNTIME_DIR"/vek/terminal-*

# ---- no answers at all ----

cat > silent.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
start=\$(date +%s%N)
"$VEK" HOME
"$VEK" HL
"$VEK" HL
"$VEK" CTXT 3 silent
end=\$(date +%s%N)
echo \$(( (end - start) / 1000000 )) > took
$LEFTOVER 0.5 > left3
touch done2
exec sleep 600
EOF
cat > outer2.sh <<EOF
$LATENCY --no-answers -- sh silent.sh
EOF
start_pane outer2.sh
wait_for_file done2 30
terminal_screen=$(capture)
fresh
for command in HOME HL HL "CTXT 3 silent"; do
  # shellcheck disable=SC2086
  vek_run $command
done
expect_eq "screen on a terminal that never answers" \
  "$("$VEKSCREEN" show | sed 's/ *$//')" "$terminal_screen"
expect_eq "input left for the next program (no answers)" "" "$(cat left3)"
expect_eq "the record of a terminal that never answers" "answer none" \
  "$($RECORD_ANSWER "$XDG_RUNTIME_DIR"/vek/terminal-*)"
echo "four runs on a terminal that never answers took $(cat took) ms"

finish
