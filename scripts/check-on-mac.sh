#!/usr/bin/env bash
# Checks orvane against the real platform, on a Mac signed in to iCloud
# Drive; with --without-icloud, on any Mac with macOS 26 on Apple silicon
# (the CI macOS job runs it so on every push).
#
#   scripts/check-on-mac.sh [--without-icloud] [--only CASE...]
#
# It first builds its small tools (mac-check/tools.h: the time limit of a
# command, the file's SHA-256 and facts, its listings and measures, the
# record of idle sleep, the record's filter), so that nothing it runs is
# perl; then orvane as a user's build does (and, for one record, orvane
# without its opt-in to fetch dataless folders), the check's own program,
# which makes the recorder's proof and runs and judges every case, a small helper
# that reads the platform (mac-check/check_helper.mm) and a recorder of
# orvane's own platform calls (mac-check/check_recorder.mm, inserted into
# orvane alone), all with CMake (mac-check/CMakeLists.txt) and the Unix
# Makefiles generator named (Xcode's command-line tools ship make, not
# Ninja, and an owner's CMAKE_GENERATOR would otherwise choose another
# generator, and another place for what it builds), for arm64 and the macOS
# SDK that xcrun names. It runs what was built from where that generator
# put it, and stops (status 2) naming the path where one is not there. It then
# judges orvane against the platform's
# own answers, read by the helper, never against orvane's own: unless
# --without-icloud, the cases in a scratch folder in iCloud Drive (files
# uploaded, evicted and fetched, by every kind of path, with signals, and
# from a process that does not fetch dataless folders); then the cases that
# need no iCloud (start-up, the command line, a local file, a missing file,
# a dangling link, a closed reader, a process that does not fetch dataless
# folders). tests/mac/README.md lists what each case judges. Each
# case prints what was expected and what was seen, both streams with their
# newlines; RECORD lines set down what the platform answered where nothing
# about orvane is judged. Every command that may wait on more than this
# Mac's own disk (a build, orvane, the helper, a look at iCloud Drive or
# another place that may ask for consent, a read or write of a file there)
# has a time limit, so a hang is a FAIL, not a stalled run (the README names
# those without one); the whole run holds off idle sleep (caffeinate -i),
# since it times things.
#
# It stops at once, with status 2 and one line, on a Mac that cannot run
# orvane or lacks a tool it needs (an SDK that xcrun names included; perl it
# does not need).
# Otherwise it ends with "N passed, N failed, N skipped" and exits 0 only
# when nothing failed and nothing that judges orvane was skipped (one skip
# is allowed, once: a download that finished before orvane's first read, so
# that there was no wait for a signal to cancel), 1 when orvane or one of
# the check's judgments failed. A Mac that turns out unable to run the
# check (an upload that does not end within 10 minutes, an iCloud quota or a
# disk too full for its files) ends it with that summary, one line saying
# why and what would let it run, and status 2; so does one on which the
# recorder of orvane's calls fails its proof (mac-check/proof_mode.h), where
# nothing failed: it then inserts nothing into orvane, and each judgment
# that needs the record is UNDECIDED. It removes its scratch
# folder (saying what is left where it cannot), and one that an earlier run
# left behind (named as its own are: by a run on this Mac that is over, or
# on another Mac and unchanged for a day), saying so, and keeps its output
# under build-mac-check/, with the home folder written as ~ (in any letter
# case) and no owner or group of a file: it names no one, and is welcome in
# an issue. It writes nothing outside its scratch folder, its temporary
# folders (one for its tools' build) and build-mac-check/, its record (or
# ORVANE_CHECK_RECORD_DIR); of Desktop, Documents and ~/Library/CloudStorage it reads one
# file's status, with a time limit on every look (the first may wait for a
# consent dialog), and never prints or keeps a name from there: of the platform's
# texts about them, only the token before ": " is kept. It runs under
# macOS's bash 3.2 and BSD tools.
#
# What lives where. This script: the preflight (a Mac that can run orvane,
# its tools, the consent to look in iCloud Drive), caffeinate, the builds,
# and the time limit of each of its own commands
# (tests/mac/check_judging.sh); then one run of the check's program
# (mac-check/run_mode.h, its sequence in mac-check/run_sequence.h), which
# does the rest and gives the check's summary and status: the recorder's
# proof before any case (mac-check/proof_mode.h); the scratch folder in
# iCloud Drive, made and removed, and what earlier runs left there
# (mac-check/scratch_mode.h); the files it writes there, their uploads,
# what is remembered of them, what it measures of the platform and the
# bounds made from that (mac-check/prepare_mode.h, mac-check/bounds.h);
# every case in iCloud Drive, in one loop over their table that makes each
# one's precondition (mac-check/icloud_loop.h); then those that need none
# (mac-check/cases_without_icloud.h); its verdicts naming CASE/ASPECT and,
# where one fails or is undecided, the record folder of its run (kept
# beside the record, in record-DATE-TIME/). This script's EXIT trap removes
# the scratch folder only where the run was killed before it could. Its
# small tools: mac-check/tools.h.
#
# --only CASE... runs the preflight, the builds and the recorder's proof,
# then, where a case named is in iCloud Drive, the upload and the
# measuring, and then only the cases named (a verdict's CASE/ASPECT may be
# given as it is printed: the whole case runs again). It says that the run
# is partial, and ends with the counts of the cases named, never the full
# summary; its status is reckoned as a whole run's. A name that is no case
# of the check stops it, with status 2, before any case.
#
# Its settings, each an environment variable:
#   ORVANE_CHECK_AWAKE                        set by the check itself when it
#                                             starts itself again under
#                                             caffeinate -i; set, the check
#                                             neither asks for consent nor
#                                             starts caffeinate
# and, for the check's own self-test on Linux (tests/mac/selftest/) only:
#   ORVANE_CHECK_ORVANE                       a prebuilt orvane
#   ORVANE_CHECK_HELPER                       a prebuilt helper (mac_check_helper)
#   ORVANE_CHECK_PROGRAM                      the check's prebuilt program (mac_check)
#   ORVANE_CHECK_TOOLS                        prebuilt tools (mac_check_tools)
#   ORVANE_CHECK_RECORDER                     prebuilt recorders (colon-separated;
#                                             on a Mac, mac_check_recorder.dylib)
#   ORVANE_CHECK_CALLS_LAYER                  the recorder's layer judged by (objc)
#   ORVANE_CHECK_ORVANE_WITHOUT_OPT_IN        a prebuilt orvane that leaves the
#                                             policy for dataless folders alone
#   ORVANE_CHECK_RECORD_DIR                   where the record is kept
#   ORVANE_CHECK_EVICTION_SECONDS             how long eviction is retried (180)
#   ORVANE_CHECK_REQUEST_SECONDS              how long a request has to show (60)
#   ORVANE_CHECK_UPLOAD_SECONDS               how long a file has to be uploaded (600)
#   ORVANE_CHECK_SETTLE_SECONDS               how long an earlier request has to
#                                             end before an eviction (300)
#   ORVANE_CHECK_TIMED_RUNS                   runs of each start-up timing (20)
#   ORVANE_CHECK_FILE_MIB                     the size of the file waited for, at
#                                             first (32)
#   ORVANE_CHECK_FILE_CAP_MIB                 the largest it may become (256)
#   ORVANE_CHECK_LOCAL_REQUEST                the platform's known answer to a
#                                             request on a local file, refused
#                                             or accepted; unset on a Mac, where
#                                             it is recorded, not judged
#   ORVANE_CHECK_CONSENT_SECONDS              how long a look at a place that may
#                                             ask for consent may take (20)
#   ORVANE_CHECK_READ_PROCESSES               processes of the reads measured (4)
# Each is read here and handed to the check's program as a flag
# (mac-check/run_mode.h); the program reads no setting of its own.
set -u
shopt -s extglob

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$repo/scripts/lib.sh"

# refuse TEXT: the check cannot run here; one line, status 2.
refuse() {
  echo "check-on-mac.sh: $*" >&2
  exit 2
}

# shellcheck source=tests/mac/check_judging.sh
. "$repo/tests/mac/check_judging.sh"

usage="usage: scripts/check-on-mac.sh [--without-icloud] [--only CASE...]"
arguments=("$@")  # as given, for the run under caffeinate
with_icloud=true
only_cases=  # the cases named, each between spaces; none: every case
named=0
while [ $# -gt 0 ]; do
  case $1 in
    --without-icloud) $with_icloud || refuse "$usage"; with_icloud=false; shift ;;
    --only)
      [ "$named" = 0 ] || refuse "$usage"
      shift
      while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
        # A case's name, or a verdict's CASE/ASPECT as printed.
        case $1 in
          '' | [!a-zA-Z0-9]* | *[!a-zA-Z0-9/-]* | */*/* | */) refuse "--only takes names of cases, not \"$1\"" ;;
        esac
        only_cases="${only_cases:- }${1%%/*} "
        named=$((named + 1))
        shift
      done
      [ "$named" -gt 0 ] || refuse "$usage"
      ;;
    *) refuse "$usage" ;;
  esac
done
partial=false
[ -z "$only_cases" ] || partial=true

# --- Preflight: a Mac that can run orvane, and the tools the check uses.
[ "$(uname -s)" = Darwin ] || refuse "runs on macOS only"
macos=$(sw_vers -productVersion 2>/dev/null)
case ${macos%%.*} in
  '' | *[!0-9]*) refuse "cannot tell which macOS this is (sw_vers said \"$macos\")" ;;
esac
[ "${macos%%.*}" -ge 26 ] || refuse "needs macOS 26 or later, as orvane does; this Mac runs macOS $macos"
# Asked of the machine, not of this shell, which may run under Rosetta.
[ "$(sysctl -n hw.optional.arm64 2>/dev/null)" = 1 ] \
  || refuse "needs a Mac with Apple silicon (arm64), as orvane does; this one is $(uname -m)"
command -v caffeinate >/dev/null || refuse "needs caffeinate, which macOS ships; none is on PATH"
# /usr/bin/clang++ is there without Xcode's command-line tools, and running
# it opens their installer: xcrun tells whether they are installed.
# That clang, called by its own path, gets no SDK (only the shims in /usr/bin
# hand it one): what the check builds names the SDK that xcrun names.
clangxx=
sdk=
if [ -z "${ORVANE_CHECK_ORVANE:-}" ] || [ -z "${ORVANE_CHECK_HELPER:-}" ] || [ -z "${ORVANE_CHECK_RECORDER:-}" ] \
    || [ -z "${ORVANE_CHECK_TOOLS:-}" ] || [ -z "${ORVANE_CHECK_PROGRAM:-}" ]; then
  clangxx=$(bounded 60 xcrun --find clang++ 2>/dev/null) && [ -n "$clangxx" ] \
    || refuse "needs clang: install Xcode's command-line tools (xcode-select --install)"
  sdk=$(bounded 60 xcrun --sdk macosx --show-sdk-path 2>/dev/null)
  [ -n "$sdk" ] && [ -d "$sdk" ] \
    || refuse "xcrun names no macOS SDK (xcrun --sdk macosx --show-sdk-path): reinstall Xcode's" \
      "command-line tools (xcode-select --install)"
fi
if [ -z "${ORVANE_CHECK_ORVANE:-}" ] || [ -z "${ORVANE_CHECK_HELPER:-}" ] || [ -z "${ORVANE_CHECK_RECORDER:-}" ] \
    || [ -z "${ORVANE_CHECK_TOOLS:-}" ] || [ -z "${ORVANE_CHECK_PROGRAM:-}" ]; then
  cmake_recent_enough || refuse "needs CMake $cmake_major.$cmake_minor or later on PATH (brew install cmake)"
fi
drive="$HOME/Library/Mobile Documents/com~apple~CloudDocs"
consent_limit=${ORVANE_CHECK_CONSENT_SECONDS:-20}  # a look at a place that may ask for consent
if $with_icloud; then
  [ -d "$drive" ] || refuse "iCloud Drive is not set up for this user (~/${drive#"$HOME"/} is missing);" \
    "--without-icloud runs the cases that need none"
fi
# The first look inside iCloud Drive from this Terminal may wait for the
# owner's consent: now, before minutes of building, not in the middle of
# the cases (and once: not again under caffeinate).
if $with_icloud && [ -z "${ORVANE_CHECK_AWAKE:-}" ]; then
  echo "Looking inside iCloud Drive: macOS may ask whether Terminal may access it; please allow it."
  bounded "$consent_limit" ls "$drive" >/dev/null 2>&1
  case $? in
    0) ;;
    142) refuse "iCloud Drive gave no listing within $consent_limit s: macOS may be waiting for you to allow" \
      "Terminal to access it; allow it, then run the check again" ;;
    *) refuse "iCloud Drive could not be listed: allow Terminal to access it (System Settings, Privacy &" \
      "Security, Files and Folders), then run the check again" ;;
  esac
fi

# The whole run holds off idle sleep: a Mac that sleeps in the middle breaks
# every bound on time.
if [ -z "${ORVANE_CHECK_AWAKE:-}" ]; then
  export ORVANE_CHECK_AWAKE=1
  exec caffeinate -i "$BASH" "$0" ${arguments[@]+"${arguments[@]}"}
fi

record_dir=${ORVANE_CHECK_RECORD_DIR:-$repo/build-mac-check}
upload_seconds=${ORVANE_CHECK_UPLOAD_SECONDS:-600}
eviction_seconds=${ORVANE_CHECK_EVICTION_SECONDS:-180}
request_seconds=${ORVANE_CHECK_REQUEST_SECONDS:-60}
settle_seconds=${ORVANE_CHECK_SETTLE_SECONDS:-300}
timed_runs=${ORVANE_CHECK_TIMED_RUNS:-20}
file_mib=${ORVANE_CHECK_FILE_MIB:-32}
file_cap_mib=${ORVANE_CHECK_FILE_CAP_MIB:-256}
read_processes=${ORVANE_CHECK_READ_PROCESSES:-4}
mkdir -p "$record_dir" || exit 2
record="$record_dir/record-$(date +%Y%m%d-%H%M%S).txt"
record_runs=${record%.txt}  # the record folder of each run of the check's program

# Time limits, in seconds, of the commands the check runs (the bounds that
# judge orvane's timing are made from the platform as measured:
# mac-check/bounds.h).
quick=60          # a read, a request, the helper, a file operation
wait_limit=330    # --download-and-wait: its own 300 s, one more cycle, a margin
record_limit=30   # a wait that is only recorded (a folder's may never end)
timing_limit=60   # all the runs of one start-up timing
build_limit=900

# build_failed WHAT: WHAT did not build: every build's log, the FAIL line, and
# the summary of a run in which nothing else ran, status 1 (the check's
# program, which gives the summary of a run, may be what did not build).
build_failed() {
  cat "$local_dir/build.log"
  fail build "$1 did not build"
  echo
  $with_icloud || echo "The cases that need iCloud Drive did not run (--without-icloud)."
  if $partial; then
    echo "A partial run: only the cases named ran (--only${only_cases% }), so it is no verdict on orvane as a whole."
    echo "Of the cases named: 0 passed, 1 failed, 0 skipped"
  else
    echo "0 passed, 1 failed, 0 skipped"
  fi
  echo "(kept in $record)"
  exit 1
}

# build TARGET DIR [CMAKE ARG...]: TARGET built in DIR as a user's build
# does (the release preset), by the Unix Makefiles generator, which puts it
# in DIR, or in DIR's folder of the source folder that makes it, whatever
# CMAKE_GENERATOR says.
build() {
  local target=$1 dir=$2
  shift 2
  (cd "$repo" && bounded "$build_limit" cmake --preset release -G "Unix Makefiles" -B "$dir" "$@" \
    >>"$local_dir/build.log" 2>&1 \
    && bounded "$build_limit" cmake --build "$dir" --target "$target" >>"$local_dir/build.log" 2>&1)
}

# built WHAT PATH: PATH, which a build just made, is there; else the check
# stops, saying where it looked.
built() {
  [ -f "$2" ] || refuse "the build gave no $1 where its generator puts it: $2"
}

# check_part TARGET PATH WHAT: the check's own TARGET (mac-check/), its
# WHAT, built beside orvane's build for the SDK that xcrun names (a user's
# build never builds it) into PATH, in the folder where the Unix Makefiles
# generator puts what mac-check/ makes ($check_parts). The check stops where
# it does not build, or is not there.
check_part() {
  build "$1" "$local_dir/build-check" -DORVANE_MAC_CHECK=ON -DCMAKE_OSX_SYSROOT="$sdk" \
    || build_failed "the check's $3"
  built "$3 of the check" "$2"
}


# remove_left_scratch: the scratch folder in iCloud Drive, where the run
# was killed before it could remove it itself: the check's program names it
# in $local_dir/scratch-folder as soon as it is there, made in part
# included, and removes that file once it has removed the folder
# (mac-check/scratch_mode.h).
remove_left_scratch() {
  local left
  [ -f "$local_dir/scratch-folder" ] || return 0
  left=$(cat "$local_dir/scratch-folder")
  rm -f "$local_dir/scratch-folder"
  [ -z "$left" ] || "$program" remove-scratch "$left" --tools "$tools" --local-dir "$local_dir" --quick "$quick"
}

check() {
  local_dir=$(mktemp -d /tmp/orvane-mac-check.XXXXXX)  # outside iCloud Drive
  # Its physical path, from which a relative link is resolved.
  local_dir=$(cd "$local_dir" && pwd -P)
  program=
  trap 'remove_left_scratch; rm -rf "$local_dir"' EXIT

  echo "orvane check on a Mac, $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "macOS $macos ($(bounded "$quick" sw_vers -buildVersion 2>/dev/null)), $(uname -m)"
  # What caffeinate was asked, and what the system says it holds
  # (mac-check/idle_sleep.h): nothing tells the check where caffeinate could
  # not take its assertion.
  "$tools" idle-sleep "$quick" "$local_dir"
  echo "commit $(bounded "$quick" git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  if $partial; then
    echo "a partial run (--only${only_cases% }): the cases named only"
  elif $with_icloud; then
    echo "every case: in iCloud Drive, then those that need none"
  else
    echo "--without-icloud: the cases that need no iCloud Drive only"
  fi
  echo

  # --- orvane, orvane without the opt-in, and the helper.
  orvane=${ORVANE_CHECK_ORVANE:-}
  orvane_without_opt_in=${ORVANE_CHECK_ORVANE_WITHOUT_OPT_IN:-}
  helper=${ORVANE_CHECK_HELPER:-}
  program=${ORVANE_CHECK_PROGRAM:-}
  recorder=${ORVANE_CHECK_RECORDER:-}
  calls_layer=${ORVANE_CHECK_CALLS_LAYER:-objc}
  # The compiler of Xcode's command-line tools, which builds all that the
  # check builds on a Mac.
  [ -z "$clangxx" ] || bounded "$quick" "$clangxx" --version | head -n 1
  [ -z "$sdk" ] || echo "the macOS SDK that xcrun names: $sdk"
  if [ -z "$orvane" ]; then
    orvane="$local_dir/build/orvane"
    orvane_without_opt_in="$local_dir/build-without-opt-in/orvane"
    build orvane "$local_dir/build" && build orvane "$local_dir/build-without-opt-in" \
      -DORVANE_MATERIALIZE_DATALESS_FOLDERS=OFF || build_failed orvane
    built orvane "$orvane"
    built "orvane without its opt-in" "$orvane_without_opt_in"
  fi
  check_parts="$local_dir/build-check/mac-check"
  if [ -z "$program" ]; then
    program="$check_parts/mac_check"
    check_part mac_check "$program" program
  fi
  if [ -z "$helper" ]; then
    helper="$check_parts/mac_check_helper"
    check_part mac_check_helper "$helper" helper
  fi
  # A library, inserted into orvane alone (the linker signs it ad hoc, as
  # every arm64 binary).
  if [ -z "$recorder" ]; then
    recorder="$check_parts/mac_check_recorder.dylib"
    check_part mac_check_recorder "$recorder" "recorder of orvane's calls"
  fi
  # Every build's output goes to one log, shown whole only where one fails.
  [ ! -f "$local_dir/build.log" ] \
    || note "Apple clang's warnings in the builds of orvane and the check (none expected)" \
      grep "warning:" "$local_dir/build.log"
  # Everything after the builds is the check's program's, in one run
  # (mac-check/run_mode.h), whose status is the check's: the names of a
  # partial run checked against its tables, the clock of every stamp named,
  # the helper's status values, the recorder's proof, then, where the run has
  # iCloud Drive (and a partial run names a case there), the scratch folder,
  # the files and the measuring, the cases there; the cases that need none;
  # the scratch folder removed; the summary.
  local run=(--orvane "$orvane" --helper "$helper" --recorder "$recorder" --layer "$calls_layer" --tools "$tools"
    --local-dir "$local_dir" --record "$record" --record-dir "$record_runs" --quick "$quick"
    --local-request "${ORVANE_CHECK_LOCAL_REQUEST:-}" --timing-limit "$timing_limit" --timed-runs "$timed_runs"
    --upload-seconds "$upload_seconds" --settle-seconds "$settle_seconds" --eviction-seconds "$eviction_seconds"
    --file-mib "$file_mib" --file-cap-mib "$file_cap_mib" --read-processes "$read_processes"
    --wait-limit "$wait_limit" --request-seconds "$request_seconds"
    --orvane-without-opt-in "$orvane_without_opt_in" --record-limit "$record_limit"
    --consent-limit "$consent_limit") name
  if $with_icloud; then
    # The scratch folder's name carries this script's own id, which lives as
    # long as the run.
    run+=(--drive "$drive" --run-pid $$)
  else
    run+=(--without-icloud)
  fi
  for name in $only_cases; do
    run+=(--only "$name")
  done
  "$program" run "${run[@]}"
}

# record_filter: the output as the record keeps it: the home folder as ~,
# in any letter case (a case-insensitive disk lets a checkout be reached as
# /users/NAME as well as /Users/NAME; ASCII letters are folded), given with
# a trailing slash or not (HOME=/Users/NAME/ names the same folder; a home
# folder of / is never replaced), and a long listing's owner and group left
# out, so that it names no one (mac-check/tool_record_filter.cpp). Line by
# line, so that the output is shown as it comes.
record_filter() { "$tools" record-filter "$HOME"; }

# The check's tools (mac-check/tools.h), for the SDK that xcrun names, by the
# Unix Makefiles generator, in a temporary folder of their own: every step
# after this one uses them, the record's filter among them, so they are
# built before the check starts.
tools=${ORVANE_CHECK_TOOLS:-}
if [ -z "$tools" ]; then
  tools_dir=$(mktemp -d /tmp/orvane-mac-check-tools.XXXXXX) || exit 2
  trap 'rm -rf "$tools_dir"' EXIT
  if ! (cd "$repo" && bounded "$build_limit" cmake --preset release -G "Unix Makefiles" -B "$tools_dir" \
      -DORVANE_MAC_CHECK=ON -DCMAKE_OSX_SYSROOT="$sdk" >"$tools_dir/build.log" 2>&1 \
      && bounded "$build_limit" cmake --build "$tools_dir" --target mac_check_tools >>"$tools_dir/build.log" 2>&1); then
    tail -n 20 "$tools_dir/build.log" >&2
    refuse "the check's tools did not build (the end of their build's log is above)"
  fi
  tools="$tools_dir/mac-check/mac_check_tools"
  [ -f "$tools" ] || refuse "the build gave no tools of the check where its generator puts them: $tools"
fi

check 2>&1 | record_filter | tee "$record"
exit "${PIPESTATUS[0]}"
