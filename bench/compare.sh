#!/usr/bin/env bash
# Every comparison of the pictures and tools in one run, printed as Markdown tables with ratios:
#   1. presenting three 320x200 pictures under a pty (bench/present.py): vek's sixel, kitty and
#      symbols (in 256 colours and, with COLORTERM=truecolor, in 24-bit) against img2sixel and
#      chafa, time to the picture and bytes, each decoded back (bench/decode.py: sixel by
#      libsixel's sixel2png, kitty inflated) against the picture; the symbols' mean error against
#      the picture (bench/symbols_error.py on the build's bench/symbols_print, vek's own fitter,
#      and on chafa's output), in 256 colours against `chafa -c 256`, in 24-bit against chafa;
#   2. vekpic frompng against pngquant (320x200) and ImageMagick's convert (1920x1080), wall and
#      processor time, and the mean absolute error per channel;
#   3. vekscreen png and vekpic topng, time and file size against a palette PNG at zlib's default
#      level;
#   4. console output into a file against the static empty program, and its bytes;
#   5. the sixel encoder alone (the build's bench/sixel_print under callgrind): bytes and
#      instructions on the three pictures and a plasma of exactly 256 colours, at 1x and 2x,
#      against img2sixel's bytes and whole run (needs valgrind);
#   6. sixel at 2x under a pty of 960x600 pixels, time to the picture and bytes, against img2sixel
#      scaling the same picture to 640x400 with nearest neighbours.
# With VEK_BASE_BUILD (a build folder of an older vek), its programs run in the same rounds and
# the tables say "before" and "now", and the redirected output of both is compared byte for byte.
#
#   bench/compare.sh [BUILD_DIR [ROUNDS]]     (defaults: build, 20)
#
# Installs img2sixel (libsixel-bin), chafa, pngquant, imagemagick and valgrind with apt-get when
# missing.
# Any failing step stops the script with its error.
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-20}
base=${VEK_BASE_BUILD:+$(cd "$VEK_BASE_BUILD" && pwd)}
png=(python3 "$root/tests/e2e/pngtool.py")

missing=()
for package in libsixel-bin chafa pngquant imagemagick valgrind; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; echo "compare.sh: cannot install ${missing[*]}" >&2; exit 1; }
fi
# ImageMagick's own convert, whatever else is called convert on the PATH.
convert=$(command -v convert-im6.q16 || command -v /usr/bin/convert)
bench_build_tools
cd "$work"

ms() { awk -v v="$1" 'BEGIN { printf "%.1f", v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
thousands() { printf "%'d" "$1"; }
export LC_NUMERIC=en_US.UTF-8 2>/dev/null || true

# ---- the pictures ----
# photo: a photo-like scene quantised by vekpic; grid: 256 colours of the 6-bit grid, every
# neighbour different; flat: 16 colours in flat shapes. Each is presented from its NAME.PIC and
# NAME.PAL, and the other programs get the same picture as a PNG.
"${png[@]}" photo photo-in.png 320 200
"${png[@]}" grid256 grid-in.png
"${png[@]}" flat16 flat-in.png
"${png[@]}" photo big-in.png 1920 1080
pictures=(photo grid flat)
for picture in "${pictures[@]}"; do
  "$build/vekpic" frompng "$picture-in.png" "${picture^^}"
  "$build/vekpic" topng "${picture^^}" "$picture.png"
  "${png[@]}" palette "$picture.png" "$picture-palette.png"
done

echo "Conditions: $rounds rounds; $(nproc) processors, $(uname -r), load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg); vek from $build${base:+, before: $base}"
echo "Pictures: photo $("${png[@]}" colours photo-in.png) colours before vekpic," \
  "grid 256, flat 16 (all 320x200)"

# ---- 1. presenting ----
{
  for picture in "${pictures[@]}"; do
    for protocol in sixel kitty symbols; do
      [ -n "$base" ] && printf 'before %s %s\tvek\tVEK_GRAPHICS=%s %s/vek PIC %s\n' \
        "$protocol" "$picture" "$protocol" "$base" "${picture^^}"
      printf 'vek %s %s\tvek\tVEK_GRAPHICS=%s %s/vek PIC %s\n' \
        "$protocol" "$picture" "$protocol" "$build" "${picture^^}"
    done
    # The symbols in 24-bit colour, as where COLORTERM says the terminal has it.
    [ -n "$base" ] && printf 'before symbols24 %s\tvek\tVEK_GRAPHICS=symbols COLORTERM=truecolor %s/vek PIC %s\n' \
      "$picture" "$base" "${picture^^}"
    printf 'vek symbols24 %s\tvek\tVEK_GRAPHICS=symbols COLORTERM=truecolor %s/vek PIC %s\n' \
      "$picture" "$build" "${picture^^}"
    printf 'img2sixel %s\texits\timg2sixel %s.png\n' "$picture" "$picture"
    printf 'chafa %s\texits\tchafa -f symbols -s 80x25 %s.png\n' "$picture" "$picture"
    printf 'chafa256 %s\texits\tchafa -f symbols -s 80x25 -c 256 %s.png\n' "$picture" "$picture"
  done
} > presenters
VEK_DISPLAY=tty VEK_POLL_RATE=0 TERM=xterm-256color COLORTERM= \
  python3 "$root/bench/present.py" "$rounds" presenters > presented
declare -A msOf bytesOf fileOf
while IFS=$'\t' read -r name median bytes file; do
  msOf[$name]=$median
  bytesOf[$name]=$bytes
  fileOf[$name]=$file
done < presented

echo
echo "### Presenting a 320x200 picture under a pty (median ms to the picture / bytes)"
echo
echo "| presenter | photo | grid (256 colours) | flat (16 colours) | decoded (photo, grid, flat) |"
echo "|---|---|---|---|---|"
row() {  # ROW_NAME PREFIX DECODER
  local line="| $1 |" decoded=()
  for picture in "${pictures[@]}"; do
    local key="$2 $picture"
    [ "$2" = img2sixel ] || [ "$2" = chafa ] && key="$2 $picture"
    line+=" $(ms "${msOf[$key]}") / $(thousands "${bytesOf[$key]}") |"
    [ -n "$3" ] && decoded+=("$(python3 "$root/bench/decode.py" "$3" "${fileOf[$key]}" "$picture.png")")
  done
  echo "$line ${decoded[*]:+$(IFS=,; echo "${decoded[*]}" | sed 's/,/, /g')} |"
}
for protocol in sixel kitty symbols symbols24; do
  decoder=
  [[ $protocol == symbols* ]] || decoder=$protocol
  label=$protocol
  [ "$protocol" = symbols24 ] && label="symbols, 24-bit"
  [ -n "$base" ] && row "vek $label, before" "before $protocol" "$decoder"
  row "vek $label" "vek $protocol" "$decoder"
done
row "img2sixel" "img2sixel" sixel
row "chafa -f symbols -s 80x25" "chafa" ""
row "chafa -f symbols -s 80x25 -c 256" "chafa256" ""
echo
echo "| ratio | photo | grid | flat |"
echo "|---|---|---|---|"
ratios() {  # NAME A_PREFIX B_PREFIX WHAT
  local line="| $1 |"
  for picture in "${pictures[@]}"; do
    if [ "$4" = bytes ]; then
      line+=" $(ratio "${bytesOf[$2 $picture]}" "${bytesOf[$3 $picture]}") |"
    else
      line+=" $(ratio "${msOf[$2 $picture]}" "${msOf[$3 $picture]}") |"
    fi
  done
  echo "$line"
}
ratios "vek sixel / img2sixel, time" "vek sixel" img2sixel time
ratios "vek sixel / img2sixel, bytes" "vek sixel" img2sixel bytes
ratios "vek symbols / chafa, time" "vek symbols" chafa time
ratios "vek symbols, 24-bit / chafa, time" "vek symbols24" chafa time
ratios "vek symbols / chafa -c 256, time" "vek symbols" chafa256 time
if [ -n "$base" ]; then
  ratios "vek sixel now / before, bytes" "vek sixel" "before sixel" bytes
  ratios "vek kitty now / before, bytes" "vek kitty" "before kitty" bytes
  ratios "vek sixel now / before, time" "vek sixel" "before sixel" time
  ratios "vek kitty now / before, time" "vek kitty" "before kitty" time
  ratios "vek symbols now / before, time" "vek symbols" "before symbols" time
  ratios "vek symbols, 24-bit, now / before, time" "vek symbols24" "before symbols24" time
fi

# The symbols' mean absolute error per channel against the picture: vek's symbols as its fitter
# draws them (the build's bench/symbols_print; vek's run writes the same cells, but for those
# that hold a glyph of the font, which it writes as text), chafa's as it printed them.
echo
echo "### Symbols: mean absolute error per channel against the picture (R G B mean)"
echo
echo "| symbols | photo | grid | flat |"
echo "|---|---|---|---|"
error_row() {  # NAME 256|24|PRESENTER
  local line="| $1 |" file
  for picture in "${pictures[@]}"; do
    if [[ $2 == 256 || $2 == 24 ]]; then
      file="symbols-$picture-$2.out"
      "$build/bench/symbols_print" "${picture^^}" "$2" > "$file"
    else
      file=${fileOf[$2 $picture]}
    fi
    line+=" $(python3 "$root/bench/symbols_error.py" "$file" "${picture^^}") |"
  done
  echo "$line"
}
error_row "vek, 256 colours" 256
error_row "chafa -c 256" chafa256
error_row "vek, 24-bit" 24
error_row "chafa (24-bit)" chafa
# ---- 2, 3, 4: whole processes side by side (spawn_bench) ----
machine="$work/machine"
export VEK_DISPLAY=$machine VEK_POLL_RATE=0 TERM=xterm
"$build/vekscreen" init
"$build/vek" FILL > /dev/null
{
  echo "static empty program	$work/static-empty"
  echo "static empty program into a file	$work/static-empty	$work/empty.txt"
  echo "vekpic frompng 320x200	$build/vekpic frompng photo-in.png OUT --force"
  [ -n "$base" ] && echo "vekpic frompng 320x200, before	$base/vekpic frompng photo-in.png BASE --force"
  echo "pngquant 256 320x200	$(command -v pngquant) --force --output pq.png 256 photo-in.png"
  echo "vekpic frompng 1920x1080	$build/vekpic frompng big-in.png BIG --force"
  [ -n "$base" ] && echo "vekpic frompng 1920x1080, before	$base/vekpic frompng big-in.png BASEBIG --force"
  echo "convert -resize 320x200 -colors 256	$convert big-in.png -resize 320x200 -colors 256 cv.png"
  echo "vekpic topng	$build/vekpic topng PHOTO topng.png --force"
  [ -n "$base" ] && echo "vekpic topng, before	$base/vekpic topng PHOTO topng-base.png --force"
  echo "vekscreen png (text)	$build/vekscreen png text.png --force"
  [ -n "$base" ] && echo "vekscreen png (text), before	$base/vekscreen png text-base.png --force"
  echo "vek FILL into a file	$build/vek FILL	$work/fill.txt"
  [ -n "$base" ] && echo "vek FILL into a file, before	$base/vek FILL	$work/fill-base.txt"
} > processes
# The old vekpic replaced its outputs without --force.
"$work/spawn_bench" "$rounds" $((rounds / 10 + 1)) < processes > times
declare -A wall cpu
while IFS=$'\t' read -r name median _ _ processor _; do
  wall[$name]=$median
  cpu[$name]=$processor
done < times

echo
echo "### vekpic frompng (median µs, whole process)"
echo
echo "| command | wall µs | CPU µs | wall / peer | CPU / peer | mean abs. error per channel (R G B) |"
echo "|---|---:|---:|---:|---:|---|"
"$build/vekpic" topng OUT out.png --force
"$build/vekpic" topng BIG big.png --force
"${png[@]}" photo big-ideal.png 320 200 0.05 0.95 0 1  # the 16:10 middle that vekpic keeps
"${png[@]}" photo cv-ideal.png 320 180                 # convert keeps the whole 16:9
"$convert" cv.png -type TrueColor -depth 8 PNG24:cv24.png
"$convert" pq.png -type TrueColor -depth 8 PNG24:pq24.png
frompng_row() {  # NAME PEER ERROR
  local pw=0 pc=0
  [ -n "$2" ] && pw=${wall[$2]} && pc=${cpu[$2]}
  awk -v n="$1" -v w="${wall[$1]}" -v c="${cpu[$1]}" -v pw="$pw" -v pc="$pc" \
    -v e="$3" 'BEGIN {
      if (pw > 0) printf "| %s | %d | %d | %.2f | %.2f | %s |\n", n, w, c, w / pw, c / pc, e
      else printf "| %s | %d | %d | | | %s |\n", n, w, c, e
    }'
}
frompng_row "vekpic frompng 320x200" "pngquant 256 320x200" "$("${png[@]}" mae out.png photo-in.png)"
if [ -n "$base" ]; then
  "$base/vekpic" topng BASE base-out.png
  frompng_row "vekpic frompng 320x200, before" "pngquant 256 320x200" \
    "$("${png[@]}" mae base-out.png photo-in.png)"
fi
frompng_row "pngquant 256 320x200" "" "$("${png[@]}" mae pq24.png photo-in.png)"
# pngquant's picture on the PC: its palette narrowed to the 6-bit DAC as vekpic writes any picture
# of at most 256 colours (each component to the nearest of the DAC's 64 levels), the loss that
# every picture shown by the PC takes, vek's too.
"$build/vekpic" frompng pq.png PQ6 --force
"$build/vekpic" topng PQ6 pq6.png --force
echo "| pngquant 256 320x200, its palette on the 6-bit DAC | | | | |" \
  "$("${png[@]}" mae pq6.png photo-in.png) |"
frompng_row "vekpic frompng 1920x1080" "convert -resize 320x200 -colors 256" \
  "$("${png[@]}" mae big.png big-ideal.png)"
if [ -n "$base" ]; then
  "$base/vekpic" topng BASEBIG basebig.png
  frompng_row "vekpic frompng 1920x1080, before" "convert -resize 320x200 -colors 256" \
    "$("${png[@]}" mae basebig.png big-ideal.png)"
fi
frompng_row "convert -resize 320x200 -colors 256" "" "$("${png[@]}" mae cv24.png cv-ideal.png)"

echo
echo "### PNG writing (median µs, whole process; bytes against a palette PNG, zlib level 6)"
echo
echo "| command | wall µs | / before | file bytes | palette PNG bytes |"
echo "|---|---:|---:|---:|---:|"
"${png[@]}" palette text.png text-palette.png
png_row() {  # NAME FILE REFERENCE
  local before=
  [ -n "${wall[$1, before]:-}" ] && before=$(ratio "${wall[$1]}" "${wall[$1, before]}")
  echo "| $1 | ${wall[$1]} | $before | $(thousands "$(stat -c %s "$2")") | $(thousands "$(stat -c %s "$3")") |"
  [ -z "$before" ] || echo "| $1, before | ${wall[$1, before]} | | $(thousands "$(stat -c %s "$4")") | |"
}
png_row "vekpic topng" topng.png photo-palette.png topng-base.png
png_row "vekscreen png (text)" text.png text-palette.png text-base.png
if [ -n "$base" ]; then
  "${png[@]}" same topng.png topng-base.png
  "${png[@]}" same text.png text-base.png
  echo
  echo "The PNGs have the same pixels as before."
fi

echo
echo "### Console output into a file (median µs, whole process)"
echo
echo "| command | wall µs | / static empty | bytes |"
echo "|---|---:|---:|---:|"
for name in "vek FILL into a file" "vek FILL into a file, before"; do
  [ -n "${wall[$name]:-}" ] || continue
  file=fill.txt
  [[ $name == *before ]] && file=fill-base.txt
  echo "| $name | ${wall[$name]} | $(ratio "${wall[$name]}" "${wall[static empty program]}") |" \
    "$(thousands "$(stat -c %s "$file")") |"
done
echo "| static empty program | ${wall[static empty program]} | 1.00 | |"
echo "| static empty program into a file | ${wall[static empty program into a file]} |" \
  "$(ratio "${wall[static empty program into a file]}" "${wall[static empty program]}") | 0 |"
if [ -n "$base" ]; then
  same=0
  # (A failure report is left out: its address is that of the raising line, which moves with
  # any change to the code around it.)
  for command in "FILL" "-?" "HL" "MSG Hello" "STA x" "CEN y" "CTXT 2 green" "DLY" "DLY 1234"; do
    # Each on a machine just powered on, since what a run writes may depend on the screen.
    "$build/vekscreen" init
    # shellcheck disable=SC2086
    "$build/vek" $command < /dev/null > now.txt
    "$build/vekscreen" init
    # shellcheck disable=SC2086
    "$base/vek" $command < /dev/null > before.txt
    cmp -s now.txt before.txt || { echo "compare.sh: vek $command writes other bytes than before" >&2; exit 1; }
    same=$((same + 1))
  done
  echo
  echo "Redirected output of $same commands: the same bytes as before."
fi

# ---- 5. the sixel encoder alone: bytes and instructions of EncodeSixel (bench/sixel_print under
# callgrind, collecting inside EncodeSixel only), against img2sixel's whole run on the same
# picture as a PNG (at 2x: -w 640 -h 400 -r nearest); plasma: exactly 256 colours, which
# img2sixel re-quantises ----
"${png[@]}" plasma256 plasma-in.png
"$build/vekpic" frompng plasma-in.png PLASMA
"$build/vekpic" topng PLASMA plasma.png
encoder_instructions() {  # BUILD NAME SCALE
  valgrind --tool=callgrind --callgrind-out-file=/dev/null '--toggle-collect=vek::EncodeSixel*' \
    "$1/bench/sixel_print" "$2" "$3" 2>&1 > /dev/null | sed -n 's/.*Collected : //p'
}
peer_instructions() {  # PNG SCALE
  local size=()
  [ "$2" = 2 ] && size=(-w 640 -h 400 -r nearest)
  valgrind --tool=callgrind --callgrind-out-file=/dev/null img2sixel "${size[@]}" "$1" 2>&1 > /dev/null |
    sed -n 's/.*Collected : //p'
}
echo
echo "### The sixel encoder alone (bytes / instructions; a picture has 64,000 pixels)"
echo
echo "| picture | vek bytes | vek instructions | a pixel | before bytes | before instructions | img2sixel bytes | img2sixel instructions (whole run) | bytes / img2sixel |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for picture in photo grid flat plasma; do
  for scale in 1 2; do
    size=()
    [ "$scale" = 2 ] && size=(-w 640 -h 400 -r nearest)
    bytes=$("$build/bench/sixel_print" "${picture^^}" "$scale" | wc -c)
    instructions=$(encoder_instructions "$build" "${picture^^}" "$scale")
    before_bytes= before_instructions=
    if [ -n "$base" ] && [ -x "$base/bench/sixel_print" ]; then
      before_bytes=$(thousands "$("$base/bench/sixel_print" "${picture^^}" "$scale" | wc -c)")
      before_instructions=$(thousands "$(encoder_instructions "$base" "${picture^^}" "$scale")")
    fi
    peer=$(img2sixel "${size[@]}" "$picture.png" | wc -c)
    echo "| $picture ${scale}x | $(thousands "$bytes") | $(thousands "$instructions") |" \
      "$((instructions / 64000)) | $before_bytes | $before_instructions | $(thousands "$peer") |" \
      "$(thousands "$(peer_instructions "$picture.png" "$scale")") | $(ratio "$bytes" "$peer") |"
  done
done

# ---- 6. sixel at 2x: the three pictures under a pty of 960x600 pixels, against img2sixel making
# the same 2x picture from the PNG ----
{
  for picture in "${pictures[@]}"; do
    [ -n "$base" ] && printf 'before %s\tvek\tVEK_GRAPHICS=sixel %s/vek PIC %s\n' \
      "$picture" "$base" "${picture^^}"
    printf 'vek %s\tvek\tVEK_GRAPHICS=sixel %s/vek PIC %s\n' "$picture" "$build" "${picture^^}"
    printf 'img2sixel %s\texits\timg2sixel -w 640 -h 400 -r nearest %s.png\n' "$picture" "$picture"
  done
} > presenters2x
VEK_DISPLAY=tty VEK_POLL_RATE=0 TERM=xterm-256color COLORTERM= VEK_BENCH_PTY_PIXELS=960x600 \
  python3 "$root/bench/present.py" "$rounds" presenters2x > presented2x
declare -A ms2x bytes2x
while IFS=$'\t' read -r name median bytes _; do
  ms2x[$name]=$median
  bytes2x[$name]=$bytes
done < presented2x
echo
echo "### Sixel at 2x under a pty (median ms to the picture / bytes)"
echo
echo "| presenter | photo | grid | flat | / img2sixel, time: photo, grid, flat |"
echo "|---|---|---|---|---|"
declare -A label2x=([before]="vek sixel, before" [vek]="vek sixel" [img2sixel]="img2sixel -w 640 -h 400 -r nearest")
for who in ${base:+before} vek img2sixel; do
  line="| ${label2x[$who]} |" ratios2x=()
  for picture in "${pictures[@]}"; do
    line+=" $(ms "${ms2x[$who $picture]}") / $(thousands "${bytes2x[$who $picture]}") |"
    ratios2x+=("$(ratio "${ms2x[$who $picture]}" "${ms2x[img2sixel $picture]}")")
  done
  [ "$who" = img2sixel ] && ratios2x=()
  echo "$line ${ratios2x[*]:+$(IFS=,; echo "${ratios2x[*]}" | sed 's/,/, /g')} |"
done
