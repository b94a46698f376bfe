#!/usr/bin/env bash
# Installs what the build needs, builds orvane, and runs it with the given
# arguments (by default: --status README.md).
#
#   scripts/run.sh [--status FILE | --request-download FILE | --download-and-wait FILE]
set -euo pipefail
. "$(dirname "$0")/lib.sh"

# Callers read orvane's standard output: whatever the set-up prints (the
# package manager's progress above all) goes to standard error.
install_missing $build_packages $test_packages >&2
cd "$repo"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target orvane >/dev/null
[ $# -gt 0 ] || set -- --status README.md
exec ./build/orvane "$@"
