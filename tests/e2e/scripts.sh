#!/usr/bin/env bash
# The developer scripts, run in a copy of scripts/ whose tools only say what they were asked to
# do: scripts/test --quick builds and runs ctest and nothing more, and scripts/demo,
# scripts/screenshots and scripts/test configure build/ alike, so none rebuilds what another
# built.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?}"
tree="$WORK/tree"
log="$WORK/calls"
mkdir -p "$tree/tests/real" "$tree/tests/browser" "$tree/examples" "$WORK/bin"
cp -r "$VEK_SOURCE/scripts" "$tree/"
# Each stand-in writes its name and arguments, one call a line.
stand_in() {
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' "$2" "$log" "${3:-}" > "$1"
  chmod +x "$1"
}
stand_in "$WORK/bin/cmake" cmake
stand_in "$WORK/bin/ctest" ctest 'echo "100% tests passed"'
# Every package is there already.
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$WORK/bin/dpkg-query"
chmod +x "$WORK/bin/dpkg-query"
stand_in "$tree/tests/real/run" real-terminals
stand_in "$tree/tests/browser/run" browser
stand_in "$tree/scripts/test-sanitize" sanitizers
stand_in "$tree/scripts/fuzz" fuzz
stand_in "$tree/examples/play" play
stand_in "$tree/examples/screenshots" screenshots
export PATH="$WORK/bin:$PATH"

# run SCRIPT ARGUMENTS...: the calls the script made, with the tree's path as T.
run() {
  : > "$log"
  "$tree/scripts/$1" "${@:2}" > "$WORK/out" 2>&1 || fail "scripts/$1 ${*:2}: $(cat "$WORK/out")"
  sed "s|$tree|T|g; s/ *\$//" "$log"
}
configure_line() { grep -E '^cmake -S T -B T/build ' <<< "$1"; }

quick=$(run test --quick)
expect_eq "scripts/test --quick" "cmake -S T -B T/build -G Ninja -DVEK_WERROR=ON
cmake --build T/build -- --quiet
ctest --test-dir T/build --output-on-failure -j $(nproc)" "$quick"
full=$(run test -R keys)
for stage in "real-terminals" "browser" "sanitizers -R keys" "fuzz all 20"; do
  grep -qx "$stage" <<< "$full" || fail "scripts/test without --quick did not run: $stage"
done
grep -qx "ctest --test-dir T/build --output-on-failure -j $(nproc) -R keys" <<< "$full" ||
  fail "scripts/test did not hand its arguments to ctest: $full"
for script in demo screenshots; do
  expect_eq "the build configuration of scripts/$script" "$(configure_line "$quick")" \
    "$(configure_line "$(run "$script")")"
done
# scripts/demo builds only what the demo plays and says so in one line first where the programs
# are not built yet (the stand-in cmake builds nothing), quietly when its output is no terminal,
# with the build's own progress on one; once they are there, it says nothing.
demo=$(run demo)
grep -qx "cmake --build T/build --target vek vekscreen demo_picture -- --quiet" <<< "$demo" ||
  fail "scripts/demo did not build the demo's targets quietly: $demo"
expect_eq "what scripts/demo says before it builds" \
  "demo: building vek, vekscreen and the show's picture in build/ (a minute or two the first time)" \
  "$(cat "$WORK/out")"
: > "$log"
script -qec "$tree/scripts/demo" /dev/null > "$WORK/out" 2>&1 < /dev/null || fail "scripts/demo on a terminal: $(cat "$WORK/out")"
grep -qx "cmake --build $tree/build --target vek vekscreen demo_picture" "$log" ||
  fail "scripts/demo on a terminal did not show the build's progress: $(cat "$log")"
mkdir -p "$tree/build/examples"
cp "$VEK" "$VEKSCREEN" "$tree/build/" && touch "$tree/build/examples/SUNSET.PIC"
run demo > /dev/null
expect_eq "what scripts/demo says with the programs built" "" "$(cat "$WORK/out")"

# The install waits while another program holds the package manager's lock, saying so once: a
# stand-in apt-get finds the lock held by its first LOCKED calls, then does what it is asked.
mkdir "$WORK/apt"
printf '#!/bin/sh\nexit 1\n' > "$WORK/apt/dpkg-query"  # nothing is installed
cat > "$WORK/apt/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >> "$WORK/apt/calls"
calls=\$(wc -l < "$WORK/apt/calls")
if [ "\$calls" -le "\$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
case "\$*" in *nosuch*) echo "E: Unable to locate package nosuch" >&2; exit 100 ;; esac
EOF
chmod +x "$WORK/apt/dpkg-query" "$WORK/apt/apt-get"
# install LOCKED SECONDS PACKAGE: what vek_install_missing PACKAGE printed, then its exit status.
install() {
  rm -f "$WORK/apt/calls"
  (PATH="$WORK/apt:$PATH" LOCKED=$1 VEK_APT_LOCK_SECONDS=$2 bash -c \
    'source "$0/scripts/lib.sh"; vek_install_missing "$1"' "$tree" "$3" 2>&1)
  echo "exit $?"
}
waited="waiting for the package manager's lock (up to 30 s): /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
expect_eq "an install while another holds the lock" "installing: hello
$waited
exit 0" "$(install 3 30 hello)"
expect_eq "... the calls: update until the lock is free, then install" "apt-get -o DPkg::Lock::Timeout=0 update -qq
apt-get -o DPkg::Lock::Timeout=0 update -qq
apt-get -o DPkg::Lock::Timeout=0 update -qq
apt-get -o DPkg::Lock::Timeout=0 update -qq
apt-get -o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends hello" "$(cat "$WORK/apt/calls")"
expect_eq "an install whose lock is never free" "installing: hello
waiting for the package manager's lock (up to 1 s): /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)
E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)
E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?
exit 100" "$(install 99 1 hello)"
expect_eq "another failure is told at once" "installing: nosuch
E: Unable to locate package nosuch
exit 100" "$(install 0 30 nosuch)"
finish
