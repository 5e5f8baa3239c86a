#!/usr/bin/env bash
# The end of a picture in a terminal taller than the PC screen (120x40), below older output: the
# text screen comes back where it was, its rows cleared and the cursor on its first, and the
# older output above it and in the scrollback is left as it was.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
python3 "$VEK_SOURCE/tests/e2e/pngtool.py" flat16 flat.png || fail "pngtool flat16"
"$VEK_BIN/vekpic" frompng flat.png FLAT > /dev/null || fail "vekpic frompng"

cat > picture.sh <<SCRIPT
export VEK_DISPLAY=tty VEK_POLL_RATE=0
until [ -e picture.go ]; do sleep 0.05; done
seq 1 50
"$VEK" HOME; "$VEK" FILL; "$VEK" STA x; "$VEK" MSG y; touch text.done
until [ -e text.go ]; do sleep 0.05; done
"$VEK" PIC FLAT; touch picture.done
exec sleep 600
SCRIPT
start_pane picture.sh 120 40
touch picture.go
history() { "${TMUX_CMD[@]}" capture-pane -t vek -p -S - -E -1 | sed 's/ *$//'; }
if wait_for_file text.done; then
  # The PC screen ends on the terminal's last row: rows 16 to 40, seq's lines above.
  above=$(capture | head -n 15)
  scrollback=$(history)
  expect_eq "the older output above the PC screen" "$(seq 13 27)" "$above"
  touch text.go
  if wait_for_raw "the picture"; then
    for _ in $(seq 1 20); do
      [ -e picture.done ] && break
      "${TMUX_CMD[@]}" send-keys -t vek Space
      sleep 0.2
    done
    wait_for_file picture.done
    expect_eq "the terminal's rows after the picture" "$above" "$(capture)"
    expect_eq "the cursor after the picture" "16 1" "$(pane_cursor)"
    expect_eq "the scrollback after the picture" "$scrollback" "$(history)"
  fi
fi
finish
