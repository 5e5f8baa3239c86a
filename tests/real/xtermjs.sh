#!/usr/bin/env bash
# `vek PIC` in xterm.js 6 with its image addon (the terminal of VS Code), in headless chromium on
# a pty of its own (xtermjs.js, pty_relay.py), xterm.js answering the queries itself: at 80x25,
# 80x24 and 120x40, with the pty's size in pixels told and with none (then vek asks the terminal
# for its cell and its text area). Each case: the terminal's pixels against the picture at the
# scale that fits its text area (99.9 % within 4 levels), and after the key its screen's text
# against the machine file's. No X server: the browser draws headless.
source "$(dirname "$0")/lib.bash"
"$REAL_ROOT/tests/browser/install"
cd "$REAL_WORK"
versions=$(cd "$REAL_ROOT/tests/browser" && node -p 'const v = (name) => require(`${name}/package.json`).version;
`xterm.js ${v("@xterm/xterm")}, its image addon ${v("@xterm/addon-image")}`')
echo "$versions, $(chromium --version 2> /dev/null)"

png=(python3 "$REAL_ROOT/tests/e2e/pngtool.py")
"${png[@]}" photo photo-in.png 320 200
"${png[@]}" flat16 flat-in.png
for picture in photo flat; do
  "$VEKPIC" frompng "$picture-in.png" "${picture^^}" > /dev/null
  "$VEKPIC" topng "${picture^^}" "$picture.png" > /dev/null
  convert "$picture.png" "ppm:$picture.ppm"
  real_machine_text "${picture^^}" > "$picture.text"
done

# xterm_js NAME COLUMNS ROWS PIXELS PICTURE: one case (PIXELS: told or none), as VS Code starts
# its shell's programs (TERM and COLORTERM), with a record directory of its own.
xterm_js() {
  local name=$1 columns=$2 rows=$3 pixels=$4 picture=$5 told=() out
  [ "$pixels" = told ] && told=(--pty-pixels)
  mkdir -m 700 "$REAL_WORK/runtime-$name"
  if out=$(VEK_DISPLAY=tty XDG_RUNTIME_DIR="$REAL_WORK/runtime-$name" TERM=xterm-256color \
    COLORTERM=truecolor TERM_PROGRAM=vscode node "$REAL_HERE/xtermjs.js" --columns "$columns" \
    --rows "$rows" ${told[@]+"${told[@]}"} --picture "$picture.ppm" --expected-text "$picture.text" \
    --out "$REAL_WORK/$name" -- "$VEK" PIC "${picture^^}"); then
    echo "  xterm.js, $name: ${out//$'\n'/; }"
  else
    real_fail xterm.js "$name" "${out//$'\n'/; }" \
      "(NAME.png: the last screenshot; NAME.off.png: the pixels off, white; NAME.bytes: vek's output)"
  fi
}

for size in "80 25" "80 24" "120 40"; do
  read -r columns rows <<<"$size"
  for pixels in told none; do
    xterm_js "photo-${columns}x$rows-$pixels" "$columns" "$rows" "$pixels" photo
  done
done
xterm_js flat-80x25-none 80 25 none flat

real_finish
