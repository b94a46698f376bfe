# shellcheck shell=bash
# Shared by the scripts in this folder: the machine's preset and the
# installation of what a fresh machine lacks. Runs under macOS's bash 3.2.
# The variables below are read by the scripts that source this file.
# shellcheck disable=SC2034

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "$(uname -s)" = Darwin ]; then
  preset=macos
else
  preset=linux
fi

# Debian packages: the build, then what the tests use.
build_packages="cmake g++ gobjc++ libgnustep-base-dev"
test_packages="libgtest-dev attr faketime mandoc groff-base clang ruby zsh inotify-tools shellcheck cmark-gfm fish"

# The oldest CMake that reads the presets (version 6, workflow presets).
cmake_major=3
cmake_minor=25

# cmake_recent_enough: the cmake on PATH reads the presets.
cmake_recent_enough() {
  local version major minor
  version=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9][0-9.]*\).*/\1/p')
  [ -n "$version" ] || return 1
  major=${version%%.*}
  minor=${version#*.}
  minor=${minor%%.*}
  [ "$major" -gt "$cmake_major" ] || { [ "$major" -eq "$cmake_major" ] && [ "$minor" -ge "$cmake_minor" ]; }
}

# install_on_macos: CMake and GoogleTest from Homebrew. Says what to do
# instead where it cannot.
install_on_macos() {
  if ! xcrun --find clang++ >/dev/null 2>&1; then
    echo "Xcode's command-line tools are missing: run 'xcode-select --install', then run this again." >&2
    exit 1
  fi
  if ! command -v brew >/dev/null; then
    echo "Homebrew is missing. Install it (https://brew.sh), then run this again: it installs" >&2
    echo "CMake $cmake_major.$cmake_minor or later and GoogleTest with 'brew install cmake googletest'." >&2
    exit 1
  fi
  if ! cmake_recent_enough; then
    if brew list --formula cmake >/dev/null 2>&1; then
      brew upgrade cmake
    else
      brew install cmake
    fi
    hash -r
    if ! cmake_recent_enough; then
      echo "$(command -v cmake) is $(cmake --version | head -n 1); orvane needs CMake" \
        "$cmake_major.$cmake_minor or later. Put Homebrew's ($(brew --prefix)/bin/cmake) first on PATH." >&2
      exit 1
    fi
  fi
  [ -d "$(brew --prefix)/include/gtest" ] || brew install googletest
}

# install_missing PACKAGE...: installs those not yet on the machine.
install_missing() {
  if [ "$preset" = macos ]; then
    install_on_macos
    return
  fi
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing ${missing[*]}" >&2
  local sudo=
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
