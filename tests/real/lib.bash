# Real terminals under a virtual X server, for the tests in tests/real/: start the server, open
# a terminal of a given kind, size and colours running given shell lines, wait until they ran,
# take a screenshot of its window, type keys into it, resize it, read xterm's own dump of its
# screen. A script sources this file, calls real_start_x once, then real_open / real_wait /
# real_shot ... for each case, and ends with real_finish.
#
# The programs: VEK_BIN (default build/), as for the end-to-end tests. Screenshots and dumps of a
# failing case are kept in REAL_LOGS (default build/logs/real/SCRIPT/).
# shellcheck shell=bash
set -u
REAL_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REAL_ROOT=$(cd "$REAL_HERE/../.." && pwd)
VEK_BIN=$(cd "${VEK_BIN:-$REAL_ROOT/build}" && pwd)
VEK="$VEK_BIN/vek"
VEKSCREEN="$VEK_BIN/vekscreen"
VEKPIC="$VEK_BIN/vekpic"
REAL_SCRIPT=$(basename "$0" .sh)${1:+-$1}
REAL_LOGS=${REAL_LOGS:-$REAL_ROOT/build/logs/real/$REAL_SCRIPT}
REAL_WORK=$(mktemp -d)
chmod 700 "$REAL_WORK"
REAL_FAILURES=0
REAL_PIDS=()
REAL_XVFB=
rm -rf "$REAL_LOGS"
mkdir -p "$REAL_LOGS"

real_cleanup() {
  local pid
  for pid in "${REAL_PIDS[@]}"; do kill "$pid" 2> /dev/null; done
  [ -z "$REAL_XVFB" ] || kill "$REAL_XVFB" 2> /dev/null
  rm -rf "$REAL_WORK"
}
trap real_cleanup EXIT

# real_fail TERMINAL CASE MESSAGE...: one failed check, named by terminal and case; the case's
# files (screenshots, dumps) are kept in REAL_LOGS.
real_fail() {
  local terminal=$1 name=$2
  shift 2
  echo "FAIL: $terminal, $name: $*"
  REAL_FAILURES=$((REAL_FAILURES + 1))
  local file
  for file in "$REAL_WORK/$name".*; do
    case $file in *.ppm | *.kitty) continue ;; esac
    [ -f "$file" ] && cp "$file" "$REAL_LOGS/"
  done
  echo "  kept: $REAL_LOGS/$name.*"
}
real_finish() {
  if [ "$REAL_FAILURES" -ne 0 ]; then
    echo "$REAL_SCRIPT: $REAL_FAILURES check(s) failed"
    exit 1
  fi
  echo "$REAL_SCRIPT: all checks passed"
}

# Starts a virtual X server on a free display (the server names the one it took on a
# descriptor) and exports DISPLAY. -noreset keeps it up between one terminal and the next.
real_start_x() {
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3> "$REAL_WORK/display" \
    2> "$REAL_WORK/xvfb.log" &
  REAL_XVFB=$!
  local _
  for _ in $(seq 1 200); do [ -s "$REAL_WORK/display" ] && break; sleep 0.05; done
  if [ ! -s "$REAL_WORK/display" ]; then
    echo "Xvfb did not start:"
    cat "$REAL_WORK/xvfb.log"
    exit 1
  fi
  export DISPLAY=":$(cat "$REAL_WORK/display")"
  # kitty draws with OpenGL: Mesa's software renderer in the virtual server.
  export LIBGL_ALWAYS_SOFTWARE=1
}

# real_launch KIND NAME COLUMNS ROWS BG FG TITLE COMMAND...: starts the terminal of real_open in
# the background (its process is $! after the call), running COMMAND; 2 for no such kind.
real_launch() {
  local kind=$1 name=$2 columns=$3 rows=$4 bg=$5 fg=$6 title=$7
  shift 7
  local command=("$@")
  case $kind in
    xterm | xterm-text)
      local colours=() id=()
      [ -z "$bg" ] || colours=(-bg "$bg" -fg "$fg")
      [ "$kind" = xterm-text ] || id=(-ti vt340)
      LANG=C.UTF-8 xterm "${id[@]}" -u8 -T "$title" -geometry "${columns}x$rows+0+0" "${colours[@]}" \
        ${REAL_XTERM_OPTIONS[@]+"${REAL_XTERM_OPTIONS[@]}"} \
        -xrm "XTerm*printerCommand: cat > '$REAL_WORK/$name.screen'" \
        -xrm 'XTerm*printAttributes: 2' -xrm 'XTerm*printerAutoClose: true' \
        -xrm 'XTerm*printerExtent: false' -xrm 'XTerm*VT100.translations: #override <Key>F12: print()' \
        -e "${command[@]}" > "$REAL_WORK/$name.terminal.log" 2>&1 &
      ;;
    mlterm)
      local colours=()
      [ -z "$bg" ] || colours=(--bg="$bg" --fg="$fg")
      # Its snapshots of the screen (real_text) go to ~/.mlterm: a home of the case's own.
      mkdir -m 700 -p "$REAL_WORK/$name.mlterm"
      HOME="$REAL_WORK/$name.mlterm" LANG=C.UTF-8 mlterm --title="$title" --geometry="${columns}x$rows+0+0" --sbmod=none \
        "${colours[@]}" -e "${command[@]}" > "$REAL_WORK/$name.terminal.log" 2>&1 &
      ;;
    kitty)
      local colours=()
      [ -z "$bg" ] || colours=(-o "background=$bg" -o "foreground=$fg")
      # Remote control on a socket of the case's own, for real_kitty_dump.
      LANG=C.UTF-8 kitty --config NONE --title "$title" -o "initial_window_width=${columns}c" \
        -o "initial_window_height=${rows}c" -o remember_window_size=no "${colours[@]}" \
        -o "font_size=${REAL_KITTY_FONT_SIZE:-11}" \
        -o allow_remote_control=yes --listen-on "unix:$REAL_WORK/$name.kitty" \
        "${command[@]}" > "$REAL_WORK/$name.terminal.log" 2>&1 &
      ;;
    urxvt)
      # Media Copy (printf '\033[0i' in a LINE) writes the screen's text to NAME.screen.
      local colours=()
      [ -z "$bg" ] || colours=(-bg "$bg" -fg "$fg")
      LANG=C.UTF-8 urxvt -title "$title" -geometry "${columns}x$rows+0+0" +sb "${colours[@]}" \
        -print-pipe "cat > '$REAL_WORK/$name.screen'" -e "${command[@]}" \
        > "$REAL_WORK/$name.terminal.log" 2>&1 &
      ;;
    st)
      # st writes its I/O to NAME.io, and Media Copy (printf '\033[0i') the screen's rows after
      # it.
      LANG=C.UTF-8 st -t "$title" -g "${columns}x$rows+0+0" -o "$REAL_WORK/$name.io" \
        -e "${command[@]}" > "$REAL_WORK/$name.terminal.log" 2>&1 &
      ;;
    konsole)
      # konsole sizes its window by the profile's rows and columns; it names the window after
      # its tab, so the window is found by the process. Its settings (it keeps the last window's
      # size) in a directory of the case's own, so no case starts from another's.
      mkdir -m 700 -p "$REAL_WORK/$name.konsole"
      LANG=C.UTF-8 QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$REAL_WORK/$name.konsole" \
        XDG_DATA_HOME="$REAL_WORK/$name.konsole" XDG_STATE_HOME="$REAL_WORK/$name.konsole" \
        konsole --separate --hide-menubar --hide-tabbar --nofork \
        -p "TerminalColumns=$columns" -p "TerminalRows=$rows" -e "${command[@]}" \
        > "$REAL_WORK/$name.terminal.log" 2>&1 &
      ;;
    *)
      echo "real_open: no terminal kind $kind" >&2
      return 2
      ;;
  esac
}

# real_open KIND NAME COLUMNS ROWS [bg fg] -- LINE...: opens a terminal (KIND: xterm, the
# sixel-drawing xterm -ti vt340; xterm-text, xterm as it starts by default, without sixel;
# mlterm; kitty; urxvt; st) of COLUMNS x ROWS cells with the background and
# foreground colours given (the terminal's own when left out; kitty's font size in points is
# REAL_KITTY_FONT_SIZE, 11 unless told), running the shell LINEs in a
# directory of the script's own ($REAL_WORK, where NAME.* belongs to the case) with VEK,
# VEKSCREEN and VEKPIC set and vek on the terminal. After the lines the shell touches NAME.done
# and stays (so the window stays for its screenshot) until the case is closed. Returns once the
# window is there; REAL_WINDOW is its X window.
#
# REAL_XTERM_OPTIONS (an array), when set, gives xterm options of its own (a font: -fa Monospace
# -fs 16).
#
# In xterm, `printf '\033[i'` (Media Copy) in a LINE, or the key F12 (real_key F12, taken by
# xterm itself, so also while a program runs), writes the screen to NAME.screen: the text, with
# SGR sequences for its colours and attributes (see real_dump).
real_open() {
  local kind=$1 name=$2 columns=$3 rows=$4
  shift 4
  local bg= fg=
  if [ "${1:-}" != -- ]; then bg=$1 fg=$2; shift 2; fi
  [ "${1:-}" = -- ] && shift
  local script="$REAL_WORK/$name.sh" title="vek-real-$name"
  {
    echo "cd '$REAL_WORK'"
    echo "export VEK_DISPLAY=tty VEK_POLL_RATE=0 VEK='$VEK' VEKSCREEN='$VEKSCREEN' VEKPIC='$VEKPIC'"
    echo "export XDG_RUNTIME_DIR='$REAL_WORK/runtime-$name'"
    echo "mkdir -m 700 -p \"\$XDG_RUNTIME_DIR\""
    echo "export HOME='$HOME'"
    echo "tty > '$name.tty'"
    echo "touch '$name.started'"
    printf '%s\n' "$@"
    echo "touch '$name.done'"
    echo "exec sleep 600"
  } > "$script"
  rm -f "$REAL_WORK/$name.done" "$REAL_WORK/$name.started" "$REAL_WORK/$name.screen"
  real_launch "$kind" "$name" "$columns" "$rows" "$bg" "$fg" "$title" sh "$script" || return 2
  REAL_PIDS+=($!)
  REAL_PID=$!
  REAL_KIND=$kind
  REAL_NAME=$name
  REAL_WINDOW=
  local _
  for _ in $(seq 1 200); do
    if [ "$kind" = konsole ]; then
      REAL_WINDOW=$(xdotool search --pid "$REAL_PID" --name ' Konsole$' 2> /dev/null | tail -n 1)
    else
      REAL_WINDOW=$(xdotool search --name "^$title\$" 2> /dev/null | tail -n 1)
    fi
    [ -n "$REAL_WINDOW" ] && [ -e "$REAL_WORK/$name.started" ] && return 0
    sleep 0.05
  done
  real_fail "$kind" "$name" "the terminal did not open (or its shell did not start)"
  return 1
}

# real_wait_file FILE [SECONDS]: waits until the file is there (default 20 seconds).
real_wait_file() {
  local i
  for i in $(seq 1 $((${2:-20} * 20))); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# real_wait [SECONDS]: waits until the open case's lines have all run (NAME.done).
real_wait() {
  real_wait_file "$REAL_WORK/$REAL_NAME.done" "${1:-20}" && return 0
  real_fail "$REAL_KIND" "$REAL_NAME" "its lines did not finish within ${1:-20} s"
  return 1
}

# real_shot [SUFFIX]: a screenshot of the open case's window as NAME[.SUFFIX].ppm (binary PPM,
# which tests/real/screen.py reads) and the same as .png for a person; prints the PPM's path.
real_shot() {
  local base="$REAL_WORK/$REAL_NAME${1:+.$1}"
  xwd -silent -id "$REAL_WINDOW" > "$base.xwd" &&
    convert "xwd:$base.xwd" "ppm:$base.ppm" && convert "$base.ppm" "$base.png"
  rm -f "$base.xwd"
  echo "$base.ppm"
}

# real_key KEY...: xdotool key names (Return, space, a, ctrl+c) typed into the open case's
# window, through the X server's test extension (xterm ignores keys sent to a window as events
# by another client), with the window given the keyboard focus first. real_type TEXT: the same
# for a text.
real_key() {
  xdotool windowfocus "$REAL_WINDOW" 2> /dev/null
  xdotool key --delay 20 "$@"
}
real_type() {
  xdotool windowfocus "$REAL_WINDOW" 2> /dev/null
  xdotool type --delay 20 -- "$1"
}

# real_resize WIDTH HEIGHT: the open case's window resized to that many pixels (the terminal
# then tells its program the cells that fit). real_window_pixels: its size, "WIDTH HEIGHT".
real_resize() { xdotool windowsize "$REAL_WINDOW" "$1" "$2"; }
real_window_pixels() {
  xwininfo -id "$REAL_WINDOW" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }'
}

# real_dump: xterm's dump of the open case's screen (NAME.screen, written when the lines print
# Media Copy), once it is there; its SGR sequences are kept. real_dump_text: the same without
# them and without trailing blanks.
real_dump() {
  real_wait_file "$REAL_WORK/$REAL_NAME.screen" 10 || return 1
  # The printer command may still be writing: wait until the size holds.
  local size=-1 now
  while now=$(stat -c %s "$REAL_WORK/$REAL_NAME.screen") && [ "$now" != "$size" ]; do
    size=$now
    sleep 0.1
  done
  cat "$REAL_WORK/$REAL_NAME.screen"
}
real_dump_text() { real_dump | sed -e 's/\x1b\[[0-9;:]*m//g' -e 's/\x1b#[0-9]//g' -e 's/ *$//'; }

# real_screen_with TEXT: the text of the open case's screen once it reads TEXT, dumped with F12
# again until it does (up to 10 seconds); prints the last dump either way, and returns 1 when TEXT
# never came.
real_screen_with() {
  local screen= _
  for _ in $(seq 1 40); do
    rm -f "$REAL_WORK/$REAL_NAME.screen"
    real_key F12
    if screen=$(real_dump_text) && grep -qF "$1" <<<"$screen"; then
      printf '%s\n' "$screen"
      return 0
    fi
    sleep 0.25
  done
  printf '%s\n' "$screen"
  return 1
}

# real_kitty_dump: kitty's own text of the open case's history and screen, with its colours as
# SGR sequences, to NAME.screen (read through kitty's remote control), a row a line: kitty joins
# a row that wrapped with the next, so its marker of the wrap (a carriage return not before a line
# feed) ends the row.
real_kitty_dump() {
  kitty @ --to "unix:$REAL_WORK/$REAL_NAME.kitty" get-text --ansi --extent all \
    --add-wrap-markers | sed -e 's/\r$//' -e 's/\r/\n/g' > "$REAL_WORK/$REAL_NAME.screen"
}

# real_pictures NAME...: in the current directory, the test pictures NAME (photo: 320x200 of many
# colours; flat: 16 flat colours; box: a yellow box on blue) as NAME-in.png, the PC's
# NAME.PIC/NAME.PAL (upper case) made from it by vekpic, and those read back as NAME.png and
# NAME.ppm: what a terminal must show.
real_pictures() {
  local picture
  for picture in "$@"; do
    case $picture in
      photo) python3 "$REAL_ROOT/tests/e2e/pngtool.py" photo photo-in.png 320 200 ;;
      flat) python3 "$REAL_ROOT/tests/e2e/pngtool.py" flat16 flat-in.png ;;
      box) python3 "$REAL_ROOT/tests/e2e/pngtool.py" flatbox box-in.png ;;
    esac
    "$VEKPIC" frompng "$picture-in.png" "${picture^^}" > /dev/null
    "$VEKPIC" topng "${picture^^}" "$picture.png" > /dev/null
    convert "$picture.png" "ppm:$picture.ppm"
  done
}

# real_machine_text PICTURE: the text screen a machine file (of its own, in the script's directory)
# shows after `vek PIC PICTURE` and a key, its trailing blanks and blank lines left out: what a
# terminal's screen must hold after the same run and key.
real_machine_text() {
  local machine="$REAL_WORK/machine-$1" run
  rm -f "$machine"
  VEK_DISPLAY=$machine "$VEKSCREEN" init
  VEK_DISPLAY=$machine "$VEK" PIC "$1" < /dev/null > /dev/null &
  run=$!
  VEK_DISPLAY=$machine "$VEKSCREEN" wait --key-wait --timeout 10 > /dev/null
  VEK_DISPLAY=$machine "$VEKSCREEN" key Enter
  wait "$run"
  VEK_DISPLAY=$machine "$VEKSCREEN" show | sed 's/ *$//' | sed '/^$/d'
}

# real_text: the text of the open case's screen, trailing blanks and blank lines left out, as
# the terminal itself gives it: xterm's dump (F12), kitty's remote control, mlterm's snapshot (an
# OSC 5379 written to its pty, which it writes to the case's ~/.mlterm). Returns 2 for a terminal
# that gives its text no way out (konsole).
real_text() {
  local snapshots="$REAL_WORK/$REAL_NAME.mlterm/.mlterm" file _
  case $REAL_KIND in
    xterm | xterm-text)
      rm -f "$REAL_WORK/$REAL_NAME.screen"
      real_key F12
      real_dump_text | sed -e 's/\r$//' -e 's/ *$//' -e '/^$/d'
      ;;
    kitty)
      kitty @ --to "unix:$REAL_WORK/$REAL_NAME.kitty" get-text --extent screen | sed 's/ *$//' | sed '/^$/d'
      ;;
    mlterm)
      rm -f "$snapshots"/*.snp
      printf '\033]5379;snapshot\007' > "$(cat "$REAL_WORK/$REAL_NAME.tty")"
      for _ in $(seq 1 100); do
        file=$(find "$snapshots" -name '*.snp' 2> /dev/null | head -n 1)
        [ -n "$file" ] && [ -s "$file" ] && break
        sleep 0.05
      done
      [ -n "$file" ] || return 1
      # mlterm may still be writing it: wait until the size holds.
      local size=-1 now
      while now=$(stat -c %s "$file") && [ "$now" != "$size" ]; do
        size=$now
        sleep 0.1
      done
      sed 's/ *$//' "$file" | sed '/^$/d'
      ;;
    *) return 2 ;;
  esac
}

# real_expect_machine_text PICTURE: after `vek PIC PICTURE` and its key, the open case's screen
# (real_text) holds what a machine file's holds after the same (real_machine_text, asked once a
# picture). konsole gives its text no way out: there a blank machine screen must be a window
# whose cells show the background alone, but for the cursor's block (two colours).
real_expect_machine_text() {
  local expected shown status width height
  [ -e "$REAL_WORK/$1.text" ] || real_machine_text "$1" > "$REAL_WORK/$1.text"
  expected=$(cat "$REAL_WORK/$1.text")
  shown=$(real_text)
  status=$?
  if [ "$status" = 2 ] && [ -z "$expected" ]; then
    read -r width height < <(real_window_pixels)
    # konsole: its tool bar above the cells (33 pixels), its scroll bar right of them (16).
    shown=$(python3 "$REAL_HERE/screen.py" colours "$(real_shot after)" 0 33 $((width - 16)) "$height")
    [ "${shown%% *}" -le 2 ] ||
      real_fail "$REAL_KIND" "$REAL_NAME" "after the key the window shows ${shown%% *} colours, not the blank screen of the machine file (NAME.after.png)"
  elif [ "$status" != 0 ]; then
    real_fail "$REAL_KIND" "$REAL_NAME" "the screen's text after the key could not be read ($status)"
  elif [ "$shown" != "$expected" ]; then
    real_fail "$REAL_KIND" "$REAL_NAME" "the text after the key is not the machine file's: [$shown] against [$expected]"
  fi
}

# real_close: ends the open case's terminal.
real_close() { kill "$REAL_PID" 2> /dev/null; wait "$REAL_PID" 2> /dev/null; return 0; }
