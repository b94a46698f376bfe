#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_missing $build_packages $test_packages
cd "$repo"
cmake --workflow --preset "$preset"
