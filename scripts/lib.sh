# Shared by the scripts: install what is missing, configure and build.
# shellcheck shell=bash
set -euo pipefail

VEK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VEK_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev console-data
  libpng-dev libimagequant-dev libchafa-dev libglib2.0-dev libvterm-dev tmux zlib1g-dev
  clang-16 libclang-rt-16-dev python3 man-db libsixel-bin)

# Installs the Debian packages that are not installed yet; silent when all are there.
vek_install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Configures (once) and builds the build directory $1 with the extra CMake arguments that follow.
vek_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$VEK_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  local output
  if ! output=$(cmake --build "$dir" -- --quiet 2>&1); then
    printf '%s\n' "$output"
    return 1
  fi
  # Quiet when everything is up to date; warnings and other news are shown.
  output=$(grep -v '^ninja: no work to do\.$' <<<"$output" || true)
  if [ -n "$output" ]; then printf '%s\n' "$output"; fi
}
