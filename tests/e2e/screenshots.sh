#!/usr/bin/env bash
# The README's screenshots in docs/ are what the programs make now: examples/screenshots makes
# them again and each must match its committed copy pixel for pixel (the GIF: every screen it
# holds). After a change to the demo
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
# The GIF's timing is the machine's, not the bytes': the screens it holds for about the key
# delay of 1.5 s or more (each wait the show makes) must be the same, in the same order, each
# about as long. On a busy machine a screen between two runs may stay for over a second, but
# not for the key delay. The sanitizers' build starts each run many times slower, and on a busy
# machine its runs after a key come up to a few seconds later.
source "$(dirname "$0")/gif.bash"
late=1
[ "${VEK_SANITIZED:-0}" = 1 ] && late=4
diff=$(giftool held "$WORK/shots/demo.gif" "$VEK_SOURCE/docs/demo.gif" 1.4 "$late" 2>&1) ||
  fail "docs/demo.gif is not what the programs make now ($diff); scripts/screenshots writes it anew"
finish
