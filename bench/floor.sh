#!/usr/bin/env bash
# The fixed cost of a run, every row beside its peer in one run (bench/README.md, "The floor of a
# run"): vek HOME on a machine file against a static empty program (time, instructions, system
# calls), on a terminal against the least a terminal run must do (bench/tty_query.c), a
# presentation of many runs on a terminal against tput and printf, FILL into a file against FILL
# on the screen, a key wait's share of a core on both back ends, and CEN with a 100 KB argument
# against a short one (with the static empty program given the same argument: the exec's own
# cost), vekscreen png and show of a text screen against the static empty program (a look at the
# screen, which a script may take after every run). With VEK_BASE_BUILD=DIR, an older build runs in the same rounds as "before". The pictures
# run VEK_BENCH_PICTURE_ROUNDS rounds (default 11; each vek run waits 0.3 s of quiet for its key).
#
#   bench/floor.sh [BUILD_DIR [ROUNDS]]     (defaults: build, 1000)
#
# Needs cc with the static libc, tput, python3, valgrind (instructions) and strace (system
# calls); prints Markdown tables.
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-1000}
base=${VEK_BASE_BUILD:+$(cd "$VEK_BASE_BUILD" && pwd)}

bench_build_tools
cc -O2 -static -o "$work/tty-query" "$root/bench/tty_query.c"
export VEK_DISPLAY="$work/machine" TERM=xterm-256color
unset VEK_POLL_RATE
"$build/vekscreen" init
head -c 100000 /dev/zero | tr '\0' x > "$work/long-argument"

builds=("now	$build")
[[ -n $base ]] && builds+=("before	$base")

echo "Rounds: $rounds on $(nproc) processors, $(uname -r); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# ---- whole processes, side by side (spawn_bench: medians of interleaved rounds) ----
# Each program runs from a copy written here just now, as the static empty program was: how a
# binary came into the page cache moves its start by as much as the differences measured here
# (the same vek, freshly written or read back from the disk: 730 against 891 µs in one run). No
# run writes a file here: the program after one pays for its writing (vek HOME right after a
# FILL into a file took 717 µs in a run where the static empty program took 600 and CEN ab 648).
{
  echo "static empty program	$work/static-empty"
  echo "static empty program, 100 KB argument	$work/static-empty @$work/long-argument"
  for entry in "${builds[@]}"; do
    name=${entry%%	*} dir=${entry#*	}
    cp "$dir/vek" "$work/vek-$name"
    echo "vek HOME, $name	$work/vek-$name HOME"
    echo "vek CEN ab, $name	$work/vek-$name CEN ab"
    echo "vek CEN (100 KB argument), $name	$work/vek-$name CEN @$work/long-argument"
  done
} > "$work/commands"
"$work/spawn_bench" "$rounds" $((rounds / 10)) < "$work/commands" > "$work/times"

echo "| whole process | median µs | CPU µs | ratio | peer |"
echo "|---|---:|---:|---:|---|"
ratio_row() {  # NAME PEER
  awk -F'\t' -v n="$1" -v p="$2" '$1 == n { m = $2; c = $5 } $1 == p { q = $2 }
    END { printf "| %s | %d | %d | %.2f | %s |\n", n, m, c, m / q, p }' "$work/times"
}
ratio_row "static empty program, 100 KB argument" "static empty program"
for entry in "${builds[@]}"; do
  name=${entry%%	*}
  ratio_row "vek HOME, $name" "static empty program"
  ratio_row "vek CEN (100 KB argument), $name" "vek CEN ab, $name"
done
echo

# ---- a look at the screen: vekscreen png and show of a text screen, in rounds of their own ----
# png writes its file, which the program after it would pay for, so these run apart from the runs
# above, each beside the static empty program again. The screen is the usage listing after a FILL.
"$build/vek" FILL > /dev/null
"$build/vek" HELP > /dev/null
{
  echo "static empty program	$work/static-empty"
  for entry in "${builds[@]}"; do
    name=${entry%%	*} dir=${entry#*	}
    cp "$dir/vekscreen" "$work/vekscreen-$name"
    echo "vekscreen png, $name	$work/vekscreen-$name png $work/screen-$name.png --force"
    echo "vekscreen show, $name	$work/vekscreen-$name show"
  done
} > "$work/commands"
"$work/spawn_bench" "$rounds" $((rounds / 10)) < "$work/commands" > "$work/times"
echo "| a look at the screen | median µs | CPU µs | ratio | peer |"
echo "|---|---:|---:|---:|---|"
for entry in "${builds[@]}"; do
  name=${entry%%	*}
  ratio_row "vekscreen png, $name" "static empty program"
  ratio_row "vekscreen show, $name" "static empty program"
done
echo

# ---- instructions (callgrind: exact, the same in every run) ----
instructions() {  # OUTPUT COMMAND...
  local output=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > "$output" < /dev/null |
    sed -n 's/.*Collected : //p'
}
echo "| instructions | static empty | HOME | FILL on the screen | FILL into a file | file / screen |"
echo "|---|---:|---:|---:|---:|---:|"
empty=$(instructions /dev/null "$work/static-empty")
for entry in "${builds[@]}"; do
  name=${entry%%	*} dir=${entry#*	}
  home=$(instructions /dev/null "$dir/vek" HOME)
  screen=$(instructions /dev/null "$dir/vek" FILL)
  file=$(instructions "$work/out" "$dir/vek" FILL)
  awk -v n="$name" -v e="$empty" -v h="$home" -v s="$screen" -v f="$file" \
    'BEGIN { printf "| %s | %d | %d | %d | %d | %.2f |\n", n, e, h, s, f, f / s }'
done
echo
echo "| instructions of a look | static empty | vekscreen png | png / empty | vekscreen show |"
echo "|---|---:|---:|---:|---:|"
for entry in "${builds[@]}"; do
  name=${entry%%	*} dir=${entry#*	}
  png=$(instructions /dev/null "$dir/vekscreen" png "$work/screen.png" --force)
  show=$(instructions /dev/null "$dir/vekscreen" show)
  awk -v n="$name" -v e="$empty" -v p="$png" -v s="$show" \
    'BEGIN { printf "| %s | %d | %d | %.1f | %d |\n", n, e, p, p / e, s }'
done
echo

# ---- system calls ----
# Each counts the calls strace shows, the exec and the exit included.
syscalls() { strace -o "$work/trace" "$@" > /dev/null 2>&1 < /dev/null || true; grep -vc '^+++' "$work/trace"; }
echo "| system calls | static empty | vek HOME (machine file) | tty query (pty) | vek HOME (terminal, pty) |"
echo "|---|---:|---:|---:|---:|"
for entry in "${builds[@]}"; do
  name=${entry%%	*} dir=${entry#*	}
  python3 "$root/bench/terminal_pty.py" --runs 1 strace -o "$work/trace-query" "$work/tty-query" > /dev/null
  VEK_DISPLAY=tty python3 "$root/bench/terminal_pty.py" --runs 1 \
    strace -o "$work/trace-terminal" "$dir/vek" HOME > /dev/null
  echo "| $name | $(syscalls "$work/static-empty") | $(syscalls "$dir/vek" HOME) |" \
    "$(grep -vc '^+++' "$work/trace-query") | $(grep -vc '^+++' "$work/trace-terminal") |"
done
echo

# ---- the terminal: one run, and a presentation of many, under a pty that answers at once ----
terminal_rounds=$((rounds / 10 > 20 ? rounds / 10 : 20))
pty_time() {  # COMMAND...: the seconds of one run
  python3 "$root/bench/terminal_pty.py" --runs 1 "$@" | awk '{ print $2 }'
}
show_runs=200
{
  for _ in $(seq $((show_runs / 4))); do
    echo 'vek HOME'; echo 'vek MSG Hello'; echo 'vek CTXT 2 text'; echo 'vek HL'
  done
} > "$work/show.sh"
{
  for _ in $(seq $((show_runs / 4))); do
    echo 'tput cup 0 0'; echo '/usr/bin/printf "\033[12;36H Hello "'
    echo '/usr/bin/printf "\033[32mtext\033[m\r\n"'; echo '/usr/bin/printf -- " ------------------------------------------------------------------------------\r\n"'
  done
} > "$work/show-tput.sh"
: > "$work/terminal-times"
for _ in $(seq "$terminal_rounds"); do
  echo "query	$(pty_time "$work/tty-query")" >> "$work/terminal-times"
  for entry in "${builds[@]}"; do
    name=${entry%%	*} dir=${entry#*	}
    echo "home $name	$(VEK_DISPLAY=tty pty_time "$dir/vek" HOME)" >> "$work/terminal-times"
  done
done
for _ in $(seq 5); do
  echo "show tput	$(pty_time bash "$work/show-tput.sh")" >> "$work/terminal-times"
  for entry in "${builds[@]}"; do
    name=${entry%%	*} dir=${entry#*	}
    echo "show $name	$(PATH="$dir:$PATH" VEK_DISPLAY=tty pty_time bash "$work/show.sh")" \
      >> "$work/terminal-times"
  done
done
terminal_median() {
  awk -F'\t' -v n="$1" '$1 == n { print $2 }' "$work/terminal-times" | sort -g |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "| terminal (pty) | median ms | peer | peer ms | ratio |"
echo "|---|---:|---|---:|---:|"
query=$(terminal_median query)
tput_show=$(terminal_median "show tput")
for entry in "${builds[@]}"; do
  name=${entry%%	*}
  awk -v n="vek HOME, $name" -v m="$(terminal_median "home $name")" -v q="$query" \
    'BEGIN { printf "| %s | %.2f | tty query | %.2f | %.2f |\n", n, m * 1000, q * 1000, m / q }'
  awk -v n="$show_runs-run presentation, $name" -v m="$(terminal_median "show $name")" \
    -v q="$tput_show" \
    'BEGIN { printf "| %s | %.0f | tput and printf | %.0f | %.2f |\n", n, m * 1000, q * 1000, m / q }'
done
echo

# ---- pictures at 2x: under a pty of 960x600 pixels (bench/present.py), against img2sixel
# scaling the same picture (its PNG) to 640x400 with nearest neighbours: the same 2x picture ----
png=(python3 "$root/tests/e2e/pngtool.py")
"${png[@]}" photo "$work/photo-in.png" 320 200
"${png[@]}" grid256 "$work/grid-in.png"
"${png[@]}" flat16 "$work/flat-in.png"
for picture in photo grid flat; do
  (cd "$work" && "$build/vekpic" frompng "$picture-in.png" "${picture^^}" --force > /dev/null &&
    "$build/vekpic" topng "${picture^^}" "$picture.png" --force > /dev/null)
done
# The kitty rows run as in kitty itself, which sets KITTY_WINDOW_ID (vek then leaves the scaling
# to kitty where it can).
for picture in photo grid flat; do
  for protocol in sixel kitty; do
    identity=
    [[ $protocol == kitty ]] && identity="KITTY_WINDOW_ID=1 "
    for entry in "${builds[@]}"; do
      name=${entry%%	*} dir=${entry#*	}
      printf '%s %s, %s\tvek\t%sVEK_GRAPHICS=%s %s/vek PIC %s\n' \
        "$protocol" "$picture" "$name" "$identity" "$protocol" "$dir" "${picture^^}"
    done
  done
  command -v img2sixel > /dev/null &&
    printf 'img2sixel %s\texits\timg2sixel -w 640 -h 400 -r nearest %s.png\n' "$picture" "$picture"
done > "$work/presenters"
(cd "$work" && VEK_DISPLAY=tty VEK_POLL_RATE=0 COLORTERM= VEK_BENCH_PTY_PIXELS=960x600 \
  python3 "$root/bench/present.py" "${VEK_BENCH_PICTURE_ROUNDS:-11}" presenters) > "$work/presented"
echo "| picture at 2x | median ms to the picture | bytes | / img2sixel, time |"
echo "|---|---:|---:|---:|"
awk -F'\t' '{ ms[$1] = $2; bytes[$1] = $3; order[NR] = $1 }
  END {
    for (i = 1; i <= NR; ++i) {
      n = order[i]; split(n, word, /[ ,]+/); peer = "img2sixel " word[2]
      r = (n !~ /^img2sixel/ && peer in ms) ? sprintf("%.2f", ms[n] / ms[peer]) : ""
      printf "| %s | %.2f | %d | %s |\n", n, ms[n], bytes[n], r
    }
  }' "$work/presented"
echo

# ---- a key wait's share of a core (3 s, ended by a key) ----
echo "| KEY waiting 3 s | machine file CPU s | share | terminal CPU s | share |"
echo "|---|---:|---:|---:|---:|"
for entry in "${builds[@]}"; do
  name=${entry%%	*} dir=${entry#*	}
  "$dir/vekscreen" init
  (TIMEFORMAT='%R %U %S'; time "$dir/vek" KEY < /dev/null > /dev/null) 2> "$work/key-time" &
  sleep 3
  "$dir/vekscreen" key Enter
  wait
  read -r wall user system < "$work/key-time"
  read -r twall tcpu < <(python3 "$root/bench/key_wait_pty.py" --key-after 3 "$dir/vek" KEY)
  awk -v n="$name" -v w="$wall" -v c="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
    -v tw="$twall" -v tc="$tcpu" \
    'BEGIN { printf "| %s | %.3f | %.2f %% | %.3f | %.2f %% |\n", n, c, 100 * c / w, tc, 100 * tc / tw }'
done
