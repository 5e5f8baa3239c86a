#!/usr/bin/env python3
"""PNG files for the end-to-end tests, with nothing but the standard library.

  pngtool.py grid256 OUT.png            320x200, 256 distinct colours on the 6-bit grid
  pngtool.py photo OUT.png W H [U0 U1 V0 V1]
                                        a photo-like scene (gradients, a shaded disc, hard edges);
                                        with a window, only that part of the unit square
  pngtool.py plasma256 OUT.png          320x200, a plasma of exactly 256 colours of the 6-bit
                                        grid, each pixel's from a sum of waves
  pngtool.py flat16 OUT.png             320x200, 16 colours of the 6-bit grid in flat shapes
                                        (bands, discs and boxes), as drawn pictures are
  pngtool.py flatbox OUT.png           320x200, a yellow box on blue: the edges of a flat picture
                                        that look like characters of the 8x8 font
  pngtool.py solid OUT.png W H R G B    one colour
  pngtool.py halves OUT.png             320x200 RGBA: left half (200, 10, 10) opaque, right half
                                        transparent white
  pngtool.py info FILE.png              "WIDTH HEIGHT"
  pngtool.py pixel FILE.png X Y         "R G B" of one pixel
  pngtool.py colours FILE.png           the number of distinct colours
  pngtool.py mae A.png B.png [X Y W H]  mean absolute error per channel of A against B (over the
                                        region of A given, B being that region's size), "R G B"
  pngtool.py same A.png B.png           exit 0 when the pixels are identical, else print the first
                                        difference and exit 1
  pngtool.py scaled A.png B.png N       exit 0 when B is A scaled up N times (nearest neighbour)
  pngtool.py raw FILE.png OUT           the pixels as raw RGB bytes
  pngtool.py palette IN.png OUT.png     IN (at most 256 colours) as an 8-bit palette PNG the way
                                        libpng writes one by default: no filter, zlib level 6
  pngtool.py cell FILE.png COL ROW FG BG
                                        the 8x16 text cell (0-based) as 16 lines of '#' (colour
                                        FG, given as R,G,B), '.' (BG) and '?' (anything else)
  pngtool.py psfglyph FONT.psf.gz CODE  glyph CODE of a PSF font in the same form

The decoder is independent of libpng on purpose: it reads what the tools write (8-bit RGB or a
palette of 1 to 8 bits, any filter, no interlace) and refuses anything else.
"""
import gzip
import math
import struct
import sys
import zlib


def write_png(path, width, height, rgb, channels=3):
    raw = bytearray()
    stride = width * channels
    for y in range(height):
        raw.append(0)
        raw += rgb[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2 if channels == 3 else 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """8-bit RGB, or a palette of 1, 2, 4 or 8 bits a pixel, without interlace; as RGB bytes."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    at, idat, header, palette = 8, bytearray(), None, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    indexed = colour == 3 and depth in (1, 2, 4, 8) and palette is not None
    if not (indexed or (colour == 2 and depth == 8)) or interlace != 0:
        sys.exit(f"{path}: not 8-bit RGB or a palette without interlace (depth {depth}, colour type {colour})")
    raw = zlib.decompress(bytes(idat))
    bpp = 1 if indexed else 3
    stride = (width * depth + 7) // 8 if indexed else width * 3
    out = bytearray(width * 3 * height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if indexed:
            per_byte = 8 // depth
            for x in range(width):
                shift = 8 - depth * (x % per_byte + 1)
                entry = (line[x // per_byte] >> shift) & ((1 << depth) - 1)
                out[(y * width + x) * 3:(y * width + x) * 3 + 3] = palette[entry * 3:entry * 3 + 3]
        else:
            out[y * width * 3:(y + 1) * width * 3] = line
        previous = line
    return width, height, out


def widen(v):
    return (v * 255 + 31) // 63


def grid256():
    # Colour k: red k mod 64 and green from k div 64 make every colour distinct; blue spreads them.
    palette = [(widen(k % 64), widen((k // 64) * 20 + k % 4), widen((k * 37) % 64)) for k in range(256)]
    rgb = bytearray()
    for y in range(200):
        for x in range(320):
            rgb += bytes(palette[(x * 7 + y * 13 + (x * y) % 5) % 256])
    return 320, 200, rgb


def plasma256():
    """A plasma of exactly 256 colours: each pixel's entry from a sum of waves, every entry a
    colour of its own on the 6-bit grid, neighbouring entries near each other."""
    def colour(k):
        hi, lo = k >> 2, k & 3
        return widen(hi), widen(63 - hi), widen(21 * (lo if hi % 2 == 0 else 3 - lo))
    palette = [colour(k) for k in range(256)]
    rgb = bytearray()
    for y in range(200):
        for x in range(320):
            v = (math.sin(x / 16) + math.sin(y / 11) + math.sin((x + y) / 23) +
                 math.sin(math.hypot(x - 160, y - 100) / 9))
            rgb += bytes(palette[int((v + 4) * 48) % 256])
    return 320, 200, rgb


def flat16():
    palette = [(widen((k * 21) % 64), widen((k * 45 + 10) % 64), widen((63 - k * 4) % 64)) for k in range(16)]
    rgb = bytearray()
    for y in range(200):
        for x in range(320):
            k = (y // 25) % 4  # a sky of four bands
            if (x - 90) ** 2 + (y - 80) ** 2 < 45 ** 2:
                k = 4 + (y - 35) // 23  # a disc in four shades
            if 180 <= x < 290 and 60 <= y < 170:
                k = 8 + ((x - 180) // 28 + (y - 60) // 28) % 4  # a chequered box
            if y >= 170:
                k = 12 + (x // 80)  # ground in four strips
            rgb += bytes(palette[k])
    return 320, 200, rgb


def flatbox():
    rgb = bytearray()
    for y in range(200):
        for x in range(320):
            rgb += bytes((252, 252, 84) if 20 <= x <= 150 and 20 <= y <= 120 else (0, 0, 168))
    return 320, 200, rgb


def scene(u, v):
    """The photo-like scene at (u, v) in [0, 1) squared: a sky-to-ground gradient, a shaded disc,
    a hard-edged bar and soft ripples. No part of it is black."""
    r = 40 + 150 * v + 30 * math.sin(9 * u)
    g = 80 + 100 * (1 - v) + 20 * math.sin(7 * v + 3 * u)
    b = 200 - 120 * v
    dx, dy = u - 0.35, v - 0.45
    d = math.hypot(dx * 1.6, dy)
    if d < 0.25:
        shade = 1 - d / 0.25
        r, g, b = 230 * shade + 20, 180 * shade + 30, 40 + 30 * shade
    if 0.6 < u < 0.85 and 0.2 < v < 0.75:
        r, g, b = 30, 160 + 60 * v, 90 + 80 * u
    clamp = lambda c: max(0, min(255, int(round(c))))
    return clamp(r), clamp(g), clamp(b)


def photo(width, height, window=(0, 1, 0, 1)):
    u0, u1, v0, v1 = window
    rgb = bytearray()
    for y in range(height):
        for x in range(width):
            rgb += bytes(scene(u0 + (u1 - u0) * (x + 0.5) / width, v0 + (v1 - v0) * (y + 0.5) / height))
    return width, height, rgb


def halves():
    rgba = bytearray()
    for y in range(200):
        for x in range(320):
            rgba += bytes((200, 10, 10, 255) if x < 160 else (255, 255, 255, 0))
    return 320, 200, rgba


def mae(a, b, region):
    aw, ah, ap = a
    bw, bh, bp = b
    x0, y0, w, h = region if region else (0, 0, aw, ah)
    if (w, h) != (bw, bh):
        sys.exit(f"sizes differ: {w}x{h} against {bw}x{bh}")
    sums = [0, 0, 0]
    for y in range(h):
        for x in range(w):
            i, j = ((y0 + y) * aw + x0 + x) * 3, (y * bw + x) * 3
            for c in range(3):
                sums[c] += abs(ap[i + c] - bp[j + c])
    return [s / (w * h) for s in sums]


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "grid256":
        write_png(args[0], *grid256())
    elif command == "plasma256":
        write_png(args[0], *plasma256())
    elif command == "flat16":
        write_png(args[0], *flat16())
    elif command == "flatbox":
        write_png(args[0], *flatbox())
    elif command == "photo":
        window = tuple(float(a) for a in args[3:7]) if len(args) >= 7 else (0, 1, 0, 1)
        write_png(args[0], *photo(int(args[1]), int(args[2]), window))
    elif command == "solid":
        w, h = int(args[1]), int(args[2])
        write_png(args[0], w, h, bytes(int(c) for c in args[3:6]) * (w * h))
    elif command == "halves":
        write_png(args[0], *halves(), channels=4)
    elif command == "info":
        w, h, _ = read_png(args[0])
        print(w, h)
    elif command == "pixel":
        w, h, p = read_png(args[0])
        i = (int(args[2]) * w + int(args[1])) * 3
        print(p[i], p[i + 1], p[i + 2])
    elif command == "colours":
        w, h, p = read_png(args[0])
        print(len({bytes(p[i:i + 3]) for i in range(0, len(p), 3)}))
    elif command == "mae":
        region = tuple(int(a) for a in args[2:6]) if len(args) >= 6 else None
        print(" ".join(f"{e:.3f}" for e in mae(read_png(args[0]), read_png(args[1]), region)))
    elif command == "same":
        a, b = read_png(args[0]), read_png(args[1])
        if a[:2] != b[:2]:
            sys.exit(f"sizes differ: {a[0]}x{a[1]} against {b[0]}x{b[1]}")
        for i in range(0, len(a[2]), 3):
            if a[2][i:i + 3] != b[2][i:i + 3]:
                x, y = (i // 3) % a[0], (i // 3) // a[0]
                sys.exit(f"pixel ({x}, {y}): {tuple(a[2][i:i + 3])} against {tuple(b[2][i:i + 3])}")
    elif command == "scaled":
        (aw, ah, ap), (bw, bh, bp), n = read_png(args[0]), read_png(args[1]), int(args[2])
        if (bw, bh) != (aw * n, ah * n):
            sys.exit(f"{bw}x{bh} is not {aw}x{ah} times {n}")
        for y in range(bh):
            for x in range(bw):
                i, j = ((y // n) * aw + x // n) * 3, (y * bw + x) * 3
                if ap[i:i + 3] != bp[j:j + 3]:
                    sys.exit(f"pixel ({x}, {y}) of the scaled picture differs")
    elif command == "cell":
        w, h, p = read_png(args[0])
        col, row = int(args[1]), int(args[2])
        fg, bg = (tuple(int(c) for c in a.split(",")) for a in args[3:5])
        for y in range(16):
            line = ""
            for x in range(8):
                i = ((row * 16 + y) * w + col * 8 + x) * 3
                c = tuple(p[i:i + 3])
                line += "#" if c == fg else "." if c == bg else "?"
            print(line)
    elif command == "psfglyph":
        font = gzip.open(args[0]).read()
        if font[:2] != b"\x36\x04":
            sys.exit(f"{args[0]}: not a PSF1 font")
        height, code = font[3], int(args[1], 0)
        for y in range(height):
            bits = font[4 + code * height + y]
            print("".join("#" if bits & (0x80 >> x) else "." for x in range(8)))
    elif command == "palette":
        w, h, p = read_png(args[0])
        colours, indices = {}, bytearray()
        for i in range(0, len(p), 3):
            indices.append(colours.setdefault(bytes(p[i:i + 3]), len(colours)))
        if len(colours) > 256:
            sys.exit(f"{args[0]}: {len(colours)} colours, more than a palette holds")
        raw = b"".join(b"\x00" + bytes(indices[y * w:(y + 1) * w]) for y in range(h))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(args[1], "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
                    + chunk(b"PLTE", b"".join(colours)) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    elif command == "raw":
        open(args[1], "wb").write(read_png(args[0])[2])
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
