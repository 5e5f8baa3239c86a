#!/usr/bin/env python3
"""Prints the cursor of the controlling terminal as ROW COLUMN (1-based), asked with a
cursor query; the screen is left as it is."""
import os
import select
import sys
import termios

tty = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(tty)
raw = termios.tcgetattr(tty)
raw[3] &= ~(termios.ICANON | termios.ECHO)
raw[6][termios.VMIN] = 0
raw[6][termios.VTIME] = 0
termios.tcsetattr(tty, termios.TCSANOW, raw)
answer = b""
try:
    os.write(tty, b"\x1b[6n")
    while not answer.endswith(b"R"):
        ready, _, _ = select.select([tty], [], [], 5)
        if not ready:
            break
        answer += os.read(tty, 1)
finally:
    termios.tcsetattr(tty, termios.TCSANOW, saved)
body = answer[answer.rfind(b"\x1b[") + 2:-1].decode() if answer.endswith(b"R") else "0;0"
print(body.replace(";", " "))
