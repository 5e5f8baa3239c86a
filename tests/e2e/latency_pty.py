#!/usr/bin/env python3
"""A slow or remote terminal between the terminal it runs in and a command.

    latency_pty.py [--delay SECONDS] [--output-delay SECONDS] [--no-answers] [--log FILE] -- COMMAND ...

Runs COMMAND on a pseudo-terminal of its own, of the outer terminal's size. What the outer
terminal sends back (typed keys and the answers to queries) reaches COMMAND only DELAY seconds
later, as over a slow link; its output reaches the outer terminal OUTPUT-DELAY seconds later (at
once unless told), so a link slow both ways takes both. With --no-answers the cursor and
device queries are taken out of the output, so they are never answered (a terminal that does not
understand them). --log keeps every byte COMMAND wrote. Ends with COMMAND's exit status.
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import sys
import termios
import time
import tty

QUERIES = (b"\x1b[6n", b"\x1b[c", b"\x1b[0c", b"\x1b[>c", b"\x1b[14t", b"\x1b[16t")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--output-delay", type=float, default=0.0)
    parser.add_argument("--no-answers", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvp(command[0], command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    log = open(args.log, "wb") if args.log else None
    queue = []  # (due time, bytes) from the outer terminal
    shown = []  # (due time, bytes) for the outer terminal
    held = b""  # output that may end inside a query
    status = 0
    try:
        while True:
            now = time.monotonic()
            while queue and queue[0][0] <= now:
                os.write(master, queue.pop(0)[1])
            while shown and shown[0][0] <= now:
                os.write(1, shown.pop(0)[1])
            dues = [q[0][0] for q in (queue, shown) if q]
            timeout = max(0.0, min(dues) - now) if dues else None
            try:
                ready, _, _ = select.select([0, master], [], [], timeout)
            except InterruptedError:
                continue
            if 0 in ready:
                data = os.read(0, 4096)
                if data:
                    queue.append((time.monotonic() + args.delay, data))
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    for _, late in shown:
                        os.write(1, late)
                    break
                if log:
                    log.write(data)
                    log.flush()
                if args.no_answers:
                    data = held + data
                    for query in QUERIES:
                        data = data.replace(query, b"")
                    # Keep back a tail that may be the start of a query cut by the read.
                    cut = data.rfind(b"\x1b")
                    if cut >= 0 and len(data) - cut < 4:
                        held, data = data[cut:], data[:cut]
                    else:
                        held = b""
                if args.output_delay > 0:
                    shown.append((time.monotonic() + args.output_delay, data))
                else:
                    os.write(1, data)
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)
        _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
