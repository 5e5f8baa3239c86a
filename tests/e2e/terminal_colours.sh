#!/usr/bin/env bash
# The terminal back end's colours and pictures in a real terminal (tmux): the bytes the PAL
# sequence sends, the picture in 24-bit colour symbols inside tmux, and text written on the
# 256-colour screen shown as text.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
LATENCY="python3 $VEK_SOURCE/tests/e2e/latency_pty.py"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# ---- PAL to orange, then back to the standard blue: both reach the terminal ----

cat > pal.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" PAL 1 3F1F00
"$VEK" PAL 1 00002A
touch done
exec sleep 600
EOF
cat > pal-outer.sh <<EOF
$LATENCY --log pal.bytes -- sh pal.sh
EOF
start_pane pal-outer.sh
wait_for_file done
bytes=$(od -An -c pal.bytes | tr -d ' \n')
orange='033]4;4;rgb:ff/7d/00033\'
blue='033]104;4033\'
case "$bytes" in
  *"$orange"*"$blue"*) ;;
  *) fail "PAL 1 3F1F00 then PAL 1 00002A did not send the orange and then the standard blue: $bytes" ;;
esac

# ---- a picture in tmux: 24-bit colour symbols; a failure report on it: text ----

python3 - <<'PY'
import struct
w, h = 320, 200
# A gradient from navy to orange over 64 entries: 256 colours would band it.
pixels = bytes(x * 64 // w for y in range(h) for x in range(w))
palette = bytearray(768)
for i in range(64):
    palette[i * 3:i * 3 + 3] = bytes([i, i // 2, 42 - i * 42 // 63])
open("GRADIENT.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + pixels)
open("GRADIENT.PAL", "wb").write(bytes(palette))
PY
cat > picture.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0 VEK_GRAPHICS=symbols
unset COLORTERM
"$VEK" PIC gradient
touch pictured
"$VEK" PIC nosuch
touch reported
exec sleep 600
EOF
start_pane picture.sh
wait_for_raw "PIC"
for _ in $(seq 1 100); do
  [ "$("${TMUX_CMD[@]}" capture-pane -t vek -p -e | grep -c $'\e\\[[0-9;]*48;2;')" -ge 20 ] && break
  sleep 0.05
done
rgb_rows=$("${TMUX_CMD[@]}" capture-pane -t vek -p -e | grep -c $'\e\\[[0-9;]*48;2;')
[ "$rgb_rows" -ge 20 ] || fail "the picture is not in 24-bit colour in tmux ($rgb_rows rows)"
"${TMUX_CMD[@]}" send-keys -t vek Space
wait_for_file pictured
wait_for_raw "the key prompt"
for _ in $(seq 1 100); do capture | grep -q 'Hit any key' && break; sleep 0.05; done
capture | grep -q 'Hit any key to return to system' ||
  fail "the key prompt on the picture screen is not legible: $(capture | tail -n 3)"
capture | grep -q 'File not found' ||
  fail "the failure report on the picture screen is not legible: $(capture | head -n 3)"
"${TMUX_CMD[@]}" send-keys -t vek Space
wait_for_file reported

finish
