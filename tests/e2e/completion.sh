#!/usr/bin/env bash
# The bash completion of vek, vekscreen and vekpic: what each position of a command line offers.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
# shellcheck source=/dev/null
source "$VEK_SOURCE/completion/vek.bash"
compopt() { :; }  # only a completion that bash itself runs may set its options
cd "$WORK" || exit 1
mkdir -p pics/deep
touch SUNSET.PIC SUNSET.PAL sea.pic photo.png Photo2.PNG notes.txt pics/MOON.PIC
# Pictures vek cannot load (a name too long, with an extension, with a blank): never offered.
touch HOLIDAY_PHOTO.PIC my.chart.pic "s b.PIC" pics/OUT_alpha.PIC "pics/s*.PIC" pics/€uro.PIC
# The PC's characters outside ASCII count as one character each.
touch pics/ÉTÉ.PIC pics/Çüéâäàåç.pic pics/ÀÈ.PIC  # À and È are not among them
export LC_ALL=C.UTF-8

# complete LINE: the sorted offers for the last word of LINE (a trailing blank starts a new word).
complete_line() {
  read -r -a COMP_WORDS <<< "$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_${COMP_WORDS[0]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

cases=(
  "vek |CEN CTXT DLY FILL HELP HL HOME KEY MSG PAL PIC STA"
  "vek H|HELP HL HOME"
  "vek c|CEN CTXT"
  "vek PIC |SUNSET pics/ sea"
  "vek pic s|SUNSET sea"
  "vek PIC pics/|pics/MOON pics/deep/ pics/ÉTÉ pics/Çüéâäàåç"
  "vek PIC PICS/m|"
  "vek PIC pics/m|pics/MOON"
  "vek CTXT |1 2 3 4 5 6 7"
  "vek MSG |"
  "vek CTXT 4 |"
  "vekscreen |attrs cursor echo frame goto init key palette play png print record serve show state type wait watch"
  "vekscreen play --|--display --force --help --idle --key --key-delay --record --version"
  "vekscreen play --key Ctrl-P|Ctrl-PgDn Ctrl-PgUp Ctrl-P"
  "vekscreen wait --|--display --help --idle --ignore-case --key-wait --text --timeout --version"
  "vekscreen record --|--display --force --help --idle --version"
  "vekscreen serve --|--bind --display --help --keys --port --version"
  "vekscreen serve --port |"
  "vekscreen serve --bind 127.0.0.1 --k|--keys"
  "vekscreen record --idle |"
  "vekscreen record --idle 2 S|SUNSET.PAL SUNSET.PIC"
  "vekscreen --display m s|serve show state"
  "vekscreen -|--display --help --version"
  "vekscreen init --|--adapter --columns --display --dos --enhanced-keyboard --help --plain-keyboard --rows --version"
  "vekscreen init --adapter |cga ega mcga mono vga"
  "vekscreen init --rows |25 43 50"
  "vekscreen png --|--display --force --help --scale --version"
  "vekscreen png shot.png --scale |1 2 3 4 5 6 7 8"
  "vekscreen key Ctrl-P|Ctrl-PgDn Ctrl-PgUp Ctrl-P"
  "vekscreen key Alt-F1|Alt-F1 Alt-F10 Alt-F11 Alt-F12"
  "vekscreen show |"
  "vekpic |frompng topng"
  "vekpic -|--force --help --version"
  "vekpic frompng -|--dither --force --help --version"
  "vekpic frompng |Photo2.PNG photo.png pics/"
  "vekpic topng |SUNSET pics/ sea"
  "vekpic frompng photo.png |SUNSET pics/ sea"
  "vekpic frompng photo.png pics/|pics/MOON pics/deep/ pics/ÉTÉ pics/Çüéâäàåç"
  "vekscreen echo -|"
  "vekscreen type --d|"
  "vekpic --force topng su|SUNSET"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=$(tr ' ' '\n' <<< "${case#*|}" | sort | tr '\n' ' ' | sed 's/^ *//; s/ $//')
  expect_eq "completion of '$line'" "$expected" "$(complete_line "$line")"
done

finish
