#!/usr/bin/env bash
# parts: screen
# `vek PIC` inside a terminal multiplexer in xterm: GNU screen (the part `screen`). Each case's
# window is compared with the picture as the multiplexer passes it on, and the text screen after
# the key with the machine file's.
source "$(dirname "$0")/lib.bash"
part=${1:?which multiplexer: screen}
real_start_x
cd "$REAL_WORK"

png=(python3 "$REAL_ROOT/tests/e2e/pngtool.py")
"${png[@]}" flatbox box-in.png
"${png[@]}" flat16 flat-in.png
for picture in box flat; do
  "$VEKPIC" frompng "$picture-in.png" "${picture^^}" > /dev/null
  "$VEKPIC" topng "${picture^^}" "$picture.png" > /dev/null
  convert "$picture.png" "ppm:$picture.ppm"
done
# GNU screen's sockets in a directory of the run's own.
export SCREENDIR="$REAL_WORK/screens"
mkdir -m 700 "$SCREENDIR"

# expect_symbols EXPECTED.ppm COLUMNS ROWS [OPTION...]: screenshots until the window shows the
# picture in block symbols (screen.py symbols with the options), or 15 seconds pass.
expect_symbols() {
  local expected=$1 columns=$2 rows=$3 shot result _
  shift 3
  for _ in $(seq 1 30); do
    shot=$(real_shot)
    if result=$(python3 "$REAL_HERE/screen.py" symbols "$shot" "$expected" "$columns" "$rows" "$@"); then
      echo "  $REAL_KIND, $REAL_NAME: $result"
      return 0
    fi
    sleep 0.5
  done
  real_fail "$REAL_KIND" "$REAL_NAME" "the window does not show $(basename "$expected") in symbols: $result"
  return 1
}

# end_picture: a key ends the picture; the run exits 0.
end_picture() {
  real_key Return
  real_wait 15 || return 1
  local status
  status=$(cat "$REAL_WORK/$REAL_NAME.status" 2> /dev/null)
  [ "$status" = 0 ] || real_fail "$REAL_KIND" "$REAL_NAME" "vek PIC exited ${status:-nothing}"
}

# in_screen NAME TERM LINE: the shell line as GNU screen runs it in a window of its own whose TERM
# is TERM, screen ending with it.
in_screen() {
  printf 'term %s\n' "$2" > "$REAL_WORK/$1.screenrc"
  printf 'screen -q -c %q -S %q sh -c %q' "$REAL_WORK/$1.screenrc" "vek-$1" "$3"
}

if [ "$part" = screen ]; then
  # TERM=screen: screen passes 8 colours on and turns any other into one of them by a rule of
  # its own (yellow came out red), so the symbols choose among the 8 themselves: the sun stays
  # yellow. screen-256color passes 256 on (xterm's TERM then says it has them).
  for picture in box flat; do
    name="screen8-$picture"
    real_open xterm-text "$name" 80 25 -- \
      "$(in_screen "$name" screen "\$VEK PIC ${picture^^}; echo \$? > $name.status")"
    expect_symbols "$picture.ppm" 80 25 --colours 8
    end_picture
    real_close
  done
  name=screen256-flat
  real_open xterm-text "$name" 80 25 -- \
    "export TERM=xterm-256color" \
    "$(in_screen "$name" screen-256color "\$VEK PIC FLAT; echo \$? > $name.status")"
  expect_symbols flat.ppm 80 25 --colours 256
  end_picture
  real_close
fi

real_finish
