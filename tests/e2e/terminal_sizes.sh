#!/usr/bin/env bash
# The terminal back end on terminals that are not 80x25: smaller (60x20), wider (100x30) and
# taller (120x40, 100x30), in tmux and in xterm (under Xvfb). The PC screen keeps its 80x25 in
# the model; the terminal shows what of it fits, where the shell left off; the next run continues
# where the machine file would, and the shell where the PC would put its next character. Each
# case runs the same commands on a machine file and compares what the terminal shows with the
# machine's screen placed on the terminal.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
SIZES=("60 20" "100 30" "120 40")
TERMINALS=(tmux)
if command -v xterm > /dev/null && command -v Xvfb > /dev/null; then
  TERMINALS+=(xterm)
  # A display of our own; Xvfb names the free one it took on descriptor 3.
  # -noreset: the server stays up between one xterm and the next.
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3> "$WORK/display" 2> /dev/null &
  XVFB=$!
  trap 'kill "$XVFB" 2> /dev/null; stop_tmux_servers; rm -rf "$WORK"' EXIT
  for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$WORK/display")"
else
  echo "xterm or Xvfb is not installed: tmux only"
fi

# expected COLUMNS ROWS ORIGIN [ABOVE]: the terminal's rows when the machine's screen sits at
# terminal row ORIGIN + 1, cropped to the terminal: the lines of the file ABOVE on the rows
# above it, blank rows below it. Trailing blanks are left off.
expected() {
  local columns=$1 rows=$2 origin=$3 above=${4:-}
  {
    if [ -n "$above" ]; then head -n "$origin" "$above"; else for _ in $(seq 1 "$origin"); do echo; done; fi
    "$VEKSCREEN" show | python3 -c '
import sys
for line in sys.stdin:
    print(line.rstrip("\n")[:int(sys.argv[1])])' "$columns"
    for _ in $(seq 1 "$rows"); do echo; done
  } | head -n "$rows" | sed 's/ *$//'
}

# run_case NAME COLUMNS ROWS COMMANDS...: runs the lines COMMANDS (shell lines, with $VEK for the
# program) in a fresh terminal ($TERMINAL) of that size, then waits for the last one. The
# terminal's screen is then read with `screen_of NAME ROWS`.
run_case() {
  local name=$TERMINAL-$1 columns=$2 rows=$3
  shift 3
  {
    echo "export VEK_DISPLAY=tty VEK_POLL_RATE=0 VEK=$VEK"
    printf '%s\n' "$@"
    # xterm prints its screen to its printer command on Media Copy (CSI i); the pipe to it is
    # closed after each print, so the screen is in the file once it is there.
    if [ "$TERMINAL" = xterm ]; then
      echo "printf '\\033[i'"
      echo "for i in \$(seq 1 200); do [ -s $name.screen ] && break; sleep 0.05; done"
    fi
    echo "touch $name.done"
    echo "exec sleep 600"
  } > "$name.sh"
  if [ "$TERMINAL" = tmux ]; then
    start_pane "$name.sh" "$columns" "$rows"
  else
    LANG=C.UTF-8 xterm -u8 -geometry "${columns}x$rows" \
      -xrm "XTerm*printerCommand: cat > $WORK/$name.screen" -xrm 'XTerm*printAttributes: 0' \
      -xrm 'XTerm*printerAutoClose: true' \
      -e sh "$name.sh" 2> /dev/null &
    echo $! > "$name.xterm"
  fi
  wait_for_file "$name.done" 20
}
screen_of() {
  local name=$TERMINAL-$1
  if [ "$TERMINAL" = tmux ]; then
    capture
  else
    for _ in $(seq 1 100); do [ -s "$name.screen" ] && break; sleep 0.05; done
    sed 's/ *$//' "$name.screen" | head -n "$2"
    kill "$(cat "$name.xterm")" 2> /dev/null
  fi
}

for TERMINAL in "${TERMINALS[@]}"; do
for size in "${SIZES[@]}"; do
  read -r columns rows <<<"$size"
  at="${columns}x$rows"

  # A shade fill and lines below it: a line on row 24 scrolls the window, also where the
  # terminal does not show row 24; the next runs continue from the PC's cursor.
  run_case "fill-$at" "$columns" "$rows" clear '$VEK FILL' '$VEK HL' '$VEK HL' \
    '$VEK CTXT 2 green'
  fresh
  for command in FILL HL HL "CTXT 2 green"; do
    # shellcheck disable=SC2086
    vek_run $command
  done
  expect_eq "FILL, HL, HL, CTXT on $TERMINAL $at" "$(expected "$columns" "$rows" 0)" \
    "$(screen_of "fill-$at" "$rows")"

  # The shell's next output goes where the PC would put its next character: after a pending
  # wrap, column 1 of the next row (a smaller terminal has no row 24 to show it on).
  if [ "$rows" -ge 25 ]; then
    run_case "after-$at" "$columns" "$rows" clear '$VEK FILL' 'echo AFTER'
    fresh
    vek_run FILL
    "$VEKSCREEN" echo AFTER
    expect_eq "FILL, echo AFTER on $TERMINAL $at" "$(expected "$columns" "$rows" 0)" \
      "$(screen_of "after-$at" "$rows")"
  fi

  # Another program moved the cursor onto the cell where the wrap was pending: the wrap is no
  # longer pending, so X lands on row 23, column 80, as on the machine. On a smaller terminal,
  # which does not show that cell, the other program moves it elsewhere.
  if [ "$rows" -ge 25 ]; then target="23 80"; else target="11 21"; fi
  read -r row column <<<"$target"
  run_case "moved-$at" "$columns" "$rows" clear '$VEK FILL' "tput cup $((row - 1)) $((column - 1))" \
    '$VEK CTXT 2 x'
  fresh
  vek_run FILL
  "$VEKSCREEN" goto "$row" "$column"
  vek_run CTXT 2 x
  expect_eq "FILL, tput cup $((row - 1)) $((column - 1)), CTXT 2 x on $TERMINAL $at" \
    "$(expected "$columns" "$rows" 0)" "$(screen_of "moved-$at" "$rows")"
done

# A taller terminal after more output than it has rows: the PC screen is where the shell's
# output continues, its last row on the cursor's row; a scroll of the PC window is the whole
# terminal's, so the older lines above it go up in order, none lost; the next runs and the shell
# continue there.
for size in "100 30" "120 40"; do
  read -r columns rows <<<"$size"
  at="${columns}x$rows"
  run_case "tall-$at" "$columns" "$rows" clear 'seq 1 60' '$VEK CTXT 2 hello' \
    '$VEK CEN centred' '$VEK HL' 'echo shell-after'
  fresh
  for n in $(seq 1 60); do "$VEKSCREEN" echo "$n"; done
  vek_run CTXT 2 hello
  vek_run CEN centred
  vek_run HL
  "$VEKSCREEN" echo shell-after
  origin=$((rows - 25))
  # The lines just above the PC screen: those before the number on its first row.
  first=$("$VEKSCREEN" show | head -n 1 | tr -d ' ')
  seq $((first - origin)) $((first - 1)) > "above-$at"
  expect_eq "seq 1 60, CTXT, CEN, HL, echo on $TERMINAL $at" \
    "$(expected "$columns" "$rows" "$origin" "above-$at")" "$(screen_of "tall-$at" "$rows")"
done

done

finish
