#!/usr/bin/env bash
# The size of a recorded show: the example presentation played by vekscreen play (a key 0.3 s into
# each wait, the delays at the standard poll rate) and recorded four ways: as a GIF
# (`play --record show.gif`), as an asciicast (`play --record show.cast`), as a web page that
# plays it (`play --record show.html`), and as one PNG per
# screen, the way a script without a recorder would keep it (`vekscreen png` each time the screen
# changed, looked at every 20 ms, as the recorders look). Prints a Markdown table.
#   bench/recording_size.sh [BUILD_DIR]
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-$root/build}" && pwd)
export PATH="$build:$PATH" VEK_POLL_RATE=50000 VEK_DISPLAY="$work/machine"
cd "$build/examples"
show=("$root/examples/presentation.sh")

play() { vekscreen init && vekscreen play --key Space --key-delay 0.3 "$@" -- "${show[@]}"; }

play --record "$work/show.gif"
play --record "$work/show.cast"
play --record "$work/show.html"

# One PNG per change: a watcher beside the show that writes a screenshot whenever what the
# screen shows (text, attributes, frame buffer, colours) differs from its last look.
mkdir "$work/png"
vekscreen init
(
  last= n=0
  while [ ! -e "$work/done" ]; do
    now=$( { vekscreen attrs; vekscreen show; vekscreen frame | md5sum; vekscreen palette; } 2> /dev/null | md5sum)
    if [ "$now" != "$last" ]; then
      n=$((n + 1))
      vekscreen png --force "$work/png/$(printf %04d $n).png"
      last=$now
    fi
    sleep 0.02
  done
) &
watcher=$!
vekscreen play --key Space --key-delay 0.3 -- "${show[@]}"
touch "$work/done"
wait "$watcher"

frames=$(python3 "$root/tests/e2e/giftool.py" info "$work/show.gif" 2> /dev/null | awk '{print $3}' ||
  /usr/bin/python3 "$root/tests/e2e/giftool.py" info "$work/show.gif" | awk '{print $3}')
events=$(($(wc -l < "$work/show.cast") - 1))
pngs=$(find "$work/png" -name '*.png' | wc -l)
png_bytes=$(cat "$work/png"/*.png | wc -c)
echo "| recording | frames or events | bytes |"
echo "|---|---|---|"
echo "| GIF (vekscreen play --record show.gif) | $frames frames | $(stat -c %s "$work/show.gif") |"
echo "| asciicast (--record show.cast) | $events events | $(stat -c %s "$work/show.cast") |"
echo "| web page (--record show.html) | $frames frames | $(stat -c %s "$work/show.html") |"
echo "| a PNG per screen (vekscreen png) | $pngs files | $png_bytes |"
