#!/usr/bin/env bash
# Checks orvane against the real platform, on a Mac signed in to iCloud Drive.
# Nothing runs it automatically (hosted runners have no iCloud account).
#
#   scripts/check-on-mac.sh
#
# It builds orvane (and, for one record, orvane without its opt-in to fetch
# dataless folders) and a small helper (tests/mac/check_helper.mm), makes a
# scratch folder in iCloud Drive, writes files there, waits until the
# platform reads them as uploaded and current, evicts them, and runs orvane
# on them: directly, by relative and non-ASCII paths, through links, from a
# process that does not fetch dataless folders, and on files outside iCloud
# Drive. orvane is judged against the platform's own answers, read by the
# helper: its output, the request it makes (or must not make), the file it
# must never change, its signals, its pipes, its CPU and start-up. Each case
# prints what was expected and what was seen, both streams with their
# newlines; RECORD lines set down what the platform itself answered where
# nothing about orvane is being judged. Every command it runs has a time
# limit, so a hang is a FAIL, not a stalled run.
#
# It ends with "N passed, N failed, N skipped" and exits 0 only when nothing
# failed and nothing that judges orvane was skipped (one skip is allowed: a
# download that finished before orvane's first read, so that there was no
# wait for a signal to cancel). It removes its scratch folder, and keeps its
# output under build-mac-check/: it is welcome in an issue. It writes nothing
# outside its scratch folder and its temporary folder; of Desktop, Documents
# and ~/Library/CloudStorage it reads one file's status, and never prints a
# name from there. It runs under macOS's bash 3.2 and BSD tools.
#
# How it runs and judges orvane: tests/mac/check_judging.sh and
# tests/mac/run_orvane.pl; how it reads the platform and the file:
# tests/mac/check_platform.sh.
#
# For the check's own self-test on Linux (tests/mac/selftest/) only:
#   ORVANE_CHECK_ORVANE, ORVANE_CHECK_HELPER  a prebuilt orvane and helper
#   ORVANE_CHECK_ORVANE_WITHOUT_OPT_IN        a prebuilt orvane that leaves the
#                                             policy for dataless folders alone
#   ORVANE_CHECK_RECORD_DIR                   where the record is kept
#   ORVANE_CHECK_EVICTION_SECONDS             how long eviction is retried (180)
#   ORVANE_CHECK_REQUEST_SECONDS              how long a request has to show (60)
#   ORVANE_CHECK_TIMED_RUNS                   runs of each start-up record (20)
#   ORVANE_CHECK_FILE_MIB                     the size of the file waited for (32)
#   ORVANE_CHECK_LOCAL_REQUEST                the platform's known answer to a
#                                             request on a local file, refused
#                                             or accepted; unset on a Mac, where
#                                             it is recorded, not judged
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
request_seconds=${ORVANE_CHECK_REQUEST_SECONDS:-60}
timed_runs=${ORVANE_CHECK_TIMED_RUNS:-20}
file_mib=${ORVANE_CHECK_FILE_MIB:-32}
mkdir -p "$record_dir" || exit 2
record="$record_dir/record-$(date +%Y%m%d-%H%M%S).txt"

# Time limits, in seconds, of each command the check runs.
quick=60          # a read, a request, the helper, a file operation
wait_limit=330    # --download-and-wait: its own 300 s, one more cycle, a margin
record_limit=30   # a wait that is only recorded (a folder's may never end)
build_limit=900
# A signal ends a wait "within a few milliseconds"; this bound leaves a
# loaded Mac a wide margin.
cancel_bound_ms=250
# Start-up, the median of $timed_runs runs of --status: a Foundation tool
# starts in tens of ms; ten times that still passes on a loaded Mac, and an
# orvane that waits a second before it starts does not.
startup_bound_ms=500

runner="$repo/tests/mac/run_orvane.pl"
# shellcheck source=tests/mac/check_platform.sh
. "$repo/tests/mac/check_platform.sh"
# shellcheck source=tests/mac/check_judging.sh
. "$repo/tests/mac/check_judging.sh"

finish() {
  echo
  echo "$passed passed, $failed failed, $skipped skipped"
  echo "(kept in $record)"
  [ "$failed" = 0 ] && [ "$blocking_skips" = 0 ]
  exit
}

# build DIR [CMAKE ARG...]: orvane built in DIR as a user's build does.
build() {
  local dir=$1
  shift
  (cd "$repo" && bounded "$build_limit" cmake --preset release -B "$dir" "$@" >>"$local_dir/build.log" 2>&1 \
    && bounded "$build_limit" cmake --build "$dir" --target orvane >>"$local_dir/build.log" 2>&1)
}

# record_unnamed NAME FILE: orvane --status on FILE, a file the check did not
# make, recorded with the file's name left out of what orvane said.
record_unnamed() {
  local line name=${2##*/}
  run_orvane --limit "$quick" --err "$local_dir/out" -- "$orvane" --status "$2"
  echo "RECORD $1: exit $run_status, $run_ms ms"
  while IFS= read -r line || [ -n "$line" ]; do
    echo "         ${line//"$name"/…}"
  done <"$local_dir/out"
}

# record_container NAME ITEM MEMBER WHAT: what the three commands do on ITEM, a
# folder or a package, and whether a request on it brings MEMBER in.
record_container() {
  local asked
  timed "--status of $1" "$quick" "$orvane" --status "$2"
  timed "--request-download of $1" "$quick" "$orvane" --request-download "$2"
  if has_line "$local_dir/out" DOWNLOAD_REQUEST_ACCEPTED; then
    asked=$SECONDS
    until_true 30 reads_as "$3" "$current"
    echo "RECORD $4 $((SECONDS - asked)) s after that request: $now"
  fi
  timed "--download-and-wait of $1 (at most $record_limit s)" "$record_limit" "$orvane" --download-and-wait "$2"
}

check() {
  local_dir=$(mktemp -d /tmp/orvane-mac-check.XXXXXX)  # outside iCloud Drive
  # Its physical path, from which a relative link is resolved.
  local_dir=$(cd "$local_dir" && pwd -P)
  scratch="$drive/orvane-check-$(date +%Y%m%d-%H%M%S)-$$"
  trap 'bounded "$quick" rm -rf "$scratch"; rm -rf "$local_dir"' EXIT

  echo "orvane check on a Mac, $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "macOS $(bounded "$quick" sw_vers -productVersion) ($(bounded "$quick" sw_vers -buildVersion)), $(uname -m)"
  echo "commit $(bounded "$quick" git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo

  # --- orvane, orvane without the opt-in, and the helper.
  orvane=${ORVANE_CHECK_ORVANE:-}
  orvane_without_opt_in=${ORVANE_CHECK_ORVANE_WITHOUT_OPT_IN:-}
  helper=${ORVANE_CHECK_HELPER:-}
  # The compiler of what the check builds (on a Mac, all of it).
  [ -n "$orvane" ] && [ -n "$helper" ] || bounded "$quick" clang --version | head -n 1
  if [ -z "$orvane" ]; then
    orvane="$local_dir/build/orvane"
    orvane_without_opt_in="$local_dir/build-without-opt-in/orvane"
    if ! build "$local_dir/build" || ! build "$local_dir/build-without-opt-in" \
        -DORVANE_MATERIALIZE_DATALESS_FOLDERS=OFF; then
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
  usage=$'Usage: orvane --request-download <file-path>\n'
  accepted=$'DOWNLOAD_REQUEST_ACCEPTED\n'
  complete=$'DOWNLOAD_COMPLETE\n'
  cancelled=$'DOWNLOAD_CANCELLED\n'
  missing_request=$'ERROR: File does not exist or is inaccessible.\n'
  missing_wait=$'FILE_NOT_FOUND_OR_INACCESSIBLE\n'
  one_line="+([!"$'\n'"])"$'\n'

  # --- The command line: the same on every Mac. Exactly two arguments, the
  # command matched whole.
  plain="$local_dir/plain.txt"
  echo content >"$plain"
  expect usage "$quick" 2 "" "$usage" -- "$orvane" --help
  expect usage-one-argument "$quick" 2 "" "$usage" -- "$orvane" --status
  expect usage-three-arguments "$quick" 2 "" "$usage" -- "$orvane" --status "$plain" "$plain"
  expect usage-prefix "$quick" 2 "" "$usage" -- "$orvane" --stat "$plain"
  expect usage-equals-form "$quick" 2 "" "$usage" -- "$orvane" "--status=$plain"
  expect usage-letter-case "$quick" 2 "" "$usage" -- "$orvane" --Status "$plain"

  # --- Files in iCloud Drive, uploaded and current. The one waited for is
  # 32 MiB: even at 10 Gbit/s its download takes 27 ms, far longer than the
  # moment from orvane's request to its acceptance line, so that line always
  # comes before the platform reads the file as current, and a wait always
  # finds a correct orvane in its 2 s sleep. A small one has a name beyond
  # ASCII; another sits in a folder of its own, evicted whole; a package
  # (an .rtfd is a folder) and a *.nosync file are only recorded.
  bounded "$quick" mkdir "$scratch" "$scratch/deep" "$scratch/Note.rtfd" \
    || { fail setup "no scratch folder in iCloud Drive"; finish; }
  file="$scratch/sample.bin"
  bounded "$quick" dd if=/dev/urandom of="$file" bs=1048576 count="$file_mib" 2>/dev/null
  accented="$scratch/"$'R\xc3\xa9sum\xc3\xa9.bin'         # é as one code point
  decomposed="$scratch/"$'Re\xcc\x81sume\xcc\x81.bin'     # e and a combining accent
  echo résumé >"$accented"
  deep_file="$scratch/deep/note.txt"
  echo note >"$deep_file"
  package="$scratch/Note.rtfd"
  echo '{\rtf1 orvane}' >"$package/TXT.rtf"
  echo "Waiting for the files to be uploaded and current (at most 10 minutes)..."
  for item in "$file" "$accented" "$deep_file"; do
    if ! until_true 600 uploaded "$item"; then
      fail upload "the platform did not read $item as uploaded within 10 minutes"
      finish
    fi
  done
  if ! until_true 60 reads_as "$file" "$current"; then
    fail upload "the platform did not read $file as current"
    finish
  fi
  note "the platform's own values of an uploaded file" "$helper" values "$file"
  remember "$file"
  echo "       (the file: $remembered_facts, SHA-256 $remembered_digest)"
  current_lines=$'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS='"$current"$'\n'

  expect_status status-current "$file" "$current" -- "$orvane" --status "$file"
  untouched status-current "$file"
  expect_wait wait-already-current "$file" "$complete" -- "$orvane" --download-and-wait "$file"
  untouched wait-already-current "$file"
  expect request-current "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$file"
  after_request "$file"
  untouched request-current "$file"
  note "the platform's values after a request on a current file" "$helper" progress "$file"
  expect_from "$scratch" relative-path-status "$quick" 0 "$current_lines" "" -- "$orvane" --status sample.bin
  expect_closed_reader closed-reader-status 0 -- "$orvane" --status "$file"
  expect_closed_reader closed-reader-request 0 -- "$orvane" --request-download "$file"
  after_request "$file"
  untouched closed-reader-request "$file"
  expect_status non-ascii-precomposed "$accented" "$current" -- "$orvane" --status "$accented"
  expect_status non-ascii-decomposed "$accented" "$current" -- "$orvane" --status "$decomposed"
  # A link whose target is relative to the link's own folder, run from
  # another folder (the check's).
  mkdir "$local_dir/links"
  ln -s "$(perl -MFile::Spec -e 'print File::Spec->abs2rel(@ARGV)' "$file" "$local_dir/links")" \
    "$local_dir/links/relative.bin"
  expect_status relative-link-status "$file" "$current" -- "$orvane" --status "$local_dir/links/relative.bin"

  timings "start-up, --status on a current file" "$orvane" --status "$file"
  verdict=pass
  [ "$median_ms" -le "$startup_bound_ms" ] || verdict=fail
  pass_or_fail start-up "$verdict"
  echo "       expected: a median of at most $startup_bound_ms ms; seen: $median_ms ms"
  timings "start-up, the usage path" "$orvane" --help

  # --- Evicted: a status that asks for nothing, a request the platform
  # shows, and waits that complete.
  if evict "$file"; then
    note "the platform's own values of an evicted file" "$helper" values "$file"
    read_progress "$file"
    before=$progress
    expect_status status-evicted "$file" "$not_downloaded" -- "$orvane" --status "$file"
    expect_no_request status-evicted "$file" "$before"
    untouched status-evicted "$file"
    read_progress "$file"
    before=$progress
    expect request-evicted "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$file"
    expect_request_shown request-evicted "$file" "$before"
    after_request "$file"
    untouched request-evicted "$file"
    sleep 1
    note "the platform's values a second after that request" "$helper" progress "$file"
    # The request may already have brought the copy in; either way the wait ends complete.
    expect_wait wait-after-request "$file" "?($accepted)$complete" -- "$orvane" --download-and-wait "$file"
    untouched wait-after-request "$file"
  else
    skip status-evicted "the file could not be evicted"
    skip request-evicted "the file could not be evicted"
    skip wait-after-request "the file could not be evicted"
  fi
  if evict "$file"; then
    expect_wait wait-evicted "$file" "$accepted$complete" fresh -- "$orvane" --download-and-wait "$file"
    untouched wait-evicted "$file"
    expect_status status-after-wait "$file" "$current" -- "$orvane" --status "$file"
  else
    skip wait-evicted "the file could not be evicted again"
  fi

  # --- A link outside iCloud Drive to the evicted file.
  link="$local_dir/link.bin"
  ln -s "$file" "$link"
  if evict "$file"; then
    note "the platform's own values of the link itself (orvane resolves it first)" \
      "$helper" values "$link"
    expect_status link-status-evicted "$file" "$not_downloaded" -- "$orvane" --status "$link"
    expect_wait link-wait-evicted "$file" "$accepted$complete" fresh -- "$orvane" --download-and-wait "$link"
    untouched link-wait-evicted "$file"
    expect_status link-status-after-wait "$file" "$current" -- "$orvane" --status "$link"
  else
    skip link-status-evicted "the file could not be evicted again"
    skip link-wait-evicted "the file could not be evicted again"
  fi
  if evict "$file"; then
    read_progress "$file"
    before=$progress
    expect link-request-evicted "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$link"
    expect_request_shown link-request-evicted "$file" "$before"
    after_request "$file"
    untouched link-request-evicted "$file"
  else
    skip link-request-evicted "the file could not be evicted again"
  fi
  if evict "$file"; then
    note "a download request on the link itself, the file evicted" "$helper" request "$link"
    # Until the platform answers: a refused request leaves nothing to wait for.
    if has_line "$local_dir/note" ACCEPTED; then
      asked=$SECONDS
      until_true 60 reads_as "$file" "$current"
      echo "RECORD the file's status $((SECONDS - asked)) s after that request: $now"
    fi
  fi

  # --- A dangling link, a local file, a missing file.
  dangling="$local_dir/dangling.bin"
  ln -s "$scratch/gone.bin" "$dangling"
  note "the platform's own values of a dangling link" "$helper" values "$dangling"
  # Inferred from the documented semantics: the link itself, an ordinary local item.
  expect dangling-link-status "$quick" 0 "$local_item" "" -- "$orvane" --status "$dangling"
  expect dangling-link-request "$quick" 3 "" "$missing_request" -- "$orvane" --request-download "$dangling"
  expect dangling-link-wait "$quick" 3 "" "$missing_wait" -- "$orvane" --download-and-wait "$dangling"

  expect local-status "$quick" 0 "$local_item" "" -- "$orvane" --status "$plain"
  expect local-wait "$quick" 6 "" "$not_managed" -- "$orvane" --download-and-wait "$plain"
  # Accepted or refused, as the platform decides; orvane passes its answer on.
  case ${ORVANE_CHECK_LOCAL_REQUEST:-} in
    refused)
      expect local-request "$quick" 4 "" "DOWNLOAD_REQUEST_FAILED: $one_line" -- \
        "$orvane" --request-download "$plain"
      ;;
    accepted) expect local-request "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$plain" ;;
    *) note "--request-download of a local file in /tmp" "$orvane" --request-download "$plain" ;;
  esac

  # A missing file: the description after the prefix is the platform's own,
  # as the helper reads it.
  missing="$local_dir/missing.txt"
  description=$(helper describe "$missing")
  if [ -z "$description" ]; then
    fail missing-status "the helper gave no description of the error"
  else
    expect missing-status "$quick" 5 "" "STATUS_CHECK_FAILED: $description"$'\n' -- \
      "$orvane" --status "$missing"
  fi
  expect missing-request "$quick" 3 "" "$missing_request" -- "$orvane" --request-download "$missing"
  expect missing-wait "$quick" 3 "" "$missing_wait" -- "$orvane" --download-and-wait "$missing"

  # --- Signals during a wait. SIGINT as soon as the acceptance line is
  # there, both streams in one pipe so that their order counts; SIGTERM
  # 1.5 s later, the streams apart: a correct orvane is then still in its
  # first 2 s sleep, whatever the network, and has used almost no CPU.
  if evict "$file"; then
    expect_cancelled wait-cancelled-by-SIGINT INT 0 one-pipe "$file"
    untouched wait-cancelled-by-SIGINT "$file"
  else
    skip wait-cancelled-by-SIGINT "the file could not be evicted again"
  fi
  if evict "$file"; then
    expect_cancelled wait-cancelled-by-SIGTERM TERM 1500 apart "$file"
    untouched wait-cancelled-by-SIGTERM "$file"
  else
    skip wait-cancelled-by-SIGTERM "the file could not be evicted again"
  fi

  # --- A folder that is not listed here (dataless), from a process that
  # does not fetch listings, as a launchd job or an agent runner may be:
  # orvane fetches them for itself. Each case evicts the folder first, and
  # nothing looks inside it before orvane does.
  deep_link="$local_dir/deep-note.txt"
  ln -s "$deep_file" "$deep_link"
  if evict_folder "$scratch/deep"; then
    note "the folder's own values after its eviction" "$helper" values "$scratch/deep"
    note "the policy for dataless files, as the check's own process sees it" "$helper" policy
    note "the policy for dataless files, as a command started so sees it" \
      "$helper" unmaterialized "$helper" policy
    timed "ls -l of a file in the evicted folder, from such a process" "$quick" \
      "$helper" unmaterialized ls -l "$deep_file"
    timed "ls of the evicted folder, from such a process" "$quick" \
      "$helper" unmaterialized ls "$scratch/deep"
    if [ -n "$orvane_without_opt_in" ]; then
      timed "--status on a file in it, from such a process, by an orvane without its opt-in" "$quick" \
        "$helper" unmaterialized "$orvane_without_opt_in" --status "$deep_file"
    fi
  fi
  for way in file link; do
    if evict_folder "$scratch/deep"; then
      path=$deep_file
      [ "$way" = file ] || path=$deep_link
      run_orvane --limit "$quick" --err "$local_dir/err" -- "$helper" unmaterialized "$orvane" --status "$path"
      read_platform "$deep_file"
      judge "unmaterialized-status-by-$way" 0 "$run_status" $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS='"$now"$'\n' ""
      echo "       (took $run_ms ms; the platform read afterwards, by the check)"
    else
      skip "unmaterialized-status-by-$way" "the folder could not be evicted"
    fi
  done
  if evict_folder "$scratch/deep"; then
    expect unmaterialized-request "$quick" 0 "$accepted" "" -- \
      "$helper" unmaterialized "$orvane" --request-download "$deep_file"
    expect_request_shown unmaterialized-request "$deep_file" ""
    after_request "$deep_file"
  else
    skip unmaterialized-request "the folder could not be evicted"
  fi
  if evict_folder "$scratch/deep"; then
    expect_wait unmaterialized-wait "$deep_file" "?($accepted)$complete" -- \
      "$helper" unmaterialized "$orvane" --download-and-wait "$deep_file"
  else
    skip unmaterialized-wait "the folder could not be evicted"
  fi
  if evict_folder "$scratch/deep"; then
    timed "--status on a file in the evicted folder, from the check's own process" "$quick" \
      "$orvane" --status "$deep_file"
  fi

  # --- What only a Mac can answer, judged nowhere: a package and a folder,
  # a *.nosync file, and files that other File Providers hold.
  # Whether a package reads as uploaded, and can be evicted, is itself
  # unknown: one try each, recorded.
  settle
  until_true 120 uploaded "$package"
  note "the package's own values" "$helper" values "$package"
  note "an eviction of the package" "$helper" evict "$package"
  if has_line "$local_dir/note" EVICTED; then
    note "the package's own values after its eviction" "$helper" values "$package"
    record_container "the package" "$package" "$package/TXT.rtf" "its member"
  fi
  if evict_folder "$scratch/deep"; then
    record_container "a folder, evicted" "$scratch/deep" "$deep_file" "its file"
  fi
  nosync="$scratch/local.nosync"
  echo local >"$nosync"
  note "the platform's own values of a *.nosync file in iCloud Drive" "$helper" values "$nosync"
  timed "--status of that *.nosync file" "$quick" "$orvane" --status "$nosync"
  timed "--request-download of it" "$quick" "$orvane" --request-download "$nosync"
  timed "--download-and-wait of it (at most $record_limit s)" "$record_limit" \
    "$orvane" --download-and-wait "$nosync"
  for place in "$HOME/Desktop" "$HOME/Documents" "$HOME"/Library/CloudStorage/*; do
    [ -d "$place" ] || continue
    where=${place#"$HOME"/}
    where=${where%%-*}  # a provider's folder may name an account
    timed "--status of the folder ~/$where" "$quick" "$orvane" --status "$place"
    for item in "$place"/*; do
      [ -f "$item" ] || continue
      record_unnamed "--status of a file in ~/$where (its name left out)" "$item"
      break
    done
  done

  finish
}

check 2>&1 | tee "$record"
exit "${PIPESTATUS[0]}"
