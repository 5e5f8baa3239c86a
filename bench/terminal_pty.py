#!/usr/bin/env python3
"""Runs a command under a pseudo-terminal that answers like a terminal, for bench/terminal.sh.

The answers: DSR (ESC [ 6 n) with the cursor at row 1, column 1; DA1 (ESC [ c) with the
attributes given by --attributes (4 = sixel); the kitty graphics query is left unanswered.
With --key-after-image, a Space goes to the program once its output has been quiet for 0.3 s
(the picture is out and it waits for a key); the time to the image is that of its last byte.

Prints one line: RUNS SECONDS_PER_RUN BYTES_PER_RUN [SECONDS_TO_IMAGE]. With --save FILE, the
last run's output is kept in FILE (for bench/symbols_error.py: what vek drew, from its first
cursor position on).
"""
import argparse
import os
import pty
import select
import struct
import sys
import fcntl
import termios
import time


def run_once(argv, rows, cols, attributes, key_after_image, env):
    pid, master = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, cols * 8, rows * 16))
    start = time.perf_counter()
    written = bytearray()
    image_at = None
    key_sent = False
    last_output = start
    while True:
        try:
            ready, _, _ = select.select([master], [], [], 0.3 if key_after_image and not key_sent else 5.0)
        except InterruptedError:
            continue
        if not ready:
            if key_after_image and not key_sent:
                # Quiet for a while: the picture is out and the program waits for its key.
                image_at = last_output - start
                key_sent = True
                os.write(master, b" ")
                continue
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        last_output = time.perf_counter()
        written += chunk
        if b"\x1b[6n" in chunk:
            os.write(master, b"\x1b[1;1R")
        if b"\x1b[c" in chunk:
            os.write(master, b"\x1b[?62;" + attributes.encode() + b"c")
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return time.perf_counter() - start, written, image_at


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--rows", type=int, default=25)
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--attributes", default="22")
    parser.add_argument("--key-after-image", action="store_true")
    parser.add_argument("--save")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    env = dict(os.environ)
    total = 0.0
    total_bytes = 0
    images = []
    for _ in range(args.runs):
        seconds, written, image_at = run_once(args.command, args.rows, args.cols,
                                              args.attributes, args.key_after_image, env)
        total += seconds
        total_bytes += len(written)
        if image_at is not None:
            images.append(image_at)
    if args.save:
        # SGR 0 first, where bench/symbols_error.py starts to read.
        start = written.find(b"\x1b[1;1H")
        with open(args.save, "wb") as saved:
            saved.write(b"\x1b[0m" + written[max(start, 0):])
    line = f"{args.runs} {total / args.runs:.6f} {total_bytes // args.runs}"
    if images:
        line += f" {sum(images) / len(images):.6f}"
    print(line)


if __name__ == "__main__":
    main()
