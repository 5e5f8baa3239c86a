#!/usr/bin/env bash
# Replaces killed at random moments (kill -9): vekpic frompng --force alternating two inputs, and
# vekscreen png --force. After each kill a reader (vekpic topng) sees the picture and palette of
# one input, never a mix, and once it has written its own output into the directory no temporary
# name is left there, and the pair on disk is one input's. VEK_KILL_MOMENTS moments (60 unless
# told; 500 for the long form).
source "$(dirname "$0")/lib.bash"
HERE=$(cd "$(dirname "$0")" && pwd)
cd "$WORK" || exit 1
VEKPIC="$VEK_BIN/vekpic"
moments=${VEK_KILL_MOMENTS:-60}

python3 "$HERE/pngtool.py" photo a.png 1280 800
python3 "$HERE/pngtool.py" photo b.png 800 1280
for input in a b; do
  "$VEKPIC" frompng "$input.png" "${input^^}" || fail "frompng $input.png"
  "$VEKPIC" topng "${input^^}" "$input-seen.png" || fail "topng ${input^^}"
done
mkdir pictures
cp A.PIC pictures/N.PIC && cp A.PAL pictures/N.PAL
fresh
vek_run MSG screen

python3 - "$moments" "$VEKPIC" "$VEKSCREEN" <<'PY' > kills.txt
import os, random, signal, subprocess, sys, time
moments, vekpic, vekscreen = int(sys.argv[1]), sys.argv[2], sys.argv[3]
random.seed(33)
os.chdir("pictures")
for moment in range(moments):
    if moment % 3 == 2:
        command = [vekscreen, "png", "--force", "keep.png"]
    else:
        command = [vekpic, "frompng", "--force", "../a.png" if moment % 2 else "../b.png", "N"]
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(random.uniform(0, 0.03))
    child.send_signal(signal.SIGKILL)
    child.wait()
    # The reader, before anything tidies the directory; then its own write has tidied it.
    seen = subprocess.run([vekpic, "topng", "--force", "N", "../seen.png"], capture_output=True)
    print(moment, " ".join(command[1:]), "killed" if child.returncode < 0 else "ended",
          seen.returncode, flush=True)
    subprocess.run(["cmp", "-s", "../seen.png", "../a-seen.png"]) .returncode == 0 or \
        subprocess.run(["cmp", "-s", "../seen.png", "../b-seen.png"]).returncode == 0 or \
        print(moment, "MIXED: the reader saw neither input's picture", flush=True)
    subprocess.run([vekpic, "topng", "--force", "N", "tidy.png"], capture_output=True)
    left = sorted(name for name in os.listdir(".") if ".vek-" in name)
    if left:
        print(moment, "LEFT:", " ".join(left), flush=True)
    pair = open("N.PIC", "rb").read() + open("N.PAL", "rb").read()
    if pair not in (open("../A.PIC", "rb").read() + open("../A.PAL", "rb").read(),
                    open("../B.PIC", "rb").read() + open("../B.PAL", "rb").read()):
        print(moment, "MIXED: the pair on disk is neither input's", flush=True)
PY
killed=$(grep -c ' killed ' kills.txt)
expect_eq "moments run" "$moments" "$(grep -cE '^[0-9]+ (png|frompng)' kills.txt)"
expect_eq "moments with a mixed pair" "" "$(grep MIXED kills.txt)"
expect_eq "moments with a name left" "" "$(grep LEFT kills.txt)"
expect_eq "readers that failed" "" "$(awk '/ (killed|ended) / && $NF != 0' kills.txt)"
echo "$moments moments, $killed of them killed before the command ended"
finish
