#!/usr/bin/env bash
# The terminal back end's costs, under a pseudo-terminal that answers like a terminal
# (bench/terminal_pty.py):
#   1. whole-process cost of `vek MSG Hello` and `vek FILL` against `tput cup 0 0` and a static
#      "Hello", with the bytes each writes to the terminal;
#   2. presenting a 320x200 picture with 256 colours: vek's sixel, kitty and symbol output against
#      the chafa command line (and img2sixel where installed) on the same picture, time and bytes.
# Usage: bench/terminal.sh [RUNS]   (VEK_BIN: directory of the built vek, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VEK_BIN:-$root/build}
runs=${1:-50}
pty="python3 $root/bench/terminal_pty.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export VEK_DISPLAY=tty VEK_POLL_RATE=0 TERM=xterm-256color

row() { printf '%-34s %10s %10s %12s\n' "$@"; }
per_run() {  # NAME COMMAND...
  local name=$1
  shift
  read -r _ seconds bytes _ < <($pty --runs "$runs" "$@")
  row "$name" "$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s * 1000 }')" "$bytes" ""
}

echo "== whole process under a pty, $runs runs each =="
row "command" "ms/run" "bytes/run" ""
per_run "vek MSG Hello" "$bin/vek" MSG Hello
per_run "vek FILL" "$bin/vek" FILL
per_run "tput cup 0 0" tput cup 0 0
per_run "printf Hello" printf Hello

python3 - <<'PY'
import struct, zlib
w, h = 320, 200
# Bands of hue with a diagonal ramp: every one of the 256 entries in use.
pixels = bytes(((x + y) // 2 + (y // 25) * 32) % 256 for y in range(h) for x in range(w))
palette = bytearray()
for i in range(256):
    palette += bytes([(i * 5) % 64, (i * 3) % 64, (63 - i // 4) % 64])
open("BENCH.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + pixels)
open("BENCH.PAL", "wb").write(bytes(palette))
raw = b"".join(b"\x00" + b"".join(bytes(v * 255 // 63 for v in palette[p * 3:p * 3 + 3])
                                   for p in pixels[y * w:(y + 1) * w]) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open("bench.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY

echo
echo "== a 320x200 picture, $((runs / 5 > 0 ? runs / 5 : 1)) runs each =="
row "presenter" "ms" "bytes" "(whole run)"
picture_runs=$((runs / 5 > 0 ? runs / 5 : 1))
for protocol in sixel kitty symbols; do
  read -r _ whole bytes image < <(VEK_GRAPHICS=$protocol $pty --runs "$picture_runs" \
    --key-after-image "$bin/vek" PIC bench)
  row "vek PIC ($protocol), to the image" \
    "$(awk -v s="${image:-0}" 'BEGIN { printf "%.2f", s * 1000 }')" "$bytes" \
    "$(awk -v s="$whole" 'BEGIN { printf "%.2f", s * 1000 }')"
done
if command -v chafa > /dev/null; then
  read -r _ seconds bytes _ < <($pty --runs "$picture_runs" chafa -f sixels -s 40x13 bench.png)
  row "chafa -f sixels -s 40x13" "$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s * 1000 }')" "$bytes" ""
  read -r _ seconds bytes _ < <($pty --runs "$picture_runs" chafa -f kitty -s 40x13 bench.png)
  row "chafa -f kitty -s 40x13" "$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s * 1000 }')" "$bytes" ""
  read -r _ seconds bytes _ < <($pty --runs "$picture_runs" chafa -f symbols -s 80x25 bench.png)
  row "chafa -f symbols -s 80x25" "$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s * 1000 }')" "$bytes" ""
else
  echo "(chafa not installed: apt-get install chafa)"
fi
if command -v img2sixel > /dev/null; then
  read -r _ seconds bytes _ < <($pty --runs "$picture_runs" img2sixel bench.png)
  row "img2sixel" "$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s * 1000 }')" "$bytes" ""
fi
