#!/usr/bin/env bash
# The Mac check's self-test: runs scripts/check-on-mac.sh on Linux against a
# stand-in Mac (shims for uname and sw_vers, the helper played over the
# stand-in's extended attributes by helper.sh, the sync service played by
# sync_service.sh) and shows that the check
#   - passes against the real orvane;
#   - fails, with a FAIL line and a non-zero status, against an orvane that
#     reports every file as current;
#   - fails when eviction stops working after the first time.
# The three runs go side by side, each with its own iCloud Drive. The
# scratch folders need a file system with user extended attributes.
#
#   tests/mac/selftest/run.sh path/to/orvane
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
orvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-mac-selftest.XXXXXX")
services=
trap '{ kill $services; wait $services; } 2>/dev/null; rm -rf "$work"' EXIT

mkdir "$work/bin"
# shellcheck disable=SC2016  # the shims' own text
printf '#!/bin/sh\ncase "$1" in -s) echo Darwin ;; -m) echo arm64 ;; *) exec /bin/uname "$@" ;; esac\n' \
  >"$work/bin/uname"
# shellcheck disable=SC2016
printf '#!/bin/sh\ncase "$1" in -productVersion) echo 26.0 ;; *) echo 25A354 ;; esac\n' \
  >"$work/bin/sw_vers"
chmod +x "$work/bin/uname" "$work/bin/sw_vers"

# start_check NAME ORVANE EVICTION: the check in the background, against a
# drive of its own with its own sync service.
start_check() {
  local home="$work/$1/home"
  local drive="$home/Library/Mobile Documents/com~apple~CloudDocs"
  mkdir -p "$drive"
  bash "$here/sync_service.sh" "$drive" &
  services="$services $!"
  HOME=$home PATH="$work/bin:$PATH" SELFTEST_EVICTION=$3 SELFTEST_REAL_ORVANE=$orvane \
    ORVANE_CHECK_ORVANE=$2 ORVANE_CHECK_HELPER="$here/helper.sh" \
    ORVANE_CHECK_RECORD_DIR="$work/$1" ORVANE_CHECK_EVICTION_SECONDS=6 \
    bash "$repo/scripts/check-on-mac.sh" >"$work/$1.out" 2>&1 &
}

start_check real "$orvane" always
real=$!
start_check wrong "$here/wrong_orvane.sh" always
wrong=$!
start_check eviction-once "$orvane" once
eviction_once=$!
wait "$real"
real_status=$?
wait "$wrong"
wrong_status=$?
wait "$eviction_once"
eviction_once_status=$?

passed=0
failed=0

# verify NAME RUN WHY COMMAND...: passes when COMMAND succeeds; else shows the run.
verify() {
  local name=$1 run=$2 why=$3
  shift 3
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL $name: $why; the check printed:"
    sed -e 's/^/  | /' "$work/$run.out"
    failed=$((failed + 1))
  fi
}

passed_cleanly() { [ "$real_status" = 0 ] && ! grep -q -e '^FAIL' -e 'a skip fails the run' "$work/real.out"; }
failed_the_wrong_one() { [ "$wrong_status" != 0 ] && grep -q '^FAIL   status-evicted$' "$work/wrong.out"; }
failed_without_eviction() {
  [ "$eviction_once_status" != 0 ] && grep -q 'a skip fails the run' "$work/eviction-once.out"
}

verify passes-against-orvane real "status $real_status, or a FAIL or blocking SKIP line" passed_cleanly
verify passes-with-a-summary real "no closing line" \
  grep -q -E '^[0-9]+ passed, 0 failed, [01] skipped$' "$work/real.out"
verify fails-a-wrong-orvane wrong "status $wrong_status, or no FAIL status-evicted line" \
  failed_the_wrong_one
verify fails-when-eviction-stops eviction-once \
  "status $eviction_once_status, or no blocking SKIP line" failed_without_eviction

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
