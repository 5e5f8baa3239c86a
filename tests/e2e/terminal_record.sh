#!/usr/bin/env bash
# The per-terminal record in a real terminal (tmux): one record for each terminal device, private
# to the user, so two windows of one tmux keep their own; a damaged record is ignored.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
records="$XDG_RUNTIME_DIR/vek"

# Window 1 leaves a wrap pending; window 2 runs in between; window 1 then continues on the next
# row, as on the machine.
cat > first.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
"$VEK" FILL
touch filled
while [ ! -e second.done ]; do sleep 0.05; done
"$VEK" CTXT 2 x
touch first.done
exec sleep 600
EOF
cat > second.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
while [ ! -e filled ]; do sleep 0.05; done
clear
"$VEK" HL
touch second.done
exec sleep 600
EOF
start_pane first.sh
"${TMUX_CMD[@]}" new-window -d -t vek "sh second.sh"
wait_for_file first.done
first_screen=$("${TMUX_CMD[@]}" capture-pane -t vek:0 -p | sed 's/ *$//')
fresh
vek_run FILL
vek_run CTXT 2 x
expect_eq "window 1 after window 2 ran" "$("$VEKSCREEN" show | sed 's/ *$//')" "$first_screen"
ttys=$("${TMUX_CMD[@]}" list-panes -a -F '#{pane_tty}' | sort -u | wc -l)
expect_eq "terminals" 2 "$ttys"
expect_eq "records, one a terminal" 2 "$(find "$records" -name 'terminal-*' | wc -l)"
for record in "$records"/terminal-*; do
  expect_eq "mode of $(basename "$record")" 600 "$(stat -c %a "$record")"
  expect_eq "magic of $(basename "$record")" vek-term "$(head -c 8 "$record")"
done
expect_eq "files beside the records" 0 "$(find "$records" -name '*.??????' | wc -l)"

# The record is written in place: the same file after every run, of its size with the cells.
cat > in-place.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" HOME
stat -c %i "$records"/terminal-* > before.txt
"$VEK" HL
"$VEK" FILL
stat -c '%i %s' "$records"/terminal-* > after.txt
touch in-place.done
exec sleep 600
EOF
rm -f "$records"/terminal-*
start_pane in-place.sh
wait_for_file in-place.done
# 152 bytes of fields and the 4,000 bytes of the PC's cells.
expect_eq "the record after two more runs" "$(cat before.txt) 4152" "$(cat after.txt)"

# A damaged record is no record: the run starts from what the terminal reports, row 24, column 1,
# where the fill left the cursor for the shell (the pending wrap is lost with the record).
cat > damaged.sh <<EOF
export VEK_DISPLAY=tty VEK_POLL_RATE=0
clear
"$VEK" FILL
for record in "$records"/terminal-*; do printf 'vek terminal record 1\\ngarbage\\n' > "\$record"; done
"$VEK" CTXT 2 x
touch damaged.done
exec sleep 600
EOF
start_pane damaged.sh
wait_for_file damaged.done
fresh
vek_run FILL
"$VEKSCREEN" goto 24 1
vek_run CTXT 2 x
expect_eq "after a damaged record" "$("$VEKSCREEN" show | sed 's/ *$//')" "$(capture)"

finish
