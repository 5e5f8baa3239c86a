#!/usr/bin/env python3
"""Runs one vek command on the terminal back end under a pseudo-terminal, for bench/poll_rate.sh.

The pty answers the cursor query (row 1, column 1) and the device attributes query like a
terminal. With --key-after SECONDS, a Space is typed that long after the start. Prints one line:
WALL_SECONDS CPU_SECONDS (the child's user + system time from wait4).
"""
import argparse
import os
import pty
import select
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-after", type=float, default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    env = dict(os.environ, VEK_DISPLAY="tty", TERM=os.environ.get("TERM", "xterm-256color"))
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.execvpe(args.command[0], args.command, env)
    key_at = None if args.key_after is None else start + args.key_after
    while True:
        timeout = 1.0 if key_at is None else max(0.0, key_at - time.monotonic())
        ready, _, _ = select.select([master], [], [], timeout)
        if key_at is not None and time.monotonic() >= key_at:
            os.write(master, b" ")
            key_at = None
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        if b"\x1b[6n" in chunk:
            os.write(master, b"\x1b[1;1R")
        if b"\x1b[c" in chunk:
            os.write(master, b"\x1b[?62;22c")
    _, _, usage = os.wait4(pid, 0)
    os.close(master)
    print(f"{time.monotonic() - start:.3f} {usage.ru_utime + usage.ru_stime:.3f}")


if __name__ == "__main__":
    main()
