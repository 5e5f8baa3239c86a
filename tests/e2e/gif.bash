# Decoding GIFs in the end-to-end tests: tests/e2e/giftool.py run by a Python that has Pillow.
# shellcheck shell=bash
GIF_PYTHON=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import PIL' 2> /dev/null; then GIF_PYTHON=$candidate; break; fi
done
giftool() { "$GIF_PYTHON" "$VEK_SOURCE/tests/e2e/giftool.py" "$@"; }
if [ -z "$GIF_PYTHON" ]; then
  fail "Pillow (python3-pil) is needed to decode the GIFs"
  finish
fi
