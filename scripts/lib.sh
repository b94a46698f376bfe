# Shared by the scripts in this folder: the machine's preset and the
# installation of what a fresh machine lacks.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "$(uname -s)" = Darwin ]; then
  preset=macos
else
  preset=linux
fi

# Debian packages: the build, then what the tests use.
build_packages="cmake g++ gobjc++ libgnustep-base-dev"
test_packages="libgtest-dev attr faketime mandoc clang"

# install_missing PACKAGE...: installs those not yet on the machine.
install_missing() {
  if [ "$preset" = macos ]; then
    command -v cmake >/dev/null || brew install cmake
    [ -d "$(brew --prefix)/include/gtest" ] || brew install googletest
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
