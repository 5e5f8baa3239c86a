#!/usr/bin/env python3
"""Compares what a real terminal shows with a machine file's screen placed on it.

    terminal_compare.py --terminal FILE --size COLUMNSxROWS --origin ROW --show FILE --attrs FILE
                        [--cursor FILE --terminal-cursor "ROW COLUMN"] [--above FILE]
                        [--history] [--row N=TEXT ...] [--own-colours] [--text-only]
                        [--pc-rows-only]

--terminal is the terminal's history and screen, every row, with the colours as SGR sequences:
tmux's `capture-pane -p -e -S - -E -` or xterm's dump of all pages (printAttributes 2). --origin is the terminal row (0-based) of the
PC's row 1, negative where rows of the PC screen are above the terminal's top. --show and --attrs
are `vekscreen show` and `vekscreen attrs` of the machine that ran the same commands. --above has
the older lines that the terminal shows above the PC screen; with --history the terminal's text
holds its whole history (scrollback and screen), which must be those older lines, in order, then
the screen. --row N=TEXT says what terminal row N (1-based) shows instead of what the rule gives,
in the terminal's own colours. The terminal's own default colours count as the PC's normal
attribute 07; with --own-colours the PC's 07 must be shown in them (not as an explicit light grey
on black), so that a light-background terminal shows the PC screen whole. --text-only compares
the characters alone (a dump without colours); --pc-rows-only only the terminal rows that the PC
screen covers (the rows above and below it are the shell's).

Prints each row that differs (text and attributes, both sides) and exits 1; exits 0 when all
match.
"""
import argparse
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(#[0-9]|\[[0-9;?]*[A-Za-ln-z@`]|[()][0-9A-Za-z])")
DEFAULT = None


def pc_colour(ansi):
    # The PC's IRGB from ANSI's BGR: bits 0 and 2 change places, so the mapping is its own inverse.
    return ((ansi & 1) << 2) | (ansi & 2) | ((ansi >> 2) & 1) | (ansi & 8)


def parse_terminal(text):
    """The rows of the terminal as lists of (character, foreground, background, blink)."""
    rows = []
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    # The pen carries over from one row to the next, as tmux writes it.
    fg, bg, blink = DEFAULT, DEFAULT, False
    for line in lines:
        line = line.rstrip("\r")
        line = OTHER_ESCAPE.sub("", line)
        cells = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                codes = [int(c) if c else 0 for c in m.group(1).split(";")]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        fg, bg, blink = DEFAULT, DEFAULT, False
                    elif 30 <= c <= 37:
                        fg = c - 30
                    elif 90 <= c <= 97:
                        fg = c - 90 + 8
                    elif c == 39:
                        fg = DEFAULT
                    elif 40 <= c <= 47:
                        bg = c - 40
                    elif 100 <= c <= 107:
                        bg = c - 100 + 8
                    elif c == 49:
                        bg = DEFAULT
                    elif c == 5:
                        blink = True
                    elif c == 25:
                        blink = False
                    elif c in (38, 48) and i + 1 < len(codes):
                        i += 2 if codes[i + 1] == 5 else 4
                        colour = ("?", "?")
                        if c == 38:
                            fg = colour
                        else:
                            bg = colour
                    i += 1
                at = m.end()
                continue
            cells.append((line[at], fg, bg, blink))
            at += 1
        rows.append(cells)
    return rows


def terminal_attribute(fg, bg, blink, own_colours):
    """The PC attribute a terminal cell shows, or None for a colour the PC has no attribute for."""
    if isinstance(fg, tuple) or isinstance(bg, tuple):
        return None
    if own_colours and fg == 7 and bg == 0:
        # The PC's normal attribute as an explicit light grey on black: a patch on a light
        # terminal.
        return "explicit 07"
    f = 7 if fg is DEFAULT else pc_colour(fg)
    b = 0 if bg is DEFAULT else pc_colour(bg)
    if b > 7:
        return None
    return (0x80 if blink else 0) | (b << 4) | f


def continues_text(cells, index):
    """Whether the blank at index follows, over blanks of its own attribute only, a character
    that is not blank in that attribute."""
    attribute = cells[index][1]
    for ch, a in reversed(cells[:index]):
        if a != attribute:
            return False
        if ch != " ":
            return True
    return False


def describe(cells, own_colours):
    text = "".join(c[0] for c in cells).rstrip()
    attrs = []
    for c in cells:
        a = terminal_attribute(c[1], c[2], c[3], own_colours)
        attrs.append("??" if a is None else "!!" if isinstance(a, str) else "%02X" % a)
    return text, " ".join(attrs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--terminal", required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--origin", type=int, required=True)
    parser.add_argument("--show", required=True)
    parser.add_argument("--attrs", required=True)
    parser.add_argument("--above")
    parser.add_argument("--history", action="store_true")
    parser.add_argument("--row", action="append", default=[])
    parser.add_argument("--own-colours", action="store_true")
    parser.add_argument("--text-only", action="store_true")
    parser.add_argument("--pc-rows-only", action="store_true")
    parser.add_argument("--cursor")
    parser.add_argument("--terminal-cursor")
    args = parser.parse_args()

    columns, rows = (int(v) for v in args.size.split("x"))
    terminal = parse_terminal(open(args.terminal, encoding="utf-8", errors="replace").read())
    pc_text = open(args.show, encoding="utf-8").read().split("\n")
    pc_attrs = open(args.attrs).read().split("\n")
    pc_rows = sum(1 for line in pc_attrs if line)
    above = open(args.above).read().split("\n")[:-1] if args.above else []
    overrides = {}
    for item in args.row:
        n, _, text = item.partition("=")
        overrides[int(n) - 1] = text

    # What each terminal row must show: (text, attributes) with None for "blank".
    expected = []
    for row in range(rows):
        pc_row = row - args.origin
        if row in overrides:
            expected.append([(ch, 0x07) for ch in overrides[row]])
        elif pc_row < 0:
            line = above[len(above) + pc_row] if len(above) + pc_row >= 0 else ""
            expected.append([(ch, 0x07) for ch in line])
        elif pc_row < pc_rows:
            text = pc_text[pc_row]
            attrs = [int(pc_attrs[pc_row][i:i + 2], 16) for i in range(0, len(pc_attrs[pc_row]), 2)]
            expected.append(list(zip(text, attrs))[:columns])
        else:
            expected.append([])
    history = []
    if args.history:
        # The older lines that went up past the terminal's top, then the PC rows above its top.
        shown_above = max(0, args.origin)
        older = above[:len(above) - shown_above] if shown_above else above
        for line in older:
            history.append([(ch, 0x07) for ch in line])
        for pc_row in range(0, max(0, -args.origin)):
            text = pc_text[pc_row]
            attrs = [int(pc_attrs[pc_row][i:i + 2], 16) for i in range(0, len(pc_attrs[pc_row]), 2)]
            history.append(list(zip(text, attrs))[:columns])
    expected = history + expected
    # The dump is the terminal's history, then its screen: without --history, the screen alone.
    if not args.history and len(terminal) > rows:
        terminal = terminal[len(terminal) - rows:]

    failures = []
    for index in range(max(len(expected), len(terminal))):
        pc_row = index - len(history) - args.origin
        if args.pc_rows_only and not 0 <= pc_row < pc_rows:
            continue
        want = expected[index] if index < len(expected) else []
        got = terminal[index] if index < len(terminal) else []
        width = max(len(want), len(got))
        want = want + [(" ", 0x07)] * (width - len(want))
        got = got + [(" ", DEFAULT, DEFAULT, False)] * (width - len(got))
        # A blank shows its background alone: a blank in any light colour on black is a blank
        # in the normal attribute, except on a light terminal one that continues text of its own
        # colours on its row (the gap between two coloured words), which stands on that text's
        # black.
        want = [(" ", 0x07) if c[0] == " " and c[1] & 0x70 == 0 and
                not (args.own_colours and continues_text(want, i)) else c
                for i, c in enumerate(want)]
        got_attrs_list = [terminal_attribute(*c[1:], args.own_colours) for c in got]
        # On a light terminal only the terminal's own background is the PC's black.
        got = [(" ", DEFAULT, DEFAULT, False)
               if c[0] == " " and isinstance(a, int) and a & 0x70 == 0 and
               (c[2] is DEFAULT or not args.own_colours) else c
               for c, a in zip(got, got_attrs_list)]
        # Trailing blanks in the normal attribute are the same whoever wrote them.
        while want and want[-1] == (" ", 0x07) and got and got[-1][0] == " " and \
                terminal_attribute(*got[-1][1:], args.own_colours) == 0x07:
            want.pop()
            got.pop()
        want_text = "".join(c[0] for c in want).rstrip()
        want_attrs = " ".join("%02X" % c[1] for c in want)
        got_text, got_attrs = describe(got, args.own_colours)
        if args.text_only:
            want_attrs = got_attrs = ""
        if (want_text, want_attrs) != (got_text, got_attrs):
            label = index - len(history) + 1
            where = "row %d" % label if label >= 1 else "history line %d" % (index + 1)
            failures.append("%s:\n  terminal: %r\n            %s\n  machine:  %r\n            %s" %
                            (where, got_text, got_attrs, want_text, want_attrs))
    if args.cursor and args.terminal_cursor:
        row, column = (int(v) for v in open(args.cursor).read().split())
        pc_columns = len(pc_attrs[0]) // 2
        if column > pc_columns and columns > pc_columns and row + args.origin < rows:
            # In a wider terminal a pending wrap is column 1 of the next row, where the PC puts
            # its next character.
            row, column = row + 1, 1
        # A pending wrap is the terminal's own on the last column (tmux reports the column
        # right of it).
        column = min(column, pc_columns)
        want = (row + args.origin, column)
        got = tuple(int(v) for v in args.terminal_cursor.split())
        got = (got[0], min(got[1], columns))
        if 1 <= want[0] <= rows and want[1] <= columns and want != got:
            failures.append("cursor: terminal %d %d, machine's at %d %d" % (got + want))
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
