#!/usr/bin/env python3
"""The random differential: random sequences of the shell's own output (echo, printf, tput cup,
clear, seq) and vek runs, each run in a real terminal and on a machine file, and what the
terminal shows compared with the machine's screen placed on it (tests/e2e/terminal_compare.py).

    run.py [--terminals tmux,xterm-dark,xterm-light,urxvt,st] [--sizes 80x25,80x24,...]
           [--count N] [--seed S] [--jobs J] [--keep DIR] [--bin DIR]

N sequences for each terminal and size (sequence i of a size is the same on every terminal).
Prints each sequence that differs (its verdict, steps and the comparison's report), then the
table: terminal, size, sequences, identical, and those that differ: by a fault (DIFFERS), or as
stays by design: the shell's output went past the edge of a smaller terminal (its line end below
the last row scrolled the terminal, or its text wrapped at the last column, where the PC's goes
on), the shell's text is in the terminal's own colours where DOS writes it in the attribute the
cell has, or at 80x24 the PC's row 1 held the shell's text when the terminal scrolled it into
its scrollback, from which no terminal gives it back, or at 80x24 the shell's line end on the
last row and then its text, which the terminal reports as it reports text alone on row 24. Exit 1 when any
sequence differs by a fault. xterm, urxvt and
st run under a virtual X server of their own; tmux needs none. xterm's dump has the colours;
urxvt's and st's have the text alone, which is what is compared there.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
E2E = os.path.join(ROOT, "tests", "e2e")
WORDS = ["a", "go", "red", "text", "done", "Loading...", "x", "hello", "ok", "zz", "%", "b"]
# The exact sizes, where tput cup means the same row and column on the PC: elsewhere the PC
# screen's place in the terminal moves with the output, which the machine file cannot follow.
CUP_SIZES = {(80, 25), (60, 20)}


def vek_step(rng):
    word = rng.choice(WORDS)
    return "vek " + rng.choice([
        "HOME", "HL", "FILL", "MSG " + word, "STA " + word, "CEN " + word + word,
        "CTXT %d %s" % (rng.randint(1, 7), word),
        "CTXT %d %s %s" % (rng.randint(1, 7), word, rng.choice(WORDS)), "DLY 1"])


def generate(rng, columns, rows):
    """A sequence of shell lines; the last is a vek run, which places the PC screen."""
    steps = []
    kinds = ["vek", "echo", "printf", "seq", "clear", "key"]
    weights = [10, 4, 3, 1, 1, 1]
    if (columns, rows) in CUP_SIZES:
        kinds.append("cup")
        weights.append(2)
    for _ in range(rng.randint(3, 9)):
        kind = rng.choices(kinds, weights)[0]
        if kind == "vek":
            steps.append(vek_step(rng))
        elif kind == "echo":
            steps.append("echo " + rng.choice(WORDS))
        elif kind == "printf":
            steps.append("printf %%s %s" % shlex.quote(rng.choice(WORDS)))
        elif kind == "seq":
            steps.append("seq 1 %d" % rng.randint(1, 30))
        elif kind == "clear":
            steps.append("clear")
        elif kind == "key":
            steps.append(": | vek KEY")
        else:
            steps.append("tput cup %d %d" % (rng.randrange(min(rows, 25)),
                                             rng.randrange(min(columns, 80))))
    steps.append(vek_step(rng))
    return steps


class Case:
    def __init__(self, work, terminal, columns, rows, index, steps):
        self.terminal, self.columns, self.rows, self.index = terminal, columns, rows, index
        self.steps = steps
        self.name = "%s-%dx%d-%d" % (terminal, columns, rows, index)
        self.base = os.path.join(work, self.name)


def terminal_script(case, binaries):
    dump = {"tmux": "", "xterm-dark": r"printf '\033[i'", "xterm-light": r"printf '\033[i'",
            "urxvt": r"printf '\033[0i'", "st": r"printf '\033[0i'"}[case.terminal]
    lines = [
        "cd %s" % shlex.quote(os.path.dirname(case.base)),
        "export VEK_DISPLAY=tty VEK_POLL_RATE=0 XDG_RUNTIME_DIR=%s" % shlex.quote(
            case.base + ".runtime"),
        'mkdir -m 700 -p "$XDG_RUNTIME_DIR"',
        "vek() { %s \"$@\"; }" % shlex.quote(os.path.join(binaries, "vek")),
        "clear",
    ] + case.steps + [
        "python3 %s > %s" % (shlex.quote(os.path.join(E2E, "terminal_cursor.py")),
                             shlex.quote(case.base + ".cursor")),
        dump, "sleep 0.3", "touch %s" % shlex.quote(case.base + ".done"), "exec sleep 600"]
    with open(case.base + ".sh", "w") as f:
        f.write("\n".join(line for line in lines if line) + "\n")


def start_terminal(case, display_env):
    script = ["sh", case.base + ".sh"]
    size = "%dx%d+0+0" % (case.columns, case.rows)
    env = dict(os.environ, LANG="C.UTF-8", **display_env)
    log = open(case.base + ".log", "w")
    if case.terminal == "tmux":
        subprocess.run(["tmux", "-f", "/dev/null", "-L", case.name, "new-session", "-d", "-s",
                        "v", "-x", str(case.columns), "-y", str(case.rows),
                        " ".join(shlex.quote(a) for a in script)], env=env, check=True)
        return None
    if case.terminal.startswith("xterm"):
        colours = ["-bg", "white", "-fg", "black"] if case.terminal == "xterm-light" else []
        command = ["xterm", "-u8", "-geometry", size] + colours + [
            "-xrm", "XTerm*printerCommand: cat > '%s.screen'" % case.base,
            "-xrm", "XTerm*printAttributes: 2", "-xrm", "XTerm*printerAutoClose: true",
            "-xrm", "XTerm*printerExtent: false", "-e"] + script
    elif case.terminal == "urxvt":
        command = ["urxvt", "-geometry", size, "+sb", "-print-pipe",
                   "cat > '%s.screen'" % case.base, "-e"] + script
    else:
        command = ["st", "-g", size, "-o", case.base + ".io", "-e"] + script
    return subprocess.Popen(command, env=env, stdout=log, stderr=log, start_new_session=True)


def collect_screen(case):
    if case.terminal == "tmux":
        with open(case.base + ".screen", "w") as f:
            subprocess.run(["tmux", "-L", case.name, "capture-pane", "-t", "v", "-p", "-e"],
                           stdout=f, check=True)
    elif case.terminal == "st":
        # The I/O, then the screen's rows that Media Copy printed after its own bytes.
        data = open(case.base + ".io", encoding="utf-8", errors="replace").read()
        with open(case.base + ".screen", "w") as f:
            f.write(data.rsplit("\x1b[0i", 1)[-1])
    else:
        for _ in range(50):
            if os.path.exists(case.base + ".screen") and os.path.getsize(case.base + ".screen"):
                break
            time.sleep(0.1)


def stop_terminal(case, process):
    if case.terminal == "tmux":
        subprocess.run(["tmux", "-L", case.name, "kill-server"], stderr=subprocess.DEVNULL)
    elif process is not None:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait()


def record_origin(case):
    """The PC screen's place as the last run left it, from the per-terminal record: its binary
    layout (terminal_record_layout.cpp) has the origin row as a 16-bit number at byte 22, in the
    machine's own byte order."""
    directory = os.path.join(case.base + ".runtime", "vek")
    for name in os.listdir(directory) if os.path.isdir(directory) else []:
        if name.startswith("terminal-"):
            data = open(os.path.join(directory, name), "rb").read()
            if len(data) >= 24:
                return struct.unpack_from("=h", data, 22)[0]
    return 0


def machine_and_compare(case, binaries):
    env = dict(os.environ, VEK=os.path.join(binaries, "vek"),
               VEKSCREEN=os.path.join(binaries, "vekscreen"), VEK_DISPLAY=case.base + ".machine",
               VEK_POLL_RATE="0", XDG_RUNTIME_DIR=case.base + ".runtime",
               SCENE_CURSOR_LOG=case.base + ".shell-cursor")
    steps = "; ".join(case.steps)
    subprocess.run(["bash", "-c", 'source "$1"; scene_machine "$2" "$3" "$4" "$5"', "bash",
                    os.path.join(E2E, "scenes.bash"), str(case.columns), str(case.rows), steps,
                    case.base], env=env, check=True, stdout=subprocess.DEVNULL)
    options = ["--pc-rows-only"]
    if case.terminal == "xterm-light":
        options.append("--own-colours")
    if case.terminal in ("urxvt", "st"):
        options.append("--text-only")
    cursor = open(case.base + ".cursor").read().strip() if os.path.exists(
        case.base + ".cursor") else ""
    if cursor:
        options += ["--cursor", case.base + ".pc-cursor", "--terminal-cursor", cursor]
    result = subprocess.run(
        ["python3", os.path.join(E2E, "terminal_compare.py"), "--terminal", case.base + ".screen",
         "--size", "%dx%d" % (case.columns, case.rows), "--origin", str(record_origin(case)),
         "--show", case.base + ".show", "--attrs", case.base + ".attrs"] + options,
        capture_output=True, text=True)
    return classify(case, result.returncode == 0, result.stdout + result.stderr)


def shell_text_in_own_colours(report):
    """Every row that differs has the machine's text, and each cell that differs is the
    terminal's own colours (07) where the PC kept the cell's attribute: the shell's text, which
    DOS writes in the attribute the cell has."""
    blocks = re.findall(r"row \d+:\n  terminal: (.*)\n +(.*)\n  machine:  (.*)\n +(.*)", report)
    if not blocks or len(blocks) != report.count("row ") or "cursor:" in report:
        return False
    for text, attrs, machine_text, machine_attrs in blocks:
        if text != machine_text:
            return False
        for got, want in zip(attrs.split(), machine_attrs.split()):
            if got != want and got != "07":
                return False
    return True


def classify(case, same, report):
    """identical, one of the differences that stay by design (an artefact), or a vek fault."""
    if same:
        return "identical", report
    if (case.rows < 24 or case.columns < 80) and os.path.exists(case.base + ".shell-cursor"):
        for line in open(case.base + ".shell-cursor"):
            row, column, *length = (int(v) for v in line.split())
            # Below the last row the shell's line end scrolls the terminal; past the last column
            # its text wraps there, where the PC's goes on.
            if row > case.rows or (length and column + length[0] - 1 > case.columns):
                return "shell past the edge", report
    if (case.columns, case.rows) == (80, 24) and os.path.exists(case.base + ".shell-cursor"):
        for line in open(case.base + ".shell-cursor"):
            row, column, *length = (int(v) for v in line.split())
            if row == 25 and length and length[0] > 0:
                # The shell's line end went on to the PC's row 25 and its text followed there:
                # the terminal reports the same as for text alone on row 24.
                return "line end, then text", report
    if (case.columns, case.rows) == (80, 24) and re.fullmatch(
            r"row 1:\n  terminal: ''\n.*\n  machine:  .*\n.*\n", report):
        # Row 1 held the shell's text when the terminal scrolled it into the scrollback; coming
        # back at the top, it is blank (a terminal cannot give back its scrollback).
        return "row 1 from the scrollback", report
    if shell_text_in_own_colours(report):
        return "shell text in own colours", report
    return "differs", report


def run_case(case, binaries, display_env):
    terminal_script(case, binaries)
    process = start_terminal(case, display_env)
    try:
        done = case.base + ".done"
        for _ in range(300):
            if os.path.exists(done):
                break
            time.sleep(0.1)
        else:
            return "differs", "the terminal's lines did not finish in 30 s"
        collect_screen(case)
    finally:
        stop_terminal(case, process)
    return machine_and_compare(case, binaries)


def start_x():
    """A virtual X server of our own, on a display of a high number chosen at random: servers
    that others start at the same time on the first free display can then take neither ours nor
    its socket."""
    rng = random.Random()
    for _ in range(20):
        display = rng.randrange(200, 1000)
        server = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1920x1200x24",
                                   "-nolisten", "tcp", "-noreset"], stderr=subprocess.DEVNULL)
        for _ in range(100):
            if server.poll() is not None or os.path.exists("/tmp/.X11-unix/X%d" % display):
                break
            time.sleep(0.05)
        if server.poll() is None and subprocess.run(
                ["xdpyinfo", "-display", ":%d" % display], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return server, {"DISPLAY": ":%d" % display}
        server.terminate()
        server.wait()
    sys.exit("no virtual X server could be started")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--terminals", default="tmux,xterm-dark,xterm-light,urxvt,st")
    parser.add_argument("--sizes", default="80x25,80x24,60x20,120x40,100x30")
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--seed", type=int, default=29)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep")
    parser.add_argument("--bin", default=os.environ.get("VEK_BIN", os.path.join(ROOT, "build")))
    args = parser.parse_args()
    binaries = os.path.abspath(args.bin)
    work = tempfile.mkdtemp(prefix="vek-differential-")
    os.chmod(work, 0o700)
    # The tmux servers' sockets in a folder of the run's own, so that runs at the same time never
    # share a server's name.
    os.environ["TMUX_TMPDIR"] = os.path.join(work, "tmux")
    os.mkdir(os.environ["TMUX_TMPDIR"], 0o700)
    terminals = args.terminals.split(",")
    server, display_env = None, {}
    if any(t != "tmux" for t in terminals):
        server, display_env = start_x()
    cases = []
    for size in args.sizes.split(","):
        columns, rows = (int(v) for v in size.split("x"))
        for index in range(args.count):
            steps = generate(random.Random("%d-%s-%d" % (args.seed, size, index)), columns, rows)
            cases += [Case(work, t, columns, rows, index, steps) for t in terminals]
    table = collections.OrderedDict()
    differing = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = {pool.submit(run_case, c, binaries, display_env): c for c in cases}
            for future in concurrent.futures.as_completed(futures):
                case = futures[future]
                verdict, report = future.result()
                key = (case.terminal, "%dx%d" % (case.columns, case.rows))
                counts = table.setdefault(key, collections.Counter())
                counts["sequences"] += 1
                counts[verdict] += 1
                if verdict != "identical":
                    differing += verdict == "differs"
                    print("%s %s: %s\n%s" % (verdict.upper(), case.name, "; ".join(case.steps),
                                              report), flush=True)
    finally:
        if server:
            server.terminate()
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("tmux"))
        shutil.rmtree(work, ignore_errors=True)
    columns = ["sequences", "identical", "differs", "shell past the edge",
               "shell text in own colours", "row 1 from the scrollback", "line end, then text"]
    print("| terminal | size | " + " | ".join(columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for (terminal, size), counts in sorted(table.items()):
        print("| %s | %s | " % (terminal, size) + " | ".join(str(counts[c]) for c in columns) +
              " |")
    sys.exit(1 if differing else 0)


if __name__ == "__main__":
    main()
