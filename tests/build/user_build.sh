#!/usr/bin/env bash
# A user's build never stops on a warning that a newer compiler adds, and
# needs no test framework: the README's install preset and a Homebrew-style
# configure (its std_cmake_args) give no -Werror in any compile command, no
# tests, and configure with GoogleTest out of reach.
#
#   tests/build/user_build.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-user-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# configured NAME CMAKE-ARGUMENTS...
configured() {
  local name=$1
  shift
  if ! cmake "$@" -B "$work/$name" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/$name.log" 2>&1; then
    echo "FAIL $name: configure failed"
    cat "$work/$name.log"
    failed=1
    return
  fi
  if grep -q -- -Werror "$work/$name/compile_commands.json"; then
    echo "FAIL $name: a compile command has -Werror"
    failed=1
  fi
  if ! grep -q '^BUILD_TESTING:BOOL=OFF$' "$work/$name/CMakeCache.txt"; then
    echo "FAIL $name: tests are built"
    failed=1
  fi
}

cd "$source_dir" || exit 1
configured readme-install --preset release
configured homebrew -S . -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -Wno-dev \
  -DCMAKE_INSTALL_PREFIX="$work/prefix"
exit "$failed"
