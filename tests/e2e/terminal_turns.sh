#!/usr/bin/env bash
# Runs on one terminal take turns (tmux): each saves the modes the shell left and puts them
# back, so the terminal is as the shell had it after any number of runs at once; a run that waits
# for its turn says for whom after a second; and no run waits for ever on the terminal's input
# that another run took.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
cd "$WORK" || exit 1
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Two runs that overlap, the first in the background; then five at once. Each ends, and the
# terminal's modes are the shell's.
cat > overlap.sh <<SCRIPT
export VEK_DISPLAY=tty VEK_POLL_RATE=50000
before=\$(stty -g)
"$VEK" DLY 25 </dev/tty >/dev/null 2>/dev/null &
sleep 0.2
"$VEK" DLY 50 >/dev/null 2>/dev/null
wait
[ "\$(stty -g)" = "\$before" ] && echo kept > overlap.modes || stty -a > overlap.modes
runs=
for i in 1 2 3 4 5; do
  timeout --foreground 30 "$VEK" MSG run \$i </dev/tty >/dev/null 2>>five.err &
  runs="\$runs \$!"
done
status=0
for run in \$runs; do wait \$run; status=\$((status + \$?)); done
echo "\$status" > five.status
[ "\$(stty -g)" = "\$before" ] && echo kept > five.modes || stty -a > five.modes
touch overlap.done
exec sleep 600
SCRIPT
start_pane overlap.sh
wait_for_file overlap.done 90
expect_eq "the shell's modes after two overlapping runs" kept "$(cat overlap.modes)"
expect_eq "the exits of five runs at once (a sum: 124 for each that hung)" 0 "$(cat five.status)"
expect_eq "the shell's modes after five runs at once" kept "$(cat five.modes)"

# A run that waits longer than a second for its turn says whom it waits for, once.
cat > waits.sh <<SCRIPT
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" KEY </dev/tty >/dev/null 2>/dev/null &
echo \$! > holder.pid
sleep 0.5
"$VEK" HOME 2> waiter.err
touch waits.done
exec sleep 600
SCRIPT
start_pane waits.sh
wait_for_raw "the holder's KEY"
sleep 2
[ ! -e waits.done ] || fail "the second run did not wait for its turn"
"${TMUX_CMD[@]}" send-keys -t vek x
wait_for_file waits.done
expect_eq "what the waiting run said" \
  "vek: /dev/tty: waiting for process $(cat holder.pid), which holds the terminal (another run on it)" \
  "$(cat waiter.err)"

# A holder that was stopped (kill -STOP, which it cannot catch) is named so, so that the user
# knows to continue or end it.
cat > stopped.sh <<SCRIPT
export VEK_DISPLAY=tty VEK_POLL_RATE=0
"$VEK" KEY </dev/tty >/dev/null 2>/dev/null &
holder=\$!
echo \$holder > stopped.pid
for i in \$(seq 1 500); do stty -a </dev/tty | grep -q -- -icanon && break; sleep 0.02; done
kill -STOP \$holder
timeout 3 "$VEK" HOME 2> stopped.err
kill -CONT \$holder
touch stopped.done
exec sleep 600
SCRIPT
start_pane stopped.sh
wait_for_file stopped.done
"${TMUX_CMD[@]}" send-keys -t vek x
expect_eq "what a run waiting for a stopped holder said" \
  "vek: /dev/tty: waiting for process $(cat stopped.pid), which is stopped and holds the terminal (another run on it)" \
  "$(cat stopped.err)"
finish
