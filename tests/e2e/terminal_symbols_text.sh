#!/usr/bin/env bash
# Text on a picture of Unicode symbols in tmux: a failure report over the 256-colour screen is
# written as text on the terminal rows and columns that hold it in the picture, with nothing of
# its glyphs drawn as symbols around it, at 80x25 and at 80x24 (a picture of 76x24 cells). And
# the first picture's probe of the terminal leaves the pane's title as it was.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The same run on a machine file: STA, then PIC of a file that is not there, whose report waits
# for a key on the 256-colour screen. Its text cells (40x25 cells of 8x8 pixels), as one line a
# row: '#' where a cell holds anything but the black background, '.' where not.
fresh --columns 80 --rows 25
vek_run STA status box
"$VEK" PIC NOWHERE < /dev/null > /dev/null &
machine_run=$!
"$VEKSCREEN" wait --key-wait --timeout 10 || fail "the report on the machine file never waited"
expect_eq "mode of the report on the machine file" 0x13 "$(state_of mode)"
"$VEKSCREEN" frame > frame.bin
"$VEKSCREEN" key Enter
wait "$machine_run"
python3 - frame.bin > machine.cells <<'PY'
import sys
frame = open(sys.argv[1], "rb").read()
for row in range(25):
    print("".join(
        "#" if any(frame[(row * 8 + y) * 320 + column * 8 + x]
                   for y in range(8) for x in range(8)) else "."
        for column in range(40)))
PY
grep -q '#' machine.cells || fail "the machine file shows no report"

# expected_rows PICTURE_COLUMNS: the terminal rows the machine's cells give on a picture that
# many cells wide, with the report's text (the terminal's own, in TEXT.txt: one row a line) in
# their places. Each run of text cells (single blank cells between words belong to it) begins
# on the terminal cell under its first 8x8 cell and takes one terminal cell a character; every
# other cell is blank.
expected_rows() {
  python3 - "$1" machine.cells <<'PY'
import sys
width = int(sys.argv[1])
for line in open(sys.argv[2]).read().split("\n")[:25]:
    out = [" "] * width
    column = 0
    while column < 40:
        if line[column] != "#":
            column += 1
            continue
        first = column
        while column < 40 and (line[column] == "#" or
                               (column + 1 < 40 and line[column + 1] == "#")):
            column += 1
        start = first * width // 40
        for k in range(first, column):
            out[start + k - first] = "#" if line[k] == "#" else " "
    print("".join(out).rstrip())
PY
}
# The terminal's rows with each character but the blank as '#'.
terminal_cells() { capture | sed 's/[^ ]/#/g'; }
# Waits until the pane shows the report's key prompt, which comes with the picture.
wait_for_prompt() {
  for _ in $(seq 1 200); do
    capture | grep -q 'Hit any key to return to system' && return 0
    sleep 0.05
  done
  fail "no key prompt ($1)"
  return 1
}
# Presses Space until the report's run is over (FILE exists): a key typed before the run waits
# for one is thrown away.
press_until() {
  for _ in $(seq 1 20); do
    "${TMUX_CMD[@]}" send-keys -t vek Space
    for _ in $(seq 1 10); do
      [ -e "$1" ] && return 0
      sleep 0.05
    done
  done
  fail "the report never ended: $1"
}

report_script() {
  cat > "$1" <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0 $2
until [ -e $1.go ]; do sleep 0.05; done
"$VEK" STA status box
"$VEK" PIC NOWHERE; touch $1.done
exec sleep 600
EOF
}

for case in "25 80" "24 76"; do
  read -r rows width <<<"$case"
  report_script "report$rows.sh" VEK_GRAPHICS=symbols
  start_pane "report$rows.sh" 80 "$rows"
  touch "report$rows.sh.go"
  wait_for_prompt "80x$rows" || continue
  shown=$(capture)
  expect_eq "text cells of the report at 80x$rows" "$(expected_rows "$width" | head -n "$rows")" \
    "$(terminal_cells | head -n "$rows")"
  # The words themselves, row by row in the machine's rows.
  text=$(sed -n '/./p' <<<"$shown" | sed 's/  */ /g; s/^ //')
  machine_rows=$(grep -n '#' machine.cells | cut -d: -f1 | tr '\n' ' ')
  shown_rows=$(grep -n '[^ ]' <<<"$shown" | cut -d: -f1 | tr '\n' ' ')
  expect_eq "rows of the report at 80x$rows" "$machine_rows" "$shown_rows"
  grep -Eq '^File not found in module VEK at add
ress [0-9A-F]{4}:[0-9A-F]{4}
Hit any key to return to system$' <<<"$text" || fail "the report's words at 80x$rows: $text"
  press_until "report$rows.sh.done"
done

# ---- the probe for the picture protocol leaves the pane's title alone ----

report_script probe.sh ""
start_pane probe.sh
"${TMUX_CMD[@]}" select-pane -t vek -T "before the picture"
touch probe.sh.go
wait_for_prompt "after the probe"
press_until probe.sh.done
expect_eq "pane title after the first picture" "before the picture" "$(pane '#{pane_title}')"

finish
