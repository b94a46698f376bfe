#!/usr/bin/env bash
# The Mac check's self-test: runs scripts/check-on-mac.sh on Linux against a
# stand-in Mac (shims for uname and sw_vers, the helper played over the
# stand-in's extended attributes by helper.sh, the sync service's downloads
# played by sync_service.sh) and shows that the check
#   - passes against the real orvane, with nothing skipped;
#   - fails, with the named case's FAIL line and a non-zero status, against
#     each wrong orvane of the table below (wrong_orvane.sh);
#   - fails when eviction stops working after the first time.
# The runs go side by side, eight at a time, each with its own iCloud Drive
# and sync service.
# The scratch folders need a file system with user extended attributes.
#
#   tests/mac/selftest/run.sh path/to/orvane
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
orvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-mac-selftest.XXXXXX")
services=
# stop_services: each sync service with the watcher and the downloads it started.
stop_services() {
  local service
  for service in $services; do
    pkill -P "$service"
    kill "$service"
  done
  wait
} 2>/dev/null
trap 'stop_services; rm -rf "$work"' EXIT

# The wrong orvanes: the fault (wrong_orvane.sh), the case whose FAIL line
# the check must print, and what the fault does.
wrong_orvanes='
wrong-stream            status-current            writes standard output on standard error and back
no-final-newline        status-current            drops the last newline of standard output
status-lines-swapped    status-current            writes DOWNLOAD_STATUS= before ICLOUD_MANAGED=
extra-stderr-line       status-current            adds a line on standard error to every answer
every-file-current      status-evicted            reports every file as current
no-wait                 wait-evicted              requests and says complete at once, without waiting
links-not-followed      link-status-evicted       reads a link as itself, an ordinary local item
local-request-accepted  local-request             accepts a request on a local file the platform refuses
missing-file-exit-1     missing-wait              exits 1 instead of 3 for a missing file
silent-usage            usage                     exits 2 on a wrong command line without the usage text
sigint-ignored          wait-cancelled-by-SIGINT  keeps waiting through SIGINT
sigint-no-text          wait-cancelled-by-SIGINT  exits 9 on SIGINT without DOWNLOAD_CANCELLED
stdout-held-back        wait-cancelled-by-SIGINT  holds standard output back until it ends
sigint-late             SIGINT-to-exit            acts on SIGINT half a second late
'

mkdir "$work/bin"
# shellcheck disable=SC2016  # the shims' own text
printf '#!/bin/sh\ncase "$1" in -s) echo Darwin ;; -m) echo arm64 ;; *) exec /bin/uname "$@" ;; esac\n' \
  >"$work/bin/uname"
# shellcheck disable=SC2016
printf '#!/bin/sh\ncase "$1" in -productVersion) echo 26.0 ;; *) echo 25A354 ;; esac\n' \
  >"$work/bin/sw_vers"
chmod +x "$work/bin/uname" "$work/bin/sw_vers"

# start_check NAME ORVANE EVICTION [FAULT]: the check in the background,
# against a drive of its own with its own sync service. Its exit status
# goes to NAME.status.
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
      ORVANE_CHECK_RECORD_DIR="$work/$1" ORVANE_CHECK_EVICTION_SECONDS=6 \
      ORVANE_CHECK_LOCAL_REQUEST=refused ORVANE_CHECK_TIMED_RUNS=1 \
      bash "$repo/scripts/check-on-mac.sh" >"$work/$1.out" 2>&1
    echo $? >"$work/$1.status"
  ) &
}

# The runs, eight at a time: the checks spend most of their time waiting,
# but more of them at once only contend for the machine's two cores.
{
  echo "real $orvane always"
  echo "eviction-once $orvane once"
  while read -r fault failing what; do
    [ -z "$fault" ] || echo "wrong-$fault $here/wrong_orvane.sh always $fault"
  done <<EOF
$wrong_orvanes
EOF
} >"$work/runs"
wave=
in_wave=0
while read -r name run_orvane eviction fault; do
  start_check "$name" "$run_orvane" "$eviction" "$fault"
  wave="$wave $!"
  in_wave=$((in_wave + 1))
  if [ "$in_wave" = 8 ]; then
    # shellcheck disable=SC2086  # the pids
    wait $wave
    wave=
    in_wave=0
  fi
done <"$work/runs"
# shellcheck disable=SC2086
[ -z "$wave" ] || wait $wave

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

# fails_on RUN CASE STATUS: the run exited with STATUS, not 0, and printed
# CASE's FAIL line.
fails_on() { [ "$3" != 0 ] && grep -q -E "^FAIL   $2(:|$)" "$work/$1.out"; }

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

while read -r fault failing what; do
  [ -n "$fault" ] || continue
  got=$(status_of "wrong-$fault")
  verify "fails-$fault" "wrong-$fault" \
    "an orvane that $what: status $got, or no 'FAIL   $failing' line" \
    fails_on "wrong-$fault" "$failing" "$got"
  # The line that caught it, for the record.
  grep -m 1 -E "^FAIL   $failing(:|$)" "$work/wrong-$fault.out" | sed -e "s/^/$fault: /"
done <<EOF
$wrong_orvanes
EOF

# What the check measured of the real orvane, for the record.
grep -E '^(RECORD SIGINT|RECORD start-up|[0-9]+ passed)' "$work/real.out" | sed -e 's/^/real orvane: /'
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
