#!/usr/bin/env bash
# vekpic: PNG to picture and palette files and back. Exact round trips where the colours allow,
# close ones for photos, the header and palette as the picture command reads them, DOS-style name
# lookup, and one clear line with nothing left behind for every kind of bad input.
set -u
: "${VEK_BIN:?}" "${VEK_SOURCE:?}"
VEKPIC=$VEK_BIN/vekpic
PNG=(python3 "$VEK_SOURCE/tests/e2e/pngtool.py")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- Exact round trip: 256 distinct colours on the 6-bit grid, with and without dithering.
"${PNG[@]}" grid256 grid.png
for dither in "" --dither; do
  rm -f GRID.PIC GRID.PAL out.png
  "$VEKPIC" frompng grid.png GRID $dither || fail "frompng grid $dither"
  "$VEKPIC" topng GRID out.png || fail "topng grid $dither"
  diff=$("${PNG[@]}" same out.png grid.png 2>&1) || fail "round trip $dither changed the picture: $diff"
done

# A picture of at most 256 colours is written as a palette PNG (colour type 3), packed to 4 bits a
# pixel for 16 colours or fewer.
colour_type() { od -An -j 24 -N 2 -tu1 "$1" | tr -s ' ' | sed 's/^ //'; }
[ "$(colour_type out.png)" = "8 3" ] || fail "topng of 256 colours: depth and colour type $(colour_type out.png)"
"${PNG[@]}" flat16 flat16.png
"$VEKPIC" frompng flat16.png FLAT16 || fail "frompng flat16"
"$VEKPIC" topng FLAT16 flat16-out.png || fail "topng flat16"
[ "$(colour_type flat16-out.png)" = "4 3" ] || fail "topng of 16 colours: depth and colour type $(colour_type flat16-out.png)"
diff=$("${PNG[@]}" same flat16-out.png flat16.png 2>&1) || fail "flat16 round trip changed the picture: $diff"

# --- The files as the picture command reads them.
[ "$(stat -c %s GRID.PIC)" = 64007 ] || fail "GRID.PIC is $(stat -c %s GRID.PIC) bytes, not 64007"
[ "$(stat -c %s GRID.PAL)" = 768 ] || fail "GRID.PAL is $(stat -c %s GRID.PAL) bytes, not 768"
header=$(head -c 7 GRID.PIC | od -An -tx1 | tr -d ' \n')
[ "$header" = fd00a0000000fa ] || fail "picture header $header, expected fd 00a0 0000 00fa"
over=$(od -An -v -tu1 GRID.PAL | tr -s ' ' '\n' | awk '$1 > 63' | wc -l)
[ "$over" = 0 ] || fail "$over palette bytes above 63"

# Few colours off the grid are rounded to their nearest 6-bit colour; entries no pixel uses are 0;
# transparency is composed over black.
"${PNG[@]}" halves halves.png
"$VEKPIC" frompng halves.png HALVES || fail "frompng halves"
pal=$(od -An -v -tu1 HALVES.PAL | tr -s ' ' '\n' | grep . | tr '\n' ' ')
expected="49 2 2 0 0 0 $(printf '0 %.0s' $(seq 1 762))"
[ "$pal" = "$expected" ] || fail "halves palette: ${pal:0:40}... expected ${expected:0:40}..."
"$VEKPIC" topng HALVES halves-out.png || fail "topng halves"
for probe in "0 0:198 8 8" "159 199:198 8 8" "160 0:0 0 0" "319 199:0 0 0"; do
  got=$("${PNG[@]}" pixel halves-out.png ${probe%%:*})
  [ "$got" = "${probe#*:}" ] || fail "halves pixel ${probe%%:*}: $got, expected ${probe#*:}"
done

# --- Photo-like pictures: fitted to 320x200, quantised; rendered back close to the scene drawn
# directly at 320x200 over the part of it the screen shows. Measured mean absolute errors per
# channel are 1.7 to 3.4; the bound is 4.5.
bound=4.5
# size, scene window the screen shows (u0 u1 v0 v1), screen region it fills (x y w h)
photos=(
  "320 200|0 1 0 1|0 0 320 200"       # taken as it is
  "640 400|0 1 0 1|0 0 320 200"       # shrunk
  "160 100|0 1 0 1|0 0 320 200"       # enlarged
  "800 450|0.05 0.95 0 1|0 0 320 200" # 16:9: the middle, cropped by a tenth
  "400 400|0 1 0 1|60 0 200 200"      # square: letterboxed
)
for case in "${photos[@]}"; do
  IFS='|' read -r size window region <<<"$case"
  read -r w h <<<"$size"
  read -r rx ry rw rh <<<"$region"
  "${PNG[@]}" photo photo.png $w $h
  "${PNG[@]}" photo reference.png $rw $rh $window
  for dither in "" --dither; do
    rm -f PHOTO.PIC PHOTO.PAL
    "$VEKPIC" frompng photo.png PHOTO $dither || { fail "frompng photo $size $dither"; continue; }
    [ "$(stat -c %s PHOTO.PIC)" = 64007 ] || fail "photo $size: PIC of $(stat -c %s PHOTO.PIC) bytes"
    [ "$(stat -c %s PHOTO.PAL)" = 768 ] || fail "photo $size: PAL of $(stat -c %s PHOTO.PAL) bytes"
    "$VEKPIC" topng PHOTO photo-out.png --force || fail "topng photo $size"
    read -r er eg eb <<<"$("${PNG[@]}" mae photo-out.png reference.png $rx $ry $rw $rh)"
    echo "photo ${w}x$h ${dither:-plain}: mean error $er $eg $eb"
    awk -v r="$er" -v g="$eg" -v b="$eb" -v m=$bound 'BEGIN { exit !(r < m && g < m && b < m) }' ||
      fail "photo ${w}x$h $dither: mean error $er $eg $eb not below $bound"
    colours=$("${PNG[@]}" colours photo-out.png)
    [ "$colours" -gt 128 ] || fail "photo ${w}x$h $dither: only $colours colours used"
    if [ -z "$dither" ]; then cp PHOTO.PIC plain.pic; else
      ! cmp -s PHOTO.PIC plain.pic || fail "photo ${w}x$h: --dither changed nothing"
    fi
  done
  if [ "$rw" -lt 320 ]; then  # the bars beside a letterboxed picture are black
    "${PNG[@]}" solid black.png $rx 200 0 0 0
    for x in 0 $((rx + rw)); do
      e=$("${PNG[@]}" mae photo-out.png black.png $x 0 $rx 200)
      [ "$e" = "0.000 0.000 0.000" ] || fail "photo ${w}x$h: bar at x=$x is not black ($e)"
    done
  fi
done

# --- topng takes the header as it stands: any marker, the length it gives (the rest of the
# screen black), bytes after the data ignored; palette bytes keep their low 6 bits, a short
# palette leaves the rest 0.
python3 - <<'EOF'
data = bytes([1]) * 32000
open("ODD.PIC", "wb").write(bytes([0x00, 0x34, 0x12, 0x78, 0x56]) + (32000).to_bytes(2, "little") + data + b"\x02" * 500)
open("ODD.PAL", "wb").write(bytes([9, 9, 9, 64 + 63, 128 + 32, 255]))
EOF
"$VEKPIC" topng ODD odd.png || fail "topng ODD"
for probe in "0 0:255 130 255" "319 99:255 130 255" "0 100:0 0 0" "319 199:0 0 0"; do
  got=$("${PNG[@]}" pixel odd.png ${probe%%:*})
  [ "$got" = "${probe#*:}" ] || fail "ODD pixel ${probe%%:*}: $got, expected ${probe#*:}"
done
[ "$("${PNG[@]}" info odd.png)" = "320 200" ] || fail "odd.png is not 320x200"

# --- Names are found whatever their case; the default output is NAME.png; frompng --force
# replaces the file it finds instead of adding a second spelling.
cp GRID.PIC lower.pic && cp GRID.PAL lower.pal
"$VEKPIC" topng LOWER || fail "topng LOWER with lower.pic"
[ -f LOWER.png ] || fail "topng LOWER did not write LOWER.png"
"${PNG[@]}" same LOWER.png grid.png >/dev/null 2>&1 || fail "LOWER.png differs from grid.png"
"$VEKPIC" frompng halves.png Lower -f || fail "frompng -f onto Lower"
[ ! -e Lower.PIC ] && [ ! -e Lower.PAL ] || fail "frompng created a second spelling of lower.pic"
cmp -s lower.pic HALVES.PIC || fail "frompng did not replace lower.pic"
cmp -s lower.pal HALVES.PAL || fail "frompng did not replace lower.pal"

# --- Bad input: exit 1 (a failure) or 2 (wrong usage), one line on stderr starting "vekpic: ",
# nothing created or changed. An output that exists is refused without --force.
printf 'not a picture\n' >text.png
: >empty.png
"${PNG[@]}" photo full.png 320 200
head -c 2000 full.png >truncated.png
head -c 40 full.png >header.png
python3 -c 'import sys; sys.stdout.buffer.write(bytes([0xFD, 0, 0xA0, 0, 0, 0, 0xFA]) + bytes(100))' >SHORT.PIC
cp GRID.PAL SHORT.PAL
printf '\xfd\x00\xa0' >TINY.PIC
cp GRID.PAL TINY.PAL
cp GRID.PIC NOPAL.PIC
touch afile
cp GRID.PIC SUNSET.PIC && cp GRID.PAL SUNSET.PAL && cp grid.png keep.png
ESCNAME=$'esc\e[31m\a'
bad_cases=(
  "frompng text.png SUNSET|not a PNG|1"
  "frompng empty.png SUNSET|not a PNG|1"
  "frompng truncated.png SUNSET|a damaged PNG: its header promises 320x200 pixels, which could not be read from its 2000 bytes; is the file cut short|1"
  "frompng header.png SUNSET|a damaged PNG: its header \\(size, colours\\) could not be read from its 40 bytes|1"
  "frompng missing.png SUNSET|cannot open|1"
  "frompng grid.png nodir/SUNSET|cannot write|1"
  "frompng grid.png afile/SUNSET|cannot write|1"
  "topng MISSING keep.png|no such file|1"
  "topng NOPAL keep.png|NOPAL.PAL.*no such file|1"
  "topng SHORT keep.png|a short picture file: its header announces 64000 bytes of pixels, and it holds 100 \\(the picture is cut short\\)|1"
  "topng TINY keep.png|not a picture file: it is 3 bytes long, and a picture file begins with a header of 7 bytes|1"
  "topng GRID nodir/out.png|cannot write|1"
  "topng GRID afile/out.png|cannot write|1"
  "|usage|2"
  "convert grid.png SUNSET|usage|2"
  "frompng grid.png|usage|2"
  "topng GRID keep.png extra|usage|2"
  "frompng grid.png SUNSET --fast|unknown option|2"
  "topng GRID --dither keep.png|topng takes no option|2"
  "frompng grid.png SUNSET --force=yes|takes no value|2"
  "topng GRID keep.png|keep.png.*exists already.*--force|1"
  "frompng grid.png SUNSET|SUNSET.PIC.*exists already.*--force|1"
  "frompng grid.png sunset|SUNSET.PIC.*exists already|1"
  "frompng grid.png .|not a name vek PIC can load|1"
  "frompng grid.png pics/..|not a name vek PIC can load|1"
  "frompng grid.png .hidden|not a name vek PIC can load|1"
  "topng .|not a plain name|1"
)
snapshot() { find . -type f -printf '%p %s\n' | sort; md5sum SUNSET.PIC SUNSET.PAL keep.png; }
before=$(snapshot)
for case in "${bad_cases[@]}"; do
  IFS='|' read -r words pattern code <<<"$case"
  read -r -a args <<<"$words"
  "$VEKPIC" "${args[@]}" >stdout.txt 2>stderr.txt
  rc=$?
  lines=$(wc -l <stderr.txt)
  [ $rc = "$code" ] || fail "vekpic ${args[*]}: exit $rc, expected $code"
  [ "$lines" = 1 ] || fail "vekpic ${args[*]}: $lines lines on stderr: $(cat stderr.txt)"
  grep -qE "^vekpic: .*$pattern" stderr.txt || fail "vekpic ${args[*]}: stderr '$(cat stderr.txt)' lacks '$pattern'"
  [ ! -s stdout.txt ] || fail "vekpic ${args[*]}: wrote to stdout"
  rm -f stdout.txt stderr.txt
  after=$(snapshot)
  [ "$after" = "$before" ] || fail "vekpic ${args[*]} left files changed: $(diff <(echo "$before") <(echo "$after"))"
done
# NAME must be a name vek PIC can load: at most 8 of the PC's characters, no extension, no blank,
# none of the characters DOS keeps; the rule is said in one line and nothing is written.
# The line names what is wrong with this name first.
name_cases=(
  "HOLIDAY_PHOTO|it has 13 characters"
  "my.chart|it holds \".\", which a DOS name cannot hold"
  "OUT_alpha|it has 9 characters"
  "A B|it holds a blank"
  "€uro|the PC has no \"€\" (its characters are code page 437's)"
  "€URO|the PC has no \"€\""
  $'\xe9t|it holds the byte 0xE9, which is not UTF-8'
  "a*b|it holds \"*\""
  "x+y|it holds \"+\""
  "pics/x.y|it holds \".\""
  "|it is empty"
  "..|it holds \".\""
  "dir/|it is empty"
)
for case in "${name_cases[@]}"; do
  name=${case%%|*} reason=${case#*|}
  "$VEKPIC" frompng grid.png "$name" >stdout.txt 2>stderr.txt
  rc=$?
  [ $rc = 1 ] || fail "frompng to $(printf %q "$name"): exit $rc, expected 1"
  [ "$(wc -l <stderr.txt)" = 1 ] || fail "frompng to $(printf %q "$name"): $(cat stderr.txt)"
  grep -qF ": not a name vek PIC can load: $reason" stderr.txt ||
    fail "frompng to $(printf %q "$name"): '$(cat stderr.txt)' lacks '$reason'"
  grep -qF "; NAME must end in 1 to 8 of the PC's characters, with no extension, no blank and none of" \
    stderr.txt || fail "frompng to $(printf %q "$name"): $(cat stderr.txt)"
  [ ! -s stdout.txt ] || fail "frompng to $(printf %q "$name") wrote to stdout"
  rm -f stdout.txt stderr.txt
  after=$(snapshot)
  [ "$after" = "$before" ] || fail "frompng to $(printf %q "$name") left files changed: $(diff <(echo "$before") <(echo "$after"))"
done
# Names of 8 characters, of the PC's characters outside ASCII and of the others DOS allows are
# written as they were given.
for name in 12345678 ÉTÉ été "a_b-c~!" "ÇÑ░"; do
  "$VEKPIC" frompng grid.png "$name" 2>stderr.txt || fail "frompng to $name: $(cat stderr.txt)"
  [ -f "$name.PIC" ] && [ -f "$name.PAL" ] || fail "frompng to $name wrote $(ls ./*.PIC)"
  "$VEKPIC" topng "$name" "$name.png" || fail "topng of $name"
done
rm -f stderr.txt
# Only the PAL that is there already stops frompng; --force replaces both.
rm -f SOLO.PIC && cp GRID.PAL SOLO.PAL
"$VEKPIC" frompng halves.png SOLO 2>stderr.txt && fail "frompng over SOLO.PAL alone succeeded"
[ ! -e SOLO.PIC ] || fail "frompng refused SOLO.PAL but wrote SOLO.PIC"
cmp -s SOLO.PAL GRID.PAL || fail "refused frompng changed SOLO.PAL"
"$VEKPIC" frompng --force halves.png SOLO || fail "frompng --force over SOLO.PAL"
cmp -s SOLO.PAL HALVES.PAL || fail "frompng --force did not replace SOLO.PAL"
# A link to nowhere would be replaced by the new file: refused too.
ln -s nowhere.png dangling.png
"$VEKPIC" topng GRID dangling.png 2>stderr.txt && fail "topng over a dangling link succeeded"
[ -L dangling.png ] || fail "topng replaced a dangling link"

# --- Conventions: --help and --version on stdout with exit 0, options anywhere, "--" ends them.
"$VEKPIC" --help >stdout.txt || fail "--help failed"
grep -q '^usage: vekpic frompng' stdout.txt || fail "--help: $(head -n 1 stdout.txt)"
"$VEKPIC" topng -h >stdout.txt || fail "-h after the command failed"
grep -q '^usage: vekpic' stdout.txt || fail "-h after the command: $(head -n 1 stdout.txt)"
version=$("$VEKPIC" --version) || fail "--version failed"
[[ $version =~ ^vekpic\ \(vek\)\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: $version"
cp grid.png ./-dash.png
"$VEKPIC" frompng -- -dash.png DASH || fail "frompng -- -dash.png"
[ -f DASH.PIC ] || fail "frompng -- -dash.png wrote no DASH.PIC"

# A file name never reaches the terminal as a control sequence.
"$VEKPIC" topng "$ESCNAME" 2>stderr.txt
if grep -q $'[\e\a]' stderr.txt; then fail "control bytes of a name reached stderr"; fi
grep -q 'esc\\x1B\[31m\\x07' stderr.txt || fail "name not shown escaped: $(cat -v stderr.txt)"

[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "vekpic: all passed"
