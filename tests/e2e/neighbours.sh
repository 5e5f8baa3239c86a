#!/usr/bin/env bash
# The tools' outputs among neighbours who mean harm: FIFOs, devices and symbolic links another
# user planted in a directory they share, FIFOs no one reads, and files that are replaced with
# --force. The kernel's own protections of shared directories (fs.protected_symlinks and
# fs.protected_fifos) are not counted on: the refusals are the tools' own.
source "$(dirname "$0")/lib.bash"
cd "$WORK" || exit 1
VEKPIC="$VEK_BIN/vekpic"
LIMIT=10

# refused LABEL STATUS STDERR-FILE TEXT: exit 1 and one line on stderr holding TEXT.
refused() {
  expect_eq "exit of $1" 1 "$2"
  expect_eq "stderr lines of $1" 1 "$(wc -l <"$3")"
  grep -qF -- "$4" "$3" || fail "stderr of $1: $(cat "$3")"
}
# mode_of FILE: owner, group and permission bits.
mode_of() { stat -c '%U %G %a' "$1"; }

python3 - <<'PY'
import struct
open("GRID.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + bytes(range(256)) * 250)
open("GRID.PAL", "wb").write(bytes(i % 64 for i in range(768)))
PY
"$VEKPIC" topng GRID grid.png || fail "topng GRID"
fresh

# write WRITER ARGS...: one of the three outputs written to the path in ARGS, under a time limit
# (a recording ends at once: the machine is idle).
write() {
  local writer=$1
  shift
  case $writer in
    png) timeout "$LIMIT" "$VEKSCREEN" png "$@" ;;
    topng) timeout "$LIMIT" "$VEKPIC" topng GRID "$@" ;;
    cast) timeout "$LIMIT" "$VEKSCREEN" record --idle 0.1 "$@" ;;
  esac
}
writers="png topng cast"

# ---- A FIFO that no one reads is refused at once, never waited on ----

mkfifo own.fifo
for writer in $writers; do
  write "$writer" own.fifo 2>err.txt
  refused "$writer into a FIFO that no one reads" $? err.txt "a FIFO that no one reads"
done
[ -p own.fifo ] || fail "the FIFO no one reads was replaced"
# A socket is no output.
python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' own.socket
for writer in $writers; do
  write "$writer" own.socket --force 2>err.txt
  refused "$writer into a socket" $? err.txt "not a regular file, device or FIFO"
done

if make_peer "outputs planted by another user"; then
  shared=$(mktemp -d /tmp/vek-neighbours.XXXXXX)
  open=$(mktemp -d /tmp/vek-neighbours.XXXXXX)
  chmod 1777 "$shared"
  chmod 777 "$open"  # anyone may add and remove names, even of others' files
  trap 'remove_peer; rm -rf "$WORK" "$shared" "$open"' EXIT
  echo "secret of the user" >secret.txt
  chmod 600 secret.txt

  # ---- Another user's FIFO gets nothing unless named with --force ----

  as_peer mkfifo -m 622 "$shared/planted.fifo"
  for writer in $writers; do
    # The planter reads along: it must get no byte.
    read_fifo "$shared/planted.fifo" stolen.bin 3
    reader=$READER
    write "$writer" "$shared/planted.fifo" 2>err.txt
    refused "$writer into another user's FIFO" $? err.txt "a FIFO of another user's (uid $(id -u "$PEER")); --force writes into it"
    wait "$reader"
    expect_eq "bytes another user's FIFO got from $writer" 0 "$(wc -c <stolen.bin)"
  done
  # Named with --force, it is written (once its reader has it open: without one the write is
  # refused at once).
  read_fifo "$shared/planted.fifo" from-fifo.png
  reader=$READER
  write topng --force "$shared/planted.fifo" || fail "topng --force into another user's FIFO"
  wait "$reader"
  cmp -s from-fifo.png grid.png || fail "another user's FIFO named with --force did not get the PNG"

  # ---- Links another user planted, or links where others can write, are never followed ----

  as_peer ln -s "$WORK/secret.txt" "$shared/show.cast"
  as_peer ln -s "$WORK/secret.txt" "$open/shot.png"
  ln -s "$WORK/secret.txt" "$open/mine.png"  # the user's own link, in a folder others can write
  ln -s "$WORK/secret.txt" "$open/mine.cast"
  ln -s "$WORK/secret.txt" foreign.png
  ln -s "$WORK/secret.txt" foreign.cast
  chown -h "$PEER" foreign.png foreign.cast  # another user's link in the user's own folder
  for link in "$shared/show.cast|of another user's" "$open/shot.png|of another user's" \
    "$open/mine.png|in a directory others can write" "foreign.png|of another user's" \
    "$open/mine.cast|in a directory others can write" "foreign.cast|of another user's"; do
    path=${link%%|*}
    for writer in $writers; do
      # A recording's name says its kind: the cast writer takes the names ending in .cast.
      [ "$writer" != cast ] || [[ $path == *.cast ]] || continue
      write "$writer" --force "$path" 2>err.txt
      refused "$writer --force through the link $path" $? err.txt "a symbolic link ${link#*|}"
      [ -L "$path" ] || fail "$writer replaced the link $path"
    done
  done
  expect_eq "the file behind the planted links" "secret of the user" "$(cat secret.txt)"
  expect_eq "its mode" 600 "$(stat -c %a secret.txt)"
  # The planted FIFO behind a link of the user's own is still another user's FIFO.
  ln -s "$shared/planted.fifo" to-fifo.png
  write png to-fifo.png 2>err.txt
  refused "png through a link to another user's FIFO" $? err.txt "a FIFO of another user's"

  # ---- A private directory another user took, or a runtime directory others may write ----

  uid=$(id -u "$PEER")
  rm -rf "/tmp/vek-$uid" "/tmp/vek-$uid"-??????
  mkdir -m 777 "/tmp/vek-$uid"  # taken first by another user (here root) for the user PEER
  trap 'remove_peer; rm -rf "$WORK" "$shared" "$open" "/tmp/vek-$uid" "/tmp/vek-$uid"-??????' EXIT
  chmod 755 "$WORK"
  peer_runs() {  # peer_runs OUT-PREFIX [VAR=VALUE...]: two runs of PEER's without a terminal
    local i
    for i in 1 2; do
      (cd / && as_peer env -u VEK_DISPLAY "${@:2}" setsid -w "$VEK" MSG fallback </dev/null >/dev/null 2>"$WORK/$1.$i")
      expect_eq "exit of PEER's run $i ($1)" 0 $?
    done
  }
  peer_runs taken
  expect_eq "what the first run said about the taken directory" 1 "$(wc -l <taken.1)"
  grep -q "^vek: /tmp/vek-$uid is another user's (uid 0): the platform's state is kept in /tmp/vek-$uid-" taken.1 ||
    fail "the first run on a taken private directory said: $(cat taken.1)"
  expect_eq "what the second run said" "" "$(cat taken.2)"
  fallback=$(sed -n 's/.* kept in //p' taken.1)
  [ -f "$fallback/machine" ] || fail "no default machine in the directory taken instead: $fallback"
  (cd / && as_peer env -u VEK_DISPLAY "$VEKSCREEN" show) | grep -q FALLBACK ||
    fail "vekscreen did not find the machine the runs used"
  # A terminal run keeps its record there too.
  (cd / && as_peer env -u VEK_DISPLAY script -qec "$VEK HOME" /dev/null) </dev/null >/dev/null
  ls "$fallback" | grep -q '^terminal-' || fail "a terminal run kept no record in $fallback: $(ls "$fallback")"
  # A runtime directory of another user's, or one others may write, is refused the same way.
  mkdir -m 777 "$WORK/runtime-open" && chown "$PEER" "$WORK/runtime-open"
  for runtime in "$open|is not the user's own (owned by uid 0)" "$WORK/runtime-open|is a directory others may write"; do
    peer_runs runtime "XDG_RUNTIME_DIR=${runtime%%|*}"
    grep -qF "vek: XDG_RUNTIME_DIR=${runtime%%|*} ${runtime#*|}, and /tmp/vek-$uid is another user's (uid 0): the platform's state is kept in $fallback" runtime.1 ||
      fail "the run with XDG_RUNTIME_DIR=${runtime%%|*} said: $(cat runtime.1)"
    expect_eq "what the second run with XDG_RUNTIME_DIR=${runtime%%|*} said" "" "$(cat runtime.2)"
    [ ! -e "${runtime%%|*}/vek" ] || fail "a private directory was made in ${runtime%%|*}"
  done
  chmod 700 "$WORK"

  # ---- A replaced file keeps its owner ----

  for writer in $writers; do
    echo old >theirs.cast && chown "$PEER:$PEER" theirs.cast && chmod 640 theirs.cast
    write "$writer" --force theirs.cast || fail "$writer --force over another user's file"
    expect_eq "owner after $writer --force over another user's file" "$PEER $PEER 640" "$(mode_of theirs.cast)"
  done
fi

# ---- A replaced file keeps its mode ----

for writer in $writers; do
  for mode in 600 640 604; do
    echo old >"kept.$mode.cast" && chmod "$mode" "kept.$mode.cast"
    write "$writer" --force "kept.$mode.cast" || fail "$writer --force over a file of mode $mode"
    expect_eq "mode after $writer --force over a file of mode $mode" "$mode" "$(stat -c %a "kept.$mode.cast")"
    echo old | cmp -s - "kept.$mode.cast" && fail "$writer --force did not replace kept.$mode.cast"
  done
done
echo old >OUT.PIC && echo old >OUT.PAL && chmod 600 OUT.PIC && chmod 640 OUT.PAL
"$VEKPIC" frompng --force grid.png OUT || fail "frompng --force over private files"
expect_eq "modes after frompng --force" "600 640" "$(stat -c %a OUT.PIC) $(stat -c %a OUT.PAL)"

# ---- A recording takes its name only when complete ----

echo old >older.cast
"$VEKSCREEN" record --force --idle 60 older.cast &
recorder=$!
wait_for_caught "$recorder" 15
"$VEK" MSG recorded </dev/null >/dev/null
sleep 0.5  # time for the recorder to look at the screen and write what it saw
expect_eq "a recording in progress over an older one" old "$(cat older.cast)"
kill -TERM "$recorder"
wait "$recorder"
expect_eq "exit of the recording" 0 $?
head -n 1 older.cast | grep -q '"version": 2' || fail "the ended recording did not replace the older: $(head -c 80 older.cast)"
# A recording killed before it ended leaves nothing.
"$VEKSCREEN" record --idle 60 killed.cast &
recorder=$!
wait_for_caught "$recorder" 15
kill -KILL "$recorder"
wait "$recorder" 2>/dev/null
[ ! -e killed.cast ] || fail "a killed recording left killed.cast"

finish
