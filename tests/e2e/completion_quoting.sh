#!/usr/bin/env bash
# The bash completion puts hostile file names on the line quoted as the shell reads them: each
# name of the table is completed by readline in an interactive bash (bash-completion loaded, then
# completion/vek.bash), the line is run, and the program gets exactly that name as its word
# (./NAME for a name that would read as an option), while nothing the name spells is run.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
cd "$WORK" || exit 1
export LC_ALL=C.UTF-8

# Names for any file: blanks, a line end, command substitutions, globs, quotes, shell operators, a
# comment, history expansion, a tilde, the name of standard output, leading dashes, bytes that are
# not UTF-8.
any_names=(
  "a b.png" $'new\nline.png' '$(touch PWNED)x.png' '`touch PWNED`y.png' '*?[ab].png'
  $'it\'s "q".png' 'a;touch PWNED;b.png' '#c.png' '!x.png' '~t.png' '-' '-rf.png' '--x.png'
  $'\xff\xfe.png' $'tab\there.png' '$HOME.png' '&&x.png'
)
# Names vek PIC can load (1 to 8 of the PC's characters, none of the ones DOS keeps) that are
# just as hostile to a shell.
picture_names=('$(id)' '`id`' '&&id' '#A' '!A' '(A)' '$HOME' '~A' '-X' "'Q'" '{a}&b')

# Each case: a directory holding one file, the line typed up to the TAB, and the words the
# program must get.
mkdir args
cases=()
n=0
add_case() {  # FILE TYPED EXPECTED-WORDS...
  n=$((n + 1))
  mkdir "c$n"
  : > "c$n/$1"
  local typed=$2
  shift 2
  printf '%s\0' "$@" > "expected-c$n"
  cases+=("c$n")
  printf 'cd %s/c%d\n%s\t\n' "$WORK" "$n" "$typed" >> lines
}
for name in "${any_names[@]}"; do
  word=$name
  [[ $name == -* ]] && word=./$name
  add_case "$name" "vekscreen --display m png " vekscreen --display m png "$word"
  add_case "$name" "vekscreen --display " vekscreen --display "$word"
  add_case "$name" "vekscreen play --record " vekscreen play --record "$word"
  add_case "$name" "vekpic topng P " vekpic topng P "$word"
  # IN.png: only names that end so.
  [[ $name == *.png ]] && add_case "$name" "vekpic frompng " vekpic frompng "$word"
done
# What was typed of the name already, quoted as a user types it: with backslashes, and in open
# single or double quotes.
add_case '$(touch PWNED)x.png' 'vekscreen png \$\(t' vekscreen png '$(touch PWNED)x.png'
add_case '$(touch PWNED)x.png' "vekscreen png '\$(t" vekscreen png '$(touch PWNED)x.png'
add_case '$(touch PWNED)x.png' 'vekscreen png "\$(t' vekscreen png '$(touch PWNED)x.png'
add_case 'a b.png' 'vekpic frompng a\ ' vekpic frompng 'a b.png'
for name in "${picture_names[@]}"; do
  word=$name
  [[ $name == -* ]] && word=./$name
  add_case "$name.PIC" "vek PIC " vek PIC "$name"
  add_case "$name.PIC" "vekpic topng " vekpic topng "$word"
  add_case "$name.PIC" "vekpic frompng in.png " vekpic frompng in.png "$word"
done
add_case '$(id).PIC' 'vek PIC \$' vek PIC '$(id)'
add_case '$(id).PIC' "vek PIC '\$" vek PIC '$(id)'
add_case '$(id).PIC' 'vek PIC "\$(' vek PIC '$(id)'
add_case "'Q'.PIC" "vek PIC \\'" vek PIC "'Q'"
add_case "'Q'.PIC" "vek PIC \"'" vek PIC "'Q'"

# The programs stand in for themselves: each keeps the words it got.
cat > rc <<EOF
PS1='<vek-prompt>'
source /usr/share/bash-completion/bash_completion
source "$VEK_SOURCE/completion/vek.bash"
vek() { printf '%s\0' vek "\$@" > "$WORK/args/\${PWD##*/}"; }
vekscreen() { printf '%s\0' vekscreen "\$@" > "$WORK/args/\${PWD##*/}"; }
vekpic() { printf '%s\0' vekpic "\$@" > "$WORK/args/\${PWD##*/}"; }
EOF
python3 "$VEK_SOURCE/tests/e2e/readline_pty.py" rc lines > terminal.log ||
  fail "bash did not give its prompt back (terminal.log: $(tail -c 300 terminal.log | od -c | tail -3))"

for case in "${cases[@]}"; do
  typed=$(sed -n "$((2 * ${case#c}))p" lines)
  if [ ! -f "args/$case" ]; then
    fail "completion of $(printf '%q' "$typed") then Enter: no program ran"
  elif ! cmp -s "expected-$case" "args/$case"; then
    fail "completion of $(printf '%q' "$typed") in a folder with $(printf '%q' "$(ls -A "$case")")"
    echo "  expected: $(xargs -0 printf '%q ' < "expected-$case")"
    echo "  actual:   $(xargs -0 printf '%q ' < "args/$case")"
  fi
done
pwned=$(find "$WORK" -name PWNED)
expect_eq "files made by a name on the line" "" "$pwned"

finish
