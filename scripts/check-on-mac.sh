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
# How it runs and judges orvane: the check's program
# (mac-check/check_main.cpp), every case: those in iCloud Drive in one run
# of it, one loop over their table that makes each one's precondition
# (mac-check/icloud_loop.h), then those that need none, its verdicts naming
# CASE/ASPECT and, where one fails or is
# undecided, the record folder of its run (kept beside the record, in
# record-DATE-TIME/), the recorder's proof before them among its runs
# (mac-check/proof_mode.h); the counts it adds the program's to:
# tests/mac/check_judging.sh; its scratch folder in iCloud Drive, made and
# removed, and what earlier runs left there: mac-check/scratch_mode.h; the
# files it writes there, their uploads, what is remembered of them, what it
# measures of the platform and the bounds made from that: the check's
# program (mac-check/prepare_mode.h, through tests/mac/check_measure.sh);
# its small tools: mac-check/tools.h.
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
# shellcheck source=tests/mac/check_measure.sh
. "$repo/tests/mac/check_measure.sh"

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

finish() {
  remove_scratch
  echo
  $with_icloud || echo "The cases that need iCloud Drive did not run (--without-icloud)."
  [ "$undecided" = 0 ] || echo "$undecided judgments could not tell right from wrong on this Mac (UNDECIDED above)"
  [ "$blocking_skips" = 0 ] || echo "$blocking_skips cases that judge orvane did not run, which fails the run (SKIP above)"
  if $partial; then
    # Never the full summary: what did not run was not judged.
    echo "A partial run: only the cases named ran (--only${only_cases% }), so it is no verdict on orvane as a whole."
    echo "Of the cases named: $passed passed, $failed failed, $skipped skipped"
  else
    echo "$passed passed, $failed failed, $skipped skipped"
  fi
  echo "(kept in $record)"
  [ ! -d "$record_runs" ] || echo "(the record of each of its program's runs in $record_runs/)"
  # A recorder that failed its proof leaves a check that failed nothing
  # unfinished: what needs the record of orvane's calls was not judged.
  if [ -z "$cannot_run_why" ] && [ "$failed" = 0 ] && [ "${recorder_works:-}" = false ]; then
    cannot_run_why="not whole, as the recorder of orvane's platform calls does not work here ($recorder_why), so nothing was"
    cannot_run_why="$cannot_run_why inserted into orvane after its proof, and every judgment that needs the record"
    cannot_run_why="$cannot_run_why of orvane's calls said UNDECIDED; what ran: the cases above, judged by orvane's"
    cannot_run_why="$cannot_run_why output and the platform's own readings alone"
  fi
  if [ -n "$cannot_run_why" ]; then
    echo "check-on-mac.sh: this Mac cannot run the check: $cannot_run_why"
    exit 2
  fi
  [ "$failed" = 0 ] && [ "$blocking_skips" = 0 ]
  exit
}

# remove_scratch: the scratch folder in iCloud Drive is removed, before
# the summary, once, by the check's program (mac-check/scratch_mode.h): its
# evicted items must be listed from the cloud before they can go, so where
# that fails, or takes longer than its time limit, what is left is said,
# since it stays in the account's iCloud storage: the folder, the size of
# its files (in iCloud Drive) and what of them is on this Mac (du), and the
# names of its items, all of them the check's own.
remove_scratch() {
  local left=$scratch
  [ -n "$left" ] || return 0
  scratch=
  "$program" remove-scratch "$left" --tools "$tools" --local-dir "$local_dir" --quick "$quick"
}

# cannot_run TEXT: the check cannot go on on this Mac, through no fault of
# orvane's (TEXT says why, and what would let it run): the summary of what
# ran, then that line, and status 2.
cannot_run_why=
cannot_run() {
  cannot_run_why=$*
  finish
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
  if ! build "$1" "$local_dir/build-check" -DORVANE_MAC_CHECK=ON -DCMAKE_OSX_SYSROOT="$sdk"; then
    cat "$local_dir/build.log"
    fail build "the check's $3 did not build"
    finish
  fi
  built "$3 of the check" "$2"
}

# --- What needs no iCloud: the same on every Mac, a hosted runner's too.
# The check's program runs these cases (mac-check/cases_without_icloud.h:
# start-up, the command line, a local file, a dangling link, a missing file,
# a closed reader, a process that does not fetch dataless folders), each run
# kept in a record folder of its own under $record_runs (run_program).
cases_without_icloud() {
  local only=()
  if $partial; then
    only_named without-icloud
    [ ${#only[@]} -gt 0 ] || return 0
  fi
  run_program --local-request "${ORVANE_CHECK_LOCAL_REQUEST:-}" --timing-limit "$timing_limit" \
    --timed-runs "$timed_runs" ${only[@]+"${only[@]}"}
}

# named_cases_known: the cases named (--only) are the check's, and none is
# in iCloud Drive where the run has none; otherwise the run ends here, with
# status 2, before any case. Every case's name is listed in
# $local_dir/case-names after the program's table it is in.
named_cases_known() {
  local name unknown='' away=''
  if ! "$program" case-names >"$local_dir/case-names"; then
    fail program "the check's program listed no cases"
    finish
  fi
  for name in $only_cases; do
    if ! grep -q -E "^[a-z-]+ $name\$" "$local_dir/case-names"; then
      unknown="$unknown $name"
    elif ! $with_icloud && grep -q -x "icloud $name" "$local_dir/case-names"; then
      away="$away $name"
    fi
  done
  if [ -n "$unknown" ]; then
    echo "check-on-mac.sh: --only names no case of the check:$unknown (tests/mac/README.md lists the cases)"
    exit 2
  fi
  if [ -n "$away" ]; then
    echo "check-on-mac.sh: --only names cases in iCloud Drive, which --without-icloud does not run:$away"
    exit 2
  fi
}

# only_named TABLE: $only, the caller's, becomes --only NAME for each case
# named (--only) that is in the program's TABLE (icloud, without-icloud).
only_named() {
  local name
  for name in $only_cases; do
    grep -q -x "$1 $name" "$local_dir/case-names" && only+=(--only "$name")
  done
}

# named_in_icloud: a partial run names a case in iCloud Drive.
named_in_icloud() {
  local name
  for name in $only_cases; do
    grep -q -x "icloud $name" "$local_dir/case-names" && return 0
  done
  return 1
}

# run_program [icloud-cases | prove] OPTION...: the check's program (in its
# mode for the cases in iCloud Drive, or for the recorder's proof), with the
# recorder, orvane, the helper and the folders, and OPTION...; its counts
# added to the check's. The recorder goes in only where its proof found
# that it works (prove_recorder, which runs the program's proof mode so);
# where not, the program is told why, and every judgment that needs the
# record says UNDECIDED. Its status is 0 once it has run its
# cases, whatever they found; any other is a fault of the check's own,
# which it has said on standard error.
run_program() {
  local mode=() recording status
  case $1 in icloud-cases | prove) mode=("$1"); shift ;; esac
  if $recorder_works; then
    recording=(--recorder "$recorder" --layer "$calls_layer")
  else
    recording=(--recorder-unproven "$recorder_why")
  fi
  : >"$local_dir/counts"
  "$program" ${mode[@]+"${mode[@]}"} --orvane "$orvane" --helper "$helper" "${recording[@]}" \
    --local-dir "$local_dir" --record-dir "$record_runs" --counts "$local_dir/counts" --quick "$quick" "$@"
  status=$?
  add_program_counts
  [ "$status" = 0 ] || fail program "the check's program ended with status $status (it said why above)"
}

# make_scratch: sets $scratch, this run's scratch folder in iCloud Drive's
# top level, made by the check's program (mac-check/scratch_mode.h, whose
# header says how): named orvane-check-DATE-TIME-MAC-PID, where MAC is this
# Mac's token (8 hex digits from its hardware UUID, which ioreg reads and
# nothing shows: iCloud Drive is shared by every Mac of the account, and
# another Mac's run is no process here) and PID this script's own id, which
# lives as long as the run. First it says and removes what earlier runs
# left there, when they ended before they could remove it (killed, or a
# power loss): one of this Mac's once no process has its run's id, one of
# another Mac's, or named without a Mac's token by an earlier version, once
# unchanged for a day. Where no folder was made, the program's FAIL is
# counted, and it fails; $scratch is set wherever a folder is there, made
# in part included, so that it is removed as a whole one is.
make_scratch() {
  local status
  : >"$local_dir/counts"
  "$program" make-scratch --drive "$drive" --run-pid $$ --tools "$tools" --local-dir "$local_dir" --quick "$quick" \
    --counts "$local_dir/counts"
  status=$?
  scratch=$(cat "$local_dir/scratch-folder" 2>/dev/null)
  add_program_counts
  case $status in
    0) ;;
    3) return 1 ;;
    *) fail program "the check's program ended with status $status (it said why above)"; return 1 ;;
  esac
}

# prove_recorder: before any case, the check's program proves the recorder
# of orvane's calls, each of its runs kept in a record folder of its own
# (mac-check/proof_mode.h: one read of a local file as the helper reads it,
# then one request, each stamped within its run), and says what it found.
# Sets recorder_works to true, or to false with recorder_why saying why.
# Where the proof fails, nothing is inserted into orvane from then on
# (run_program tells the program why instead): a library that the loader
# cannot load would stop orvane in every case; each judgment that needs
# the record is then UNDECIDED, and a check in which nothing FAILed ends
# with status 2 (finish).
prove_recorder() {
  local proven=''
  # Inserted for its proof.
  recorder_works=true recorder_why=
  rm -f "$local_dir/recorder-proof"
  run_program prove
  [ ! -f "$local_dir/recorder-proof" ] \
    || { IFS= read -r proven && IFS= read -r recorder_why; } <"$local_dir/recorder-proof"
  [ "$proven" = proven ] && return
  recorder_works=false
  [ -n "$recorder_why" ] || recorder_why="the check's program made no proof"
}

# --- What needs iCloud Drive: a Mac signed in to it.
cases_in_icloud_drive() {
  local figures only=()
  make_scratch || return
  # Files in iCloud Drive, uploaded and current. The one waited for is
  # 32 MiB at first, then sized from the speed measured (mac-check/measuring.h),
  # so that a wait reads it twice and a signal finds its download in
  # progress: only the waits that show the 2 s sleep and the cancel cases
  # bring it in. The other cases act on a small file of 64 KiB, which costs
  # the owner little data. Another small one has a name beyond ASCII;
  # another sits in a folder of its own, evicted whole; a package (an .rtfd
  # is a folder) and a *.nosync file are only recorded. The check's program
  # writes them, waits for their uploads, remembers the two that the cases
  # judge, and measures the platform as it is on this Mac now on the file
  # waited for ($file, which may become one of another size): what every
  # bound on time and CPU below is made from, which it prints
  # (measure_in_icloud_drive).
  measure_in_icloud_drive || return

  # Every case here, run by the check's program in one loop over its table
  # (mac-check/icloud_loop.h), which makes each one's precondition (the
  # small file, the file waited for or the folder evicted, the links outside
  # iCloud Drive, the package uploaded, the *.nosync file written) or gives
  # its skip, measures the wake-up lateness again before each wait whose
  # 2 s sleep is judged, and notes what the platform answered between them.
  # What carries over is in the files it is given, which it leaves as the
  # cases leave them (mac-check/carried.h).
  if $partial; then
    only_named icloud
  fi
  measured_figures
  run_program icloud-cases --scratch "$scratch" --waited-for "$file" --tools "$tools" --wait-limit "$wait_limit" \
    --request-seconds "$request_seconds" --current "$current" --not-downloaded "$not_downloaded" \
    --facts "$local_dir/facts" --pending "$local_dir/pending" --allowed-skip "$local_dir/allowed-skip" \
    --settle-seconds "$settle_seconds" --eviction-seconds "$eviction_seconds" \
    --orvane-without-opt-in "$orvane_without_opt_in" --record-limit "$record_limit" \
    --consent-limit "$consent_limit" --timing-limit "$timing_limit" --timed-runs "$timed_runs" \
    "${figures[@]}" ${only[@]+"${only[@]}"}
}

check() {
  local_dir=$(mktemp -d /tmp/orvane-mac-check.XXXXXX)  # outside iCloud Drive
  # Its physical path, from which a relative link is resolved.
  local_dir=$(cd "$local_dir" && pwd -P)
  scratch=
  trap 'remove_scratch; rm -rf "$local_dir"' EXIT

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
    if ! build orvane "$local_dir/build" || ! build orvane "$local_dir/build-without-opt-in" \
        -DORVANE_MATERIALIZE_DATALESS_FOLDERS=OFF; then
      cat "$local_dir/build.log"
      fail build "orvane did not build"
      finish
    fi
    built orvane "$orvane"
    built "orvane without its opt-in" "$orvane_without_opt_in"
  fi
  check_parts="$local_dir/build-check/mac-check"
  if [ -z "$program" ]; then
    program="$check_parts/mac_check"
    check_part mac_check "$program" program
  fi
  ! $partial || named_cases_known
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
  # The clock of every stamp, named here, before any case, and where the
  # bounds are printed (a run without iCloud Drive measures none).
  check_clock=$("$program" clock)
  echo "every moment and duration below is on $check_clock"
  note "the raw strings of the download status values" "$helper" constants
  current=$(sed -n 's/^CURRENT=//p' "$local_dir/note")
  not_downloaded=$(sed -n 's/^NOT_DOWNLOADED=//p' "$local_dir/note")
  if [ -z "$current" ] || [ -z "$not_downloaded" ]; then
    fail setup "the helper gave no status values"
    finish
  fi

  prove_recorder

  if $with_icloud && { ! $partial || named_in_icloud; }; then
    cases_in_icloud_drive
  fi
  cases_without_icloud
  finish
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
