#!/usr/bin/env bash
# Faults around a run: output that cannot be written, machine files that are damaged or are no
# machine file at all, picture and palette files that vanish or cannot be read between runs, and
# runs and key pushers killed in the middle.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
LIMIT=30  # seconds after which a run that should end by itself counts as hung

# ---- Output that cannot be written: every write is refused, the run goes on and exits 0 ----

# A pipe whose reader is gone before the run starts (EPIPE, and no SIGPIPE death).
into_closed_pipe() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
run = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=write_end,
                     stderr=subprocess.PIPE, timeout=30)
sys.stderr.buffer.write(run.stderr)
sys.exit(run.returncode if run.returncode >= 0 else 128 - run.returncode)
PY
}
for command in "HL" "CEN centred" "MSG Hello" "STA status" "-?" "CTXT 2 green" "NOSUCH"; do
  fresh
  "$VEKSCREEN" goto 5 5
  # shellcheck disable=SC2086
  err=$(into_closed_pipe "$VEK" $command 2>&1)
  expect_eq "exit of '$command' into a closed pipe" 0 $?
  expect_eq "stderr of '$command' into a closed pipe" "" "$err"
  "$VEK" HOME < /dev/null > /dev/null || fail "a run after '$command' into a closed pipe"
done

# A file past the file-size limit (EFBIG, as on a full disk), with SIGXFSZ ignored as a shell
# ignores it for its children.
fresh
"$VEKSCREEN" goto 5 5
(trap '' XFSZ; ulimit -f 0; "$VEK" HL > big.txt 2> err.txt)
expect_eq "exit into a file past its size limit" 0 $?
expect_eq "stderr into a file past its size limit" "" "$(cat err.txt)"
expect_eq "bytes written past the size limit" 0 "$(stat -c %s big.txt)"
expect_eq "cursor after the refused line" "5 5" "$("$VEKSCREEN" cursor)"

# A limit reached in the middle of the output: the file holds exactly the bytes up to it, the
# same as the start of the whole output, and the run ends normally.
fresh
"$VEK" FILL < /dev/null > whole.txt
expect_eq "output longer than the limit of 1 KiB" 1 "$(( $(stat -c %s whole.txt) > 1024 ))"
(trap '' XFSZ; ulimit -f 1; "$VEK" FILL < /dev/null > cut.txt 2> err.txt)
expect_eq "exit into a file that fills up" 0 $?
expect_eq "stderr into a file that fills up" "" "$(cat err.txt)"
expect_eq "bytes up to the limit" "$(head -c 1024 whole.txt | od -An -tx1)" "$(od -An -tx1 cut.txt)"

# /dev/full is a character device, so it is the console: the line goes to the screen.
fresh
"$VEK" HL < /dev/null > /dev/full 2> err.txt
expect_eq "exit with output to /dev/full" 0 $?
expect_eq "stderr with output to /dev/full" "" "$(cat err.txt)"
expect_eq "the line on the screen" " $(printf -- '-%.0s' $(seq 78))" \
  "$("$VEKSCREEN" show | sed -n 1p | sed 's/ *$//')"

# A closed standard output counts as /dev/null: the machine file opened by the run or by a monitor
# never takes its place, so nothing is written into the file.
fresh
"$VEK" HL < /dev/null >&-
expect_eq "exit with stdout closed" 0 $?
"$VEKSCREEN" state >&- 2>&-
"$VEKSCREEN" state > /dev/null || fail "the machine file was damaged through a closed stdout"
expect_eq "line with stdout closed" " $(printf -- '-%.0s' $(seq 78))" "$("$VEKSCREEN" show | sed -n 1p | sed 's/ *$//')"
# All three closed at once: the machine file lands on none of them (the line is drawn on its
# screen, not written into it as the console's bytes or the run's input).
fresh
"$VEK" HL <&- >&- 2>&-
expect_eq "exit with every standard handle closed" 0 $?
"$VEKSCREEN" state > /dev/null || fail "the machine file was damaged through closed standard handles"
expect_eq "line with every standard handle closed" " $(printf -- '-%.0s' $(seq 78))" \
  "$("$VEKSCREEN" show | sed -n 1p | sed 's/ *$//')"

# ---- Machine files that cannot be used: refused with one line, exit 1, left as they were ----

fresh
"$VEK" FILL < /dev/null > /dev/null
cp "$VEK_DISPLAY" valid
SIZE=$(stat -c %s valid)
python3 - "$SIZE" <<'PY'
import random, sys
size = int(sys.argv[1])
valid = open("valid", "rb").read()
random.seed(8)
files = {
    "empty": b"",
    "truncated": valid[:1000],
    "one-short": valid[:-1],
    "one-long": valid + b"\0",
    "random": bytes(random.getrandbits(8) for _ in range(size)),
    "wrong-magic": b"X" + valid[1:],
    "version-2": valid[:8] + (2).to_bytes(4, "little") + valid[12:],
}
for name, data in files.items():
    open("damaged-" + name, "wb").write(data)
PY
mkdir damaged-directory
mkfifo damaged-fifo
ln -s /dev/null damaged-device

# refused NAME PROGRAM ARGS...: PROGRAM on the machine file damaged-NAME is refused cleanly.
refused() {
  local name=$1 program=$2
  shift 2
  local file="damaged-$name" before="" out err status
  [ -f "$file" ] && before=$(md5sum < "$file")
  out=$(VEK_DISPLAY="$WORK/$file" timeout "$LIMIT" "$program" "$@" < /dev/null 2> err.txt)
  status=$?
  err=$(cat err.txt)
  local label="$(basename "$program") $* on a $name file"
  expect_eq "exit of $label" 1 "$status"
  expect_eq "stdout of $label" "" "$out"
  expect_eq "stderr lines of $label" 1 "$(wc -l < err.txt)"
  [[ $err == "$(basename "$program"): $WORK/$file: "* ]] ||
    fail "stderr of $label does not name the program and the file: $err"
  [ -z "$before" ] || expect_eq "contents after $label" "$before" "$(md5sum < "$file")"
}
for name in empty truncated one-short one-long random wrong-magic version-2 directory fifo device; do
  refused "$name" "$VEK" HOME
  refused "$name" "$VEK" KEY
  refused "$name" "$VEKSCREEN" state
  refused "$name" "$VEKSCREEN" key a
done
# Power-on replaces only what is recognisably a machine file; anything else it leaves alone.
for name in random directory fifo device; do refused "$name" "$VEKSCREEN" init; done
for name in empty truncated one-short one-long version-2; do
  VEK_DISPLAY="$WORK/damaged-$name" "$VEKSCREEN" init ||
    fail "init did not replace the $name machine file"
  expect_eq "size after init of the $name file" "$SIZE" "$(stat -c %s "damaged-$name")"
  VEK_DISPLAY="$WORK/damaged-$name" "$VEK" HOME < /dev/null > /dev/null ||
    fail "a run after init of the $name file"
done

# Damage between runs: the next run is refused and leaves the damaged file as it is.
fresh
"$VEK" MSG before < /dev/null > /dev/null
truncate -s $((SIZE / 2)) "$VEK_DISPLAY"
cp "$VEK_DISPLAY" half
"$VEK" HOME < /dev/null > /dev/null 2> err.txt
expect_eq "exit after the file was cut between runs" 1 $?
expect_eq "stderr lines after the file was cut between runs" 1 "$(wc -l < err.txt)"
cmp -s half "$VEK_DISPLAY" || fail "the run changed the file that was cut"

# A machine file cut short under a waiting run: the run ends with one line, not a crash.
fresh
"$VEK" KEY < /dev/null > /dev/null 2> "$WORK/cut.err" &
pid=$!
wait_for_polls 0
truncate -s 0 "$VEK_DISPLAY"
wait $pid
expect_eq "exit of a run whose machine file was cut short" 1 $?
expect_eq "its message" "vek: the machine file was cut short while the run used it" "$(cat "$WORK/cut.err")"

# ---- Picture and palette files that vanish or cannot be read between runs ----

python3 - <<'PY'
import struct
open("SUNSET.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) +
                               bytes(range(256)) * 250)
open("SUNSET.PAL", "wb").write(bytes((i * 5) % 256 for i in range(768)))
PY
cp SUNSET.PIC picture.keep
cp SUNSET.PAL palette.keep

# shows_picture NAME: PIC sunset waits in mode 0x13, a key ends it, the text mode is back.
shows_picture() {
  "$VEK" PIC sunset < /dev/null > /dev/null &
  local pid=$!
  wait_for_polls "$(state_of keyboardPolls)"
  expect_eq "$1: mode while the picture waits" "0x13" "$(state_of mode)"
  [ -n "${2:-}" ] && expect_eq "$1: colour table while the picture waits" "$2" \
    "$("$VEKSCREEN" palette | cut -d' ' -f2- | sort -u | tr '\n' ';')"
  "$VEKSCREEN" key Space
  wait "$pid"
  expect_eq "$1: exit" 0 $?
  expect_eq "$1: mode after the key" "0x03" "$(state_of mode)"
}
# fails_with NAME PATTERN: PIC sunset into a file reports PATTERN and needs no key.
fails_with() {
  timeout "$LIMIT" "$VEK" PIC sunset < /dev/null > out.txt 2> err.txt
  expect_eq "$1: exit" 0 $?
  expect_eq "$1: stderr" "" "$(cat err.txt)"
  grep -q "^$2 in module VEK      at address [0-9A-F]\{4\}:[0-9A-F]\{4\}"$'\r'"\$" out.txt ||
    fail "$1: the report is not '$2': $(tr -d '\r' < out.txt)"
  expect_eq "$1: mode after the report" "0x03" "$(state_of mode)"
}

fresh
shows_picture "both files there"
rm SUNSET.PIC
fails_with "picture gone" "File not found"
mkdir SUNSET.PIC
fails_with "picture replaced by a folder" "Path/File access error"
rmdir SUNSET.PIC
cp picture.keep SUNSET.PIC
shows_picture "picture back"
# A missing palette is made as an empty file, whose colours are all black.
rm SUNSET.PAL
shows_picture "palette gone" "0 0 0;"
expect_eq "the palette file made for the picture" 0 "$(stat -c %s SUNSET.PAL)"
cp palette.keep SUNSET.PAL

# Unreadable files. Root reads any file whatever its mode, so there the runs drop the
# capabilities that let them; without setpriv that part is skipped.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if setpriv --bounding-set -dac_override,-dac_read_search true 2>/dev/null; then
    as_user=(setpriv --bounding-set -dac_override,-dac_read_search)
  else
    as_user=(skip)
  fi
fi
if [ "${as_user[0]:-}" = skip ]; then
  echo "skipped: unreadable picture and palette (running as root, and setpriv cannot drop the capability to read any file)"
else
  for file in SUNSET.PIC SUNSET.PAL; do
    chmod 000 "$file"
    timeout "$LIMIT" "${as_user[@]}" "$VEK" PIC sunset < /dev/null > out.txt 2> err.txt
    expect_eq "unreadable $file: exit" 0 $?
    grep -q "^Path/File access error in module VEK " out.txt ||
      fail "unreadable $file: the report: $(tr -d '\r' < out.txt)"
    expect_eq "unreadable $file: mode after the report" "0x03" "$(state_of mode)"
    chmod 644 "$file"
  done
  cmp -s SUNSET.PIC picture.keep || fail "the unreadable picture was changed"
  cmp -s SUNSET.PAL palette.keep || fail "the unreadable palette was changed"
  shows_picture "both readable again"
fi

# ---- Killed in the middle: the kernel releases the locks, the next run works ----

# killed NAME COMMAND...: a run of COMMAND is killed with SIGKILL while it waits.
killed() {
  local name=$1
  shift
  fresh
  "$@" < /dev/null > /dev/null &
  local pid=$!
  wait_for_polls 0
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  timeout "$LIMIT" "$VEK" CEN after < /dev/null > /dev/null
  expect_eq "$name: exit of the run after the kill" 0 $?
  "$VEKSCREEN" state > /dev/null || fail "$name: the machine file after the kill"
  "$VEK" KEY < /dev/null > /dev/null &
  pid=$!
  "$VEKSCREEN" key Enter
  timeout "$LIMIT" tail --pid="$pid" -f /dev/null || fail "$name: the key wait after the kill hung"
  wait "$pid"
  expect_eq "$name: exit of the key wait after the kill" 0 $?
}
killed "key wait" "$VEK" KEY
killed "paced delay" env VEK_POLL_RATE=1000 "$VEK" DLY 999
killed "picture" "$VEK" PIC sunset

# A key pusher killed while it waits for room in a full keyboard holds no lock afterwards.
fresh
for i in $(seq 1 64); do printf 'a '; done | xargs "$VEKSCREEN" key
expect_eq "keys in a full keyboard" 64 "$(state_of keysWaiting)"
"$VEKSCREEN" key z &
pusher=$!
sleep 0.2
still_running "$pusher" || fail "the pusher did not wait for room"
kill -9 "$pusher"
wait "$pusher" 2>/dev/null
timeout "$LIMIT" "$VEK" KEY < /dev/null > /dev/null
expect_eq "exit of a key wait after the killed pusher" 0 $?
timeout "$LIMIT" "$VEKSCREEN" key q
expect_eq "exit of a push after the killed pusher" 0 $?
expect_eq "keys after the killed pusher" 64 "$(state_of keysWaiting)"

finish
