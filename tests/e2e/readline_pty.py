#!/usr/bin/env python3
"""Types lines into an interactive bash on a pseudo-terminal, as a user at a terminal would.

    readline_pty.py RCFILE LINES

Starts `bash --noprofile --rcfile RCFILE -i` on a pseudo-terminal of its own (80x24) and types
each line of the file LINES (bytes, a line feed ends each; a tab in it is a TAB key, so readline
completes there), waiting after each for bash's prompt to come back. RCFILE must set PS1 to
PROMPT below. What bash wrote to the terminal goes to standard output. Exit 1 when bash does not
give its prompt back within 20 s, 0 otherwise.
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

PROMPT = b"<vek-prompt>"


def read_until(master, marker, log):
    """Reads the terminal until `marker` has come after what was read so far."""
    seen = b""
    deadline = time.monotonic() + 20
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return False
        if not chunk:
            return False
        seen += chunk
        log.write(chunk)
    return True


def main():
    rcfile, lines_file = sys.argv[1], sys.argv[2]
    with open(lines_file, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        env = dict(os.environ, TERM="dumb", INPUTRC="/dev/null")
        os.execvpe("bash", ["bash", "--noprofile", "--rcfile", rcfile, "-i"], env)
    log = sys.stdout.buffer
    ok = read_until(master, PROMPT, log)
    for line in lines:
        if not ok:
            break
        os.write(master, line + b"\n")
        ok = read_until(master, PROMPT, log)
    if ok:
        os.write(master, b"exit\n")
    time.sleep(0.1)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    log.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
