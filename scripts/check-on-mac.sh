#!/usr/bin/env bash
# Checks orvane against the real platform, on a Mac signed in to iCloud Drive.
# Nothing runs it automatically (hosted runners have no iCloud account).
#
#   scripts/check-on-mac.sh
#
# It builds orvane and a small helper (tests/mac/check_helper.mm), makes a
# scratch folder in iCloud Drive, writes a file there, waits until the
# platform reads it as uploaded and current, evicts it, and runs orvane on
# it, through links, and on files outside iCloud Drive. Every wait is on the
# helper's own reading of the download status, and orvane's output is judged
# against that reading. Each case prints what was expected and what was seen,
# both streams with their newlines; RECORD lines set down what the platform
# itself answered where nothing about orvane is being judged. Every command
# it runs has a time limit, so a hang is a FAIL, not a stalled run.
#
# It ends with "N passed, N failed, N skipped" and exits 0 only when nothing
# failed and nothing that judges orvane was skipped (one skip is allowed: a
# download that finished before the SIGINT came). It removes its scratch
# folder, and keeps its output under build-mac-check/: it is welcome in an
# issue. It runs under macOS's bash 3.2 and BSD tools.
#
# For the check's own self-test on Linux (tests/mac/selftest/) only:
#   ORVANE_CHECK_ORVANE, ORVANE_CHECK_HELPER  a prebuilt orvane and helper
#   ORVANE_CHECK_RECORD_DIR                   where the record is kept
#   ORVANE_CHECK_EVICTION_SECONDS             how long eviction is retried (180)
set -u
shopt -s extglob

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

record_dir=${ORVANE_CHECK_RECORD_DIR:-$repo/build-mac-check}
eviction_seconds=${ORVANE_CHECK_EVICTION_SECONDS:-180}
mkdir -p "$record_dir" || exit 2
record="$record_dir/record-$(date +%Y%m%d-%H%M%S).txt"

# Time limits, in seconds, of each command the check runs.
quick=60          # a read, a request, the helper, a file operation
wait_limit=330    # --download-and-wait: its own 300 s, one more cycle, a margin
build_limit=900

# perl -e "$bounded" SECONDS COMMAND...: COMMAND, ended by SIGALRM (status
# 142) once it has run that long. The alarm outlives the exec, so COMMAND
# keeps perl's pid. SIGINT gets its default action back: a shell without job
# control starts background jobs with SIGINT ignored.
# shellcheck disable=SC2016  # perl's own text
bounded='$SIG{INT} = "DEFAULT"; alarm shift @ARGV; exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!\n"'
bounded() { perl -e "$bounded" "$@"; }

now_ms() { perl -MTime::HiRes=time -e 'printf "%d\n", time * 1000'; }

# shown TEXT: TEXT in double quotes, each newline shown as \n.
shown() { printf '"%s"' "${1//$'\n'/\\n}"; }

passed=0
failed=0
skipped=0
blocking_skips=0

pass_or_fail() {
  if [ "$2" = pass ]; then
    echo "PASS   $1"
    passed=$((passed + 1))
  else
    echo "FAIL   $1"
    failed=$((failed + 1))
  fi
}

fail() {
  echo "FAIL   $1: $2"
  failed=$((failed + 1))
}

# skip NAME WHY: a case that judges orvane did not run; the run fails.
skip() {
  echo "SKIP   $1: $2 (a skip fails the run)"
  skipped=$((skipped + 1))
  blocking_skips=$((blocking_skips + 1))
}

# judge NAME WANT_STATUS GOT_STATUS WANT_OUT WANT_ERR: against the files out
# and err, whole, newlines included. The wanted texts are bash patterns
# (extglob); most are exact texts.
judge() {
  local got_out got_err verdict=fail
  got_out=$(cat "$local_dir/out"; printf x)
  got_out=${got_out%x}
  got_err=$(cat "$local_dir/err"; printf x)
  got_err=${got_err%x}
  # shellcheck disable=SC2053  # the wanted texts are patterns
  if [ "$3" = "$2" ] && [[ $got_out == $4 ]] && [[ $got_err == $5 ]]; then
    verdict=pass
  fi
  pass_or_fail "$1" "$verdict"
  echo "       expected: status $2, stdout $(shown "$4"), stderr $(shown "$5")"
  echo "       seen:     status $3, stdout $(shown "$got_out"), stderr $(shown "$got_err")"
  [ "$3" != 142 ] || echo "       (ended by its time limit)"
}

# expect NAME LIMIT STATUS STDOUT STDERR -- COMMAND...
expect() {
  local name=$1 limit=$2 want_status=$3 want_out=$4 want_err=$5
  shift 6
  bounded "$limit" "$@" >"$local_dir/out" 2>"$local_dir/err"
  judge "$name" "$want_status" $? "$want_out" "$want_err"
}

# note NAME COMMAND...: records what the platform answered; judges nothing.
# The answer stays in $local_dir/note until the next note.
note() {
  local name=$1
  shift
  echo "RECORD $name"
  bounded "$quick" "$@" >"$local_dir/note" 2>&1
  local got=$?
  sed -e 's/^/         /' "$local_dir/note"
  echo "         (exit status $got)"
}

helper() { bounded "$quick" "$helper" "$@"; }

# reading FILE: the platform's own download status of FILE, as the helper
# reads it: a raw string, or (absent).
reading() { helper status "$1" 2>/dev/null; }

# until_true SECONDS COMMAND...: runs COMMAND every second until it succeeds.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 1
  done
}

# shellcheck disable=SC2317  # called through until_true
reads_as() { [ "$(reading "$1")" = "$2" ]; }
# shellcheck disable=SC2317
uploaded() { [ "$(helper uploaded "$1" 2>/dev/null)" = UPLOADED=1 ]; }

# Eviction can fail for a while just after an upload or a download, so it is
# retried; once it has failed for the whole time, it is not tried again.
eviction_works=true

# retrying_eviction COMMAND...: runs COMMAND, an eviction, until it succeeds.
retrying_eviction() {
  local deadline=$((SECONDS + eviction_seconds))
  $eviction_works || return 1
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "       eviction failed for ${eviction_seconds} s; its last answer: $(cat "$local_dir/evict")"
      eviction_works=false
      return 1
    fi
    sleep 3
  done
}

# shellcheck disable=SC2317  # called through retrying_eviction
evicted() { helper evict "$1" >"$local_dir/evict" 2>&1; }
# shellcheck disable=SC2317
evicted_and_read_so() { evicted "$1" && until_true 20 reads_as "$1" "$not_downloaded"; }

# evict FILE: FILE is evicted, and the platform reads it as not downloaded.
evict() { retrying_eviction evicted_and_read_so "$1"; }

# expect_status NAME FILE VALUE [PATH]: orvane --status on PATH (FILE, or a
# link to it) against the helper's reading of FILE, which must be VALUE.
expect_status() {
  local now
  now=$(reading "$2")
  if [ "$now" != "$3" ]; then
    fail "$1" "the platform reads $2 as $(shown "$now"), not $(shown "$3"): nothing to judge orvane against"
    return
  fi
  expect "$1" "$quick" 0 $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS='"$now"$'\n' "" -- \
    "$orvane" --status "${4:-$2}"
}

# timed NAME COMMAND...: records COMMAND's exit status, wall time and output.
timed() {
  local name=$1 start got
  shift
  start=$(now_ms)
  bounded "$wait_limit" "$@" >"$local_dir/out" 2>&1
  got=$?
  echo "RECORD $name: exit $got, $(($(now_ms) - start)) ms"
  sed -e 's/^/         /' "$local_dir/out"
}

# timings NAME COMMAND...: the median and worst wall time of 20 runs.
timings() {
  local name=$1
  shift
  # shellcheck disable=SC2016  # perl's own text
  echo "RECORD $name: $(bounded "$quick" perl -MTime::HiRes=time -e '
    open(my $report, ">&", \*STDOUT) or die;
    open(STDOUT, ">", "/dev/null") or die;
    open(STDERR, ">", "/dev/null") or die;
    my @t;
    for (1 .. 20) { my $s = time; system(@ARGV); push @t, (time - $s) * 1000 }
    @t = sort { $a <=> $b } @t;
    printf $report "median %.1f ms, worst %.1f ms over 20 runs", ($t[9] + $t[10]) / 2, $t[19];
  ' "$@")"
}

finish() {
  echo
  echo "$passed passed, $failed failed, $skipped skipped"
  echo "(kept in $record)"
  [ "$failed" = 0 ] && [ "$blocking_skips" = 0 ]
  exit
}

check() {
  local_dir=$(mktemp -d /tmp/orvane-mac-check.XXXXXX)  # outside iCloud Drive
  scratch="$drive/orvane-check-$(date +%Y%m%d-%H%M%S)-$$"
  trap 'bounded "$quick" rm -rf "$scratch"; rm -rf "$local_dir"' EXIT
  shopt -s extglob

  echo "orvane check on a Mac, $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "macOS $(bounded "$quick" sw_vers -productVersion) ($(bounded "$quick" sw_vers -buildVersion)), $(uname -m)"
  bounded "$quick" clang --version | head -n 1
  echo "commit $(bounded "$quick" git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo

  # --- orvane and the helper.
  orvane=${ORVANE_CHECK_ORVANE:-}
  helper=${ORVANE_CHECK_HELPER:-}
  if [ -z "$orvane" ]; then
    orvane="$local_dir/build/orvane"
    if ! (cd "$repo" && bounded "$build_limit" cmake --preset release -B "$local_dir/build" \
            >"$local_dir/build.log" 2>&1 \
          && bounded "$build_limit" cmake --build "$local_dir/build" --target orvane \
            >>"$local_dir/build.log" 2>&1); then
      cat "$local_dir/build.log"
      fail build "orvane did not build"
      finish
    fi
    note "Apple clang's warnings in orvane's build (none expected)" grep "warning:" "$local_dir/build.log"
  fi
  if [ -z "$helper" ]; then
    helper="$local_dir/check_helper"
    if ! bounded "$build_limit" clang++ -std=c++17 -fno-objc-arc -Wall -Wextra -framework Foundation \
        -o "$helper" "$repo/tests/mac/check_helper.mm"; then
      fail build "the helper did not build"
      finish
    fi
  fi
  note "the raw strings of the download status values" "$helper" constants
  current=$(sed -n 's/^CURRENT=//p' "$local_dir/note")
  not_downloaded=$(sed -n 's/^NOT_DOWNLOADED=//p' "$local_dir/note")
  if [ -z "$current" ] || [ -z "$not_downloaded" ]; then
    fail setup "the helper gave no status values"
    finish
  fi

  local_item=$'ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n'
  not_managed=$'NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n'
  accepted=$'DOWNLOAD_REQUEST_ACCEPTED\n'
  complete=$'DOWNLOAD_COMPLETE\n'

  # --- A file in iCloud Drive, uploaded and current.
  bounded "$quick" mkdir "$scratch" || { fail setup "no scratch folder in iCloud Drive"; finish; }
  file="$scratch/sample.bin"
  bounded "$quick" dd if=/dev/urandom of="$file" bs=1048576 count=8 2>/dev/null
  echo "Waiting for $file to be uploaded and current (at most 10 minutes)..."
  if ! until_true 600 uploaded "$file" || ! until_true 60 reads_as "$file" "$current"; then
    fail upload "the platform did not read the file as uploaded and current within 10 minutes"
    finish
  fi
  note "the platform's own values of an uploaded file" "$helper" values "$file"
  expect_status status-current "$file" "$current"
  expect wait-already-current "$quick" 0 "$complete" "" -- "$orvane" --download-and-wait "$file"
  timings "start-up, --status on a current file" "$orvane" --status "$file"
  timings "start-up, the usage path" "$orvane" --help

  # --- Evicted: status, a request, and a wait that completes.
  if evict "$file"; then
    note "the platform's own values of an evicted file" "$helper" values "$file"
    expect_status status-evicted "$file" "$not_downloaded"
    expect request-evicted "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$file"
    # The request may already have brought the copy in; either way the wait ends complete.
    expect wait-after-request "$wait_limit" 0 "?($accepted)$complete" "" -- \
      "$orvane" --download-and-wait "$file"
  else
    skip status-evicted "the file could not be evicted"
    skip request-evicted "the file could not be evicted"
    skip wait-after-request "the file could not be evicted"
  fi
  if evict "$file"; then
    expect wait-evicted "$wait_limit" 0 "$accepted$complete" "" -- "$orvane" --download-and-wait "$file"
    expect_status status-after-wait "$file" "$current"
  else
    skip wait-evicted "the file could not be evicted again"
  fi

  # --- A link outside iCloud Drive to the evicted file.
  link="$local_dir/link.bin"
  ln -s "$file" "$link"
  if evict "$file"; then
    note "the platform's own values of the link itself (orvane resolves it first)" \
      "$helper" values "$link"
    expect_status link-status-evicted "$file" "$not_downloaded" "$link"
    expect link-wait-evicted "$wait_limit" 0 "$accepted$complete" "" -- \
      "$orvane" --download-and-wait "$link"
    expect_status link-status-after-wait "$file" "$current" "$link"
  else
    skip link-status-evicted "the file could not be evicted again"
    skip link-wait-evicted "the file could not be evicted again"
  fi
  if evict "$file"; then
    note "a download request on the link itself, the file evicted" "$helper" request "$link"
    until_true 10 reads_as "$file" "$current"
    echo "RECORD the file's status up to 10 s after that request: $(reading "$file")"
  fi

  # --- A dangling link, a local file, a missing file.
  dangling="$local_dir/dangling.bin"
  ln -s "$scratch/gone.bin" "$dangling"
  note "the platform's own values of a dangling link" "$helper" values "$dangling"
  # Inferred from the documented semantics: the link itself, an ordinary local item.
  expect dangling-link-status "$quick" 0 "$local_item" "" -- "$orvane" --status "$dangling"
  expect dangling-link-request "$quick" 3 "" $'ERROR: File does not exist or is inaccessible.\n' -- \
    "$orvane" --request-download "$dangling"
  expect dangling-link-wait "$quick" 3 "" $'FILE_NOT_FOUND_OR_INACCESSIBLE\n' -- \
    "$orvane" --download-and-wait "$dangling"

  plain="$local_dir/plain.txt"
  echo content >"$plain"
  expect local-status "$quick" 0 "$local_item" "" -- "$orvane" --status "$plain"
  expect local-wait "$quick" 6 "" "$not_managed" -- "$orvane" --download-and-wait "$plain"
  # Accepted or refused, as the platform decides; orvane passes its answer on.
  note "--request-download of a local file in /tmp" "$orvane" --request-download "$plain"

  missing="$local_dir/missing.txt"
  expect missing-status "$quick" 5 "" "STATUS_CHECK_FAILED: +([!"$'\n'"])"$'\n' -- \
    "$orvane" --status "$missing"
  expect missing-request "$quick" 3 "" $'ERROR: File does not exist or is inaccessible.\n' -- \
    "$orvane" --request-download "$missing"
  expect missing-wait "$quick" 3 "" $'FILE_NOT_FOUND_OR_INACCESSIBLE\n' -- \
    "$orvane" --download-and-wait "$missing"

  # --- SIGINT during a wait.
  if evict "$file"; then
    perl -e "$bounded" "$wait_limit" "$orvane" --download-and-wait "$file" \
      >"$local_dir/out" 2>"$local_dir/err" &
    local pid=$! sent ended got
    # As soon as the acceptance line is there: the download may be quick.
    until_true 30 grep -q . "$local_dir/out"
    sent=$(now_ms)
    kill -INT "$pid"
    wait "$pid"
    got=$?
    ended=$(now_ms)
    if [ "$got" = 0 ]; then
      echo "SKIP   wait-cancelled-by-SIGINT: the download finished before the signal came (allowed)"
      skipped=$((skipped + 1))
    else
      judge wait-cancelled-by-SIGINT 9 "$got" "$accepted" $'DOWNLOAD_CANCELLED\n'
      echo "RECORD SIGINT to exit: $((ended - sent)) ms"
    fi
  else
    skip wait-cancelled-by-SIGINT "the file could not be evicted again"
  fi

  # --- A file in an evicted folder. Metadata calls fetch a dataless
  # folder's listing, which may block: how long do orvane's answers take?
  # Nothing looks inside the folder before orvane does.
  if retrying_eviction evicted "$scratch"; then
    note "the folder's own values after its eviction" "$helper" values "$scratch"
    timed "--status on a file in an evicted folder" "$orvane" --status "$file"
    timed "--download-and-wait on that file" "$orvane" --download-and-wait "$file"
  else
    echo "RECORD a file in an evicted folder: the folder could not be evicted"
  fi

  finish
}

check 2>&1 | tee "$record"
exit "${PIPESTATUS[0]}"
