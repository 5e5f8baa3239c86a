#!/usr/bin/env bash
# parts: screen tmux-xterm tmux-kitty
# `vek PIC` inside a terminal multiplexer: GNU screen in xterm (the part `screen`), tmux with
# allow-passthrough in xterm -ti vt340 (`tmux-xterm`) and in kitty (`tmux-kitty`). Each case's window is compared with the
# picture as the multiplexer passes it on.
source "$(dirname "$0")/lib.bash"
part=${1:?which multiplexer: screen, tmux-xterm or tmux-kitty}
real_start_x
cd "$REAL_WORK"

real_pictures box flat photo
# The outer terminal's answers come through the multiplexer, which a busy machine (the whole real
# stage at once) slows beyond the first run's 1 s: the wait for a link known to be slow.
export VEK_ANSWER_WAIT=4000
# GNU screen's sockets in a directory of the run's own.
export SCREENDIR="$REAL_WORK/screens"
mkdir -m 700 "$SCREENDIR"

# expect_symbols EXPECTED.ppm COLUMNS ROWS [OPTION...]: screenshots until the window shows the
# picture in block symbols (screen.py symbols with the options), or 15 seconds pass.
expect_symbols() {
  local expected=$1 columns=$2 rows=$3 shot result _
  shift 3
  for _ in $(seq 1 30); do
    shot=$(real_shot)
    if result=$(python3 "$REAL_HERE/screen.py" symbols "$shot" "$expected" "$columns" "$rows" "$@"); then
      echo "  $REAL_KIND, $REAL_NAME: $result"
      return 0
    fi
    sleep 0.5
  done
  real_fail "$REAL_KIND" "$REAL_NAME" "the window does not show $(basename "$expected") in symbols: $result"
  return 1
}

# expect_picture EXPECTED.ppm [OPTION...]: screenshots until the window shows the picture
# (screen.py picture with the options), or 15 seconds pass.
expect_picture() {
  local expected=$1 shot _
  shift
  for _ in $(seq 1 30); do
    shot=$(real_shot)
    if result=$(python3 "$REAL_HERE/screen.py" picture "$shot" "$expected" "$@"); then
      echo "  $REAL_KIND, $REAL_NAME: $result"
      return 0
    fi
    sleep 0.5
  done
  real_fail "$REAL_KIND" "$REAL_NAME" "the window does not show $(basename "$expected"): $result"
  return 1
}

# in_screen NAME TERM LINE: the shell line as GNU screen runs it in a window of its own whose TERM
# is TERM; the window stays after the line (for end_screen) until its session is told to quit.
in_screen() {
  printf 'term %s\n' "$2" > "$REAL_WORK/$1.screenrc"
  printf 'screen -q -c %q -S %q sh -c %q' "$REAL_WORK/$1.screenrc" "vek-$1" "$3; exec sleep 600"
}

# end_screen PICTURE: a key ends the picture in the open case's screen; the run exits 0, and
# screen's window (its hardcopy) holds the text a machine file's holds after the same run and key.
# Then the session ends, and with it the case's lines.
end_screen() {
  local session="vek-$REAL_NAME" copy="$REAL_WORK/$REAL_NAME.hardcopy" status shown expected
  real_key Return
  real_wait_file "$REAL_WORK/$REAL_NAME.status" 15 && status=$(cat "$REAL_WORK/$REAL_NAME.status")
  if [ "${status:-}" != 0 ]; then
    real_fail "$REAL_KIND" "$REAL_NAME" "vek PIC exited ${status:-nothing}"
  elif screen -S "$session" -X hardcopy "$copy" && real_wait_file "$copy" 5; then
    shown=$(sed 's/ *$//' "$copy" | sed '/^$/d')
    expected=$(real_machine_text "$1")
    [ "$shown" = "$expected" ] ||
      real_fail "$REAL_KIND" "$REAL_NAME" "the text after the key is not the machine file's: [$shown] against [$expected]"
  else
    real_fail "$REAL_KIND" "$REAL_NAME" "screen's window could not be read after the run"
  fi
  screen -S "$session" -X quit > /dev/null
  real_wait 15
}

if [ "$part" = screen ]; then
  # TERM=screen: screen passes 8 colours on and turns any other into one of them by a rule of
  # its own (yellow came out red), so the symbols choose among the 8 themselves: the sun stays
  # yellow. screen-256color passes 256 on (xterm's TERM then says it has them).
  for picture in box flat; do
    name="screen8-$picture"
    real_open xterm-text "$name" 80 25 -- \
      "$(in_screen "$name" screen "\$VEK PIC ${picture^^}; echo \$? > $name.status")"
    expect_symbols "$picture.ppm" 80 25 --colours 8
    end_screen "${picture^^}"
    real_close
  done
  # In xterm -ti vt340: the sixel through screen's DCS passthrough, in pieces.
  name=screen-sixel
  real_open xterm "$name" 80 25 -- \
    "$(in_screen "$name" screen "\$VEK PIC PHOTO; echo \$? > $name.status")"
  expect_picture photo.ppm
  end_screen PHOTO
  real_close
  # In kitty: kitty's own pictures through screen's passthrough (kitty scales them itself, every
  # pixel exact).
  name=screen-kitty
  real_open kitty "$name" 80 25 -- \
    "$(in_screen "$name" screen-256color "\$VEK PIC PHOTO; echo \$? > $name.status")"
  expect_picture photo.ppm --within 0 --min 100
  end_screen PHOTO
  real_close
  name=screen256-flat
  real_open xterm-text "$name" 80 25 -- \
    "export TERM=xterm-256color" \
    "$(in_screen "$name" screen-256color "\$VEK PIC FLAT; echo \$? > $name.status")"
  expect_symbols flat.ppm 80 25 --colours 256
  end_screen FLAT
  real_close
fi

# tmux on a socket of the case's own, its configuration the lines given. Its server ends with the
# case (tmux_close) or with the script: a pane kept by remain-on-exit, or a run still waiting
# for its key, would keep it for ever.
TMUX_SOCKETS=()
tmux_case() {
  local name=$1
  shift
  printf '%s\n' "$@" > "$REAL_WORK/$name.tmux.conf"
  TMUX_CASE=(tmux -S "$REAL_WORK/$name.tmux")
  TMUX_SOCKETS+=("$REAL_WORK/$name.tmux")
}
tmux_end_servers() {
  local socket
  for socket in "${TMUX_SOCKETS[@]}"; do tmux -S "$socket" kill-server 2> /dev/null; done
  TMUX_SOCKETS=()
}
trap 'tmux_end_servers; real_cleanup' EXIT
tmux_close() {
  real_close
  tmux_end_servers
}
# tmux_keys NAME PANE KEY...: keys typed into a pane of the case's tmux.
tmux_keys() {
  local name=$1 pane=$2
  shift 2
  tmux -S "$REAL_WORK/$name.tmux" send-keys -t "$pane" "$@"
}
# tmux_ended NAME PANE...: each pane's run wrote its exit status 0 (NAME.PANE.status).
tmux_ended() {
  local name=$1 pane status
  shift
  for pane in "$@"; do
    real_wait_file "$REAL_WORK/$name.$pane.status" 10 &&
      status=$(cat "$REAL_WORK/$name.$pane.status") || status=
    [ "$status" = 0 ] || real_fail "$REAL_KIND" "$name" "vek PIC in pane $pane exited ${status:-nothing}"
  done
}

# tmux_text_matches NAME PANE PICTURE: after the key, the pane (kept by remain-on-exit) holds
# what the machine file's screen holds, tmux's own line about the ended pane left out.
tmux_text_matches() {
  local captured shown expected dead=
  # The run's status is written just before its shell ends, so the pane may still live a moment.
  # The pane is read once tmux has closed its terminal (#{pane_dead}), by when it has read all
  # the run wrote. tmux's "Pane is dead" line is no sign of that: it comes only once tmux has
  # reaped the shell, which on a busy machine it can miss for good (the SIGCHLD falls to the
  # handler of its utmp helper, run as the pane's terminal closes).
  for _ in $(seq 1 100); do
    dead=$(tmux -S "$REAL_WORK/$1.tmux" display -p -t "$2" '#{pane_dead}' 2>&1) || break
    [ "$dead" = 1 ] && break
    sleep 0.1
  done
  # tmux 3.3a writes its line about the ended pane a row lower, which scrolls the pane's top row
  # into its history: the capture starts one row above the pane.
  if [ "$dead" != 1 ] || ! captured=$(tmux -S "$REAL_WORK/$1.tmux" capture-pane -p -S -1 -t "$2" 2>&1); then
    real_fail "$REAL_KIND" "$1" "pane $2 had not ended 10 s after its run: ${dead:-nothing} ${captured:-}"
    return 1
  fi
  shown=$(grep -v 'Pane is dead' <<<"$captured" | sed 's/ *$//' | sed '/^$/d')
  expected=$(real_machine_text "$3")
  [ "$shown" = "$expected" ] ||
    real_fail "$REAL_KIND" "$1" "the text after the key is not the machine file's: [$shown] against [$expected]"
}

if [ "$part" = tmux-kitty ]; then
  # kitty pictures through the passthrough, each pane's with an id of its own: the right pane's
  # end deletes its picture only, and the left one's stays.
  name=tmux-kitty
  tmux_case "$name" 'set -g allow-passthrough on' 'set -g remain-on-exit on'
  real_open kitty "$name" 120 40 -- \
    "$(printf '%q ' "${TMUX_CASE[@]}") -f $name.tmux.conf new-session '\$VEK PIC PHOTO; echo \$? > $name.a.status'"
  if expect_picture photo.ppm --within 0 --min 100; then
    "${TMUX_CASE[@]}" split-window -h -t %0 "\$VEK PIC FLAT; echo \$? > $name.b.status"
    right=$("${TMUX_CASE[@]}" display -p -t %1 '#{pane_left}')
    read -r width _ < <(real_window_pixels)
    expect_picture flat.ppm --within 0 --min 100 --origin $((right * width / 120)) 0
    tmux_keys "$name" %1 Enter
    tmux_ended "$name" b
    tmux_text_matches "$name" %1 FLAT
    expect_picture photo.ppm --within 0 --min 100
  fi
  tmux_keys "$name" %0 Enter
  tmux_ended "$name" a
  tmux_text_matches "$name" %0 PHOTO
  tmux_close
fi

if [ "$part" = tmux-xterm ]; then
  # One pane: the outer xterm is asked through the passthrough and shows the sixel at the pane.
  name=tmux-one
  tmux_case "$name" 'set -g allow-passthrough on' 'set -g remain-on-exit on'
  real_open xterm "$name" 80 25 -- \
    "$(printf '%q ' "${TMUX_CASE[@]}") -f $name.tmux.conf new-session '\$VEK PIC PHOTO; echo \$? > $name.a.status'"
  expect_picture photo.ppm
  tmux_keys "$name" %0 Enter
  tmux_ended "$name" a
  tmux_text_matches "$name" %0 PHOTO
  tmux_close
  # tmux slow to answer (a busy machine can keep its client over 1 s): the run waits for it as
  # long as for the outer terminal's answers (VEK_ANSWER_WAIT), and shows the picture, not block
  # symbols.
  name=tmux-slow
  mkdir "$REAL_WORK/slow-tmux"
  printf '#!/bin/sh\nsleep 1.5\nexec %s "$@"\n' "$(command -v tmux)" > "$REAL_WORK/slow-tmux/tmux"
  chmod +x "$REAL_WORK/slow-tmux/tmux"
  tmux_case "$name" 'set -g allow-passthrough on'
  real_open xterm "$name" 80 25 -- \
    "$(printf '%q ' "${TMUX_CASE[@]}") -f $name.tmux.conf new-session 'PATH=$REAL_WORK/slow-tmux:\$PATH \$VEK PIC FLAT; echo \$? > $name.a.status'"
  expect_picture flat.ppm
  tmux_keys "$name" %0 Enter
  tmux_ended "$name" a
  tmux_close
  # Two panes side by side, each its own picture at its own place: the second pane split off
  # while the first shows its picture, which is drawn again in its narrower pane. (tmux hands
  # the outer terminal's answers to the active pane, so each run asks while its pane is.)
  name=tmux-two
  tmux_case "$name" 'set -g allow-passthrough on' 'set -g remain-on-exit on'
  real_open xterm "$name" 120 40 -- \
    "$(printf '%q ' "${TMUX_CASE[@]}") -f $name.tmux.conf new-session '\$VEK PIC PHOTO; echo \$? > $name.a.status'"
  if expect_picture photo.ppm; then
    "${TMUX_CASE[@]}" split-window -h -t %0 "\$VEK PIC FLAT; echo \$? > $name.b.status"
    right=$("${TMUX_CASE[@]}" display -p -t %1 '#{pane_left}')
    read -r width _ < <(real_window_pixels)
    expect_picture flat.ppm --origin $((right * width / 120)) 0
    expect_picture photo.ppm
  fi
  tmux_keys "$name" %0 Enter
  tmux_keys "$name" %1 Enter
  tmux_ended "$name" a b
  tmux_text_matches "$name" %0 PHOTO
  tmux_text_matches "$name" %1 FLAT
  tmux_close
  # Passthrough off: block symbols, as tmux shows them.
  name=tmux-off
  # (tmux told that xterm takes 24-bit colour, which its TERM does not say: the symbols' own
  # colours, not tmux's nearest of xterm's 8.)
  tmux_case "$name" 'set -g allow-passthrough off' "set -ga terminal-overrides ',xterm*:Tc'" \
    'set -g remain-on-exit on'
  real_open xterm "$name" 80 25 -- \
    "$(printf '%q ' "${TMUX_CASE[@]}") -f $name.tmux.conf new-session '\$VEK PIC FLAT; echo \$? > $name.a.status'"
  expect_symbols flat.ppm 76 24 --window-rows 25
  tmux_keys "$name" %0 Enter
  tmux_ended "$name" a
  tmux_text_matches "$name" %0 FLAT
  tmux_close
fi

real_finish
