#!/usr/bin/env bash
# The picture command as a process: what the machine shows while it waits for the key, and what
# it leaves after; the palette command.
source "$(dirname "$0")/lib.bash"
cd "$WORK"

# A 64,000-byte picture and a 768-byte palette with values past 63.
python3 - <<'PY'
import struct
data = bytes((x * 3 + y) % 256 for y in range(200) for x in range(320))
open("SUNSET.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + data)
open("SUNSET.PAL", "wb").write(bytes((i * 5) % 256 for i in range(768)) + b"\xff" * 32)
open("data.bin", "wb").write(data)
PY
fresh
vek_run FILL
vek_run PIC sunset &
pid=$!
wait_for_polls 0
expect_eq "mode while the picture waits" "0x13" "$(state_of mode)"
"$VEKSCREEN" frame > frame.bin
cmp -s frame.bin data.bin || fail "the frame buffer differs from the picture data"
expected_palette=$(python3 -c '
p = bytes((i * 5) % 256 for i in range(768))
for e in range(256): print(e, p[3*e] % 64, p[3*e+1] % 64, p[3*e+2] % 64)')
expect_eq "colour table while the picture waits" "$expected_palette" "$("$VEKSCREEN" palette)"
still_running $pid || fail "the picture did not wait for a key"
"$VEKSCREEN" key Space
wait $pid
expect_eq "exit of PIC" 0 $?
expect_eq "mode after the key" "0x03" "$(state_of mode)"
expect_eq "screen after the key" "" "$("$VEKSCREEN" show | tr -d ' \n')"
expect_eq "cursor after the key" "1 1" "$("$VEKSCREEN" cursor)"

# A short picture: the part that was there is shown, then 54 on the graphics screen.
python3 -c '
import struct
open("HALF.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + bytes([9]) * 30000)'
fresh
"$VEK" PIC HALF < /dev/null > /dev/null &
pid=$!
# Below the report's rows the picture's bytes stand, and past them the cleared frame.
frame_ok() {
  "$VEKSCREEN" frame | python3 -c '
import sys
f = sys.stdin.buffer.read()
sys.exit(0 if len(f) == 64000 and set(f[12800:30000]) == {9} and set(f[30000:]) == {0} else 1)'
}
for i in $(seq 1 100); do
  "$VEKSCREEN" frame | head -c 12000 | tr -d '\000\011' | grep -q . && frame_ok && break
  sleep 0.05
done
frame_ok || fail "the frame does not hold the part of the picture that was there"
expect_eq "mode while the report waits" "0x13" "$(state_of mode)"
still_running $pid || fail "the report did not wait for a key"
"$VEKSCREEN" key Enter
wait $pid
expect_eq "exit after the short picture" 0 $?
expect_eq "mode after the report" "0x03" "$(state_of mode)"

# Into a file: the report there, no key awaited.
fresh
"$VEK" PIC NOSUCH < /dev/null > out.txt
expect_eq "exit with a missing picture" 0 $?
grep -q "^File not found in module VEK      at address" out.txt || fail "report in the file"

# The palette command sets one entry and touches nothing else.
fresh
vek_run CTXT 1 blue
before_screen=$("$VEKSCREEN" attrs)
vek_run PAL 1 3F0000
expect_eq "entry 1" "1 63 0 0" "$("$VEKSCREEN" palette | sed -n 2p)"
expect_eq "attributes after PAL" "$before_screen" "$("$VEKSCREEN" attrs)"
# Each component is taken modulo 64, as the README's commands table says: a web colour is
# changed, not refused.
for case in "FF8000:63 0 0" "404142:0 1 2" "7F3FC0:63 63 0"; do
  vek_run PAL 2 "${case%%:*}"
  expect_eq "entry 2 after PAL 2 ${case%%:*}" "2 ${case#*:}" "$("$VEKSCREEN" palette | sed -n 3p)"
done

# File names between the host's UTF-8 and the PC's characters, the same way both ways: what vekpic
# writes vek finds (ÉTÉ is the PC's 0x90 T 0x90, été its 0x82 T 0x82: upper-casing touches only a
# to z), and the palette file vek makes is named in UTF-8, where vekpic finds it.
"$VEK_BIN/vekpic" topng SUNSET sunset.png
for name in ÉTÉ été ÇA░; do
  "$VEK_BIN/vekpic" frompng sunset.png "$name" || fail "vekpic frompng to $name"
  fresh
  vek_run PIC "$name" &
  pid=$!
  wait_for_polls 0
  "$VEKSCREEN" frame > frame.bin
  tail -c 64000 "$name.PIC" | cmp -s - frame.bin || fail "vek PIC $name did not show $name.PIC: $("$VEKSCREEN" show 2>&1 | head -n 3)"
  "$VEKSCREEN" key Space
  wait $pid
done
cp SUNSET.PIC "Ñu.PIC"
fresh
vek_run PIC Ñu &
pid=$!
wait_for_polls 0
"$VEKSCREEN" key Space
wait $pid
# The command line is upper-cased, so the palette file takes the completed name's spelling.
[ -f "ÑU.PAL" ] || fail "the palette file vek made for Ñu: $(ls ./*.PAL)"
"$VEK_BIN/vekpic" topng Ñu ñu.png || fail "vekpic topng of the picture whose palette vek made"

# A picture without its palette file is shown black, and an empty palette file is made.
cp SUNSET.PIC LONE.PIC
fresh
vek_run PIC lone &
pid=$!
wait_for_polls 0
expect_eq "colour table of a picture without a palette" "0 0 0" \
  "$("$VEKSCREEN" palette | cut -d' ' -f2- | sort -u)"
"$VEKSCREEN" key Space
wait $pid
expect_eq "exit of PIC without a palette" 0 $?
expect_eq "the palette file made" "LONE.PAL 0" "$(stat -c '%n %s' LONE.PAL)"

finish
