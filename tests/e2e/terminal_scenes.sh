#!/usr/bin/env bash
# Scenes of text on a real terminal, tmux, against the same commands on a machine file: the text
# and each cell's attribute, where the shell's cursor is, and the older output above the PC
# screen and in the scrollback (the scenes in scenes.bash; tests/real/text.sh runs them in xterm,
# on a dark and on a light background).
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
source "$(dirname "$0")/scenes.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
CURSOR="python3 $VEK_SOURCE/tests/e2e/terminal_cursor.py"

while read -r line; do
  [ -n "$line" ] || continue
  scene_fields "$line"
  name=tmux-$SCENE_NAME
  {
    echo "export VEK_DISPLAY=tty VEK_POLL_RATE=0"
    echo "vek() { \"$VEK\" \"\$@\"; }"
    echo "$SCENE_STEPS"
    echo "$CURSOR > $name.cursor"
    echo "touch $name.done"
    echo "exec sleep 600"
  } > "$name.sh"
  start_pane "$name.sh" "$SCENE_COLUMNS" "$SCENE_ROWS"
  wait_for_file "$name.done" 30 || continue
  "${TMUX_CMD[@]}" capture-pane -t vek -p -e -S - -E - > "$name.screen"
  scene_machine "$SCENE_COLUMNS" "$SCENE_ROWS" "$SCENE_STEPS" "$name"
  if ! report=$(scene_compare "$name" "$SCENE_SIZE" "$SCENE_ORIGIN" "$SCENE_OLDER" \
    "$SCENE_CHECKS"); then
    fail "tmux $SCENE_SIZE: $SCENE_STEPS"
    echo "$report"
  fi
done <<<"$SCENES
$PAST_EDGE_SCENES"

finish
