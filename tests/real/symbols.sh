#!/usr/bin/env bash
# Pictures on a terminal without pixels (xterm as it starts by default: no sixel, no kitty): vek
# draws them in block symbols itself (vek alone in a folder, with nothing beside it), and says
# nothing on stderr.
source "$(dirname "$0")/lib.bash"
real_start_x
cd "$REAL_WORK"
real_pictures flat box
mkdir alone
cp "$VEK" alone/vek

# expect_symbols EXPECTED.ppm COLUMNS ROWS [OPTION...]: screenshots until the window shows the
# picture in block symbols (or 15 seconds pass).
expect_symbols() {
  local shot result i
  for i in $(seq 1 30); do
    shot=$(real_shot)
    if result=$(python3 "$REAL_HERE/screen.py" symbols "$shot" "$@"); then
      echo "  $REAL_KIND, $REAL_NAME: $result"
      return 0
    fi
    sleep 0.5
  done
  real_fail "$REAL_KIND" "$REAL_NAME" "the window does not show $(basename "$1") in symbols: $result"
  return 1
}

for size in "80 25" "100 30"; do
  read -r columns rows <<<"$size"
  name="alone-${columns}x$rows"
  real_open xterm-text "$name" "$columns" "$rows" -- \
    "./alone/vek PIC FLAT 2> $name.err; echo \$? > $name.status"
  # The picture keeps its shape: 80x25 cells at most, as many rows as fit the columns.
  picture_columns=$((columns < rows * 16 / 5 ? columns : rows * 16 / 5))
  picture_rows=$(((picture_columns * 5 + 8) / 16))
  [ "$picture_rows" -le "$rows" ] || picture_rows=$rows
  expect_symbols flat.ppm "$picture_columns" "$picture_rows"
  read -r "width_$columns" "height_$rows" < <(real_window_pixels)
  real_key Return
  if real_wait 10; then
    [ "$(cat "$name.status")" = 0 ] || real_fail xterm-text "$name" "vek PIC exited $(cat "$name.status")"
    [ -s "$name.err" ] && real_fail xterm-text "$name" "vek wrote on stderr: $(cat "$name.err")"
    real_expect_machine_text FLAT
  fi
  real_close
done

# A flat picture whose edges look like characters of the 8x8 font (half blocks, an underscore):
# all of it symbols, none of it text, at 80 and at 40 columns (the picture in 40x13 cells).
for size in "80 25 80 25" "40 25 40 13"; do
  read -r columns rows picture_columns picture_rows <<<"$size"
  name="box-${columns}x$rows"
  real_open xterm-text "$name" "$columns" "$rows" -- "\$VEK PIC BOX; echo \$? > $name.status"
  expect_symbols box.ppm "$picture_columns" "$picture_rows" --min 99.5 --window-rows "$rows"
  real_key Return
  real_wait 10 && real_expect_machine_text BOX
  real_close
done

# A resize during the picture (80x25 to 100x30 cells, the window's size in pixels from the two
# windows above): drawn again in the new size's cells.
cell_width=$(((width_100 - width_80) / 20))
cell_height=$(((height_30 - height_25) / 5))
real_open xterm-text alone-resize 80 25 -- './alone/vek PIC FLAT 2> alone-resize.err; echo $? > alone-resize.status'
if expect_symbols flat.ppm 80 25; then
  real_resize $((width_80 + 20 * cell_width)) $((height_25 + 5 * cell_height))
  expect_symbols flat.ppm 96 30
fi
real_key Return
real_wait 10 && real_expect_machine_text FLAT
real_close

# A failure report over a symbol picture: its text is the terminal's own
# text, read back through xterm's dump of its screen.
cp FLAT.PIC NOPAL.PIC
mkdir NOPAL.PAL
real_open xterm-text report 80 25 -- '$VEK PIC NOPAL; echo $? > report.status'
screen=$(real_screen_with 'Hit any key')
for line in 'Path/File access error in module VEK' 'Hit any key to return to system'; do
  grep -qF "$line" <<<"$screen" || real_fail xterm-text report "the screen does not read: $line"
done
real_key Return
real_wait 10 && [ "$(cat report.status)" = 0 ] || real_fail xterm-text report "vek PIC did not end with 0"
real_expect_machine_text NOPAL
real_close

# After a status box, the report of a picture that is not there, at 80x25: its lines on the rows
# and columns that hold them in the picture (the second, third and fifth; the 40-column text
# two terminal columns a character, each run from where it begins), and nothing else on the
# screen: no part of the glyphs drawn as symbols beside them.
real_open xterm-text status-report 80 25 -- \
  'clear; $VEK STA status box; $VEK PIC NOWHERE; echo $? > status-report.status'
screen=$(real_screen_with 'Hit any key')
expected_rows=$(printf '\n%-68sat add\nress ....:....\n\nHit any key to return to system\n' \
  'File not found in module VEK')
shown_rows=$(tail -n 25 <<<"$screen" | tr -d '\r' | sed 's/ *$//; s/ress [0-9A-F]\{4\}:[0-9A-F]\{4\}$/ress ....:..../')
if [ "$(sed '/^$/d' <<<"$shown_rows")" != "$(sed '/^$/d' <<<"$expected_rows")" ] ||
  [ "$(head -n 5 <<<"$shown_rows")" != "$expected_rows" ]; then
  real_fail xterm-text status-report "the report is not on its rows and columns: $shown_rows"
fi
real_key Return
real_wait 10 && [ "$(cat status-report.status)" = 0 ] ||
  real_fail xterm-text status-report "vek PIC did not end with 0"
real_close

real_finish
