#!/usr/bin/env bash
# A presentation built from one-line vek commands, as a script of its own would be: every
# command once, both boxes, centred and coloured text, the colour table, a picture, and a failed
# run that the script carries on after. Wants vek on PATH and SUNSET.PIC / SUNSET.PAL in the
# working directory (examples/play sets both up); run from the source tree after a build, it
# takes both from build/ (the programs, and the picture in build/examples). Without its picture
# it says so and exits 1 before it shows anything.
#
# DLY counts keyboard polls in thousands: at the standard poll rate (VEK_POLL_RATE, 50000 a
# second) DLY 50 lasts a second, and any key ends it early.
set -u
build=$(dirname "$0")/../build
if ! command -v vek > /dev/null && [ -x "$build/vek" ]; then PATH="$(cd "$build" && pwd):$PATH"; fi
if [ ! -e SUNSET.PIC ] && [ -e "$build/examples/SUNSET.PIC" ]; then cd "$build/examples" || exit 1; fi
if [ ! -e SUNSET.PIC ] || [ ! -e SUNSET.PAL ]; then
  echo "presentation.sh: SUNSET.PIC and SUNSET.PAL are not in $PWD; the build makes them in" \
    "build/examples (cmake --build build)" >&2
  exit 1
fi
# Entry one of the colour table is changed on the way; put it back however the show ends, so
# the screen is left with the colours it had. On a terminal the adapter's standard blue need not
# be the terminal's own, so the terminal is also given its own colours back (OSC 104).
restore_colours() {
  vek PAL 1 00002A
  if [ "${VEK_DISPLAY:-}" = tty ]; then printf ']104\' > /dev/tty; fi
}
trap restore_colours EXIT
trap 'exit 130' INT TERM

# 1. Boxes: a status line at the top, messages in the middle, over a shaded pattern.
vek HOME
vek FILL
vek STA vek: full-screen presentations from one-line commands
vek MSG Each line of this script is one run of vek
vek DLY 150
vek MSG The screen and the cursor carry over between runs
vek DLY 150

# 2. The list of commands, as vek itself shows it, with a line and centred text below.
vek HELP
vek HL
vek CEN These are all the commands. Press a key to go on.
vek KEY

# 3. A failure: the run reports it and waits for a key, and the script goes on.
vek HOME
vek FILL
vek STA Next, a picture that is not on the disk. Press a key.
vek MSG A failed run reports itself and waits for a key
vek KEY
vek PIC NOWHERE
vek STA The failed run left a clean screen, the script goes on
vek MSG Next, a picture in 256 colours. Press a key,
vek CEN and a key again when you have seen it.
vek KEY

# 4. A picture of 320 by 200 pixels in 256 colours, until a key; then the text screen is back.
vek PIC SUNSET

# 5. Coloured text, and one entry of the colour table changed while the text is on the screen.
vek STA Seven colours of text, each one entry of the table
vek CTXT 1 colour one is blue
vek CTXT 2 colour two is green
vek CTXT 3 colour three is cyan
vek CTXT 4 colour four is red
vek CTXT 5 colour five is magenta
vek CTXT 6 colour six is brown
vek CTXT 7 colour seven is grey
vek DLY 150
vek PAL 1 3F1F00
vek CEN Entry one of the colour table is orange now,
vek DLY 150
vek PAL 1 00002A
vek CEN and blue again. PAL sets any of the first sixteen.
vek HL
vek CEN Thank you for watching. Press a key to end.
vek KEY
