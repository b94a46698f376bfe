#!/usr/bin/env bash
# The Mac check's self-test: runs scripts/check-on-mac.sh on Linux against a
# stand-in Mac (shims for uname and sw_vers, the helper played over the
# stand-in's extended attributes by helper.sh, the sync service's downloads
# played by sync_service.sh) and shows that the check
#   - passes against the real orvane, with nothing skipped;
#   - fails, with the named case's FAIL line, against each wrong orvane of
#     the table below (wrong_orvane.sh); the first runs to its end and must
#     exit non-zero, the others are stopped once their FAIL line is out;
#   - fails when eviction stops working after the first time.
# The runs go side by side, each with its own iCloud Drive and sync service,
# sixteen at a time. The scratch folders need a file system with user extended
# attributes.
#
#   tests/mac/selftest/run.sh path/to/orvane
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
orvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-mac-selftest.XXXXXX")
at_once=16
services=
# stop_all: each run still going, and each sync service with the watcher and
# the downloads it started.
stop_all() {
  local pidfile service
  for pidfile in "$work"/*.pid; do
    [ ! -e "$pidfile" ] || kill -- "-$(cat "$pidfile")"
  done
  for service in $services; do
    pkill -P "$service"
    kill "$service"
  done
  wait
} 2>/dev/null
trap 'stop_all; rm -rf "$work"' EXIT

# The wrong orvanes: the fault (wrong_orvane.sh), the case whose FAIL line
# the check must print, and what the fault does.
wrong_orvanes='
wrong-stream               status-current                   writes standard output on standard error and back
no-final-newline           status-current                   drops the last newline of standard output
status-lines-swapped       status-current                   writes DOWNLOAD_STATUS= before ICLOUD_MANAGED=
extra-stderr-line          status-current                   adds a line on standard error to every answer
silent-usage               usage                            exits 2 on a wrong command line without the usage text
lenient-command-line       usage-prefix                     takes --stat for --status
touches-on-request         request-current                  sets the file'"'"'s modification date on a request
relative-path-broken       relative-path-status             takes a relative path from the home folder
sigpipe-kills              closed-reader-status             dies of SIGPIPE when its reader has gone
non-ascii-mangled          non-ascii-precomposed            takes a path'"'"'s bytes as Latin-1
relative-link-broken       relative-link-status             takes a link'"'"'s relative target from the working folder
starts-late                start-up                         waits a second before it starts
every-file-current         status-evicted                   reports every file as current
status-starts-download     status-evicted                   asks for the download when it reads the status
request-never-asks         request-evicted                  says the request was accepted without making it
truncates-during-wait      wait-evicted                     empties the file while it waits
no-wait                    wait-evicted                     requests and says complete at once, without waiting
busy-loop                  wait-evicted                     reads again and again without sleeping
polls-fast                 wait-evicted                     reads every 0.25 s instead of every 2 s
spins-instead-of-sleeping  wait-evicted                     spins through the 2 s between reads instead of sleeping
held-back-fast-poll        wait-evicted                     polls every 0.3 s and writes nothing until it ends
links-not-followed         link-status-evicted              reads a link as itself, an ordinary local item
link-request-not-followed  link-request-evicted             asks for the download of the link itself
local-request-accepted     local-request                    accepts a request on a local file the platform refuses
debug-description          missing-status                   gives the error'"'"'s debug form, not its description
missing-file-exit-1        missing-wait                     exits 1 instead of 3 for a missing file
sigint-ignored             wait-cancelled-by-SIGINT         keeps waiting through SIGINT
sigint-no-text             wait-cancelled-by-SIGINT         exits 9 on SIGINT without DOWNLOAD_CANCELLED
stdout-held-back           wait-cancelled-by-SIGINT         holds standard output back until it ends
leaves-worker              wait-cancelled-by-SIGINT         leaves a worker that says complete after a cancellation
sigint-late                SIGINT-to-exit                   acts on SIGINT half a second late
sigterm-ignored            wait-cancelled-by-SIGTERM        keeps waiting through SIGTERM
cancelled-on-stdout        wait-cancelled-by-SIGTERM        writes DOWNLOAD_CANCELLED on standard output
no-materialization         unmaterialized-status-by-file    leaves the policy for dataless folders it inherited
'

mkdir "$work/bin"
# shellcheck disable=SC2016  # the shims' own text
printf '#!/bin/sh\ncase "$1" in -s) echo Darwin ;; -m) echo arm64 ;; *) exec /bin/uname "$@" ;; esac\n' \
  >"$work/bin/uname"
# shellcheck disable=SC2016
printf '#!/bin/sh\ncase "$1" in -productVersion) echo 26.0 ;; *) echo 25A354 ;; esac\n' \
  >"$work/bin/sw_vers"
# The orvane that the check builds without its opt-in on a Mac: here, one
# that leaves the policy alone.
# shellcheck disable=SC2016
printf '#!/bin/sh\nSELFTEST_FAULT=no-materialization exec "%s" "$@"\n' "$here/wrong_orvane.sh" \
  >"$work/bin/orvane-without-opt-in"
chmod +x "$work/bin/uname" "$work/bin/sw_vers" "$work/bin/orvane-without-opt-in"

# start_check NAME ORVANE EVICTION [FAULT]: the check in the background, in a
# process group of its own (its id in NAME.pid), against a drive of its own
# with its own sync service. Its exit status goes to NAME.status.
start_check() {
  local home="$work/$1/home"
  local drive="$home/Library/Mobile Documents/com~apple~CloudDocs"
  mkdir -p "$drive"
  # Its own complaints, such as the shell's note of its end, go to a log.
  bash "$here/sync_service.sh" "$drive" "$work/$1/sync.log" 2>"$work/$1/sync-errors.log" &
  services="$services $!"
  # The check starts once the service watches its drive.
  until grep -q 'Watches established' "$work/$1/sync.log" 2>/dev/null; do sleep 0.05; done
  (
    HOME=$home PATH="$work/bin:$PATH" SELFTEST_EVICTION=$3 SELFTEST_REAL_ORVANE=$orvane \
      SELFTEST_FAULT=${4:-} ORVANE_CHECK_ORVANE=$2 ORVANE_CHECK_HELPER="$here/helper.sh" \
      ORVANE_CHECK_ORVANE_WITHOUT_OPT_IN="$work/bin/orvane-without-opt-in" \
      ORVANE_CHECK_RECORD_DIR="$work/$1" ORVANE_CHECK_EVICTION_SECONDS=6 \
      ORVANE_CHECK_REQUEST_SECONDS=5 ORVANE_CHECK_LOCAL_REQUEST=refused ORVANE_CHECK_TIMED_RUNS=5 \
      ORVANE_CHECK_FILE_MIB=1 \
      setsid sh -c 'echo $$ >"$0"; exec bash "$1"' "$work/$1.pid" "$repo/scripts/check-on-mac.sh" \
      >"$work/$1.out" 2>&1
    echo $? >"$work/$1.status"
    rm -f "$work/$1.pid"
  ) &
}

# The runs: NAME ORVANE EVICTION FAULT FAILING (- for none).
{
  echo "real $orvane always - -"
  echo "eviction-once $orvane once - -"
  while read -r fault failing what; do
    [ -z "$fault" ] || echo "wrong-$fault $here/wrong_orvane.sh always $fault $failing"
  done <<EOF
$wrong_orvanes
EOF
} >"$work/runs"
to_the_end=wrong-wrong-stream

# caught RUN CASE: the run printed CASE's FAIL line.
caught() { grep -q -E "^FAIL   $2(:|$)" "$work/$1.out" 2>/dev/null; }

# The runs, $at_once at a time: the checks spend most of their time waiting.
# A wrong orvane's run is stopped once it has printed the FAIL line it must.
running=
exec 3<"$work/runs"
while :; do
  still=
  for name in $running; do
    if [ -e "$work/$name.status" ]; then
      continue
    fi
    failing=$(cat "$work/$name.failing")
    if [ "$failing" != - ] && [ "$name" != "$to_the_end" ] && caught "$name" "$failing" \
      && [ -e "$work/$name.pid" ]; then
      kill -- "-$(cat "$work/$name.pid")" 2>/dev/null
      echo stopped >"$work/$name.stopped"
    fi
    still="$still $name"
  done
  running=$still
  set -- $running
  while [ $# -lt "$at_once" ] && read -r name run_orvane eviction fault failing <&3; do
    echo "$failing" >"$work/$name.failing"
    [ "$fault" = - ] && fault=
    start_check "$name" "$run_orvane" "$eviction" "$fault"
    running="$running $name"
    set -- $running
  done
  [ -n "$running" ] || break
  sleep 0.2
done
exec 3<&-

# status_of NAME: the exit status of that run of the check.
status_of() { cat "$work/$1.status"; }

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

real_status=$(status_of real)
passed_cleanly() {
  [ "$real_status" = 0 ] && grep -q -E '^[0-9]+ passed, 0 failed, 0 skipped$' "$work/real.out"
}
verify passes-against-orvane real "status $real_status, or not 'N passed, 0 failed, 0 skipped'" \
  passed_cleanly

eviction_once_status=$(status_of eviction-once)
failed_without_eviction() {
  [ "$eviction_once_status" != 0 ] && grep -q 'a skip fails the run' "$work/eviction-once.out"
}
verify fails-when-eviction-stops eviction-once \
  "status $eviction_once_status, or no blocking SKIP line" failed_without_eviction

to_the_end_status=$(status_of "$to_the_end")
verify a-fail-fails-the-run "$to_the_end" "status $to_the_end_status at its end" \
  [ "$to_the_end_status" != 0 ]

while read -r fault failing what; do
  [ -n "$fault" ] || continue
  verify "fails-$fault" "wrong-$fault" "an orvane that $what: no 'FAIL   $failing' line" \
    caught "wrong-$fault" "$failing"
  # The line that caught it, for the record.
  grep -m 1 -E "^FAIL   $failing(:|$)" "$work/wrong-$fault.out" | sed -e "s/^/$fault: /"
done <<EOF
$wrong_orvanes
EOF

# What the check measured of the real orvane, for the record.
grep -E '^(RECORD SIG|RECORD start-up|[0-9]+ passed)' "$work/real.out" | sed -e 's/^/real orvane: /'
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
