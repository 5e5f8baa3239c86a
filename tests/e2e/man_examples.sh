#!/usr/bin/env bash
# The man pages' examples run as typed, one page at a time, in a terminal (tmux) with a shell of
# their own: VEK_DISPLAY not set, the files they name in the working directory, a key typed now
# and then as a reader would (Space, and Ctrl-] for watch). Every line must succeed, and a
# comment that is an output ("# 23 81") must be what the line printed. The README's example of
# vekscreen wait runs as a CI job would run it.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
: "${VEK_SOURCE:?}"
cd "$WORK" || exit 1
python3 "$VEK_SOURCE/tests/e2e/pngtool.py" photo picture.png 640 400 || fail "pngtool photo"

# The lines between .nf and .fi of a page's EXAMPLES, with roff's escapes taken out.
examples() {
  sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$1" | sed -n '/^\.nf/,/^\.fi/{/^\.nf/d;/^\.fi/d;p}' |
    sed 's/\\-/-/g; s/\\\\/\\/g'
}

for page in vek vekpic vekscreen; do
  dir="$WORK/$page"
  mkdir -p "$dir/examples" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cp "$VEK_BIN/examples/SUNSET.PIC" "$VEK_BIN/examples/SUNSET.PAL" "$dir"
  cp "$VEK_SOURCE/examples/presentation.sh" "$dir/examples/"
  cp picture.png "$dir/holiday.png"
  "$VEK_BIN/vekpic" frompng picture.png "$dir/CHART" || fail "vekpic frompng CHART"
  examples "$VEK_SOURCE/docs/$page.1" > "$dir/lines"
  [ -s "$dir/lines" ] || fail "$page.1 has no examples"
  {
    echo "cd '$dir' || exit 1"
    echo "unset VEK_DISPLAY VEK_POLL_RATE"
    echo "export PATH='$VEK_BIN':\"\$PATH\" XDG_RUNTIME_DIR='$dir/runtime'"
    echo "while [ ! -e go ]; do sleep 0.05; done"
    n=0
    while IFS= read -r line; do
      n=$((n + 1))
      printf '%s || echo %d >> failed\n' "$line" "$n"
    done < "$dir/lines"
    echo "touch done"
    echo "exec sleep 600"
  } > "$dir/script.bash"
  echo "exec bash '$dir/script.bash'" > "$dir/pane.sh"
  start_pane "$dir/pane.sh" 80 25
  "${TMUX_CMD[@]}" pipe-pane -t vek -o "cat >> '$dir/output'"
  touch "$dir/go"
  # A reader at the keyboard, until the examples are done.
  for _ in $(seq 1 200); do
    [ -e "$dir/done" ] && break
    "${TMUX_CMD[@]}" send-keys -t vek Space
    sleep 0.25
    "${TMUX_CMD[@]}" send-keys -t vek C-]
    sleep 0.25
  done
  [ -e "$dir/done" ] || { fail "the examples of $page.1 did not end"; capture; }
  if [ -e "$dir/failed" ]; then
    while read -r n; do fail "$page.1, example line $n failed: $(sed -n "${n}p" "$dir/lines")"; done < "$dir/failed"
  fi
  # Outputs the page promises, as comments of digits; the reader's keys echo in front of them.
  tr -d '\r' < "$dir/output" | sed 's/\^\]//g; s/^ *//' > "$dir/printed"
  while IFS= read -r line; do
    expected=$(sed -n 's/.*# \([0-9][0-9 ]*\)$/\1/p' <<< "$line" | sed 's/ *$//')
    [ -n "$expected" ] || continue
    grep -qxF -- "$expected" "$dir/printed" ||
      fail "$page.1: \"$line\" did not print $expected: $(grep -a '^[0-9]' "$dir/printed" | head -n 3)"
  done < "$dir/lines"
  stop_tmux_servers
done

# The README's example of a test that waits for the machine, run as a CI job runs it: no
# terminal, its output into a file.
mkdir "$WORK/readme"
sed -n '/^export VEK_DISPLAY=\$PWD\/test.vm$/,/^```$/p' "$VEK_SOURCE/README.md" | sed '$d' > "$WORK/readme/example.sh"
[ -s "$WORK/readme/example.sh" ] || fail "the README has no example of vekscreen wait"
(cd "$WORK/readme" && unset VEK_DISPLAY && PATH="$VEK_BIN:$PATH" bash -e example.sh < /dev/null > out.txt 2>&1) ||
  fail "the README's example of vekscreen wait: $(cat "$WORK/readme/out.txt")"
[ -s "$WORK/readme/ready.png" ] || fail "the README's example of vekscreen wait made no ready.png"
finish
