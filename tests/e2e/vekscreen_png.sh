#!/usr/bin/env bash
# vekscreen png: text screens drawn with the 8x16 font through the text colour map and the colour
# table, graphics screens through the colour table, whole-number scaling, and bad arguments.
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
PNG=(python3 "$VEK_SOURCE/tests/e2e/pngtool.py")
FONT=/usr/share/consolefonts/default8x16.psf.gz
cd "$WORK" || exit 1

# expect_cell IMAGE COL ROW CODE FG BG: the cell shows glyph CODE of the console font in FG on BG.
expect_cell() {
  expect_eq "cell $2,$3 of $1 (glyph $4 in $5 on $6)" "$("${PNG[@]}" psfglyph "$FONT" "$4")" \
    "$("${PNG[@]}" cell "$1" "$2" "$3" "$5" "$6")"
}

# --- Geometry of the text modes: columns x 8 by rows x 16.
for geometry in "80 25:640 400" "40 25:320 400" "80 50:640 800" "80 43:640 688"; do
  read -r columns rows <<<"${geometry%%:*}"
  fresh --columns "$columns" --rows "$rows"
  "$VEKSCREEN" png --force text.png || fail "png of a ${columns}x$rows screen"
  expect_eq "size of a ${columns}x$rows screenshot" "${geometry#*:}" "$("${PNG[@]}" info text.png 2>&1)"
done

# --- Glyphs and colours. Text colour 4 shows colour-table entry 4 and colour 6 entry 20 (the
# text colour map), so changing entry 6 leaves that text as it was; entry 0 is the background.
fresh
"$VEK" CTXT 4 AB >/dev/null || fail "CTXT 4 AB"
"$VEK" CTXT 6 CD >/dev/null || fail "CTXT 6 CD"
"$VEK" PAL 4 3F2000 >/dev/null || fail "PAL 4"
"$VEK" PAL 6 3F3F3F >/dev/null || fail "PAL 6"
"$VEK" PAL 0 00000A >/dev/null || fail "PAL 0"
expect_eq "attributes of the coloured rows" "0404" "$("$VEKSCREEN" attrs | head -n 1 | cut -c1-4)"
"$VEKSCREEN" png --force text.png || fail "png of the coloured text"
orange=255,130,0 brown=170,85,0 navy=0,0,40
expect_cell text.png 0 0 0x41 $orange $navy
expect_cell text.png 1 0 0x42 $orange $navy
expect_cell text.png 0 1 0x43 $brown $navy
expect_cell text.png 1 1 0x44 $brown $navy
expect_cell text.png 40 12 0x20 0,0,0 $navy # a blank cell is all background
# Code-page-437 glyphs (echo takes UTF-8 and writes their CP437 bytes): the full block and a box
# corner.
"$VEKSCREEN" echo $'\u2588\u2554' >/dev/null || fail "echo of box characters"
"$VEKSCREEN" png --force text.png || fail "png after echo"
expect_cell text.png 0 2 0xDB 170,170,170 $navy
expect_cell text.png 1 2 0xC9 170,170,170 $navy

# --- Adapters without a colour table: EGA shows the colour map's rgbRGB values, CGA its fixed
# colours (6 is brown on both), the monochrome adapter grey, with colour 1 underlined.
underlined() { "${PNG[@]}" psfglyph "$FONT" "$1" | sed '15s/.*/########/'; }
for adapter in ega cga mono; do
  fresh --adapter $adapter
  "$VEK" CTXT 6 AB >/dev/null || fail "$adapter: CTXT 6 AB"
  "$VEK" CTXT 3 CD >/dev/null || fail "$adapter: CTXT 3 CD"
  "$VEK" CTXT 1 EF >/dev/null || fail "$adapter: CTXT 1 EF"
  "$VEKSCREEN" png --force text.png || fail "$adapter: png"
  if [ $adapter = mono ]; then
    expect_cell text.png 0 0 0x41 170,170,170 0,0,0
    expect_cell text.png 0 1 0x43 170,170,170 0,0,0
    expect_eq "$adapter: colour 1 is underlined" "$(underlined 0x45)" \
      "$("${PNG[@]}" cell text.png 0 2 170,170,170 0,0,0)"
  else
    expect_cell text.png 0 0 0x41 170,85,0 0,0,0
    expect_cell text.png 0 1 0x43 0,170,170 0,0,0
    expect_cell text.png 0 2 0x45 0,0,170 0,0,0
  fi
done

# --- Scaling by whole numbers, nearest neighbour.
"$VEKSCREEN" png text2.png --scale 2 || fail "png --scale 2"
diff=$("${PNG[@]}" scaled text.png text2.png 2 2>&1) || fail "text --scale 2: $diff"

# --- Bad arguments: one line on stderr, exit 2 for wrong usage and 1 for a failure, no file
# written.
for case in ":2" "--scale 2:2" "shot.png --scale:2" "shot.png --scale 0:2" "shot.png --scale 9:2" \
  "shot.png --scale two:2" "shot.png extra:2" "shot.png --dither:2" "nodir/shot.png:1"; do
  args=${case%:*} code=${case##*:}
  read -r -a words <<<"$args"
  "$VEKSCREEN" png "${words[@]}" 2>err.txt
  rc=$?
  expect_eq "exit of png $args" "$code" "$rc"
  expect_eq "stderr lines of png $args" 1 "$(wc -l <err.txt)"
  grep -q '^vekscreen: ' err.txt || fail "png $args: stderr '$(cat err.txt)'"
  [ ! -e shot.png ] && [ ! -e nodir ] || fail "png $args left a file"
  [ -z "$(find . -name '.shot.png*')" ] || fail "png $args left a temporary file"
done
# A file that is there already is replaced only with --force.
printf 'mine' >mine.png
"$VEKSCREEN" png mine.png 2>err.txt
expect_eq "exit of png over an existing file" 1 $?
grep -q 'exists already (--force replaces it)' err.txt || fail "png over an existing file: $(cat err.txt)"
expect_eq "the existing file" "mine" "$(cat mine.png)"
"$VEKSCREEN" png -f mine.png || fail "png -f over an existing file"
expect_eq "size after png -f" "640 400" "$("${PNG[@]}" info mine.png 2>&1)"

# --- The graphics screen: 320x200 through the colour table, exactly what vekpic renders of the
# same files; --scale 2 gives 640x400.
"${PNG[@]}" photo photo.png 320 200
"$VEK_BIN/vekpic" frompng photo.png SHOW || fail "vekpic frompng"
"$VEK_BIN/vekpic" topng SHOW expected.png || fail "vekpic topng"
fresh
polls=$(state_of keyboardPolls)
"$VEK" PIC SHOW >/dev/null 2>&1 &
run=$!
mode_is_graphics() { case "$(state_of mode)" in 19 | 0x13 | 13h) return 0 ;; *) return 1 ;; esac; }
if wait_for_polls "${polls:-0}" && mode_is_graphics; then
  "$VEKSCREEN" png graphics.png || fail "png of the graphics screen"
  "$VEKSCREEN" png graphics2.png --scale 2 || fail "png of the graphics screen --scale 2"
  expect_eq "size of the graphics screenshot" "320 200" "$("${PNG[@]}" info graphics.png 2>&1)"
  expect_eq "size at --scale 2" "640 400" "$("${PNG[@]}" info graphics2.png 2>&1)"
  diff=$("${PNG[@]}" same graphics.png expected.png 2>&1) || fail "graphics screenshot against vekpic: $diff"
  diff=$("${PNG[@]}" scaled graphics.png graphics2.png 2 2>&1) || fail "graphics --scale 2: $diff"
else
  fail "vek PIC SHOW did not bring up the graphics screen (mode $(state_of mode))"
fi
"$VEKSCREEN" key Enter >/dev/null 2>&1
for _ in $(seq 1 100); do still_running $run || break; sleep 0.05; done
if still_running $run; then
  kill $run
  fail "vek PIC did not end after a key"
fi
wait $run 2>/dev/null

finish
