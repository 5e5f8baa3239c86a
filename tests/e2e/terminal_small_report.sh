#!/usr/bin/env bash
# A failure report whose rows lie below the edge of a smaller terminal (60x20) is shown: the PC's
# rows that end with the report's, until the key; then the terminal shows the PC screen as
# before, and the shell continues where it did. At 80x24 the rows that hold the cursor are shown
# as ever.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

fill=$(printf '▓%.0s' $(seq 60))
for size in "60 20" "80 24"; do
  read -r columns rows <<<"$size"
  name=report-$columns
  {
    echo "export VEK_DISPLAY=tty VEK_POLL_RATE=0"
    echo "'$VEK' FILL; '$VEK' CTXT % x; echo \$? > $name.status"
    echo "touch $name.done"
    echo "exec sleep 600"
  } > "$name.sh"
  start_pane "$name.sh" "$columns" "$rows"
  for _ in $(seq 1 100); do capture | grep -q 'Hit any key' && break; sleep 0.05; done
  screen=$(capture)
  expect_eq "${columns}x$rows: the prompt on the last row" "Hit any key to return to system" \
    "$(sed -n "${rows}p" <<<"$screen")"
  grep -q '^Type mismatch in module VEK' <<<"$screen" ||
    fail "${columns}x$rows: the report is not shown: $screen"
  wait_for_raw "$name"
  "${TMUX_CMD[@]}" send-keys -t vek Enter
  wait_for_file "$name.done"
  expect_eq "${columns}x$rows: the run's status" 0 "$(cat "$name.status")"
  if [ "$columns" = 60 ]; then
    # The PC screen's top left again: rows 4 to 20 of the fill, nothing of the report.
    screen=$(capture)
    expect_eq "60x20 after the key: row 4" "$fill" "$(sed -n 4p <<<"$screen")"
    expect_eq "60x20 after the key: row 20" "$fill" "$(sed -n 20p <<<"$screen")"
    grep -q 'Hit any key' <<<"$screen" && fail "60x20 after the key: the report stays: $screen"
  fi
done
finish
