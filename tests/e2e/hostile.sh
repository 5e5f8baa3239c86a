#!/usr/bin/env bash
# Files and neighbours that mean harm or are stuck: machine files another user could change,
# outputs that are devices, FIFOs or symbolic links, machine files cut short under a key pusher,
# files that would make a read wait for ever, a run stopped while it holds the machine, a damaged
# keyboard buffer, huge inputs, temporary files left by killed processes, and binary output on a
# terminal. Nothing may hang: every program that must end runs under a time limit.
source "$(dirname "$0")/lib.bash"
cd "$WORK" || exit 1
VEKPIC="$VEK_BIN/vekpic"
LIMIT=20

# refused_line LABEL PROGRAM STATUS STDERR-FILE PREFIX: PROGRAM ended with exit 1 and one line on
# stderr that starts with PREFIX.
refused_line() {
  local label=$1 status=$2 err=$3 prefix=$4
  expect_eq "exit of $label" 1 "$status"
  expect_eq "stderr lines of $label" 1 "$(wc -l <"$err")"
  [[ $(cat "$err") == "$prefix"* ]] || fail "stderr of $label: $(cat "$err")"
}

python3 - <<'PY'
import struct
open("GRID.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + bytes(range(256)) * 250)
open("GRID.PAL", "wb").write(bytes(i % 64 for i in range(768)))
PY
"$VEKPIC" topng GRID grid.png || fail "topng GRID"

# ---- Machine files that another user could read or change are refused ----

if make_peer "machine files of another user"; then
  shared=$(mktemp -d /tmp/vek-shared.XXXXXX)
  readable=$(mktemp -d /tmp/vek-readable.XXXXXX)
  chmod 1777 "$shared"
  chmod 755 "$readable"
  trap 'kill "$locker" 2>/dev/null; remove_peer; rm -rf "$WORK" "$shared" "$readable"' EXIT
  fresh
  install -m 644 "$VEK_DISPLAY" "$shared/template"
  # The other user plants a machine file that anyone may write, in the shared directory.
  runuser -u "$PEER" -- cp "$shared/template" "$shared/planted"
  runuser -u "$PEER" -- chmod 666 "$shared/planted"
  # The other user's file in a directory of this user's own.
  cp "$VEK_DISPLAY" foreign && chown "$PEER" foreign && chmod 600 foreign
  # This user's own file, but anyone may write it.
  cp "$VEK_DISPLAY" open && chmod 666 open
  # This user's own file, in a directory where anyone may create and remove files.
  cp "$VEK_DISPLAY" "$shared/mine" && chmod 600 "$shared/mine"
  # A link of this user's own that leads to the planted file.
  ln -s "$shared/planted" link
  for file in "$shared/planted" "$WORK/foreign" "$WORK/open" "$shared/mine" "$WORK/link"; do
    before=$(md5sum <"$file")
    for command in "$VEK MSG secret" "$VEK KEY" "$VEKSCREEN show" "$VEKSCREEN key Enter" \
      "$VEKSCREEN init" "$VEKSCREEN echo secret"; do
      # shellcheck disable=SC2086
      VEK_DISPLAY=$file timeout "$LIMIT" $command </dev/null >out.txt 2>err.txt
      status=$?
      program=$(basename "${command%% *}")
      refused_line "'$program ${command#* }' on $file" "$status" err.txt "$program: $file: "
      expect_eq "output of '$program ${command#* }' on $file" "" "$(cat out.txt)"
    done
    # Nothing of this user's screen reached the file, and no key of the other user's.
    expect_eq "contents of $file after the refusals" "$before" "$(md5sum <"$file")"
  done
  # A file of this user's own that others may read: a reader could watch the screen, and its
  # read lock on the run lock's byte would keep every run waiting for ever. It is refused at
  # once, whatever the reader holds.
  VEK_DISPLAY=$readable/m "$VEKSCREEN" init && chmod 644 "$readable/m"
  setpriv --reuid="$PEER" --regid="$PEER" --clear-groups -- /usr/bin/python3 -c '
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_RDLCK, 0, 0, 1, 0))
print("locked", flush=True)
time.sleep(120)' "$readable/m" >locker.out 2>&1 &
  locker=$!
  for _ in $(seq 1 500); do grep -q locked locker.out && break; sleep 0.02; done
  expect_eq "the other user's read lock" locked "$(cat locker.out)"
  for command in "$VEK HOME" "$VEKSCREEN init" "$VEKSCREEN goto 2 2" "$VEKSCREEN show"; do
    # shellcheck disable=SC2086
    VEK_DISPLAY=$readable/m timeout "$LIMIT" $command </dev/null >out.txt 2>err.txt
    status=$?
    program=$(basename "${command%% *}")
    refused_line "'$program ${command#* }' on a machine file others may read" "$status" err.txt \
      "$program: $readable/m: others have access to the machine file (mode 0644)"
  done
  kill "$locker"
  wait "$locker" 2>/dev/null
  # Made private again (and the reader gone), it is used.
  chmod 600 "$readable/m"
  VEK_DISPLAY=$readable/m timeout "$LIMIT" "$VEK" HOME </dev/null >/dev/null ||
    fail "a run on the machine file made private again"
  # A file of this user's own, that only this user may change, in such a directory works.
  cp "$VEK_DISPLAY" own && chmod 600 own
  VEK_DISPLAY=$WORK/own "$VEK" MSG mine </dev/null >/dev/null || fail "a run on the user's own file"
  VEK_DISPLAY=$WORK/own "$VEKSCREEN" show | grep -q MINE || fail "the own file did not show the run"
fi

# ---- A machine file that is a symbolic link to nothing is named for what it is ----

ln -s nowhere/machine dangling
ln -s missing-machine dangling-here
for link in dangling dangling-here; do
  for command in "$VEK HOME" "$VEKSCREEN show" "$VEKSCREEN init" "$VEKSCREEN key a"; do
    # shellcheck disable=SC2086
    VEK_DISPLAY=$WORK/$link timeout "$LIMIT" $command </dev/null >/dev/null 2>err.txt
    status=$?
    program=$(basename "${command%% *}")
    refused_line "'$program ${command#* }' on a link to nothing" "$status" err.txt \
      "$program: $WORK/$link: a symbolic link to nothing"
  done
  [ -L "$link" ] && [ ! -e "$link" ] || fail "the link to nothing $link was replaced or followed"
done

# ---- Outputs that are not regular files are written as they stand ----

# A FIFO: its reader gets the PNG, and it stays a FIFO.
mkfifo out.fifo
read_fifo out.fifo from-fifo.png
timeout "$LIMIT" "$VEKPIC" topng GRID out.fifo || fail "topng into a FIFO"
wait "$READER"
[ -p out.fifo ] || fail "the FIFO was replaced"
cmp -s from-fifo.png grid.png || fail "the FIFO's reader did not get the PNG"
# Standard output as "-", and a symbolic link to standard output as /dev/stdout is one (a link of
# its own, so that a failure cannot replace the system's).
"$VEKPIC" topng GRID - | cat >from-dash.png
cmp -s from-dash.png grid.png || fail "topng to - did not write the PNG to standard output"
fresh
"$VEKSCREEN" png shot.png || fail "png into a file"
ln -s /proc/self/fd/1 stdout-link
"$VEKSCREEN" png stdout-link | cat >from-stdout.png
cmp -s from-stdout.png shot.png || fail "png to a link to standard output did not reach the pipe"
[ -L stdout-link ] || fail "the link to standard output was replaced"
"$VEKSCREEN" png - >from-dash-shot.png
cmp -s from-dash-shot.png shot.png || fail "png to - did not reach standard output"
# A symbolic link to a regular file stays a link, and the file it leads to gets the picture.
mkdir elsewhere
echo old >elsewhere/real.png
ln -s elsewhere/real.png link.png
"$VEKPIC" topng --force GRID link.png || fail "topng through a symbolic link"
[ -L link.png ] || fail "the symbolic link was replaced by a file"
cmp -s elsewhere/real.png grid.png || fail "the file behind the link did not get the PNG"
# A character device (a private copy of /dev/null, so a failure cannot damage the real one).
if [ "$(id -u)" -eq 0 ]; then
  mknod -m 666 null c 1 3
  "$VEKPIC" topng GRID null || fail "topng into a character device"
  "$VEKSCREEN" png null || fail "png into a character device"
  [ -c null ] || fail "the character device was replaced by a regular file"
  ln -s null null-link
  "$VEKPIC" topng GRID null-link || fail "topng into a link to a character device"
  [ -c null ] && [ -L null-link ] || fail "the link to the character device was replaced"
else
  echo "skipped: outputs that are character devices (making a device node needs root)"
fi

# ---- vekscreen commands that map the machine file survive its being cut short ----

fresh
for i in $(seq 1 64); do printf 'a '; done | xargs "$VEKSCREEN" key
"$VEKSCREEN" key z 2>cut.err &
pusher=$!
wait_for_mapped "$pusher" "$VEK_DISPLAY"
still_running "$pusher" || fail "the pusher did not wait for room"
truncate -s 0 "$VEK_DISPLAY"
timeout "$LIMIT" tail --pid="$pusher" -f /dev/null
wait "$pusher"
expect_eq "exit of a key pusher whose machine file was cut short" 1 $?
expect_eq "its message" "vekscreen: the machine file was cut short while vekscreen used it" \
  "$(cat cut.err)"

# ---- Files that are read are regular files, and opening them never waits ----

mkfifo idle.png IDLE.PIC FIFOPAL.PAL
cp GRID.PAL IDLE.PAL && cp GRID.PIC FIFOPAL.PIC && cp GRID.PAL ZERO.PAL
for command in "frompng idle.png OUT" "topng IDLE idle-out.png"; do
  # shellcheck disable=SC2086
  timeout "$LIMIT" "$VEKPIC" $command >out.txt 2>err.txt
  refused_line "vekpic $command on a FIFO" $? err.txt "vekpic: "
  grep -q "not a regular file" err.txt || fail "vekpic $command on a FIFO: $(cat err.txt)"
done
[ ! -e OUT.PIC ] && [ ! -e idle-out.png ] || fail "vekpic left output after a refused FIFO"
# The picture command with a FIFO whose writer never writes, or a device behind a link, as its
# picture or palette: the open is refused as the program refuses a folder, without any wait.
cp GRID.PIC TTYPAL.PIC && ln -s /dev/tty TTYPAL.PAL
ln -s /dev/zero ZERO.PIC
exec 7<>IDLE.PIC 8<>FIFOPAL.PAL
fresh
for name in idle fifopal ttypal zero; do
  timeout "$LIMIT" "$VEK" PIC "$name" </dev/null >out.txt 2>err.txt
  expect_eq "exit of PIC $name" 0 $?
  expect_eq "stderr of PIC $name" "" "$(cat err.txt)"
  grep -q "^Path/File access error in module VEK " out.txt ||
    fail "PIC $name: the report: $(tr -d '\r' <out.txt)"
done
exec 7>&- 8>&-
[ -p FIFOPAL.PAL ] || fail "the FIFO palette was replaced"

# A huge input is refused for what it is, before it is read.
python3 - <<'PY'
import os
with open("huge.png", "wb") as f:  # a PNG signature, then more than any accepted PNG can hold
    f.write(b"\x89PNG\r\n\x1a\n")
    f.truncate(700 << 20)
with open("sparse.png", "wb") as f:
    f.truncate(700 << 20)
PY
peak_kib() {  # the largest resident size, in KiB, of the command that follows
  python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=open("err.txt", "wb"), timeout=60)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
for case in "/dev/zero|not a regular file" "sparse.png|not a PNG" "huge.png|file too large"; do
  input=${case%%|*}
  kib=$(peak_kib "$VEKPIC" frompng "$input" HUGE)
  grep -q "^vekpic: .*${case#*|}" err.txt || fail "frompng $input: $(cat err.txt)"
  [ "$kib" -lt 65536 ] || fail "frompng $input took $kib KiB before it refused"
done
rm -f huge.png sparse.png

# ---- A run stopped while it holds the machine: the others say for whom they wait ----

fresh
"$VEK" KEY </dev/null >/dev/null &
holder=$!
wait_for_polls 0
kill -STOP "$holder"
for command in "$VEK HOME" "$VEKSCREEN echo hello" "$VEKSCREEN goto 2 2" "$VEKSCREEN init"; do
  # shellcheck disable=SC2086
  timeout 3 $command </dev/null >/dev/null 2>err.txt
  expect_eq "'$command' still waits for the stopped run" 124 $?
  expect_eq "what '$command' says while it waits" \
    "$(basename "${command%% *}"): $VEK_DISPLAY: waiting for process $holder, which is stopped and holds the machine (a run, or vekscreen init, goto or echo)" \
    "$(cat err.txt)"
done
# Once the holder goes on and ends, so does a run that waited for it.
"$VEK" HOME </dev/null >/dev/null 2>err.txt &
waiter=$!
kill -CONT "$holder"
"$VEKSCREEN" key Enter
wait "$holder"
wait "$waiter"
expect_eq "exit of the run that waited" 0 $?

# ---- A damaged keyboard buffer is refused when the file opens, not waited on ----

fresh
python3 - "$VEK_DISPLAY" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(832)  # keyHead, then keyTail
    f.write(struct.pack("<II", 5, 105))
PY
for command in "$VEKSCREEN key a" "$VEKSCREEN type abc" "$VEK KEY" "$VEKSCREEN state"; do
  # shellcheck disable=SC2086
  timeout "$LIMIT" $command </dev/null >/dev/null 2>err.txt
  refused_line "'$command' with a damaged keyboard buffer" $? err.txt \
    "$(basename "${command%% *}"): $VEK_DISPLAY: "
  grep -q "keyboard buffer is damaged" err.txt || fail "'$command': $(cat err.txt)"
done
"$VEKSCREEN" init || fail "init of a machine with a damaged keyboard buffer"
expect_eq "keys after init" 0 "$(state_of keysWaiting)"

# ---- Processes killed at any moment leave no temporary file behind ----

leftovers() { find "$1" -maxdepth 1 -name '.*' ! -name . | wc -l; }
mkdir kills
for i in $(seq 1 40); do
  rm -f kills/machine
  VEK_DISPLAY=$WORK/kills/machine "$VEKSCREEN" init &
  pid=$!
  sleep "0.00$((RANDOM % 4))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f kills/machine
  VEK_DISPLAY=$WORK/kills/machine "$VEK" HOME </dev/null >/dev/null &
  pid=$!
  sleep "0.00$((RANDOM % 4))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
expect_eq "temporary files left by killed machine-file makers" 0 "$(leftovers kills)"
for i in $(seq 1 20); do
  rm -f kills/OUT.PIC kills/OUT.PAL
  "$VEKPIC" frompng grid.png kills/OUT &
  pid=$!
  sleep "0.0$((RANDOM % 3))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
expect_eq "temporary files left by killed frompng runs" 0 "$(leftovers kills)"

# ---- Raw bytes never go to a terminal ----

script -qec "$VEKSCREEN frame" /dev/null >tty.txt
expect_eq "exit of frame on a terminal" 1 $?
grep -q "^vekscreen: frame writes 64,000 raw bytes" tty.txt || fail "frame on a terminal: $(cat -v tty.txt)"
script -qec "$VEKPIC topng GRID -" /dev/null >tty.txt
expect_eq "exit of topng to - on a terminal" 1 $?
grep -q "^vekpic: standard output is a terminal" tty.txt || fail "topng - on a terminal: $(cat -v tty.txt)"

finish
