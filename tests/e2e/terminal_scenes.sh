#!/usr/bin/env bash
# Scenes on real terminals of many sizes, in tmux and in xterm (under Xvfb, read through its
# print-screen dump with colours), each against the same commands on a machine file: the text
# and each cell's attribute, where the shell's cursor is, and the older output above the PC
# screen and in the scrollback. A light-background xterm (black on white) must show the PC
# screen whole: the PC's normal attribute in the terminal's own colours.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
COMPARE="python3 $VEK_SOURCE/tests/e2e/terminal_compare.py"
CURSOR="python3 $VEK_SOURCE/tests/e2e/terminal_cursor.py"
LOGS="${VEK_LOGS:-}"
TERMINALS=(tmux)
if command -v xterm > /dev/null && command -v Xvfb > /dev/null; then
  TERMINALS+=(xterm xterm-light)
  # A display of our own; Xvfb names the free one it took on descriptor 3.
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3> "$WORK/display" 2> /dev/null &
  XVFB=$!
  trap 'kill "$XVFB" 2> /dev/null; stop_tmux_servers; rm -rf "$WORK"' EXIT
  for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$WORK/display")"
else
  echo "xterm or Xvfb is not installed: tmux only"
fi

# The scenes: NAME | COLUMNSxROWS | ORIGIN | OLDER | CHECKS | STEPS. STEPS are shell lines
# (`;` between them) of vek runs and the shell's own output (echo, seq, tput cup), run as they
# stand on the terminal and with the same meaning on the machine file. ORIGIN is the terminal
# row (0-based) of the PC's row 1 at the end; OLDER is a command whose lines are the output older
# than the PC screen, above it and in the scrollback; CHECKS are more options of
# terminal_compare.py (- for none).
SCENES=$(cat <<'EOF'
tall-scroll       | 120x40 | 15 | seq 1 38 | --history | seq 1 60; vek CTXT 2 hello
tall-scroll-more  | 100x30 | 5  | seq 1 30 | --history | seq 1 50; vek CTXT 2 hello; vek HL; vek CTXT 4 red
exact-scroll      | 80x25  | 0  | seq 1 29 | --history | seq 1 50; vek CTXT 2 hello; vek CEN centred
wrap-echo         | 80x25  | 0  | -        | -         | vek FILL; echo
wrap-echo-run     | 80x25  | 0  | -        | -         | vek FILL; echo; vek CTXT 2 next
wrap-text         | 80x25  | 0  | -        | -         | vek FILL; echo after
wrap-echo-40      | 40x25  | 0  | -        | -         | vek FILL; echo _; vek MSG g
report-40         | 40x25  | 0  | -        | -         | vek CTXT 1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; vek HOME; : | vek CTXT % x
short-seq         | 80x24  | -1 | seq 1 18 | --history | seq 1 40; vek CTXT 2 hello
short-fill        | 80x24  | 0  | -        | -         | vek FILL; vek HL; vek HL; vek CTXT 2 x
short-home        | 80x24  | 0  | -        | -         | seq 1 40; vek HOME; vek CTXT 2 top
short-wide        | 100x24 | -1 | seq 1 19 | --history | seq 1 40; vek CTXT 2 hello; vek CEN wide
small-fill        | 60x20  | 0  | -        | -         | vek FILL; vek HL; vek CTXT 2 green
small-below       | 60x20  | -2 | -        | --row 19=end-of-lines --row 20= | vek FILL; vek HL; echo end-of-lines
wide-fill         | 100x30 | 0  | -        | -         | vek FILL; vek HL; vek HL; vek MSG boxed
EOF
)

# The same steps on the machine file: the shell's output through the DOS console.
machine_steps() {
  # A run whose input is a pipe has no key prompt after a failure, as on the terminal.
  vek() { if [ -p /dev/stdin ]; then "$VEK" "$@" > /dev/null; else vek_run "$@"; fi; }
  echo() { "$VEKSCREEN" echo "$*"; }
  seq() { local n; for n in $(command seq "$@"); do "$VEKSCREEN" echo "$n"; done; }
  tput() { [ "$1" = cup ] && "$VEKSCREEN" goto "$(($2 + 1))" "$(($3 + 1))"; }
  eval "$1" < /dev/null > /dev/null
  unset -f vek echo seq tput
}

# run_terminal NAME COLUMNS ROWS STEPS: the steps in a fresh terminal ($TERMINAL) of that size;
# then NAME.screen has its history and screen with colours, NAME.cursor its cursor.
run_terminal() {
  local name=$1 columns=$2 rows=$3 steps=$4
  {
    echo "export VEK_DISPLAY=tty VEK_POLL_RATE=0"
    echo "vek() { \"$VEK\" \"\$@\"; }"
    echo "$steps"
    echo "$CURSOR > $name.cursor"
    # xterm prints its history and screen (Media Copy, all pages) to its printer command.
    if [ "$TERMINAL" != tmux ]; then
      echo "printf '\\033[?11i'"
      echo "for i in \$(seq 1 200); do [ -s $name.screen ] && break; sleep 0.05; done"
    fi
    echo "touch $name.done"
    echo "exec sleep 600"
  } > "$name.sh"
  case $TERMINAL in
    tmux)
      start_pane "$name.sh" "$columns" "$rows"
      ;;
    xterm*)
      local colours=()
      [ "$TERMINAL" = xterm-light ] && colours=(-bg white -fg black)
      LANG=C.UTF-8 xterm -u8 "${colours[@]}" -geometry "${columns}x$rows" -sl 1000 \
        -xrm "XTerm*printerCommand: cat > $WORK/$name.screen" -xrm 'XTerm*printAttributes: 2' \
        -xrm 'XTerm*printerAutoClose: true' -e sh "$name.sh" 2> /dev/null &
      echo $! > "$name.xterm"
      ;;
  esac
  wait_for_file "$name.done" 30 || return 1
  if [ "$TERMINAL" = tmux ]; then
    "${TMUX_CMD[@]}" capture-pane -t vek -p -e -S - -E - > "$name.screen"
  else
    kill "$(cat "$name.xterm")" 2> /dev/null
  fi
}

for TERMINAL in "${TERMINALS[@]}"; do
  while IFS='|' read -r name size origin older checks steps; do
    name=$(echo $name) size=$(echo $size) origin=$(echo $origin) older=$(echo $older)
    checks=$(echo $checks) steps=$(echo "$steps" | sed 's/^ *//')
    columns=${size%x*} rows=${size#*x}
    case=$TERMINAL-$name
    run_terminal "$case" "$columns" "$rows" "$steps" || continue
    # The PC screen is the terminal's where the PC has that text mode, else 80x25.
    case "$columns $rows" in
      40\ 25 | 40\ 43 | 40\ 50 | 80\ 43 | 80\ 50) fresh --columns "$columns" --rows "$rows" ;;
      *) fresh ;;
    esac
    machine_steps "$steps"
    "$VEKSCREEN" show > "$case.show"
    "$VEKSCREEN" attrs > "$case.attrs"
    "$VEKSCREEN" cursor > "$case.pc-cursor"
    options=()
    [ "$checks" != - ] && read -r -a options <<<"$checks"
    if [ "$older" != - ]; then
      $older > "$case.older"
      options+=(--above "$case.older")
    fi
    [ "$TERMINAL" = xterm-light ] && options+=(--own-colours)
    if ! report=$($COMPARE --terminal "$case.screen" --size "$size" --origin "$origin" \
      --show "$case.show" --attrs "$case.attrs" --cursor "$case.pc-cursor" \
      --terminal-cursor "$(cat "$case.cursor")" "${options[@]}"); then
      fail "$TERMINAL $size: $steps"
      echo "$report"
      [ -n "$LOGS" ] && mkdir -p "$LOGS" && cp "$case".* "$LOGS/"
    fi
  done <<<"$SCENES"
done

finish
