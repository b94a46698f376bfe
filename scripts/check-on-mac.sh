#!/usr/bin/env bash
# Checks orvane against the real platform, on a Mac signed in to iCloud Drive.
# Nothing runs it automatically (hosted runners have no iCloud account).
#
#   scripts/check-on-mac.sh
#
# It builds orvane and a small helper (tests/mac/check_helper.mm), makes a
# scratch folder in iCloud Drive, writes a file there, waits until it is
# uploaded, evicts it, and runs orvane on it, through links, and on files
# outside iCloud Drive. Each case prints what was expected and what was seen;
# RECORD lines set down what the platform itself answered where nothing about
# orvane is being judged. It ends with "N passed, N failed" and removes its
# scratch folder. The whole output is also kept under build-mac-check/: it is
# welcome in an issue.
set -u

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(uname -s)" != Darwin ]; then
  echo "check-on-mac.sh runs on macOS only" >&2
  exit 2
fi
drive="$HOME/Library/Mobile Documents/com~apple~CloudDocs"
if [ ! -d "$drive" ]; then
  echo "iCloud Drive is not set up for this user: $drive is missing" >&2
  exit 2
fi

mkdir -p "$repo/build-mac-check"
record="$repo/build-mac-check/record-$(date +%Y%m%d-%H%M%S).txt"
local_dir=$(mktemp -d /tmp/orvane-mac-check.XXXXXX)  # outside iCloud Drive
scratch="$drive/orvane-check-$(date +%Y%m%d-%H%M%S)-$$"
trap 'rm -rf "$scratch" "$local_dir"' EXIT
exec > >(tee "$record") 2>&1

passed=0
failed=0
skipped=0
current=$'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent'
evicted=$'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusNotDownloaded'
local_item=$'ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable'
not_managed='NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.'

show() { printf '%s' "$1" | sed -e '2,$s/^/                 /'; echo; }

# expect NAME STATUS STDOUT STDERR -- COMMAND...
# Runs COMMAND; STDOUT and STDERR are bash patterns (most are exact texts)
# matched against the streams without their final newline.
expect() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  "$@" >"$local_dir/out" 2>"$local_dir/err"
  judge "$name" "$want_status" $? "$want_out" "$want_err"
}

# judge NAME WANT_STATUS GOT_STATUS WANT_OUT WANT_ERR: against the files out and err.
judge() {
  local got_out got_err
  got_out=$(cat "$local_dir/out")
  got_err=$(cat "$local_dir/err")
  # shellcheck disable=SC2053  # the expected texts are patterns
  if [ "$3" = "$2" ] && [[ $got_out == $4 ]] && [[ $got_err == $5 ]]; then
    echo "PASS   $1"
    passed=$((passed + 1))
  else
    echo "FAIL   $1"
    failed=$((failed + 1))
  fi
  echo "       expected: status $2"
  [ -z "$4" ] || echo "         stdout: $(show "$4")"
  [ -z "$5" ] || echo "         stderr: $(show "$5")"
  echo "       seen:     status $3"
  [ -z "$got_out" ] || echo "         stdout: $(show "$got_out")"
  [ -z "$got_err" ] || echo "         stderr: $(show "$got_err")"
}

# note NAME COMMAND...: records what the platform answered; judges nothing.
note() {
  local name=$1
  shift
  echo "RECORD $name"
  "$@" 2>&1 | sed -e 's/^/         /'
  echo "         (exit status ${PIPESTATUS[0]})"
}

skip() {
  echo "SKIP   $1: $2"
  skipped=$((skipped + 1))
}

# until_true SECONDS COMMAND...: runs COMMAND every second until it succeeds.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 1
  done
}

now_ms() { perl -MTime::HiRes=time -e 'printf "%d", time * 1000'; }

# shellcheck disable=SC2317  # called through until_true
status_is() { [ "$("$orvane" --status "$1" 2>/dev/null)" = "$2" ]; }
# shellcheck disable=SC2317
uploaded() { [ "$("$helper" uploaded "$1" 2>/dev/null)" = UPLOADED=1 ]; }

# evict FILE: the local copy goes; true once orvane sees it evicted.
evict() {
  "$helper" evict "$1" >/dev/null && until_true 60 status_is "$1" "$evicted"
}

finish() {
  echo
  echo "$passed passed, $failed failed, $skipped skipped"
  echo "(kept in $record)"
  [ "$failed" = 0 ] && exit 0
  exit 1
}

echo "orvane check on a Mac, $(date -u +%Y-%m-%dT%H:%M:%SZ)"
echo "macOS $(sw_vers -productVersion) ($(sw_vers -buildVersion)), $(uname -m)"
clang --version | head -n 1
echo "commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo

# --- Build orvane and the helper.
if ! (cd "$repo" && cmake --preset release -B "$local_dir/build" >"$local_dir/build.log" 2>&1 \
      && cmake --build "$local_dir/build" --target orvane >>"$local_dir/build.log" 2>&1); then
  cat "$local_dir/build.log"
  echo "FAIL   build"
  failed=$((failed + 1))
  finish
fi
note "Apple clang's warnings in orvane's build (none expected)" grep "warning:" "$local_dir/build.log"
orvane="$local_dir/build/orvane"
helper="$local_dir/check_helper"
if ! clang++ -std=c++17 -fno-objc-arc -Wall -Wextra -framework Foundation \
    -o "$helper" "$repo/tests/mac/check_helper.mm"; then
  echo "FAIL   build of the helper"
  failed=$((failed + 1))
  finish
fi

# --- A file in iCloud Drive, uploaded and current.
mkdir "$scratch"
file="$scratch/sample.bin"
dd if=/dev/urandom of="$file" bs=1048576 count=8 2>/dev/null
echo "Waiting for $file to be uploaded (at most 10 minutes)..."
if ! until_true 600 uploaded "$file" || ! until_true 60 status_is "$file" "$current"; then
  echo "FAIL   upload: the file was not uploaded and current within 10 minutes"
  failed=$((failed + 1))
  finish
fi
note "the platform's own values of an uploaded file" "$helper" values "$file"
expect status-current 0 "$current" "" -- "$orvane" --status "$file"
expect wait-already-current 0 DOWNLOAD_COMPLETE "" -- "$orvane" --download-and-wait "$file"

# --- Evicted: status, a request, and a wait that completes.
if ! evict "$file"; then
  echo "FAIL   evict: the file did not read as evicted within 60 s"
  failed=$((failed + 1))
  finish
fi
note "the platform's own values of an evicted file" "$helper" values "$file"
expect status-evicted 0 "$evicted" "" -- "$orvane" --status "$file"
expect request-evicted 0 DOWNLOAD_REQUEST_ACCEPTED "" -- "$orvane" --request-download "$file"
# The request may already have brought the copy in; either way the wait ends complete.
expect wait-after-request 0 "*DOWNLOAD_COMPLETE" "" -- "$orvane" --download-and-wait "$file"
if evict "$file"; then
  expect wait-evicted 0 $'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE' "" -- \
    "$orvane" --download-and-wait "$file"
  expect status-after-wait 0 "$current" "" -- "$orvane" --status "$file"
else
  skip wait-evicted "the file did not read as evicted again"
fi

# --- A link outside iCloud Drive to the evicted file.
link="$local_dir/link.bin"
ln -s "$file" "$link"
if evict "$file"; then
  note "the platform's own values of the link itself (orvane resolves it first)" \
    "$helper" values "$link"
  expect link-status-evicted 0 "$evicted" "" -- "$orvane" --status "$link"
  expect link-wait-evicted 0 $'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE' "" -- \
    "$orvane" --download-and-wait "$link"
  expect link-status-after-wait 0 "$current" "" -- "$orvane" --status "$link"
else
  skip link "the file did not read as evicted again"
fi
if evict "$file"; then
  note "a download request on the link itself, the file evicted" "$helper" request "$link"
  sleep 10
  note "the file 10 s after that request" "$orvane" --status "$file"
fi

# --- A dangling link, a local file, a missing file.
dangling="$local_dir/dangling.bin"
ln -s "$scratch/gone.bin" "$dangling"
note "the platform's own values of a dangling link" "$helper" values "$dangling"
# Inferred from the documented semantics: the link itself, an ordinary local item.
expect dangling-link-status 0 "$local_item" "" -- "$orvane" --status "$dangling"
expect dangling-link-request 3 "" "ERROR: File does not exist or is inaccessible." -- \
  "$orvane" --request-download "$dangling"
expect dangling-link-wait 3 "" FILE_NOT_FOUND_OR_INACCESSIBLE -- \
  "$orvane" --download-and-wait "$dangling"

plain="$local_dir/plain.txt"
echo content >"$plain"
expect local-status 0 "$local_item" "" -- "$orvane" --status "$plain"
expect local-wait 6 "" "$not_managed" -- "$orvane" --download-and-wait "$plain"
# Accepted or refused, as the platform decides; orvane passes its answer on.
note "--request-download of a local file in /tmp" "$orvane" --request-download "$plain"

missing="$local_dir/missing.txt"
expect missing-status 5 "" "STATUS_CHECK_FAILED: ?*" -- "$orvane" --status "$missing"
expect missing-request 3 "" "ERROR: File does not exist or is inaccessible." -- \
  "$orvane" --request-download "$missing"
expect missing-wait 3 "" FILE_NOT_FOUND_OR_INACCESSIBLE -- "$orvane" --download-and-wait "$missing"

# --- SIGINT during a wait. Job control keeps SIGINT from being ignored in
# the background job.
if evict "$file"; then
  set -m
  "$orvane" --download-and-wait "$file" >"$local_dir/out" 2>"$local_dir/err" &
  pid=$!
  # As soon as the acceptance line is there: the download may be quick.
  for _ in $(seq 600); do
    grep -q . "$local_dir/out" && break
    sleep 0.05
  done
  sent=$(now_ms)
  kill -INT "$pid"
  wait "$pid"
  got=$?
  ended=$(now_ms)
  set +m
  if [ "$got" = 0 ]; then
    skip wait-cancelled-by-SIGINT "the download finished before the signal came"
  else
    judge wait-cancelled-by-SIGINT 9 "$got" DOWNLOAD_REQUEST_ACCEPTED DOWNLOAD_CANCELLED
    echo "RECORD SIGINT to exit: $((ended - sent)) ms"
  fi
else
  skip wait-cancelled-by-SIGINT "the file did not read as evicted again"
fi

finish
