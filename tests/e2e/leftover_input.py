#!/usr/bin/env python3
"""The next program after a run: prints in hex what arrives on its terminal within SECONDS.

    leftover_input.py SECONDS

Reads standard input (a terminal) in non-canonical mode, so bytes without a line end count too.
"""
import os
import select
import sys
import termios
import time

seconds = float(sys.argv[1])
saved = termios.tcgetattr(0)
raw = termios.tcgetattr(0)
raw[3] &= ~(termios.ICANON | termios.ECHO)
raw[6][termios.VMIN] = 0
raw[6][termios.VTIME] = 0
termios.tcsetattr(0, termios.TCSANOW, raw)
got = b""
try:
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        ready, _, _ = select.select([0], [], [], left)
        if ready:
            got += os.read(0, 4096)
finally:
    termios.tcsetattr(0, termios.TCSANOW, saved)
print(got.hex())
