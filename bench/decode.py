#!/usr/bin/env python3
"""Decodes what a presenter sent to the terminal and compares it with the picture, for
bench/compare.sh.

  decode.py sixel|kitty PRESENTED EXPECTED.png

sixel: the first DCS image, decoded by libsixel's sixel2png; kitty: the a=T image and its chunks,
inflated when o=z, or read as a PNG when f=100. Prints "exact" when every pixel equals EXPECTED's, else "within N" with the
largest difference of any component, or "size WxH" when the picture has another size.
"""
import base64
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pngtool  # noqa: E402


def sixel_pixels(data):
    start = data.find(b"\x1bP")
    end = data.find(b"\x1b\\", start)
    if start < 0 or end < 0:
        sys.exit("decode.py: no sixel image in the output")
    with tempfile.TemporaryDirectory() as folder:
        six, png = os.path.join(folder, "p.six"), os.path.join(folder, "p.png")
        with open(six, "wb") as out:
            out.write(data[start:end + 2])
        subprocess.run(["sixel2png", "-i", six, "-o", png], check=True)
        return pngtool.read_png(png)


def kitty_pixels(data):
    at, payload, width, height, compressed = 0, b"", 0, 0, False
    while True:
        at = data.find(b"\x1b_G", at)
        if at < 0:
            break
        end = data.find(b"\x1b\\", at)
        semicolon = data.find(b";", at, end)
        keys = data[at + 3:semicolon if semicolon >= 0 else end].decode()
        fields = dict(item.split("=", 1) for item in keys.split(",") if "=" in item)
        if fields.get("a") == "T":
            if fields.get("f") == "100":
                width, height, compressed = -1, -1, False
            else:
                width, height = int(fields["s"]), int(fields["v"])
                compressed = fields.get("o") == "z"
        if semicolon >= 0 and "m" in fields:
            payload += data[semicolon + 1:end]
        at = end + 2
    rgb = base64.b64decode(payload)
    if width < 0:
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "p.png")
            with open(png, "wb") as out:
                out.write(rgb)
            return pngtool.read_png(png)
    if compressed:
        rgb = zlib.decompress(rgb)
    return width, height, rgb


def main():
    kind, presented, expected = sys.argv[1:4]
    data = open(presented, "rb").read()
    width, height, got = sixel_pixels(data) if kind == "sixel" else kitty_pixels(data)
    ew, eh, want = pngtool.read_png(expected)
    if (width, height) != (ew, eh) or len(got) != len(want):
        print(f"size {width}x{height}")
        return
    worst = max(abs(a - b) for a, b in zip(got, want))
    print("exact" if worst == 0 else f"within {worst}")


if __name__ == "__main__":
    main()
