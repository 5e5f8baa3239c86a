#!/usr/bin/env bash
# The terminal back end and the host's character set: words and keys typed in UTF-8 reach the
# program as the PC's characters, and a terminal without cursor control is refused before
# anything is drawn.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"

# ---- UTF-8 words on the command line: the same screen on the terminal and on the machine ----

cat > words.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
"$VEK" MSG café naïve €5
"$VEK" CTXT 14 ╔═╗ ☺
touch drawn
exec sleep 600
EOF
start_pane words.sh
wait_for_file drawn
terminal_screen=$(capture)
grep -qF "CAFé NAïVE ■5" <<<"$terminal_screen" ||
  fail "the terminal does not show CAFé NAïVE ■5: $(grep -F CAF <<<"$terminal_screen")"
fresh
vek_run MSG café naïve €5
vek_run CTXT 14 ╔═╗ ☺
expect_eq "UTF-8 words: terminal and machine" "$("$VEKSCREEN" show | sed 's/ *$//')" \
  "$terminal_screen"

# ---- UTF-8 keys: é typed on the terminal is one key ----

cat > keys.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
"$VEK" KEY
touch waited
VEK_POLL_RATE=50000 "$VEK" DLY 999
touch delayed
exec sleep 600
EOF
start_pane keys.sh
wait_for_raw "KEY"
# An é ends KEY and is taken; a second é ends the delay: each is one key, not two bytes, so
# nothing is left over for the shell.
"${TMUX_CMD[@]}" send-keys -t vek -l 'é'
wait_for_file waited
wait_for_raw "DLY"
"${TMUX_CMD[@]}" send-keys -t vek -l 'é'
wait_for_file delayed
pending=$(python3 -c '
import array, fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
n = array.array("i", [0])
fcntl.ioctl(fd, termios.FIONREAD, n)
print(n[0])' "$(pane '#{pane_tty}')")
expect_eq "bytes left for the shell after two typed é" 0 "$pending"

# ---- TERM=dumb: one line on stderr, exit 1, nothing drawn ----

cat > dumb.sh <<EOF
unset VEK_DISPLAY
export VEK_POLL_RATE=0
clear
printf before
TERM=dumb "$VEK" FILL 2> dumb.err
echo \$? > dumb.status
exec sleep 600
EOF
start_pane dumb.sh
wait_for_file dumb.status
expect_eq "exit under TERM=dumb" 1 "$(cat dumb.status)"
expect_eq "lines on stderr under TERM=dumb" 1 "$(wc -l < dumb.err)"
grep -q '^vek: TERM=dumb: this terminal cannot show the screen' dumb.err ||
  fail "stderr under TERM=dumb: $(cat dumb.err)"
expect_eq "screen under TERM=dumb" "before" "$(capture | tr -d '\n')"
expect_eq "cursor under TERM=dumb" "1 7" "$(pane_cursor)"

finish
