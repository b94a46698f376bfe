#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the unit,
# platform and end-to-end tests with warnings as errors, the Apple-branch
# compile check, the check that a user's build has no -Werror, the manual
# page lint, the second compiler's parse of the Objective-C++ sources, and
# the core's unit tests again under AddressSanitizer and UBSan.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_missing $build_packages $test_packages
cd "$repo"
cmake --workflow --preset "$preset"
cmake --workflow --preset sanitize
