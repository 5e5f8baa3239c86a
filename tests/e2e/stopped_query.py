#!/usr/bin/env python3
"""A terminal that answers while the program that asked is stopped.

    stopped_query.py SECONDS -- COMMAND ...

Runs COMMAND on a pseudo-terminal of its own and plays the terminal: every cursor query (ESC [ 6 n)
is answered with a position report and the device attributes of a VT220. The first query, though,
stops the foreground process group (SIGSTOP) as soon as it is seen, answers while the group is
stopped, and continues it (SIGCONT) SECONDS later, as a user's Ctrl-Z and `fg` or a loaded host
would. Prints every byte COMMAND wrote, in hex, on standard output; ends with COMMAND's status.
"""
import os
import pty
import select
import signal
import sys
import time

ANSWER = b"\x1b[5;1R\x1b[?62;4c"


def main():
    seconds = float(sys.argv[1])
    command = sys.argv[2:]
    if command[:1] == ["--"]:
        command = command[1:]
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    written = b""
    seen = 0  # how many queries were answered
    while True:
        try:
            ready, _, _ = select.select([master], [], [], 30)
        except InterruptedError:
            continue
        if not ready:
            break
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        written += data
        while written.count(b"\x1b[6n") > seen:
            if seen == 0:
                group = os.tcgetpgrp(master)
                os.killpg(group, signal.SIGSTOP)
                os.write(master, ANSWER)
                time.sleep(seconds)
                os.killpg(group, signal.SIGCONT)
            else:
                os.write(master, ANSWER)
            seen += 1
    _, status = os.waitpid(pid, 0)
    print(written.hex())
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
