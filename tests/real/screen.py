#!/usr/bin/env python3
"""Screenshots of real terminals against what they should show, with nothing but the standard
library. Images are binary PPM files (P6, 8 bits), as ImageMagick writes them.

  screen.py picture SHOT.ppm PICTURE.ppm [--min PERCENT] [--within LEVELS] [--diff OUT.ppm]
                   [--min-scale N] [--origin X Y]
      finds PICTURE in SHOT, scaled up by a whole number (nearest neighbour) and placed near the
      window's top left corner (its border), and prints the share of its pixels whose red, green
      and blue each lie within LEVELS (4) of the picture's; exit 1 below PERCENT (99.5). With
      --diff, the pixels that are off are written white on the picture's black; with
      --min-scale, only scales of N and more are looked for; with --origin, the picture is
      looked for near (X, Y) instead of the corner.
  screen.py symbols SHOT.ppm PICTURE.ppm COLUMNS ROWS [--colours 8|256] [--min PERCENT]
                   [--window-rows N]
      the picture drawn as block symbols in COLUMNS x ROWS cells of the window: every quarter
      cell that covers pixels of one colour in the picture must show that colour (within 8
      levels) at its middle; exit 1 when fewer than PERCENT (95) do. With --colours, the nearest
      of the 8 colours xterm shows for SGR 30-37, or of the 256-colour table's cube and greys,
      instead of the picture's own. --window-rows: the window has N rows (the picture fewer)
  screen.py colours SHOT.ppm [X0 Y0 X1 Y1]
      the number of distinct colours and the most common one (in the box from X0,Y0 to before
      X1,Y1)
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while data[at:at + 1] not in (b"\n", b""):
                at += 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        sys.exit(f"{path}: cut short")
    return width, height, pixels


def write_ppm(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(pixels))


def scaled(width, height, pixels, scale):
    """The picture scaled up `scale` times, nearest neighbour, as rows of bytes."""
    rows = []
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        wide = bytearray()
        for x in range(width):
            wide += row[x * 3:x * 3 + 3] * scale
        rows.extend([bytes(wide)] * scale)
    return rows


def off_pixels(shot_row, picture_row, within):
    """The columns (in pixels) where any channel differs by more than `within`."""
    if shot_row == picture_row:
        return []
    off = []
    for i in range(0, len(picture_row), 3):
        if (abs(shot_row[i] - picture_row[i]) > within or
                abs(shot_row[i + 1] - picture_row[i + 1]) > within or
                abs(shot_row[i + 2] - picture_row[i + 2]) > within):
            off.append(i // 3)
    return off


def picture(args):
    shot_path, picture_path = args[0], args[1]
    minimum, within, diff, min_scale, origin = 99.5, 4, None, 1, (0, 0)
    rest = args[2:]
    while rest:
        if rest[0] == "--origin":
            origin = (int(rest[1]), int(rest[2]))
            rest = rest[3:]
            continue
        if rest[0] == "--min":
            minimum = float(rest[1])
        elif rest[0] == "--within":
            within = int(rest[1])
        elif rest[0] == "--diff":
            diff = rest[1]
        elif rest[0] == "--min-scale":
            min_scale = int(rest[1])
        else:
            sys.exit(f"unknown option {rest[0]}")
        rest = rest[2:]
    sw, sh, shot = read_ppm(shot_path)
    pw, ph, pic = read_ppm(picture_path)
    shot_rows = [shot[y * sw * 3:(y + 1) * sw * 3] for y in range(sh)]
    best = None  # (share of pixels within, scale, x, y)
    for scale in range(min_scale, 6):
        w, h = pw * scale, ph * scale
        if w > sw or h > sh:
            break
        rows = scaled(pw, ph, pic, scale)
        # The place: the offset near the corner where a grid of sample points matches best.
        # Both corners of the sampled picture pixels, so the place is found to the pixel.
        points = [((x * pw // 32) * scale + dx, (y * ph // 20) * scale + dy)
                  for y in range(20) for x in range(32) for dx, dy in ((0, 0), (scale - 1, scale - 1))]
        for oy in range(origin[1], min(origin[1] + 24, sh - h) + 1):
            for ox in range(origin[0], min(origin[0] + 24, sw - w) + 1):
                good = 0
                for x, y in points:
                    a = shot_rows[oy + y]
                    b = rows[y]
                    i, j = (ox + x) * 3, x * 3
                    if (abs(a[i] - b[j]) <= within and abs(a[i + 1] - b[j + 1]) <= within and
                            abs(a[i + 2] - b[j + 2]) <= within):
                        good += 1
                share = good / len(points)
                if best is None or share > best[0]:
                    best = (share, scale, ox, oy, rows)
    if best is None:
        print(f"the screenshot ({sw}x{sh}) is smaller than the picture ({pw}x{ph})")
        return 1
    _, scale, ox, oy, rows = best
    w, h = pw * scale, ph * scale
    off_total = 0
    out = bytearray(w * h * 3) if diff else None
    for y in range(h):
        line = shot_rows[oy + y][ox * 3:(ox + w) * 3]
        off = off_pixels(line, rows[y], within)
        off_total += len(off)
        if out is not None:
            for x in off:
                out[(y * w + x) * 3:(y * w + x) * 3 + 3] = b"\xff\xff\xff"
    share = 100.0 * (w * h - off_total) / (w * h)
    if out is not None:
        write_ppm(diff, w, h, out)
    print(f"{share:.2f} % of the picture's pixels within {within} levels "
          f"at scale {scale}, at ({ox}, {oy})")
    return 0 if share >= minimum else 1


# xterm's colours 0 to 7 (black, red3, green3, yellow3, blue2, magenta3, cyan3, gray90).
EIGHT = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
         (0, 205, 205), (229, 229, 229)]


CUBE = [(r, g, b) for r in (0, 95, 135, 175, 215, 255) for g in (0, 95, 135, 175, 215, 255)
        for b in (0, 95, 135, 175, 215, 255)] + [(8 + 10 * i,) * 3 for i in range(24)]


def nearest(table, colour):
    """The entry of `table` nearest `colour` by the sum of absolute differences, as the symbols'
    fitter weighs a cell of one colour."""
    return bytes(min(table, key=lambda e: sum(abs(e[k] - colour[k]) for k in range(3))))


def symbols(args):
    shot_path, picture_path, columns, rows = args[0], args[1], int(args[2]), int(args[3])
    minimum, within, table, window_rows = 95.0, 8, None, rows
    rest = args[4:]
    while rest:
        if rest[0] == "--min":
            minimum = float(rest[1])
        elif rest[0] == "--window-rows":
            window_rows = int(rest[1])
        elif rest[0] == "--colours":
            table = {"8": EIGHT, "256": CUBE}[rest[1]]
        else:
            sys.exit(f"unknown option {rest[0]}")
        rest = rest[2:]
    sw, sh, shot = read_ppm(shot_path)
    pw, ph, pic = read_ppm(picture_path)

    def box(x0, x1, y0, y1):
        """The picture's pixels [x0, x1) x [y0, y1): their colour if all are one, else None."""
        first = None
        for y in range(y0, y1):
            for x in range(x0, x1):
                i = (y * pw + x) * 3
                colour = pic[i:i + 3]
                if first is None:
                    first = colour
                elif colour != first:
                    return None
        return first

    # Each quarter cell of one colour in the picture, and the point of the cell that shows it: the
    # symbols draw a cell's quarters as they are wherever each is of one colour (the whole cell,
    # its halves or its quadrants), whatever symbol the rest of the cell takes.
    quarters = []
    for row in range(rows):
        for column in range(columns):
            for qy in range(2):
                y0 = (row * 2 + qy) * ph // (rows * 2)
                y1 = (row * 2 + qy + 1) * ph // (rows * 2)
                for qx in range(2):
                    x0 = (column * 2 + qx) * pw // (columns * 2)
                    x1 = (column * 2 + qx + 1) * pw // (columns * 2)
                    colour = box(x0, max(x1, x0 + 1), y0, max(y1, y0 + 1))
                    if colour is not None:
                        quarters.append((column, row, qx, qy,
                                         nearest(table, colour) if table else colour))
    if not quarters:
        sys.exit("the picture has no quarter cell of one colour")
    best = None
    # The cells' place and size: a border of up to 8 pixels on the near side, the same or none
    # on the far side.
    places = set()
    for oy in range(0, 9):
        for ox in range(0, 9):
            for far in (0, 1):
                places.add((ox, oy, (sw - ox - far * ox) // columns,
                            (sh - oy - far * oy) // window_rows))
    for ox, oy, cw, ch in sorted(places):
        good = 0
        for column, row, qx, qy, colour in quarters:
            x = ox + column * cw + (cw // 4 if qx == 0 else cw * 3 // 4)
            y = oy + row * ch + (ch // 4 if qy == 0 else ch * 3 // 4)
            i = (y * sw + x) * 3
            if all(abs(shot[i + k] - colour[k]) <= within for k in range(3)):
                good += 1
        share = 100.0 * good / len(quarters)
        if best is None or share > best[0]:
            best = (share, ox, oy, cw, ch)
    share, ox, oy, cw, ch = best
    print(f"{share:.2f} % of the {len(quarters)} quarter cells of one colour within {within} "
          f"levels (cells of {cw}x{ch} pixels at ({ox}, {oy}))")
    return 0 if share >= minimum else 1


def colours(args):
    w, h, pixels = read_ppm(args[0])
    x0, y0, x1, y1 = (int(v) for v in args[1:5]) if len(args) >= 5 else (0, 0, w, h)
    counts = {}
    for y in range(max(y0, 0), min(y1, h)):
        for x in range(max(x0, 0), min(x1, w)):
            i = (y * w + x) * 3
            key = pixels[i:i + 3]
            counts[key] = counts.get(key, 0) + 1
    if not counts:
        sys.exit(f"colours: the box from ({x0}, {y0}) to ({x1}, {y1}) holds no pixel of the "
                 f"{w}x{h} screenshot")
    common = max(counts, key=counts.get)
    print(len(counts), " ".join(str(c) for c in common))
    return 0


def main():
    commands = {"picture": picture, "symbols": symbols, "colours": colours}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    return commands[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
