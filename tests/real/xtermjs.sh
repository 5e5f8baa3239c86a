#!/usr/bin/env bash
# `vek PIC` in xterm.js 6 with its image addon (the terminal of VS Code), in headless chromium on
# a pty of its own (xtermjs.js, pty_relay.py), xterm.js answering the queries itself: at 80x25,
# 80x24 and 120x40, with the pty's size in pixels told and with none (then vek asks the terminal
# for its cell and its text area), a second run in the same terminal, and without the addon
# (block symbols). Each case: the terminal's pixels against the picture at the
# scale that fits its text area (99.9 % within 4 levels), and after the key its screen's text
# against the machine file's. No X server: the browser draws headless.
source "$(dirname "$0")/lib.bash"
"$REAL_ROOT/tests/browser/install"
cd "$REAL_WORK"
versions=$(cd "$REAL_ROOT/tests/browser" && node -p 'const v = (name) => require(`${name}/package.json`).version;
`xterm.js ${v("@xterm/xterm")}, its image addon ${v("@xterm/addon-image")}`')
echo "$versions, $(chromium --version 2> /dev/null)"

real_pictures photo flat
for picture in photo flat; do
  real_machine_text "${picture^^}" > "$picture.text"
done

# xterm.js answers from the page: through chromium's event loop, the driver's round trip to the
# page and the pty's relay, which a busy machine (the whole real stage at once, load 30) slowed
# beyond the first run's 1 s (the first case fell back to symbols): the wait for a link known to
# be slow.
export VEK_ANSWER_WAIT=4000

# xterm_js NAME COLUMNS ROWS TEXT OPTION... -- COMMAND...: one case (xtermjs.js with the options:
# the pictures, --pty-pixels, --symbols), TEXT the machine file's text it must end with, run as VS
# Code starts its shell's programs (TERM and COLORTERM), with a record directory of its own.
xterm_js() {
  local name=$1 columns=$2 rows=$3 text=$4 out status try
  shift 4
  # A case during which chromium itself crashed (exit 3) runs once more, and says so.
  for try in 1 2; do
    mkdir -m 700 "$REAL_WORK/runtime-$name-$try"
    out=$(VEK_DISPLAY=tty XDG_RUNTIME_DIR="$REAL_WORK/runtime-$name-$try" TERM=xterm-256color \
      COLORTERM=truecolor TERM_PROGRAM=vscode node "$REAL_HERE/xtermjs.js" --columns "$columns" \
      --rows "$rows" --expected-text "$text" --out "$REAL_WORK/$name" "$@")
    status=$?
    [ "$status" = 3 ] && [ "$try" = 1 ] || break
    echo "  xterm.js, $name: chromium crashed, the case runs again: ${out//$'\n'/; }"
  done
  if [ "$status" = 0 ]; then
    echo "  xterm.js, $name: ${out//$'\n'/; }"
  else
    real_fail xterm.js "$name" "${out//$'\n'/; }" \
      "(NAME.png: the last screenshot; NAME.off.png: the pixels off, white; NAME.bytes: vek's output)"
  fi
}

for size in "80 25" "80 24" "120 40"; do
  read -r columns rows <<<"$size"
  xterm_js "photo-${columns}x$rows-told" "$columns" "$rows" photo.text --picture photo.ppm \
    --pty-pixels -- "$VEK" PIC PHOTO
  xterm_js "photo-${columns}x$rows-none" "$columns" "$rows" photo.text --picture photo.ppm \
    -- "$VEK" PIC PHOTO
done
xterm_js flat-80x25-none 80 25 flat.text --picture flat.ppm -- "$VEK" PIC FLAT
# 80x23: 2 fits the text area (722x414) but not with its last row free (396 pixels): 1.
xterm_js photo-80x23-none 80 23 photo.text --picture photo.ppm -- "$VEK" PIC PHOTO
# A second run in the same terminal, which takes what the first one learnt from the record.
xterm_js second-run-80x25-none 80 25 flat.text --picture photo.ppm,flat.ppm -- \
  sh -c '"$0" PIC PHOTO && "$0" PIC FLAT' "$VEK"
# Without the image addon (VS Code's terminal as it starts): block symbols in 24-bit colour.
xterm_js symbols-80x25 80 25 flat.text --picture flat.ppm --symbols -- "$VEK" PIC FLAT

real_finish
