#!/usr/bin/env bash
# The plain presentation (VEK_DISPLAY=plain, or ACCESSIBLE): the PC lives in a machine file and
# each run's changed text comes to standard output as whole lines in reading order, UTF-8, with
# no escape sequence and no carriage return; a picture is one line, a key wait one line. The
# commands one by one, a show played to its end against a transcript kept beside this script,
# and a run in a terminal (tmux) whose keys come from the terminal.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/tmux.bash"
: "${VEK_SOURCE:?}"
cd "$WORK" || exit 1
cp "$VEK_BIN/examples/SUNSET.PIC" "$VEK_BIN/examples/SUNSET.PAL" .
export VEK_PLAIN_MACHINE="$WORK/plain.vm"
ESC=$'\e' CR=$'\r'

# plain_run EXPECTED KEYS WORDS...: one run with the keys KEYS on standard input (a file), its
# standard output EXPECTED, with no escape byte and no carriage return in it.
plain_run() {
  local expected=$1 keys=$2 out
  shift 2
  printf '%s' "$keys" > keys.in
  VEK_DISPLAY=plain "$VEK" "$@" < keys.in > out.txt 2> err.txt
  expect_eq "exit of vek $*" 0 $?
  out=$(cat out.txt)
  expect_eq "plain output of vek $*" "$expected" "$out"
  expect_eq "stderr of vek $*" "" "$(cat err.txt)"
  case "$(cat out.txt)" in *"$ESC"* | *"$CR"*) fail "vek $*: an escape byte or a carriage return" ;; esac
}

# EXPECTED|KEYS|SETUP|COMMAND: each on a machine powered on afresh, after the runs of SETUP
# (";" between them, their output left out); KEYS on standard input.
cases=(
  "|||HOME"
  "|||FILL"
  "Status >   A STATUS LINE|||STA A status line"
  "A BOXED MESSAGE||FILL|MSG A boxed message"
  "||MSG A boxed message|MSG A boxed message"
  "A BO  SMALL  GE||MSG A boxed message|MSG small"
  "CENTRED TEXT|||CEN centred text"
  "$(printf -- '-%.0s' $(seq 78))|||HL"
  "GREEN TEXT|||CTXT 2 green text"
  "CAFé ■||FILL|MSG café €"
  "error: text too long|||MSG $(printf 'x%.0s' $(seq 51))"
  "error: only colors 1-7|||CTXT 9 nine"
  "||CTXT 1 blue|PAL 1 3F0000"
  "[press a key]|x||KEY"
  "[press a key]|x||DLY 5"
  "[picture SUNSET]
[press a key]|x||PIC SUNSET"
  "File not found in module VEK      at address *|x||PIC NOWHERE"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -d '' expected keys setup words <<< "$case" || true
  words=${words%$'\n'}
  rm -f "$VEK_PLAIN_MACHINE"
  IFS=';' read -r -a runs <<< "$setup"
  for run in "${runs[@]}"; do
    read -r -a args <<< "$run"
    VEK_DISPLAY=plain "$VEK" "${args[@]}" < /dev/null > /dev/null
  done
  read -r -a args <<< "$words"
  if [[ $expected == *'*' ]]; then
    # A failure report's address moves with the code that raised it.
    printf '%s' "$keys" > keys.in
    VEK_DISPLAY=plain "$VEK" "${args[@]}" < keys.in > out.txt 2> err.txt
    # shellcheck disable=SC2053
    [[ $(cat out.txt) == $expected ]] || fail "plain output of vek $words: $(cat out.txt)"
  else
    plain_run "$expected" "$keys" "${args[@]}"
  fi
done
# The rules of the screen hold: the machine file shows what the run drew.
rm -f "$VEK_PLAIN_MACHINE"
plain_run "HELLO" "" MSG Hello
"$VEKSCREEN" --display "$VEK_PLAIN_MACHINE" show > screen.txt
expect_eq "the message on the machine's row 13" "HELLO" "$(sed -n 13p screen.txt | tr -s " " | sed "s/^ //; s/ $//")"
expect_eq "the cursor after the message, as on any machine" "15 1" \
  "$("$VEKSCREEN" --display "$VEK_PLAIN_MACHINE" cursor)"
# vekscreen's default display follows VEK_DISPLAY=plain and ACCESSIBLE to the same machine.
expect_eq "vekscreen cursor with VEK_DISPLAY=plain" "15 1" "$(VEK_DISPLAY=plain "$VEKSCREEN" cursor)"
expect_eq "vekscreen cursor with ACCESSIBLE" "15 1" \
  "$(env -u VEK_DISPLAY ACCESSIBLE=1 "$VEKSCREEN" cursor)"
# Standard output is the plain presentation's even when it is a file: no PC bytes in it.
VEK_DISPLAY=plain "$VEK" MSG Into a file < /dev/null > file.txt
expect_eq "plain output into a file" "INTO A FILE" "$(cat file.txt)"

# The usage listing is its lines.
plain_run "$(printf '%s\n' "usage: Type 'VEK' followed by:" \
  "HOME   : Puts cursor at upper left corner of screen" "KEY    : Wait for a key" \
  "HL     : Horizontal line" "MSG    : Message X & Y centered on screen" \
  "STA    : Status message on top of screen" "CEN    : Centered text on line" \
  "DLY    : Delay (0 to 999) can be interupted by key press" \
  "FILL   : Fills the screen with a pattern" \
  "CTXT   : Colored text [C] [text] (color range 1-7)" \
  "PAL    : Sets Palette, [index#] [RRGGBB] (values are in HEX)" \
  "PIC    : Loads a 256 col picture (must be .PIC file, do not type" \
  "the extention behind file name, just [name]")" "" HELP

# Text that scrolls the window is told once: each run tells only the row it wrote.
rm -f "$VEK_PLAIN_MACHINE"
for n in $(seq 1 30); do plain_run "LINE $n" "" CTXT 3 "line $n"; done

# ACCESSIBLE chooses plain where VEK_DISPLAY is not given; 0 and false do not, nor does it
# where VEK_DISPLAY names a machine file (the text then goes to the pipe as the PC's bytes).
rm -f "$VEK_PLAIN_MACHINE"
for value in 1 yes; do
  out=$(env -u VEK_DISPLAY ACCESSIBLE=$value "$VEK" MSG Accessible "$value" < /dev/null)
  expect_eq "ACCESSIBLE=$value" "ACCESSIBLE ${value^^}" "$out"
done
out=$(ACCESSIBLE=1 "$VEK" MSG told to the file < /dev/null)
expect_contains "VEK_DISPLAY naming a machine file wins over ACCESSIBLE" "$CR" "$out"
for value in 0 false; do
  # No terminal here: the default machine file, its text redirected into the pipe.
  out=$(env -u VEK_DISPLAY ACCESSIBLE=$value XDG_RUNTIME_DIR="$WORK" "$VEK" MSG x < /dev/null)
  expect_contains "ACCESSIBLE=$value is not plain" "$CR" "$out"
done
# Without VEK_PLAIN_MACHINE, the user's default machine file.
mkdir -m 700 runtime
out=$(env -u VEK_PLAIN_MACHINE VEK_DISPLAY=plain XDG_RUNTIME_DIR="$WORK/runtime" "$VEK" MSG default < /dev/null)
expect_eq "plain on the default machine" "DEFAULT" "$out"
[ -f runtime/vek/machine ] || fail "plain made no default machine file"

# The show played plain to its end by examples/play (its machine named relative to the caller,
# here): a transcript a person can read, kept as tests/e2e/plain_demo.txt (the failure report's
# address masked, as it moves with the code).
rm -f "$VEK_PLAIN_MACHINE"
yes | VEK_DISPLAY=plain VEK_PLAIN_MACHINE=plain.vm timeout 60 "$VEK_SOURCE/examples/play" "$VEK_BIN" \
  > transcript.txt 2> err.txt
expect_eq "exit of the show played plain" 0 $?
expect_eq "stderr of the show played plain" "" "$(cat err.txt)"
sed -E 's/at address [0-9A-F]{4}:[0-9A-F]{4}/at address SSSS:OOOO/' transcript.txt > transcript.masked
if ! diff -u "$VEK_SOURCE/tests/e2e/plain_demo.txt" transcript.masked > transcript.diff; then
  fail "the show's plain transcript differs from tests/e2e/plain_demo.txt: $(cat transcript.diff)"
fi
grep -q "$ESC" transcript.txt && fail "an escape byte in the transcript"
grep -q "$CR" transcript.txt && fail "a carriage return in the transcript"
[ -f "$WORK/plain.vm" ] || fail "examples/play did not take VEK_PLAIN_MACHINE as the caller's path"

# In a terminal: the keys come from it, a failure report's key prompt is told, the terminal is
# left cooked, and `| tee log` keeps the lines that the terminal shows.
rm -f "$VEK_PLAIN_MACHINE"
cat > pane.sh <<SCRIPT
export VEK_DISPLAY=plain VEK_PLAIN_MACHINE='$VEK_PLAIN_MACHINE' VEK_POLL_RATE=0
cd '$WORK'
'$VEK' MSG In a terminal
'$VEK' MSG Kept in a log | tee tee.log
'$VEK' KEY
'$VEK' PIC NOWHERE
echo after; stty -a | grep -o -- " icanon" > stty.txt; touch done; sleep 5
SCRIPT
start_pane pane.sh
wait_for_raw "KEY"

"${TMUX_CMD[@]}" send-keys -t vek Space
sleep 0.3
wait_for_raw "the failure report's prompt"
"${TMUX_CMD[@]}" send-keys -t vek Enter
wait_for_file done
expect_eq "the terminal's plain lines" "IN A TERMINAL
KEPT IN A LOG
[press a key]
File not found in module VEK      at address SSSS:OOOO
Hit any key to return to system
[press a key]
after" "$(capture | sed -E 's/at address [0-9A-F]{4}:[0-9A-F]{4}/at address SSSS:OOOO/' | sed '/^$/d')"
expect_eq "the terminal left cooked" " icanon" "$(cat stty.txt)"
# The README's recipe: through tee the lines reach the terminal and the log alike.
expect_eq "the log that tee kept" "KEPT IN A LOG" "$(cat tee.log)"
finish
