#!/usr/bin/env bash
# A machine file with holes on a full disk: the run that would write into a hole is refused in
# one line before it starts, and the machine is left exactly as it was; with room again, the run
# goes on and the file has no holes afterwards. The full disk is a small tmpfs of the test's own
# (mounting needs root), unmounted on every path.
source "$(dirname "$0")/lib.bash"
cd "$WORK" || exit 1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a machine file on a full disk (mounting a small tmpfs needs root)"
  finish
fi
disk=$(mktemp -d /tmp/vek-full.XXXXXX)
trap 'umount "$disk" 2>/dev/null; rmdir "$disk"; rm -rf "$WORK"' EXIT
if ! mount -t tmpfs -o size=1m,mode=700 tmpfs "$disk" 2>mount.err; then
  echo "skipped: a machine file on a full disk (cannot mount a tmpfs here: $(cat mount.err))"
  finish
fi

python3 - <<'PY'
import struct
open("X.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + bytes(range(256)) * 250)
open("X.PAL", "wb").write(bytes(i % 64 for i in range(768)))
PY
fresh
cp --sparse=always "$VEK_DISPLAY" "$disk/m.vm"
expect_eq "a machine file with holes" 1 "$(($(stat -c '%b * %B' "$disk/m.vm") < $(stat -c %s "$disk/m.vm")))"
# The rest of the disk filled up.
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
before=$(md5sum < "$disk/m.vm")

for command in "$VEK PIC X" "$VEK MSG hello" "$VEKSCREEN init" "$VEKSCREEN key a"; do
  # shellcheck disable=SC2086
  VEK_DISPLAY=$disk/m.vm timeout 20 $command < /dev/null > out.txt 2> err.txt
  expect_eq "exit of '${command##*/}' on a full disk" 1 $?
  expect_eq "what '${command##*/}' said" \
    "$(basename "${command%% *}"): $disk/m.vm: the disk is full: the machine file has holes, and its $(stat -c %s "$disk/m.vm") bytes cannot all be given room; free some space" \
    "$(cat err.txt)"
  expect_eq "the machine file after '${command##*/}'" "$before" "$(md5sum < "$disk/m.vm")"
done
# A reader writes nothing and goes on.
VEK_DISPLAY=$disk/m.vm "$VEKSCREEN" state > /dev/null || fail "vekscreen state on the full disk"

rm "$disk/filler"
VEK_DISPLAY=$disk/m.vm timeout 20 "$VEK" MSG hello < /dev/null > /dev/null 2> err.txt
expect_eq "exit of a run with room again" 0 $?
expect_eq "its stderr" "" "$(cat err.txt)"
VEK_DISPLAY=$disk/m.vm "$VEKSCREEN" show | grep -q HELLO || fail "the run with room again did not draw"
expect_eq "the machine file's holes after it" 0 \
  "$(($(stat -c '%b * %B' "$disk/m.vm") < $(stat -c %s "$disk/m.vm")))"
finish
