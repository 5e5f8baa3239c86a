#!/usr/bin/env bash
# The README's screenshots in docs/ are what the programs make now: examples/screenshots makes
# them again and each must match its committed copy pixel for pixel (the GIF byte for byte).
# After a change to the demo
# or to how the screen is drawn, scripts/screenshots writes them anew.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
mkdir -p "$WORK/shots"
"$VEK_SOURCE/examples/screenshots" "$VEK_BIN" "$WORK/shots" > "$WORK/log" 2>&1 ||
  { fail "examples/screenshots: $(tail -n 5 "$WORK/log")"; finish; }
for shot in title.png demo.png picture.png; do
  diff=$(python3 "$VEK_SOURCE/tests/e2e/pngtool.py" same "$WORK/shots/$shot" "$VEK_SOURCE/docs/$shot" 2>&1) ||
    fail "docs/$shot is not what the programs make now ($diff); scripts/screenshots writes it anew"
done
# play times the GIF by the show itself, so it is the same file on every machine.
if ! cmp -s "$WORK/shots/demo.gif" "$VEK_SOURCE/docs/demo.gif"; then
  # Each frame's delay and box, the committed GIF's beside the new one's, tell a changed drawing
  # from a changed timing.
  frames=$(diff <(python3 "$VEK_SOURCE/tests/e2e/giftool.py" frames "$VEK_SOURCE/docs/demo.gif") \
    <(python3 "$VEK_SOURCE/tests/e2e/giftool.py" frames "$WORK/shots/demo.gif") | head -n 20)
  fail "docs/demo.gif is not what the programs make now; scripts/screenshots writes it anew" \
    "(frames as delay and box, committed < now >: ${frames:-the same frames, other pixels})"
fi
finish
