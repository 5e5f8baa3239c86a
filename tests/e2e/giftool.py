#!/usr/bin/env python3
"""Animated GIFs for the end-to-end tests, decoded by Pillow (an independent decoder: the frames
are composed as a browser shows them, each over the ones before).

  giftool.py info FILE.gif              "WIDTH HEIGHT FRAMES SECONDS" (SECONDS: the delays' sum)
  giftool.py frames FILE.gif            one line per frame: "DELAY_MS LEFT TOP RIGHT BOTTOM", the
                                        rectangle that the frame carries
  giftool.py changes FILE.gif           exit 0 when every frame shows a screen other than the one
                                        before it, else name the first that does not
  giftool.py has FILE.gif IMAGE.png [N] exit 0 when a frame shows IMAGE (scaled up N times,
                                        nearest neighbour) pixel for pixel, and print its index
  giftool.py last FILE.gif IMAGE.png    exit 0 when the last frame is IMAGE pixel for pixel
"""
import sys

from PIL import Image, ImageSequence


def frames(path):
    """(delay in ms, the frame's own rectangle, the composed RGB bytes) of each frame."""
    image = Image.open(path)
    out = []
    for frame in ImageSequence.Iterator(image):
        box = frame.tile[0][1] if frame.tile else (0, 0, 0, 0)
        rgb = frame.convert("RGB")
        out.append((frame.info.get("duration", 0), box, rgb.tobytes(), rgb.size))
    return image.size, out


def picture(path, scale=1):
    image = Image.open(path).convert("RGB")
    if scale != 1:
        image = image.resize((image.width * scale, image.height * scale), Image.NEAREST)
    return image.tobytes(), image.size


def main(argv):
    command = argv[1]
    if command == "info":
        size, all_frames = frames(argv[2])
        total = sum(delay for delay, _, _, _ in all_frames) / 1000
        print(size[0], size[1], len(all_frames), f"{total:.2f}")
        return 0
    if command == "frames":
        for delay, box, _, _ in frames(argv[2])[1]:
            print(delay, *box)
        return 0
    if command == "changes":
        all_frames = frames(argv[2])[1]
        for i in range(1, len(all_frames)):
            if all_frames[i][2] == all_frames[i - 1][2]:
                print(f"frame {i} shows the same screen as frame {i - 1}")
                return 1
        return 0
    if command == "has":
        want, size = picture(argv[3], int(argv[4]) if len(argv) > 4 else 1)
        for i, (_, _, rgb, frame_size) in enumerate(frames(argv[2])[1]):
            if frame_size == size and rgb == want:
                print(i)
                return 0
        print("no frame shows", argv[3])
        return 1
    if command == "last":
        want, size = picture(argv[3])
        _, _, rgb, frame_size = frames(argv[2])[1][-1]
        if frame_size != size or rgb != want:
            print(f"the last frame ({frame_size}) is not {argv[3]} ({size})")
            return 1
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
