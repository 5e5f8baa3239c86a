#!/usr/bin/env bash
# Terminals whose answers come later than a first run waits: a link of 2 s each way (a pty that
# delays what the program writes and what the terminal sends back, so an answer comes 4 s after
# its query) and one whose answers come 2.5 s late. A first run waits at most its first second;
# the answer it ends without is taken by the next run, as an answer, and teaches the record the
# answer time, so no answer reaches the shell or the screen and every run draws where the machine
# file does; one late wait never marks the terminal as one that does not answer.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
source "$(dirname "$0")/slow_link.bash"
cd "$WORK"

five=(FILL "CTXT 4 red" HL "CTXT 2 one" "CTXT 2 two")
slow_link link-2 "--delay 2 --output-delay 2" "${five[@]}"
# The answers 2.5 s late: the line after the clear is drawn at the top, where the PC has it.
slow_link late-2.5 "--delay 2.5" "CTXT 2 one" "CTXT 2 two" clear HL "CTXT 2 after"

finish
