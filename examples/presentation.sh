#!/usr/bin/env bash
# A short presentation built from one-line vek commands, as a script of its own would be.
# Expects vek on PATH and SUNSET.PIC / SUNSET.PAL in the working directory. With
# VEK_DEMO_AUTOKEYS=1 a key is pushed before each wait, so the show runs without a person.
set -u
press() { [ "${VEK_DEMO_AUTOKEYS:-0}" = 1 ] && vekscreen key Space; return 0; }

vek HOME
vek FILL
vek STA A presentation made of one-line commands
vek MSG Each line of this script is one run of vek
vek DLY 50
vek MSG The screen and the cursor carry over from run to run
vek DLY 50
vek HOME
vek FILL
vek STA Now a picture with 256 colours. Press a key to go on.
press
vek PIC SUNSET
vek STA Text in colours
vek CTXT 1 blue is colour one
vek CTXT 2 green is colour two
vek CTXT 4 and red is colour four
vek PAL 1 3F1F00
vek CEN colour one of the table is orange now
vek HL
vek CEN Press a key to end.
press
vek KEY
# Colour one back to its standard blue, so the terminal is left as it was found.
vek PAL 1 00002A
