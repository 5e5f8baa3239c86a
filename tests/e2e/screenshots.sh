#!/usr/bin/env bash
# The README's screenshots in docs/ are what the programs make now: examples/screenshots makes
# them again and each must match its committed copy pixel for pixel (the GIF byte for byte).
# After a change to the demo
# or to how the screen is drawn, scripts/screenshots writes them anew.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
source "$VEK_SOURCE/tests/e2e/gif.bash"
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
  # from a changed timing; the new GIF is kept beside the build's logs.
  frames=$(diff <(giftool frames "$VEK_SOURCE/docs/demo.gif" 2>&1) \
    <(giftool frames "$WORK/shots/demo.gif" 2>&1) | head -n 20)
  kept="$VEK_BIN/logs/screenshots-demo.gif"
  mkdir -p "$VEK_BIN/logs" && cp "$WORK/shots/demo.gif" "$kept" || kept="not kept"
  fail "docs/demo.gif is not what the programs make now (the new one: $kept);" \
    "scripts/screenshots writes it anew" \
    "(frames as delay and box, committed < now >: ${frames:-the same frames, other pixels})"
fi
finish
