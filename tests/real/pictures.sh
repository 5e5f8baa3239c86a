#!/usr/bin/env bash
# parts: xterm mlterm kitty konsole
# `vek PIC` in a real terminal (the part: xterm -ti vt340 and mlterm draw sixel, kitty its own
# protocol), its window's screenshot compared pixel by pixel with the picture at the scale vek
# chose: a photo-like picture of many colours and a picture of 16 flat colours at 80x25 and at
# 120x40, and a failure report over a picture (its palette missing), which must look as the
# machine file's screen does. A key typed into the window ends each picture.
source "$(dirname "$0")/lib.bash"
kind=${1:?which terminal: xterm, mlterm, kitty or konsole}
real_start_x
cd "$REAL_WORK"

real_pictures photo flat
# The photo with a directory in its palette's place: the picture is loaded, then the palette
# cannot be read, and the report is written over the picture.
cp PHOTO.PIC NOPAL.PIC
mkdir NOPAL.PAL

# expect_picture EXPECTED.ppm [OPTION...]: screenshots of the open case's window until it shows the picture
# (or 15 seconds pass); a failure keeps the last screenshot and the pixels that were off.
expect_picture() {
  local expected=$1 shot i
  shift
  for i in $(seq 1 30); do
    shot=$(real_shot)
    if result=$(python3 "$REAL_HERE/screen.py" picture "$shot" "$expected" \
      --diff "$REAL_WORK/$REAL_NAME.off.ppm" "$@"); then
      echo "  $kind, $REAL_NAME: $result"
      rm -f "$REAL_WORK/$REAL_NAME.off.ppm"
      return 0
    fi
    sleep 0.5
  done
  convert "$REAL_WORK/$REAL_NAME.off.ppm" "$REAL_WORK/$REAL_NAME.off.png" 2> /dev/null
  real_fail "$kind" "$REAL_NAME" "the window does not show $(basename "$expected"): $result" \
    "(NAME.png: the screenshot; NAME.off.png: the pixels off, white)"
  return 1
}

# kitty is sent the picture at 1x and scales it itself (vek sees KITTY_WINDOW_ID, which kitty sets):
# its scaling must show every pixel exactly, as the picture vek scales for the other terminals.
exact=()
[ "$kind" = kitty ] && exact=(--within 0 --min 100)
# konsole's window has a tool bar above the terminal.
[ "$kind" = konsole ] && exact=(--origin 0 20)
# in_kitty: the open case's run saw KITTY_WINDOW_ID (its lines wrote it to NAME.window), so the
# picture went at 1x for kitty to scale.
in_kitty() {
  [ "$kind" = kitty ] || return 0
  [ -s "$REAL_WORK/$REAL_NAME.window" ] ||
    real_fail "$kind" "$REAL_NAME" "KITTY_WINDOW_ID was not set: kitty's scaling not tried"
}

# end_picture PICTURE: a key ends the picture; the run exits 0, and the terminal's screen holds
# the text a machine file's holds after the same run and key.
end_picture() {
  real_key Return
  real_wait 10 || return 1
  local status
  status=$(cat "$REAL_WORK/$REAL_NAME.status")
  [ "$status" = 0 ] || real_fail "$kind" "$REAL_NAME" "vek PIC exited $status"
  real_expect_machine_text "$1"
}

for size in "80 25" "120 40"; do
  read -r columns rows <<<"$size"
  for picture in photo flat; do
    name="$picture-${columns}x$rows"
    real_open "$kind" "$name" "$columns" "$rows" -- "echo \${KITTY_WINDOW_ID:-} > $name.window" \
      "\$VEK PIC ${picture^^}; echo \$? > $name.status"
    expect_picture "$picture.ppm" "${exact[@]}"
    end_picture "${picture^^}"
    in_kitty
    real_close
  done
done

# xterm with large fonts at 120x40: its window fits scale 4 or 5, but xterm shows no sixel over
# 1000x1000 (its maxGraphicSize) and said so only by its name: scale 3, 960x600.
if [ "$kind" = xterm ]; then
  for font_size in 12 16; do
    name="photo-120x40-fs$font_size"
    REAL_XTERM_OPTIONS=(-fa Monospace -fs "$font_size")
    real_open "$kind" "$name" 120 40 -- "\$VEK PIC PHOTO; echo \$? > $name.status"
    unset REAL_XTERM_OPTIONS
    read -r width height < <(real_window_pixels)
    if expect_picture photo.ppm; then
      shown=$(sed -n 's/.* at scale \([0-9]*\),.*/\1/p' <<<"$result")
      [ "$shown" = 3 ] ||
        real_fail "$kind" "$name" "a window of ${width}x$height pixels shows the picture at scale $shown, not 3"
    fi
    end_picture PHOTO
    real_close
  done
fi

# xterm maximised (-maximized: with no window manager here, xterm itself takes the whole screen,
# 1920x1200 pixels, 319x92 cells): the window fits scale 5, its sixels 1000x1000 at most: scale 3.
if [ "$kind" = xterm ]; then
  name=photo-maximised
  REAL_XTERM_OPTIONS=(-maximized)
  real_open "$kind" "$name" 80 25 -- "\$VEK PIC PHOTO; echo \$? > $name.status"
  unset REAL_XTERM_OPTIONS
  read -r width height < <(real_window_pixels)
  if expect_picture photo.ppm; then
    shown=$(sed -n 's/.* at scale \([0-9]*\),.*/\1/p' <<<"$result")
    [ "$width $height" = "1920 1200" ] && [ "$shown" = 3 ] ||
      real_fail "$kind" "$name" "a window of ${width}x$height pixels shows the picture at scale $shown, not a maximised one at 3"
  fi
  end_picture PHOTO
  real_close
fi

# kitty scales a 1x picture in a box of whole cells, with a transparent margin where the picture
# ends inside a cell (an entry no pixel has, here given a colour no pixel has): the margin must
# show the terminal's own background, as the cells beside the box do.
if [ "$kind" = kitty ]; then
  cp FLAT.PIC MARGIN.PIC
  python3 -c 'import sys; p = bytearray(open("FLAT.PAL", "rb").read()); p[48:] = bytes([63, 0, 63]) * 240
open("MARGIN.PAL", "wb").write(p)'
  # The terminal's size in cells and pixels, as its program is told: "ROWS COLUMNS WIDTH HEIGHT".
  size='import fcntl, struct, termios
print(*struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))'
  # Cells of kitty's own size (9x18 here), and sizes where one side of the box is whole cells
  # and the other is not (10x19: 640 pixels across are 64 cells; 13x25: 400 down are 16).
  for font_size in 11 12 16; do
    REAL_KITTY_FONT_SIZE=$font_size real_open "$kind" margin 80 25 -- \
      "python3 -c '$size' > margin.size" '$VEK PIC MARGIN; echo $? > margin.status'
    if expect_picture flat.ppm "${exact[@]}"; then
      read -r scale x y < <(sed -n 's/.* at scale \([0-9]*\), at (\([0-9]*\), \([0-9]*\)).*/\1 \2 \3/p' <<<"$result")
      read -r rows columns xpixels ypixels < "$REAL_WORK/margin.size"
      cell_width=$((xpixels / columns)) cell_height=$((ypixels / rows))
      width=$((320 * scale)) height=$((200 * scale))
      # The box: the fewest cells that hold the picture and are a whole number of its pixels.
      box_width=$(((width + cell_width - 1) / cell_width * cell_width))
      while [ $((box_width % scale)) != 0 ]; do box_width=$((box_width + cell_width)); done
      box_height=$(((height + cell_height - 1) / cell_height * cell_height))
      while [ $((box_height % scale)) != 0 ]; do box_height=$((box_height + cell_height)); done
      shot="$REAL_WORK/margin.ppm"
      background=$(python3 "$REAL_HERE/screen.py" colours "$shot" $((x + box_width)) "$y" \
        $((x + box_width + cell_width)) $((y + box_height)))
      # The margin right of the picture and below it; a side that is whole cells has none.
      margins=0
      for box in "$((x + width)) $y $((x + box_width)) $((y + box_height))" \
        "$x $((y + height)) $((x + box_width)) $((y + box_height))"; do
        read -r x0 y0 x1 y1 <<<"$box"
        [ "$x1" -gt "$x0" ] && [ "$y1" -gt "$y0" ] || continue
        margins=$((margins + 1))
        # shellcheck disable=SC2086
        margin=$(python3 "$REAL_HERE/screen.py" colours "$shot" $box)
        [ "$margin" = "$background" ] && [ "${background%% *}" = 1 ] ||
          real_fail "$kind" margin "cells of ${cell_width}x$cell_height: the margin ($box) shows $margin, the cells beside the box $background"
      done
      echo "  $kind, margin: cells of ${cell_width}x$cell_height, scale $scale, ${box_width}x$box_height pixels of cells, $margins side(s) of margin as the background ($background)"
    fi
    end_picture MARGIN
    real_close
  done
fi

# A resize during the picture: drawn again at the new size, here half as wide and as tall
# again (80x25 to about 120x37 cells), so at a larger scale.
real_open "$kind" resize 80 25 -- '$VEK PIC PHOTO; echo $? > resize.status'
if expect_picture photo.ppm "${exact[@]}"; then
  before=$(sed -n 's/.* at scale \([0-9]*\),.*/\1/p' <<<"$result")
  read -r width height < <(real_window_pixels)
  real_resize $((width * 3 / 2)) $((height * 3 / 2))
  expect_picture photo.ppm --min-scale $((before + 1)) "${exact[@]}"
fi
end_picture PHOTO
real_close

# The report over the picture: the same screen as on a machine file, text and picture.
export VEK_DISPLAY="$REAL_WORK/machine"
"$VEKSCREEN" init
"$VEK" PIC NOPAL < /dev/null > /dev/null &
report=$!
# The report is written once the cursor has left the top left corner.
for _ in $(seq 1 200); do
  "$VEKSCREEN" state | grep -q '"cursor":{"row":1,"column":1' || break
  sleep 0.05
done
"$VEKSCREEN" png report.png > /dev/null
"$VEKSCREEN" key Enter
wait "$report"
convert report.png ppm:report.ppm
real_open "$kind" report-80x25 80 25 -- '$VEK PIC NOPAL; echo $? > report-80x25.status'
expect_picture report.ppm "${exact[@]}"
end_picture NOPAL
real_close

real_finish
