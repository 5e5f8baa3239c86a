#!/usr/bin/env bash
# parts: dark light kitty
# Text in xterm as it starts (dark: its own colours; light: -bg white -fg black) and in kitty
# (kitty): the scenes of tests/e2e/scenes.bash at 80x25, 80x24, 60x20, 100x30, 120x40 and more,
# each against the same commands on a machine file, read through xterm's dump (or kitty's text)
# of its history and screen with colours.
# On the light background the PC's normal attribute must be xterm's own colours, and a screenshot
# of a presentation must show the PC screen on white, not in black patches. At 80x24 a failure
# report over a symbol picture is read back as text, and a run into a pipe without reader ends
# well.
source "$(dirname "$0")/lib.bash"
source "$REAL_ROOT/tests/e2e/scenes.bash"
part=${1:-dark}
colours=()
[ "$part" = light ] && colours=(white black)
real_start_x
cd "$REAL_WORK"
export VEK_DISPLAY="$REAL_WORK/machine"
CURSOR="python3 $REAL_ROOT/tests/e2e/terminal_cursor.py"

terminal="xterm $part"
[ "$part" = kitty ] && terminal=kitty
while read -r line; do
  [ -n "$line" ] || continue
  scene_fields "$line"
  name=$part-$SCENE_NAME
  if [ "$part" = kitty ]; then
    # The history and the screen once the shell's cursor is known, from kitty's remote control.
    real_open kitty "$name" "$SCENE_COLUMNS" "$SCENE_ROWS" -- \
      "vek() { \"\$VEK\" \"\$@\"; }" "$SCENE_STEPS" "$CURSOR > $name.cursor" || continue
    real_wait 30 && real_kitty_dump || { real_close; continue; }
  else
    # The history and the screen (Media Copy, all pages) once the shell's cursor is known.
    real_open xterm-text "$name" "$SCENE_COLUMNS" "$SCENE_ROWS" "${colours[@]}" -- \
      "vek() { \"\$VEK\" \"\$@\"; }" "$SCENE_STEPS" "$CURSOR > $name.cursor" \
      "printf '\\033[?11i'" || continue
    real_wait 30 && real_dump > /dev/null || { real_close; continue; }
  fi
  scene_machine "$SCENE_COLUMNS" "$SCENE_ROWS" "$SCENE_STEPS" "$name"
  own=()
  [ "$part" = light ] && own=(--own-colours)
  if ! report=$(scene_compare "$name" "$SCENE_SIZE" "$SCENE_ORIGIN" "$SCENE_OLDER" \
    "$SCENE_CHECKS" "${own[@]}"); then
    echo "$report" > "$name.report"
    real_fail "$terminal" "$name" "$SCENE_SIZE: $SCENE_STEPS"
    echo "$report"
  fi
  real_close
done <<<"$SCENES"

# A presentation on a light background, as a person sees it: every row of the PC screen that
# holds only the normal attribute is white behind its text, none black.
if [ "$part" = light ]; then
  name=light-look
  real_open xterm-text "$name" 100 30 white black -- '$VEK HL' '$VEK CEN a centred line' \
    '$VEK HL' 'seq 1 30' '$VEK HL' '$VEK CEN after the scroll' 'echo shell' || real_finish
  if real_wait 30; then
    shot=$(real_shot)
    # The mean brightness of each text row's band across the window: 13 pixels a row in
    # xterm's default font (6x13). Text in the normal attribute, the lines included, is black on
    # the white of each band.
    if ! result=$(python3 - "$shot" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# A binary PPM: P6, width, height, maximum, each a word, comments skipped; then the pixels.
words, at = [], 0
while len(words) < 4:
    while data[at:at + 1].isspace():
        at += 1
    if data[at:at + 1] == b"#":
        at = data.index(b"\n", at) + 1
        continue
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    words.append(data[at:end])
    at = end
width, height = int(words[1]), int(words[2])
pixels = data[at + 1:]
dark = []
for row in range(height // 13):
    total = count = 0
    for y in range(row * 13, row * 13 + 13):
        line = pixels[(y * width) * 3:(y * width + width) * 3]
        total += sum(line)
        count += len(line)
    if count and total / count < 128:
        dark.append(row + 1)
if dark:
    print("dark rows:", dark)
    sys.exit(1)
PY
    ); then
      real_fail "xterm light" "$name" "rows of the PC screen are black patches: $result"
    fi
  fi
  real_close
fi

# 80x24: a failure report over a symbol picture is text on the rows that hold the cursor.
if [ "$part" = dark ]; then
  python3 "$REAL_ROOT/tests/e2e/pngtool.py" flat16 flat-in.png
  "$VEKPIC" frompng flat-in.png SHORT > /dev/null
  # A palette that is a folder: the picture fails with a report over its screen.
  rm -f SHORT.PAL
  mkdir SHORT.PAL
  real_open xterm-text short-report 80 24 -- '$VEK PIC SHORT; echo $? > short-report.status'
  screen=$(real_screen_with 'Hit any key')
  for text in 'Path/File access error in module VEK' 'Hit any key to return to system'; do
    grep -qF "$text" <<<"$screen" ||
      real_fail xterm-text short-report "at 80x24 the screen does not read: $text"
  done
  real_key Return
  real_wait 10
  real_close
fi

# 60x20: a failure report below the terminal's edge is shown until the key, then the PC screen's
# top left as before.
if [ "$part" = dark ]; then
  real_open xterm-text small-report 60 20 -- '$VEK FILL; $VEK CTXT % x' 'sleep 0.5' \
    "printf '\\033[?11i'"
  screen=$(real_screen_with 'Hit any key')
  for text in 'Type mismatch in module VEK' 'Hit any key to return to system'; do
    grep -qF "$text" <<<"$screen" ||
      real_fail xterm-text small-report "at 60x20 the report does not read: $text"
  done
  rm -f small-report.screen
  real_key Return
  if real_wait 10 && screen=$(real_dump_text | tr -d "\r"); then
    grep -q 'Hit any key' <<<"$screen" &&
      real_fail xterm-text small-report "at 60x20 the report stays after the key"
    [ "$(sed -n 4p <<<"$screen")" = "$(printf '▓%.0s' $(seq 60))" ] ||
      real_fail xterm-text small-report "at 60x20 the fill is not back after the key: $screen"
  fi
  real_close
fi

# A run into a pipe whose reader has gone: the writes are refused, the run ends with 0 and xterm
# is left cooked with echo on.
if [ "$part" = dark ]; then
  real_open xterm-text pipe 80 25 -- \
    '{ sleep 0.3; "$VEK" FILL; echo $? > pipe.status; } | (exec 0<&-; sleep 1)' \
    'stty -a > pipe.modes'
  if real_wait 20; then
    [ "$(cat pipe.status)" = 0 ] ||
      real_fail xterm-text pipe "a run into a pipe without reader exited $(cat pipe.status)"
    for flag in icanon echo; do
      grep -Eq -- "(^| )$flag( |\$)" pipe.modes ||
        real_fail xterm-text pipe "$flag is off after a run into a pipe without reader"
    done
  fi
  real_close
fi

real_finish
