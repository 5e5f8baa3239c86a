#!/usr/bin/env bash
# The terminal back end in a real terminal: vek runs with VEK_DISPLAY=tty in a tmux pane of 80x25,
# keys come from send-keys and the screen is read with capture-pane. A script of screen commands
# leaves what the VirtualMachine shows for the same script; KEY ends on the right keys; a picture
# is shown and cleared; a killed run leaves the terminal cooked with its cursor shown.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
# Whether `stty -a` on standard input shows FLAG set (not -FLAG).
has_flag() { grep -Eq -- "(^| )$1( |\$)"; }

# ---- the screen commands against the VirtualMachine ----

cat > script.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" FILL
"$VEK" STA Status line
"$VEK" MSG Hello, terminal
"$VEK" CEN centred
"$VEK" CTXT 4 red text
"$VEK" CTXT 2 green text
touch drawn
"$VEK" KEY; touch key1
"$VEK" KEY; touch key2
"$VEK" KEY; touch key3
exec sleep 600
EOF
start_pane script.sh
wait_for_file drawn
wait_for_raw "first KEY"
terminal_screen=$(capture)
terminal_cursor="$(( $(pane '#{cursor_y}') + 1 )) $(( $(pane '#{cursor_x}') + 1 ))"

fresh --columns 80 --rows 25
for command in "FILL" "STA Status line" "MSG Hello, terminal" "CEN centred" "CTXT 4 red text" \
  "CTXT 2 green text"; do
  # shellcheck disable=SC2086
  vek_run $command
done
virtual_screen=$("$VEKSCREEN" show | sed 's/ *$//')
virtual_cursor=$("$VEKSCREEN" cursor)
expect_eq "screen after the script" "$virtual_screen" "$terminal_screen"
# A wrap left pending past column 80 is the terminal's own pending wrap on column 80.
[ "${virtual_cursor#* }" = 81 ] && virtual_cursor="${virtual_cursor% *} 80"
expect_eq "cursor after the script" "$virtual_cursor" "$terminal_cursor"
expect_eq "cursor shown while KEY waits" 1 "$(pane '#{cursor_flag}')"

# KEY ends on F1, on Up, and on Alt-A, but not on Alt-Backspace.
"${TMUX_CMD[@]}" send-keys -t vek F1
wait_for_file key1
wait_for_raw "second KEY"
"${TMUX_CMD[@]}" send-keys -t vek Up
wait_for_file key2
wait_for_raw "third KEY"
"${TMUX_CMD[@]}" send-keys -t vek M-BSpace
# The run takes the key and goes on waiting: once it is taken, the terminal's queue is empty.
for i in $(seq 1 40); do
  [ -e key3 ] && break
  sleep 0.05
done
[ -e key3 ] && fail "KEY ended on Alt-Backspace"
"${TMUX_CMD[@]}" send-keys -t vek M-a
wait_for_file key3
expect_eq "screen after the keys" "$terminal_screen" "$(capture)"
tty=$(pane '#{pane_tty}')
stty -a < "$tty" | has_flag icanon || fail "the terminal is not cooked after KEY"

# ---- a wrap left pending by one run is pending for the next, as on the machine ----

cat > wrap.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" FILL
"$VEK" PAL 1 00002A
"$VEK" CTXT 2 x
touch wrapped
exec sleep 600
EOF
start_pane wrap.sh
wait_for_file wrapped
terminal_screen=$(capture)
fresh --columns 80 --rows 25
for command in "FILL" "PAL 1 00002A" "CTXT 2 x"; do
  # shellcheck disable=SC2086
  vek_run $command
done
expect_eq "screen after a one-byte text on the pending wrap" \
  "$("$VEKSCREEN" show | sed 's/ *$//')" "$terminal_screen"

# ---- a picture, then the cleared screen ----

python3 - <<'PY'
import struct
data = bytes(((x // 40) * 32 + (y // 25)) % 256 for y in range(200) for x in range(320))
open("STRIPES.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + data)
open("STRIPES.PAL", "wb").write(bytes((i * 7) % 64 for i in range(768)))
PY
cat > picture.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0 VEK_GRAPHICS=symbols
"$VEK" FILL
touch filled
"$VEK" PIC stripes; touch pictured
exec sleep 600
EOF
start_pane picture.sh
wait_for_file filled
wait_for_raw "PIC"
# The picture is drawn as symbols in colour over the whole pane: every row has cells, each with a
# background colour, and nothing of the fill shows through. (tmux writes a cell's colours only
# where they change, from one row to the next too, so the pen is followed over the whole capture.)
coloured_rows() {
  "${TMUX_CMD[@]}" capture-pane -t vek -p -e | python3 -c '
import re, sys
background = False
rows = 0
for line in sys.stdin.read().split("\n"):
    cells = 0
    all_coloured = True
    for sgr, char in re.findall(r"\x1b\[([0-9;]*)m|(.)", line):
        if char:
            cells += 1
            all_coloured &= background
            continue
        ps = [int(p) if p else 0 for p in sgr.split(";")]
        k = 0
        while k < len(ps):
            if ps[k] == 0 or ps[k] == 49:
                background = False
            elif ps[k] in (38, 48):
                if ps[k] == 48:
                    background = True
                k += 2 if ps[k + 1] == 5 else 4
            elif 40 <= ps[k] <= 47 or 100 <= ps[k] <= 107:
                background = True
            k += 1
    rows += cells > 0 and all_coloured
print(rows)'
}
for i in $(seq 1 100); do
  [ "$(coloured_rows)" -ge 25 ] && break
  sleep 0.05
done
expect_eq "rows of the picture" 25 "$(coloured_rows)"
capture | grep -q '▓' && fail "the fill shows through the picture"
expect_eq "alternate screen while the picture shows" 1 "$(pane '#{alternate_on}')"
"${TMUX_CMD[@]}" send-keys -t vek Space
wait_for_file pictured
expect_eq "screen after the picture" "" "$(capture | tr -d ' \n')"
expect_eq "cursor after the picture" "0 0" "$(pane '#{cursor_y} #{cursor_x}')"
expect_eq "alternate screen after the picture" 0 "$(pane '#{alternate_on}')"
expect_eq "cursor shown after the picture" 1 "$(pane '#{cursor_flag}')"

# ---- a run killed while it waits ----

cat > killed.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" FILL
sh -c 'echo \$\$ > vek.pid; exec "$VEK" KEY'
touch ended
exec sleep 600
EOF
start_pane killed.sh
wait_for_file vek.pid
wait_for_raw "KEY to be killed"
kill -TERM "$(cat vek.pid)"
wait_for_file ended
tty=$(pane '#{pane_tty}')
modes=$(stty -a < "$tty")
for flag in icanon echo isig icrnl; do
  has_flag "$flag" <<<"$modes" || fail "$flag is off after SIGTERM"
done
expect_eq "cursor shown after SIGTERM" 1 "$(pane '#{cursor_flag}')"

finish
