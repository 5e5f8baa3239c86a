#!/usr/bin/env bash
# NO_COLOR in a real terminal (tmux): a show's text drawn without colour sequences (capture-pane
# -e keeps every SGR the pane holds), the bytes sent carry no colour SGR and no colour of the
# table (OSC 4, 10, 11), while the same show without it is in colour; a picture is still a
# picture in its colours.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK" || exit 1
cp "$VEK_BIN/examples/SUNSET.PIC" "$VEK_BIN/examples/SUNSET.PAL" .
LATENCY="python3 $VEK_SOURCE/tests/e2e/latency_pty.py"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The SGR parameters of FILE that set a colour (30 to 49, 90 to 107: 38 and 48 included).
colour_parameters() {
  grep -o $'\e\\[[0-9;]*m' "$1" | tr -d '\033[m' | tr ';' '\n' |
    awk '($1 >= 30 && $1 <= 49) || ($1 >= 90 && $1 <= 107)' | sort -u | tr '\n' ' '
}

# play VALUE NAME: the show with NO_COLOR=VALUE in a fresh pane; its screen in NAME.screen (with
# the SGRs), its text in NAME.text, the bytes vek sent in NAME.bytes.
play() {
  cat > "$2.sh" <<SCRIPT
export VEK_DISPLAY=tty VEK_POLL_RATE=0 NO_COLOR='$1'
clear
"$VEK" FILL
"$VEK" STA Seven colours of text
"$VEK" MSG A message
for c in 1 2 3 4 5 6 7; do "$VEK" CTXT \$c colour \$c; done
"$VEK" PAL 1 3F1F00
"$VEK" PAL 7 3F3F00
"$VEK" PAL 7 2A2A2A
touch $2.done
exec sleep 600
SCRIPT
  echo "$LATENCY --log $2.bytes -- sh $2.sh" > "$2-outer.sh"
  start_pane "$2-outer.sh"
  wait_for_file "$2.done"
  "${TMUX_CMD[@]}" capture-pane -t vek -p -e > "$2.screen"
  capture > "$2.text"
}

play 1 plain
expect_eq "colour SGRs on the screen with NO_COLOR" "" "$(colour_parameters plain.screen)"
expect_eq "colour SGRs sent with NO_COLOR" "" "$(colour_parameters plain.bytes)"
grep -q $'\e]\\(4\\|10\\|11\\);' plain.bytes && fail "a colour of the table was sent with NO_COLOR"
for c in 1 4 7; do
  grep -q "COLOUR $c" plain.text || fail "the text of CTXT $c is missing with NO_COLOR"
done
grep -q "SEVEN COLOURS OF TEXT" plain.text || fail "the status line is missing with NO_COLOR"

# The same show in colour: the checks above can fail.
play "" coloured
[ -n "$(colour_parameters coloured.screen)" ] || fail "no colour SGR on the screen without NO_COLOR"
grep -q $'\e]4;' coloured.bytes || fail "PAL sent no colour without NO_COLOR"
# An empty NO_COLOR counts as unset.
expect_eq "the same text either way" "$(cat coloured.text)" "$(cat plain.text)"

# A picture is content: with NO_COLOR it is shown in its colours.
cat > picture.sh <<SCRIPT
export VEK_DISPLAY=tty VEK_POLL_RATE=0 VEK_GRAPHICS=symbols NO_COLOR=1
"$VEK" PIC SUNSET
SCRIPT
start_pane picture.sh
wait_for_raw "PIC"
for _ in $(seq 1 100); do
  "${TMUX_CMD[@]}" capture-pane -t vek -p -e > picture.screen
  [ -n "$(colour_parameters picture.screen)" ] && break
  sleep 0.05
done
[ -n "$(colour_parameters picture.screen)" ] || fail "the picture lost its colours with NO_COLOR"
"${TMUX_CMD[@]}" send-keys -t vek Space
finish
