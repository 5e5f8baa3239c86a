#!/usr/bin/env python3
"""A pty for a terminal that is not a program on this machine (xterm.js in a browser): runs a
command on a pty of COLUMNS x ROWS cells (and WIDTH x HEIGHT pixels; 0 0 for none, as a pty made
by node-pty has) and carries the bytes both ways, the pty's output to stdout and stdin to the pty
(the terminal's answers and keys). Ends with the command's exit status once the pty has no more
output.

  pty_relay.py COLUMNS ROWS WIDTH HEIGHT -- COMMAND...
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def main():
    if len(sys.argv) < 7 or sys.argv[5] != "--":
        sys.exit("usage: pty_relay.py COLUMNS ROWS WIDTH HEIGHT -- COMMAND...")
    columns, rows, width, height = (int(word) for word in sys.argv[1:5])
    command = sys.argv[6:]
    pid, master = pty.fork()
    if pid == 0:
        # The size is the child's to set, on its own side, so the command never sees another.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, width, height))
        os.execvp(command[0], command)
    inputs = [master, 0]
    while True:
        ready, _, _ = select.select(inputs, [], [])
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the last program on the pty closed it
                data = b""
            if not data:
                break
            try:
                write_all(1, data)
            except BrokenPipeError:  # the terminal is gone: the pty's end hangs the command up
                break
        if 0 in ready:
            data = os.read(0, 65536)
            if data:
                write_all(master, data)
            else:
                inputs.remove(0)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)


if __name__ == "__main__":
    main()
