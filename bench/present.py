#!/usr/bin/env python3
"""Picture presenters side by side under a pseudo-terminal, for bench/compare.sh.

  present.py ROUNDS COMMANDS_FILE

COMMANDS_FILE has one presenter a line: NAME, a tab, KIND, a tab, the command (words separated by
blanks; leading NAME=VALUE words are set in the child's environment, as env would, without the
exec of env itself: 1.5 to 2 ms a run on the benchmark host, which the other presenters do not
pay). KIND is "vek" for a run that shows the picture and then waits for a key (the time is to
the last byte of the picture: a Space goes to the program once its output has been quiet for
0.3 s), or "exits" for a program that writes the picture and ends (the time is to its exit). The
pty answers the cursor query (row 1, column 1) and DA1 (with sixel). Each round runs every
presenter once, in turn, so a slow moment of the host falls on all of them alike.

Prints one line a presenter: NAME, the median milliseconds, the bytes of the last run, and the
path of a file holding the last run's bytes (in the folder of COMMANDS_FILE).
"""
import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time


# The pty's size in pixels, for the scale a picture is shown at: 640x400 (1x) unless
# VEK_BENCH_PTY_PIXELS says WIDTHxHEIGHT (960x600: 2x).
PIXELS = tuple(int(v) for v in os.environ.get("VEK_BENCH_PTY_PIXELS", "640x400").split("x"))


def split_environment(words):
    """The leading NAME=VALUE words as a dict, and the command after them."""
    settings = {}
    while words and "=" in words[0] and not words[0].startswith("="):
        name, value = words[0].split("=", 1)
        settings[name] = value
        words = words[1:]
    return settings, words


def run_once(argv, waits_for_key):
    settings, argv = split_environment(argv)
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.environ.update(settings)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, *PIXELS))
    start = time.perf_counter()
    written = bytearray()
    last_output = start
    image_at = None
    key_sent = False
    while True:
        try:
            ready, _, _ = select.select([master], [], [], 0.3 if waits_for_key and not key_sent else 10.0)
        except InterruptedError:
            continue
        if not ready:
            if waits_for_key and not key_sent:
                # Quiet for a while: the picture is out and the program waits for its key.
                image_at = last_output
                key_sent = True
                os.write(master, b" ")
                continue
            break
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:
            break
        if not chunk:
            break
        last_output = time.perf_counter()
        written += chunk
        if b"\x1b[6n" in chunk:
            os.write(master, b"\x1b[1;1R")
        if b"\x1b[c" in chunk:
            os.write(master, b"\x1b[?62;4;22c")
    _, status = os.waitpid(pid, 0)
    end = time.perf_counter()
    os.close(master)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"present.py: {' '.join(argv)} failed (status {status})")
    if waits_for_key and image_at is None:
        sys.exit(f"present.py: {' '.join(argv)} ended without waiting for a key")
    return ((image_at if waits_for_key else end) - start), bytes(written)


def main():
    rounds = int(sys.argv[1])
    presenters = []
    with open(sys.argv[2]) as listing:
        for line in listing:
            if line.strip():
                name, kind, command = line.rstrip("\n").split("\t")
                presenters.append((name, kind == "vek", command.split()))
    times = {name: [] for name, _, _ in presenters}
    last = {}
    for _ in range(rounds):
        for name, waits, argv in presenters:
            seconds, written = run_once(argv, waits)
            times[name].append(seconds)
            last[name] = written
    folder = os.path.dirname(os.path.abspath(sys.argv[2]))
    for index, (name, _, _) in enumerate(presenters):
        path = os.path.join(folder, f"presented-{index}.out")
        with open(path, "wb") as out:
            out.write(last[name])
        print(f"{name}\t{statistics.median(times[name]) * 1000:.2f}\t{len(last[name])}\t{path}")


if __name__ == "__main__":
    main()
