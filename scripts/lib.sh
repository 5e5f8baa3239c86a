# Shared by the scripts: install what is missing, configure and build.
# shellcheck shell=bash
set -euo pipefail

VEK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VEK_PACKAGES=(cmake ninja-build g++ pkg-config clang-format libgtest-dev libgmock-dev console-data
  libpng-dev libimagequant-dev libvterm-dev tmux zlib1g-dev
  clang-16 libclang-rt-16-dev python3 man-db libsixel-bin bash-completion asciinema dpkg-dev
  libomp-16-dev xterm xvfb
  mlterm x11-apps x11-utils xdotool imagemagick kitty libgl1-mesa-dri fonts-dejavu-core
  libgif-dev python3-pil xfonts-base lintian passwd chromium nodejs libcpp-httplib-dev screen rxvt-unicode stterm
  konsole)

# Installs the Debian packages that are not installed yet; silent when all are there.
vek_install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  vek_apt_get update -qq
  DEBIAN_FRONTEND=noninteractive vek_apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

# How long vek_apt_get waits for the package manager's lock.
VEK_APT_LOCK_SECONDS=${VEK_APT_LOCK_SECONDS:-600}

# apt-get ARGUMENTS... (through sudo unless root), its output left out and its errors shown. While
# another program holds the package manager's lock (another install, an update), it is tried
# again each second, up to VEK_APT_LOCK_SECONDS, and one line says whom it waits for: apt-get
# update fails at once on a held lock whatever DPkg::Lock::Timeout says, so the wait is here.
vek_apt_get() {
  local sudo=() errors status said=0 deadline=$((SECONDS + VEK_APT_LOCK_SECONDS))
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  while :; do
    status=0
    errors=$("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=0 "$@" 2>&1 >/dev/null) || status=$?
    if [ "$status" -ne 0 ] && grep -q '^E: Could not get lock' <<<"$errors"; then
      if [ "$said" -eq 0 ]; then
        echo "waiting for the package manager's lock (up to $VEK_APT_LOCK_SECONDS s):" \
          "$(grep -m 1 '^E: Could not get lock' <<<"$errors" | sed 's/^E: Could not get lock //')"
        said=1
      fi
      if [ "$SECONDS" -lt "$deadline" ]; then
        sleep 1
        continue
      fi
    fi
    [ -z "$errors" ] || printf '%s\n' "$errors" >&2
    return "$status"
  done
}

# The one configuration of build/, shared by scripts/demo, scripts/test and scripts/screenshots so
# that none of them rebuilds what another built: warnings in the project's own code are errors
# (headers of other libraries are system headers, whose warnings the compiler leaves out).
VEK_BUILD_OPTIONS=(-DVEK_WERROR=ON)
vek_build_main() { vek_build "$VEK_ROOT/build" "${VEK_BUILD_OPTIONS[@]}"; }

# Configures and builds the build directory $1 with the extra CMake arguments that follow (an
# existing build directory takes them too, so a setting such as -DVEK_WERROR=ON always holds).
vek_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S "$VEK_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  local output
  if ! output=$(cmake --build "$dir" -- --quiet 2>&1); then
    printf '%s\n' "$output"
    return 1
  fi
  # Quiet when everything is up to date or CMake only ran again; warnings and other news are
  # shown.
  output=$(grep -v -E '^(ninja: no work to do\.|-- (GLOB mismatch!|Configuring done|Generating done|Build files have been written to: .*))$' <<<"$output" || true)
  if [ -n "$output" ]; then printf '%s\n' "$output"; fi
}

# What the demo plays (vek, vekscreen and the show's picture) built in build/, configured as
# vek_build_main configures it: one line says what is built when one of them is not there yet
# (a fresh clone), and on a terminal ninja's own progress follows (elsewhere the build is quiet,
# as vek_build's).
vek_build_demo() {
  local dir="$VEK_ROOT/build" targets=(vek vekscreen demo_picture) output
  cmake -S "$VEK_ROOT" -B "$dir" -G Ninja "${VEK_BUILD_OPTIONS[@]}" >/dev/null
  if [ ! -x "$dir/vek" ] || [ ! -x "$dir/vekscreen" ] || [ ! -f "$dir/examples/SUNSET.PIC" ]; then
    echo "demo: building vek, vekscreen and the show's picture in build/ (a minute or two the first time)"
  fi
  if [ -t 1 ]; then
    cmake --build "$dir" --target "${targets[@]}"
  elif ! output=$(cmake --build "$dir" --target "${targets[@]}" -- --quiet 2>&1); then
    printf '%s\n' "$output"
    return 1
  fi
}

# Runs one stage of a script quietly: `vek_stage NAME PATTERN COMMAND...`. Its whole output goes
# to build/logs/NAME.log; a stage that succeeds prints the lines that match PATTERN (its
# summary; an empty PATTERN for none) after its name, and the count of compiler warnings if there were any; a stage that
# fails prints its whole output. Returns the command's exit code.
vek_stage() {
  local name=$1 pattern=$2
  shift 2
  local logs="$VEK_ROOT/build/logs"
  mkdir -p "$logs"
  local log="$logs/$name.log" start=$SECONDS status=0
  "$@" > "$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -ne 0 ]; then
    echo "$name: FAILED after $took s (exit $status); its output:"
    cat "$log"
    return "$status"
  fi
  local summary warnings
  summary=
  if [ -n "$pattern" ]; then summary=$(grep -E -- "$pattern" "$log" | sed 's/^/  /' || true); fi
  warnings=$(grep -c 'warning:' "$log" || true)
  echo "$name: done in $took s$([ "$warnings" -eq 0 ] || echo ", $warnings compiler warning(s) in $log")"
  if [ -n "$summary" ]; then printf '%s\n' "$summary"; fi
}
