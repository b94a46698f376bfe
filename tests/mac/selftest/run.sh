#!/usr/bin/env bash
# The Mac check's self-test: runs scripts/check-on-mac.sh on Linux against a
# stand-in Mac (shims for uname, sw_vers, sysctl, caffeinate, pmset, xcrun,
# clang++, cmake, ioreg, dd and rm, the helper played over the stand-in's extended attributes by
# helper.sh, the sync service's downloads played by sync_service.pl) and
# shows that the check
#   - passes against the real orvane, with nothing skipped, under a locale
#     that the machine lacks (perl then warns on every start), with a helper
#     that refuses to evict a folder with nothing left to evict, a platform
#     that dates a copy anew before its status reads current and a request
#     flag that clears a second after an eviction; on a slow Mac with a fast
#     network (every read of the download status takes 300 ms, orvane's and
#     the helper's, and the file comes down in 0.1 s a MiB); on networks
#     whose downloads take a fixed 4.3 s, or vary by up to 3 s; with one
#     slow read among those measured; on a platform slower after a request
#     than measured, and one whose first read after a request is slower
#     still and finds the download over; on a platform whose request reads
#     resource values inside itself; on a Mac that stops the check's process
#     group for 0.4 s in the middle of each wait (its stall said, never
#     failed); on a Mac whose wake-ups from a 2 s sleep grow 0.4 s late
#     once the check has first measured them; on a network whose first
#     file takes 200 s to come down (the file waited for sized down); where
#     the rest of a cancelled download outlasts the time the run gives a
#     request left running; and with --without-icloud, saying
#     that the iCloud cases did not run, with a helper and a recorder it
#     built with CMake for arm64;
#     the two recorders agreeing on every case;
#   - fails no case where every download is over by the read, and where
#     the recorder records nothing: each judgment it cannot make says so;
#   - fails, with the named case's FAIL line, against each wrong orvane of
#     the tables below (wrong_orvane.sh), and against those that its
#     judgments of orvane's timing catch on the slow Mac too, and each on
#     its own by the judgment meant for it; the first of each table runs to
#     its end and must exit non-zero, the others are stopped once their
#     FAIL line is out;
#   - runs only the cases named with --only (in iCloud Drive, after the
#     upload and the measuring, and without it), says so and gives no full
#     summary, and refuses a name that is no case;
#   - fails when eviction stops working after the first time;
#   - judges neither way what it cannot tell: a helper's policy where every
#     process reads it as off already;
#   - runs under caffeinate -i, records what the system says of its
#     assertion, and keeps a record that names no one, a home folder given
#     with a trailing slash included;
#   - removes the scratch folders that this Mac's runs left behind and
#     another Mac's unchanged for a day, and no other, and says what is
#     left of its own where it cannot remove it;
#   - stops at once, with status 2 and one line, where it cannot run, and
#     with status 2 after its summary on a network too slow for it, where
#     even the smallest file the waits need is not down within 150 s;
#   - and, through plumbing.sh, that its runner holds when the wall clock
#     steps, and that an eviction waits for a download asked for earlier.
# The runs go side by side, each with its own iCloud Drive and sync service,
# six at a time: a two-core machine is then busy throughout. The scratch
# folders need a file system with user extended attributes.
#
#   tests/mac/selftest/run.sh path/to/orvane path/to/slow_reads.so path/to/check_recorder.so \
#     path/to/mac_check_runner path/to/mac_check_tools path/to/mac_check
#
# slow_reads.so (slow_reads.c) makes every read of the stand-in's download
# status wait 300 ms, through any signal, as a platform call does, in every
# process of a slow Mac's check: orvane's, the helper's and the wrong
# orvanes' reads alike. It also records the stand-in's calls (layer
# standin), and check_recorder.so is the Mac check's own recorder
# (mac-check/check_recorder.mm) built against GNUstep (layer objc). The check loads
# both into the real orvane and judges by the recorder's record, which the
# stand-in's must agree with; a wrong orvane (a script around the real one,
# reading with getfattr) is judged by the stand-in's alone. mac_check_runner
# is the check's runner (mac-check/), built natively, which the plumbing's
# rows run on their own (the check runs each command through its program's
# runner, in-process). The check is given its tools (mac_check_tools,
# ORVANE_CHECK_TOOLS) and its own program, which proves the recorder and
# runs the cases (mac_check, ORVANE_CHECK_PROGRAM), ready-made, but for one
# run that builds them.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
orvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
slow_reads=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
objc_recorder=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
runner_program=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
tools_program=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
check_program=$(cd "$(dirname "$6")" && pwd)/$(basename "$6")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-mac-selftest.XXXXXX")
at_once=6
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

# A locale that this machine lacks, as on a Mac whose language and region
# make one: perl warns on every start (PERL_BADLANG=1 keeps it from being
# hidden), and the check must read no value from a stream that carries that.
missing_locale="LANG=en_DE.UTF-8 PERL_BADLANG=1"

# The wrong orvanes: the fault (wrong_orvane.sh), the case whose FAIL line
# the check must print (the first case that can see the fault), and what the
# fault does. Those that the cases in iCloud Drive catch run the whole check,
# under the missing locale; the first runs to its end.
wrong_orvanes='
wrong-stream               status-current/output            writes standard output on standard error and back
touches-on-request         request-current/untouched        sets the file'"'"'s modification date on a request
accepts-before-asking      request-current/acceptance       says a request was accepted half a second before it asks
rewrites-content           request-current/untouched        rewrites the file on a request, keeping its size and date
relative-path-broken       relative-path-status/output      takes a relative path from the home folder
asks-when-its-reader-has-gone closed-reader-icloud-status/no-request asks for the download on a status whose reader has gone
non-ascii-mangled          non-ascii-precomposed/output     takes a path'"'"'s bytes as Latin-1
relative-link-broken       relative-link-status/output      takes a link'"'"'s relative target from the working folder
every-file-current         status-evicted/output            reports every file as current
status-starts-download     status-evicted/no-download-shown asks for the download when it reads the status
request-never-asks         request-evicted/request-shown    says the request was accepted without making it
truncates-during-wait      wait-(after-request|evicted)/untouched empties the file while it waits
no-wait                    wait-evicted/completion          requests and says complete at once, without waiting
busy-loop                  wait-evicted/sleep               reads again and again without sleeping
polls-fast                 wait-evicted/sleep               reads every 0.25 s instead of every 2 s
spins-instead-of-sleeping  wait-evicted/cpu                 spins through the 2 s between reads instead of sleeping
held-back-fast-poll        wait-evicted/sleep               polls every 0.3 s and writes nothing until it ends
links-not-followed         link-status-evicted/output       reads a link as itself, an ordinary local item
link-request-not-followed  link-request-evicted/output      asks for the download of the link itself
sigint-ignored             wait-cancelled-by-SIGINT/output  keeps waiting through SIGINT
sigint-exits-9             wait-cancelled-by-SIGINT/output  exits 9 on SIGINT, as on SIGTERM, so that a shell goes on
sigint-exits-130           wait-cancelled-by-SIGINT/output  exits 130 on SIGINT instead of ending by it, so that a shell goes on
sigint-no-text             wait-cancelled-by-SIGINT/output  ends by SIGINT without DOWNLOAD_CANCELLED
stdout-held-back           wait-cancelled-by-SIGINT/acceptance holds standard output back until it ends
leaves-worker              wait-cancelled-by-SIGINT/output  leaves a worker that says complete after a cancellation
leaves-silent-worker       wait-cancelled-by-SIGINT/nothing-left leaves a worker that polls on without a word after a cancellation
sigint-late                wait-cancelled-by-SIGINT/signal  acts on SIGINT half a second late
reads-after-signal         wait-cancelled-by-SIGINT/signal  reads the status once more after a signal, and still ends in time
sigterm-ignored            wait-cancelled-by-SIGTERM/output keeps waiting through SIGTERM
cancelled-on-stdout        wait-cancelled-by-SIGTERM/output writes DOWNLOAD_CANCELLED on standard output
no-materialization         unmaterialized-status-by-file/output leaves the policy for dataless folders it inherited
wait-without-opt-in        unmaterialized-wait/output       leaves that policy as inherited in its wait alone
'
# Those that the cases without iCloud catch run with --without-icloud, as on
# a Mac without iCloud Drive and on every push in CI; the first runs to its
# end. The check's program judges these cases, each verdict on CASE/ASPECT
# (the start-up on its case alone). The 3 s late start takes all 20 timed runs, as on a Mac, past the
# timing's 60 s limit.
wrong_orvanes_without_icloud='
silent-usage               usage/output                     exits 2 on a wrong command line without the usage text
starts-3s-late             start-up                         waits three seconds before it starts
starts-late                start-up                         waits a second before it starts
no-final-newline           local-status/output              drops the last newline of standard output
status-lines-swapped       local-status/output              writes DOWNLOAD_STATUS= before ICLOUD_MANAGED=
extra-stderr-line          usage/output                     adds a line on standard error to every answer
lenient-command-line       usage-prefix/output              takes --stat for --status
sigpipe-kills              closed-reader-status/output      dies of SIGPIPE when its reader has gone
local-request-accepted     local-request/output             accepts a request on a local file the platform refuses
debug-description          missing-status/output            gives the error'"'"'s debug form, not its description
missing-file-exit-1        dangling-link-request/output     exits 1 instead of 3 for a missing file
'
# Those that the judgments of orvane's timing catch, once more on a slow Mac
# with a fast network, where every read takes 300 ms: each must still fail
# at the same case, by the record of its own calls.
wrong_orvanes_on_a_slow_mac='sigint-late sigint-ignored busy-loop polls-fast spins-instead-of-sleeping
  held-back-fast-poll no-wait stdout-held-back'
to_the_end="wrong-wrong-stream without-icloud-wrong-silent-usage"

# Wrong orvanes that the judgment meant for them must catch on a stand-in
# that leaves every other judgment nothing to see: the fault, the case, the
# stand-in (VAR=VALUE words, joined by commas) and what the fault does.
# - downloads that keep the file's date and take a fixed 4.3 s (so that the
#   status read after the request still finds the file not current), and a
#   recorder that records nothing: a status that asks for the download shows
#   only in the platform's request and download values;
# - a quarter-second sleeper, whose reads cost next to no CPU, is told by
#   the record of its reads, on a network whose downloads take a fixed 4.3 s
#   and on one whose downloads vary by up to 3 s from one to the next;
# - a recorder that records nothing, and downloads of a fixed 19.85 s, so
#   that only the CPU of the reads, adding up, tells a reader ten times too
#   eager;
# - a check stopped for 0.4 s in the middle of each wait (its process group,
#   as a Mac's stall would stop it): an orvane that sleeps 1.5 s, or 3 s,
#   between reads still fails by the record of its reads, a stall excusing
#   no sleep too short and no miss larger than itself;
# - downloads of a fixed 4.3 s, so that the platform, read just after it,
#   still reads the file as orvane answered: a status that asks for the
#   download after its answer, from a process that does not fetch dataless
#   folders, shows only in the record of its calls;
# - on the usual stand-in, an orvane that reads as it should but says
#   complete before the read that finds the file current has returned: only
#   the moment of its line against the end of that read tells it.
wrong_orvanes_on_their_own='
status-starts-download     status-evicted/no-download-shown SELFTEST_DOWNLOAD_KEEPS_DATE=1,SELFTEST_DOWNLOAD_FIXED_MS=4300,SELFTEST_RECORDER=off  asks for the download when it reads the status
sleeps-a-quarter-second    wait-(after-request|evicted)/sleep SELFTEST_DOWNLOAD_FIXED_MS=4300   sleeps 0.25 s between reads that cost next to no CPU
sleeps-a-quarter-second-on-a-varying-network wait-(after-request|evicted)/sleep SELFTEST_DOWNLOAD_VARY_MS=3000 sleeps 0.25 s between reads, on a network whose downloads vary by up to 3 s
reads-ten-times-too-often  wait-(after-request|evicted)/cpu SELFTEST_DOWNLOAD_FIXED_MS=19850,SELFTEST_RECORDER=off  reads every 0.2 s, each read as dear as the helper'"'"'s
sleeps-1.5-s-on-a-stalling-mac wait-(after-request|evicted)/sleep SELFTEST_STALL_MS=400  sleeps 1.5 s between reads, in a check stopped for 0.4 s in each wait
sleeps-3-s-on-a-stalling-mac   wait-(after-request|evicted)/sleep SELFTEST_STALL_MS=400  sleeps 3 s between reads, in a check stopped for 0.4 s in each wait
status-asks-where-not-fetching unmaterialized-status-by-file/no-request SELFTEST_DOWNLOAD_FIXED_MS=4300 asks for the download after its status, from a process that does not fetch dataless folders
completes-before-its-read  wait-(after-request|evicted)/completion -                   says complete 50 ms before the read that finds the file current
'
# told_by FAULT: how each must be told: by the platform's values, the record
# of its reads, the CPU (words of its FAIL line).
told_by() {
  case $1 in
    status-starts-download) echo 'the platform shows a download after it' ;;
    sleeps-a-quarter-second* | sleeps-1.5-s*) echo 'without its 2 s sleep' ;;
    sleeps-3-s*) echo 'later than its 2 s sleep' ;;
    completes-before-its-read) echo 'DOWNLOAD_COMPLETE reached the pipe [0-9]+ ms before the read that found' ;;
    reads-ten-times-too-often) echo 'ms of CPU in a wait' ;;
    status-asks-where-not-fetching) echo 'where it must ask for nothing' ;;
  esac
}

# failing_case FAULT: the case that the table above names for FAULT.
failing_case() {
  printf '%s\n' "$wrong_orvanes" | while read -r fault failing what; do
    [ "$fault" != "$1" ] || echo "$failing"
  done
}

mkdir "$work/bin"
# shellcheck disable=SC2016  # the shims' own text
printf '#!/bin/sh\ncase "$1" in -s) echo Darwin ;; -m) echo arm64 ;; *) exec /bin/uname "$@" ;; esac\n' \
  >"$work/bin/uname"
# shellcheck disable=SC2016
printf '#!/bin/sh\ncase "$1" in -productVersion) echo "${SELFTEST_MACOS:-26.0}" ;; *) echo 25A354 ;; esac\n' \
  >"$work/bin/sw_vers"
# On a Mac without Apple silicon the key is unknown: nothing, and a failure.
# shellcheck disable=SC2016
printf '#!/bin/sh\n[ "$*" = "-n hw.optional.arm64" ] || exit 1\n[ "${SELFTEST_ARM64:-1}" = 1 ] || exit 1\necho 1\n' \
  >"$work/bin/sysctl"
# caffeinate: what it was asked, in the run's home folder, then the command.
# shellcheck disable=SC2016
printf '#!/bin/sh\necho "$*" >>"$HOME/.selftest-caffeinate"\nwhile [ $# -gt 0 ]; do case $1 in -*) shift ;; *) break ;; esac; done\nexec "$@"\n' \
  >"$work/bin/caffeinate"
# The orvane that the check builds without its opt-in on a Mac: here, one
# that leaves the policy alone.
# shellcheck disable=SC2016
printf '#!/bin/sh\nSELFTEST_FAULT=no-materialization exec "%s" "$@"\n' "$here/wrong_orvane.sh" \
  >"$work/bin/orvane-without-opt-in"
# pmset: the assertions as macOS lists them; none of caffeinate's where
# SELFTEST_ASSERTION=none, as where it could not take one.
cat >"$work/bin/pmset" <<'EOF'
#!/bin/sh
[ "$*" = "-g assertions" ] || exit 1
echo "Assertion status system-wide:"
if [ "${SELFTEST_ASSERTION:-}" = none ]; then
  echo "   PreventUserIdleSystemSleep     0"
else
  echo "   PreventUserIdleSystemSleep     1"
  echo "Listed by owning process:"
  echo "   pid 4711(caffeinate): [0x0000e1e000018a1c] 00:00:03 PreventUserIdleSystemSleep named: \"caffeinate command-line tool\""
fi
EOF
# xcrun finds the stand-in clang++ beside it unless SELFTEST_XCODE_TOOLS=0,
# as on a Mac without Xcode's command-line tools, where /usr/bin/clang++ is
# still there (and would open their installer); it names the stand-in SDK
# unless SELFTEST_SDK=0, as where the tools are there but their SDK is not.
mkdir -p "$work/sdk/MacOSX.sdk"
cat >"$work/bin/xcrun" <<'EOF'
#!/bin/sh
if [ "${SELFTEST_XCODE_TOOLS:-1}" = 0 ]; then
  echo "xcrun: error: invalid active developer path" >&2
  exit 1
fi
case $* in
  "--find clang++") echo "$(dirname "$0")/clang++" ;;
  "--sdk macosx --show-sdk-path")
    if [ "${SELFTEST_SDK:-1}" = 0 ]; then
      echo "xcrun: error: SDK \"macosx\" cannot be located" >&2
      exit 1
    fi
    echo "$(dirname "$0")/../sdk/MacOSX.sdk"
    ;;
  *) exit 1 ;;
esac
EOF
# clang++: records its arguments in the run's home folder and gives its
# version; the check compiles nothing itself (CMake builds what it runs).
cat >"$work/bin/clang++" <<'EOF'
#!/bin/sh
echo "$*" >>"$HOME/.selftest-clang"
[ "$1" != --version ] || { echo "Apple clang version 17.0.0 (the stand-in)"; exit 0; }
echo "clang++: the stand-in compiles nothing" >&2
exit 1
EOF
# cmake: the next cmake on PATH (none where a run takes it off PATH), but
# for the two targets that a Mac alone builds (mac-check/CMakeLists.txt:
# Foundation), which it plays: only in a build for arm64 by the Unix
# Makefiles generator, as its cache says (an x86_64 shell would otherwise get
# an x86_64 helper, and another generator another place), it writes the
# helper (a script that runs helper.sh) or the recorder (a copy of the one
# built against GNUstep, SELFTEST_RECORDER_BUILT) where that generator puts
# them, and records that in the run's home folder; the target that
# SELFTEST_CMAKE_PUTS_ELSEWHERE names it builds, but not there.
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
own=\$(cd "\$(dirname "\$0")" && pwd)
real=
for folder in \$(echo "\$PATH" | tr : ' '); do
  if [ "\$folder" != "\$own" ] && [ -x "\$folder/cmake" ]; then real=\$folder/cmake; break; fi
done
[ -n "\$real" ] || { echo "cmake: not found" >&2; exit 127; }
if [ \$# = 4 ] && [ "\$1" = --build ] && [ "\$3" = --target ]; then
  case \$4 in
    mac_check_helper | mac_check_recorder)
      if ! grep -q -x 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' "\$2/CMakeCache.txt" \\
          || ! grep -q -x -E 'CMAKE_OSX_ARCHITECTURES:[A-Z]+=arm64' "\$2/CMakeCache.txt"; then
        echo "cmake: would build \$4 for another architecture, or by another generator" >&2
        exit 1
      fi
      [ "\$4" != "\${SELFTEST_CMAKE_PUTS_ELSEWHERE:-}" ] || exit 0
      echo "\$4 for arm64 by Unix Makefiles in \$2" >>"\$HOME/.selftest-cmake"
      if [ "\$4" = mac_check_helper ]; then
        printf '#!/bin/sh\nexec "%s" "\$@"\n' "$here/helper.sh" >"\$2/mac-check/mac_check_helper"
        chmod +x "\$2/mac-check/mac_check_helper"
      else
        cp "\$SELFTEST_RECORDER_BUILT" "\$2/mac-check/mac_check_recorder.dylib"
      fi
      exit
      ;;
  esac
fi
exec "\$real" "\$@"
EOF
# dd: a disk too full for the check's files where SELFTEST_DISK=full: the
# file made, its first block refused, and the error followed by the summary,
# as BSD dd writes it on its way out.
cat >"$work/bin/dd" <<EOF
#!/bin/sh
if [ "\${SELFTEST_DISK:-}" = full ]; then
  for argument in "\$@"; do
    case \$argument in
      of=*)
        : >"\${argument#of=}"
        echo "dd: \${argument#of=}: No space left on device" >&2
        ;;
    esac
  done
  printf '1+0 records in\n0+0 records out\n0 bytes transferred in 0.000311 secs (0 bytes/sec)\n' >&2
  exit 1
fi
exec "$(command -v dd)" "\$@"
EOF
# ioreg: this Mac's platform entry, whose hardware UUID names the Mac's
# scratch folders (hashed: own_token is what the check makes of it).
platform_uuid=5D3A2F1C-8B47-4E09-A6C2-7F1E0B9D4A38
own_token=$(perl -MDigest::SHA=sha256_hex -e 'print substr(sha256_hex("orvane-check $ARGV[0]"), 0, 8)' \
  "$platform_uuid")
cat >"$work/bin/ioreg" <<EOF
#!/bin/sh
[ "\$*" = "-rd1 -c IOPlatformExpertDevice" ] || exit 1
cat <<'END'
+-o Mac16,10  <class IOPlatformExpertDevice, id 0x100000209, registered, matched, active, busy 0 (17 ms), retain 37>
  {
    "IOPolledInterface" = "AppleARMWatchdogTimerHibernateHandler is not serializable"
    "IOPlatformUUID" = "$platform_uuid"
    "model" = <"Mac16,10">
  }
END
EOF
# rm: where SELFTEST_REMOVAL=fails, a scratch folder in the drive's top
# level cannot be removed, as where its evicted items cannot be listed from
# the cloud: it stays whole, and rm says so.
cat >"$work/bin/rm" <<EOF
#!/bin/sh
if [ "\${SELFTEST_REMOVAL:-}" = fails ]; then
  for argument in "\$@"; do
    case \$argument in
      */com~apple~CloudDocs/orvane-check-*)
        case \${argument##*/com~apple~CloudDocs/} in
          */*) ;;
          *) echo "rm: \$argument/deep: Operation timed out" >&2; exit 1 ;;
        esac ;;
    esac
  done
fi
exec "$(command -v rm)" "\$@"
EOF
# orvane on a Mac whose system evicts a file on its own once, as Optimize
# Mac Storage may: right after the first request on a current file in
# iCloud Drive, once the sync service has ended that request's download.
# Its own reads are the system's, not orvane's: the stand-in's record leaves
# them out.
cat >"$work/bin/orvane-evicted-by-the-system" <<'EOF'
#!/bin/sh
drive="$HOME/Library/Mobile Documents/com~apple~CloudDocs/"
value() { ORVANE_CHECK_CALLS='' getfattr -h --only-values -n "$1" "$2" 2>/dev/null; }
if [ $# = 2 ] && [ "$1" = --request-download ] && [ ! -e "$HOME/.selftest-evicted" ] \
  && [ "${2#"$drive"}" != "$2" ] && [ "$(value user.orvane.downloading-status "$2")" = current ]; then
  "$SELFTEST_REAL_ORVANE" "$@"
  status=$?
  : >"$HOME/.selftest-evicted"
  tries=0
  while { [ "$(value user.orvane.download-requested "$2")" = 1 ] \
    || [ -n "$(value user.orvane-selftest.downloading "$2")" ]; } && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  setfattr -h -n user.orvane.downloading-status -v not-downloaded "$2"
  exit "$status"
fi
exec "$SELFTEST_REAL_ORVANE" "$@"
EOF
chmod +x "$work/bin/"*

# Scratch folders in each drive's top level, all dated long ago by their
# names, and none with the id of a process here but one: of this Mac's runs
# (its token), one that an earlier run left behind and one whose run may
# still be going (a process has its id: 1); of another Mac's runs, one
# changed just now (its run may be going there) and one unchanged for two
# days; one named by an earlier version, without a Mac's token, changed
# just now; and one of another name.
left_behind=orvane-check-20260101-000000-$own_token-99999999
still_going=orvane-check-20260101-000000-$own_token-1
another_macs="orvane-check-20260101-000000-0badc0de-99999999"
another_macs_old="orvane-check-20251230-000000-0badc0de-99999999"
untokened="orvane-check-20260101-000000-99999999"

# start_check NAME ORVANE EVICTION FAULT MODE SETTINGS: the check in the
# background, in a process group of its own (its id in NAME.pid), against a
# drive of its own with its own sync service (MODE full; MODE slow-mac: a
# Mac whose reads of the download status take 300 ms each, with a network
# that brings the 2 MiB file in within 0.2 s), or with --without-icloud
# (MODE without-icloud). SETTINGS: more VAR=VALUE words, none with a space,
# or - (SELFTEST_ONLY_CASES=CASE+CASE... runs the check with --only CASE
# CASE...). Its exit status goes to NAME.status.
start_check() {
  local home="$work/$1/home" settings=$6 option="" rate=1000 network='' word
  local recorders="$objc_recorder:$slow_reads" layer=objc only=
  local drive="$home/Library/Mobile Documents/com~apple~CloudDocs"
  [ "$settings" != - ] || settings=
  for word in $settings; do
    case $word in
      SELFTEST_DOWNLOAD_*) network="$network $word" ;;
      # The cases of a partial run, joined by +: the check's --only.
      SELFTEST_ONLY_CASES=*) only="--only ${word#*=}" only=${only//+/ } ;;
    esac
  done
  mkdir -p "$home"
  # The home folder reached in another letter case, as on a Mac's
  # case-insensitive disk.
  ln -s home "$work/$1/HOME"
  # A wrong orvane is a script around the real one: what it does shows in the
  # stand-in's record alone.
  if [ "$2" = "$here/wrong_orvane.sh" ]; then
    recorders=$slow_reads layer=standin
  fi
  if [ "$5" = slow-mac ]; then
    rate=100
    settings="LD_PRELOAD=$slow_reads SELFTEST_READ_MS=300 $settings"
  fi
  if [ "$5" != without-icloud ]; then
    mkdir -p "$drive"
    # Places whose names the record must leave out.
    mkdir -p "$home/Desktop" "$home/Documents" "$home/Library/CloudStorage/GoogleDrive-jane.doe@example.com"
    echo payroll >"$home/Desktop/Jane Doe payroll.txt"
    echo notes >"$home/Library/CloudStorage/GoogleDrive-jane.doe@example.com/Jane's notes.txt"
    # A file whose status read fails with a text that names it in a form of
    # its own (the control character shown as "?"), as a display name would.
    echo letter >"$home/Documents/Jane"$'\n'"Doe letter.txt"
    setfattr -n user.orvane.ubiquitous -v 1 "$home/Documents/Jane"$'\n'"Doe letter.txt"
    setfattr -n user.orvane.downloading-status -v unreadable "$home/Documents/Jane"$'\n'"Doe letter.txt"
    # Scratch folders in the drive's top level (left_behind and the others).
    mkdir -p "$drive/$left_behind/deep" "$drive/$still_going" "$drive/$another_macs/deep" \
      "$drive/$another_macs_old/deep" "$drive/$untokened" "$drive/orvane-check notes"
    touch -d '2 days ago' "$drive/$another_macs_old"
    # Its own complaints, such as the shell's note of its end, go to a log.
    # shellcheck disable=SC2086  # VAR=VALUE words without spaces
    env SELFTEST_DOWNLOAD_MS_PER_MIB=$rate $network perl "$here/sync_service.pl" "$drive" "$work/$1/sync.log" \
      2>"$work/$1/sync-errors.log" &
    services="$services $!"
    # The check starts once the service watches its drive.
    until grep -q 'Watches established' "$work/$1/sync.log" 2>/dev/null; do sleep 0.05; done
  else
    option=--without-icloud
  fi
  (
    # shellcheck disable=SC2086  # settings and option: words without spaces
    env -u LC_ALL -u LANGUAGE HOME="$home" PATH="$work/bin:$PATH" SELFTEST_EVICTION="$3" \
      SELFTEST_REAL_ORVANE="$orvane" SELFTEST_FAULT="$4" ORVANE_CHECK_ORVANE="$2" \
      ORVANE_CHECK_HELPER="$here/helper.sh" ORVANE_CHECK_ORVANE_WITHOUT_OPT_IN="$work/bin/orvane-without-opt-in" \
      ORVANE_CHECK_RECORD_DIR="$work/$1" ORVANE_CHECK_EVICTION_SECONDS=6 ORVANE_CHECK_REQUEST_SECONDS=5 \
      ORVANE_CHECK_SETTLE_SECONDS=30 ORVANE_CHECK_LOCAL_REQUEST=refused ORVANE_CHECK_TIMED_RUNS=5 \
      ORVANE_CHECK_FILE_MIB=2 ORVANE_CHECK_FILE_CAP_MIB=16 ORVANE_CHECK_RECORDER="$recorders" \
      ORVANE_CHECK_CALLS_LAYER="$layer" \
      ORVANE_CHECK_TOOLS="$tools_program" ORVANE_CHECK_PROGRAM="$check_program" \
      SELFTEST_RECORDER_BUILT="$objc_recorder" $settings \
      setsid sh -c 'echo $$ >"$0"; exec bash "$@"' "$work/$1.pid" "$repo/scripts/check-on-mac.sh" \
      $option $only >"$work/$1.out" 2>&1
    echo $? >"$work/$1.status"
    rm -f "$work/$1.pid"
  ) &
}

# The runs: NAME ORVANE EVICTION FAULT FAILING MODE SETTINGS (- for none).
# The longest first.
{
  while read -r fault failing settings what; do
    [ -z "$fault" ] || echo "own-$fault $here/wrong_orvane.sh always ${fault%-on-a-*} $failing full $settings"
  done <<EOF
$wrong_orvanes_on_their_own
EOF
  echo "without-icloud-wrong-starts-3s-late $here/wrong_orvane.sh always starts-3s-late start-up" \
    "without-icloud ORVANE_CHECK_TIMED_RUNS=20"
  # A network near the check's floor: the first file's download takes 200 s,
  # longer than the 150 s that leave orvane's deadline half its length, so
  # the file waited for is sized down (the first download is given up after
  # 150 s); one whose downloads take 160 s however small the file, too slow
  # for the check (two downloads given up after 150 s, then status 2).
  echo "first-download-of-200-s $orvane always - - full SELFTEST_DOWNLOAD_MS_PER_MIB=100000"
  echo "network-too-slow $orvane always - - full SELFTEST_DOWNLOAD_FIXED_MS=160000"
  # The real orvane on other stand-ins: downloads of a fixed 4.3 s; a slow
  # Mac whose downloads are all over before a read returns, whatever the size;
  # one hiccup of 1.6 s among the reads measured; a platform grown slower
  # just after a request since it was measured; a helper that dies on
  # `download`.
  echo "network-of-4.3-s $orvane always - - full SELFTEST_DOWNLOAD_FIXED_MS=4300"
  echo "varying-network $orvane always - - full SELFTEST_DOWNLOAD_VARY_MS=3000"
  # A first read after each request that is 600 ms slower than any measured
  # and finds the file current: the signals arrive during it.
  echo "slow-current-first-read $orvane always - - full SELFTEST_SLOW_CURRENT_READ_MS=600"
  echo "recorder-records-nothing $orvane always - - full SELFTEST_RECORDER=off"
  # A recorder that the loader cannot load: orvane stopped, as dyld stops it.
  echo "recorder-halts-orvane $orvane always - - full SELFTEST_RECORDER=halts"
  # A request that reads resource values inside itself, as Foundation's may:
  # that read is not orvane's, and no judgment takes it for one.
  echo "read-inside-the-request $orvane always - - full SELFTEST_NESTED_READ=1"
  # The check's process group stopped for 0.4 s in the middle of each wait,
  # as a Mac's stall stops it: the runner sees orvane's line and end that
  # much late, and says so.
  echo "stalling-mac $orvane always - - full SELFTEST_STALL_MS=400"
  echo "at-the-cap $orvane always - - slow-mac SELFTEST_DOWNLOADED_BY_THE_READ=1"
  echo "one-slow-read $orvane always - - full SELFTEST_OUTLIER_READ_MS=1600"
  echo "slower-after-request $orvane always - - full LD_PRELOAD=$slow_reads,SELFTEST_REQUESTED_READ_MS=600"
  echo "helper-answers-nothing $orvane always - - full SELFTEST_DOWNLOAD_ANSWER=none"
  # Downloads of the file waited for (2 MiB) of 12 s, on a check that gives
  # an earlier request 5 s to end: the rest of a cancelled download outlasts
  # that, and the next eviction waits for it all the same.
  echo "cancelled-download-outlasts-settle $orvane always - - full" \
    "SELFTEST_DOWNLOAD_MS_PER_MIB=6000,ORVANE_CHECK_SETTLE_SECONDS=5"
  # Wake-ups that grow 0.4 s late once the check has first measured them:
  # measured again before each wait, they leave orvane's sleep its ceiling.
  echo "wake-ups-grow-late $orvane always - - full LD_PRELOAD=$slow_reads,SELFTEST_LATE_WAKE_MS=400"
  # Its record kept by way of the home folder in another case, its orvane
  # reached that way too (so that each record folder's command names the
  # home folder, for the filter to write as ~), and the file waited for
  # evicted by the system once.
  real_settings="${missing_locale// /,},SELFTEST_STALE_REQUEST_FLAG=1,ORVANE_CHECK_RECORD_DIR=$work/real/HOME/record"
  echo "real $work/bin/orvane-evicted-by-the-system always - - full" \
    "$real_settings,ORVANE_CHECK_ORVANE=$work/real/HOME/bin/orvane-evicted-by-the-system"
  echo "slow-mac-real $orvane always - - slow-mac -"
  for fault in $wrong_orvanes_on_a_slow_mac; do
    echo "slow-mac-wrong-$fault $here/wrong_orvane.sh always $fault $(failing_case "$fault") slow-mac -"
  done
  echo "eviction-once $orvane once - - full SELFTEST_ASSERTION=none"
  while read -r fault failing what; do
    [ -z "$fault" ] || echo "wrong-$fault $here/wrong_orvane.sh always $fault $failing full ${missing_locale// /,}"
  done <<EOF
$wrong_orvanes
EOF
  # It builds its own tools and program with CMake (natively here),
  # and its helper and recorder through the stand-in cmake, and runs each
  # from where its build put it.
  echo "without-icloud-real $orvane always - - without-icloud" \
    "ORVANE_CHECK_HELPER=,ORVANE_CHECK_RECORDER=,ORVANE_CHECK_TOOLS=,ORVANE_CHECK_PROGRAM="
  echo "without-icloud-policy-off $orvane always - - without-icloud SELFTEST_MATERIALIZATION=off"
  # A partial run, as an owner repeats what failed: two cases named, one as
  # its FAIL line names it, against an orvane that fails the other; and a
  # name that is no case.
  echo "without-icloud-only-two $here/wrong_orvane.sh always lenient-command-line - without-icloud" \
    "SELFTEST_ONLY_CASES=local-status+usage-prefix/output"
  echo "without-icloud-only-unknown $orvane always - - without-icloud SELFTEST_ONLY_CASES=local-status+no-such-case"
  # A build that puts the helper elsewhere than where the generator the
  # check names puts it, as another generator would.
  echo "without-icloud-helper-elsewhere $orvane always - - without-icloud" \
    "ORVANE_CHECK_HELPER=,SELFTEST_CMAKE_PUTS_ELSEWHERE=mac_check_helper"
  # In iCloud Drive: a wait that failed, run again with one more case, as its
  # FAIL line and another verdict name them.
  echo "only-in-icloud $here/wrong_orvane.sh always polls-fast - full" \
    "SELFTEST_ONLY_CASES=wait-evicted/sleep+status-current/output"
  # Macs that cannot run the check: it ends with status 2, saying why.
  echo "upload-never-ends $orvane always - - full SELFTEST_UPLOAD=never,ORVANE_CHECK_UPLOAD_SECONDS=3"
  echo "over-quota $orvane always - - full SELFTEST_UPLOAD=over-quota,ORVANE_CHECK_UPLOAD_SECONDS=20"
  # A disk too full, on a Mac that then cannot remove the scratch folder,
  # with a home folder given with a trailing slash, where the record is kept.
  echo "disk-full $orvane always - - full SELFTEST_DISK=full,SELFTEST_REMOVAL=fails" \
    "HOME=$work/disk-full/home/,ORVANE_CHECK_RECORD_DIR=$work/disk-full/home/record"
  while read -r fault failing what; do
    [ -z "$fault" ] || [ "$fault" = starts-3s-late ] \
      || echo "without-icloud-wrong-$fault $here/wrong_orvane.sh always $fault $failing without-icloud -"
  done <<EOF
$wrong_orvanes_without_icloud
EOF
} >"$work/runs"
mkdir -p "$work/real/home"
ln -s "$work/bin" "$work/real/home/bin"
# SELFTEST_ONLY="NAME..." runs only those runs of the check (and the
# plumbing only where NAME... holds "plumbing"), for working on one judgment: verifications of runs not made
# are left out, and so is the closing line, so that a partial run is never
# taken for the whole self-test.
if [ -n "${SELFTEST_ONLY:-}" ]; then
  while read -r name rest; do
    case " $SELFTEST_ONLY " in *" $name "*) echo "$name $rest" ;; esac
  done <"$work/runs" >"$work/runs.only"
  mv "$work/runs.only" "$work/runs"
fi

# caught RUN CASE: the run printed CASE's FAIL line (CASE/ASPECT, for the
# check's program, whose FAIL line may end naming its record folder).
fail_line() { echo "^FAIL   $1(:| \[record: |$)"; }
caught() { grep -q -E "$(fail_line "$2")" "$work/$1.out" 2>/dev/null; }

# runs_to_the_end NAME: that run is not stopped at its FAIL line.
runs_to_the_end() { case " $to_the_end " in *" $1 "*) return 0 ;; esac; return 1; }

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
    if [ "$failing" != - ] && ! runs_to_the_end "$name" && caught "$name" "$failing" \
      && [ -e "$work/$name.pid" ]; then
      kill -- "-$(cat "$work/$name.pid")" 2>/dev/null
      echo stopped >"$work/$name.stopped"
    fi
    still="$still $name"
  done
  running=$still
  set -- $running
  while [ $# -lt "$at_once" ] && read -r name run_orvane eviction fault failing mode settings <&3; do
    echo "$failing" >"$work/$name.failing"
    [ "$fault" = - ] && fault=
    start_check "$name" "$run_orvane" "$eviction" "$fault" "$mode" "${settings//,/ }"
    running="$running $name"
    set -- $running
  done
  [ -n "$running" ] || break
  sleep 0.2
done
exec 3<&-

# status_of NAME: the exit status of that run of the check.
status_of() { cat "$work/$1.status" 2>/dev/null; }

passed=0
failed=0

# verify NAME RUN WHY COMMAND...: passes when COMMAND succeeds; else shows the run.
verify() {
  local name=$1 run=$2 why=$3
  shift 3
  if [ -n "${SELFTEST_ONLY:-}" ] && [ ! -e "$work/$run.out" ]; then
    return
  fi
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL $name: $why; the check printed:"
    sed -e 's/^/  | /' "$work/$run.out"
    failed=$((failed + 1))
  fi
}

# passed_cleanly RUN: exit 0 and nothing failed or skipped.
passed_cleanly() {
  [ "$(status_of "$1")" = 0 ] && grep -q -E '^[0-9]+ passed, 0 failed, 0 skipped$' "$work/$1.out"
}
verify passes-against-orvane real "status $(status_of real), or not 'N passed, 0 failed, 0 skipped'" \
  passed_cleanly real
# The check's program ran its table to its end, the last case judged.
without_icloud_said_so() {
  passed_cleanly without-icloud-real \
    && grep -q -x 'The cases that need iCloud Drive did not run (--without-icloud).' "$work/without-icloud-real.out" \
    && grep -q '^PASS   unmaterialized-local-status/no-request: ' "$work/without-icloud-real.out" \
    && grep -q -x 'every moment and duration below is on CLOCK_MONOTONIC' "$work/without-icloud-real.out"
}
# A partial run judges the cases named and no other, says so, and never
# gives the full summary; its status is a whole run's (the case named
# failed).
partial_as_named() {
  local out="$work/without-icloud-only-two.out"
  [ "$(status_of without-icloud-only-two)" = 1 ] \
    && grep -q -x 'a partial run (--only local-status usage-prefix): the cases named only' "$out" \
    && grep -q '^FAIL   usage-prefix/output ' "$out" && grep -q '^PASS   local-status/output' "$out" \
    && ! grep -E '^(PASS|FAIL|SKIP|UNDECIDED) ' "$out" | grep -v -q -E '^[A-Z]+ +(local-status|usage-prefix)/' \
    && grep -q -x 'Of the cases named: [0-9]* passed, 1 failed, 0 skipped' "$out" \
    && ! grep -q -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$out"
}
verify only-runs-the-cases-named without-icloud-only-two \
  "status $(status_of without-icloud-only-two), another case judged, or the full summary given" partial_as_named
# A name that is no case ends the run before any case.
unknown_refused() {
  local out="$work/without-icloud-only-unknown.out"
  [ "$(status_of without-icloud-only-unknown)" = 2 ] \
    && grep -q -x 'check-on-mac.sh: --only names no case of the check: no-such-case (tests/mac/README.md lists the cases)' "$out" \
    && ! grep -q -E '^(PASS|FAIL|SKIP|UNDECIDED) ' "$out"
}
# In iCloud Drive, after the upload and the measuring: the two cases named
# and no other, the wait failing as it fails in a whole run.
partial_in_icloud() {
  local out="$work/only-in-icloud.out"
  [ "$(status_of only-in-icloud)" = 1 ] \
    && grep -q -x 'RECORD the bounds, each made from what was measured above, every time on CLOCK_MONOTONIC:' "$out" \
    && caught only-in-icloud wait-evicted/sleep && grep -q '^PASS   status-current/output' "$out" \
    && ! grep -E '^(PASS|FAIL|SKIP|UNDECIDED) ' "$out" | grep -v -q -E '^[A-Z]+ +(status-current|wait-evicted)[/: ]' \
    && grep -q -x 'Of the cases named: [0-9]* passed, [1-9][0-9]* failed, 0 skipped' "$out" \
    && ! grep -q -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$out"
}
verify only-runs-the-cases-named-in-icloud only-in-icloud \
  "status $(status_of only-in-icloud), nothing measured, another case judged, or the full summary given" \
  partial_in_icloud
verify only-refuses-a-name-that-is-no-case without-icloud-only-unknown \
  "status $(status_of without-icloud-only-unknown), a case judged, or no word of the name" unknown_refused
verify without-icloud-passes-against-orvane without-icloud-real \
  "status $(status_of without-icloud-real), not 'N passed, 0 failed, 0 skipped', no word of the iCloud cases, not every case without them judged, or its clock not named" \
  without_icloud_said_so
# A FAIL line of the check's program names its run's record folder, which
# holds what was judged.
fail_names_its_folder() {
  local folder
  folder=$(sed -n -e 's/^FAIL   usage\/output \[record: \(.*\)\]$/\1/p' "$work/without-icloud-wrong-silent-usage.out")
  [ -n "$folder" ] && grep -q -x -e --help "$folder/command" && [ -f "$folder/stderr" ] && [ -f "$folder/ending" ]
}
verify fail-names-its-record-folder without-icloud-wrong-silent-usage \
  "no FAIL line of usage/output naming a record folder that holds its run" fail_names_its_folder
# The helper and the recorder that it runs are its build's, by CMake for
# arm64 with the generator it names (what CMake makes of them on a Mac, the
# recorder a dynamic library with Foundation and libobjc, shows in the ctest
# mac_check_apple_targets).
built_by_cmake() {
  grep -q -x "$1 for arm64 by Unix Makefiles in .*/build-check" "$work/without-icloud-real/home/.selftest-cmake"
}
verify helper-built-for-arm64 without-icloud-real \
  "cmake built: $(cat "$work/without-icloud-real/home/.selftest-cmake" 2>/dev/null)" built_by_cmake mac_check_helper
# What its build did not put where its generator puts it, the check does not
# run: it stops, naming that path.
helper_not_there() {
  [ "$(status_of without-icloud-helper-elsewhere)" = 2 ] \
    && grep -q -x "check-on-mac.sh: the build gave no helper of the check where its generator puts it: .*/build-check/mac-check/mac_check_helper" \
      "$work/without-icloud-helper-elsewhere.out"
}
verify stops-where-the-helper-is-not-built without-icloud-helper-elsewhere \
  "status $(status_of without-icloud-helper-elsewhere), or no line naming where the helper should be" helper_not_there
# The recorder proves itself before any case: built by CMake, alone
# (without-icloud-real); beside the stand-in's record, which agrees with it
# (real); and the stand-in's record alone in a wrong orvane's run.
recorder_works_in() { grep -q "^RECORD the recorder of orvane's platform calls works: " "$work/$1.out"; }
verify recorder-built-as-a-library without-icloud-real \
  "cmake built: $(cat "$work/without-icloud-real/home/.selftest-cmake" 2>/dev/null)" built_by_cmake mac_check_recorder
verify recorder-proves-itself without-icloud-real "no RECORD line that the recorder works" \
  recorder_works_in without-icloud-real
# And in every case judged by the record, on a quick Mac and a slow one:
# the waits among them, with their requests and reads.
two_recorders_agree() {
  recorder_works_in "$1" \
    && grep -q -x 'PASS   status-evicted/recorders-agree: the two recorders agree: 1 reads, 0 requests' "$work/$1.out" \
    && grep -q -E '^PASS   wait-evicted/recorders-agree: the two recorders agree: [2-9][0-9]* reads, 1 requests$' \
      "$work/$1.out" \
    && ! grep -q 'the two recorders disagree' "$work/$1.out"
}
for run in real slow-mac-real; do
  verify "recorders-agree-in-$run" "$run" "the recorder did not prove itself, the two disagree, or no word of a wait" \
    two_recorders_agree "$run"
done
verify stand-in-recorder-proves-itself wrong-wrong-stream "no RECORD line that the recorder works" \
  recorder_works_in wrong-wrong-stream
verify passes-on-a-slow-mac-with-a-fast-network slow-mac-real \
  "status $(status_of slow-mac-real), or not 'N passed, 0 failed, 0 skipped'" passed_cleanly slow-mac-real
# The helper's measured downloads read 100 ms apart, not back to back; and
# no file it measured shared the drive with another (helper.sh notes any
# upload that found two there).
downloads_paced() {
  perl -ne '$bad++ if /^RECORD a download of the file .* over by (\d+) ms \((\d+) reads, 100 ms apart/ && $2 > $1 / 100 + 1;
    $seen++ if /^RECORD a download of the file /; END { exit !($seen && !$bad) }' "$work/real.out"
}
verify measured-downloads-read-100-ms-apart real "a measured download read more often than every 100 ms" \
  downloads_paced
verify one-measuring-file-at-a-time slow-mac-real \
  "an upload found two files measured in the drive: $(cat "$work/slow-mac-real/home/.selftest-two-measured" 2>/dev/null)" \
  [ ! -e "$work/slow-mac-real/home/.selftest-two-measured" ]
# Every download a cancel case waited for was in progress when the signal
# went: the signal's aspect is judged only where it went before orvane ended.
cancels_a_download_in_progress() {
  [ "$(grep -c -E '^(PASS|FAIL|UNDECIDED) +wait-cancelled-by-SIG(INT|TERM)/signal: ' "$work/slow-mac-real.out")" = 2 ]
}
verify slow-mac-cancels-a-download-in-progress slow-mac-real "a cancel case found no download to cancel" \
  cancels_a_download_in_progress
# On a network whose downloads take a fixed 4.3 s, on a slow Mac whose
# downloads are over before a read returns, with one slow read among those
# measured, and with a platform slower after a request than measured.
verify passes-on-a-network-of-fixed-4.3-s network-of-4.3-s \
  "status $(status_of network-of-4.3-s), or not 'N passed, 0 failed, 0 skipped'" passed_cleanly network-of-4.3-s
# Nothing fails where every download is over by the read, and no file up to
# the cap lasts: both cancel cases, with no wait to cancel, and the sleep of
# the wait evicted just before, which made a single read, say so.
nothing_fails_at_the_cap() {
  [ "$(status_of at-the-cap)" = 0 ] && grep -q -E '^[0-9]+ passed, 0 failed, 0 skipped$' "$work/at-the-cap.out" \
    && [ "$(grep -c -E '^UNDECIDED wait-cancelled-by-SIG(INT|TERM)/signal: the download was over by' \
      "$work/at-the-cap.out")" = 2 ] \
    && grep -q '^UNDECIDED wait-evicted/sleep: ' "$work/at-the-cap.out"
}
verify nothing-fails-at-the-cap at-the-cap \
  "status $(status_of at-the-cap), a failure, a blocking skip, or a single read not said" nothing_fails_at_the_cap
one_read_relaxes_nothing() {
  passed_cleanly one-slow-read && ! grep -q '^UNDECIDED' "$work/one-slow-read.out" \
    && grep -q -E 'the slowest read of all, 1[6-9][0-9]{2} ms, is left out' "$work/one-slow-read.out"
}
verify one-slow-read-relaxes-nothing one-slow-read \
  "status $(status_of one-slow-read), a judgment undecided, or the slow read not left out" one_read_relaxes_nothing
verify passes-on-a-varying-network varying-network \
  "status $(status_of varying-network), or not 'N passed, 0 failed, 0 skipped'" passed_cleanly varying-network
# A stall of the check is said, never failed: no FAIL, and an UNDECIDED
# that gives the stall.
stall_said() {
  passed_cleanly stalling-mac && grep -q '^UNDECIDED .*no more than the longest stall of the runner in this run' \
    "$work/stalling-mac.out"
}
verify passes-on-a-stalling-mac stalling-mac \
  "status $(status_of stalling-mac), a failure, or no stall said" stall_said
verify passes-with-a-read-inside-the-request read-inside-the-request \
  "status $(status_of read-inside-the-request), or not 'N passed, 0 failed, 0 skipped'" \
  passed_cleanly read-inside-the-request
# A first read after the request slower than measured, that finds the file
# current: a signal that arrives during it (SIGTERM's does; SIGINT may
# arrive before it begins) finds ending complete right; the wait in an
# evicted folder ends complete.
signals_during_a_read_that_completes() {
  passed_cleanly slow-current-first-read \
    && grep -q 'the signal arrived during the read that found the file current' "$work/slow-current-first-read.out" \
    && grep -q -x 'PASS   unmaterialized-wait/output' "$work/slow-current-first-read.out"
}
verify passes-when-the-first-read-is-slow-and-completes slow-current-first-read \
  "status $(status_of slow-current-first-read), a failure, or a signal not judged during the read" \
  signals_during_a_read_that_completes
# A recorder that records nothing: every judgment that needs the record says
# so, by name, and none is passed or failed; nothing else fails, and the
# check ends with status 2, saying that this Mac cannot run it whole.
undecided_without_a_record() {
  local out="$work/recorder-records-nothing.out"
  [ "$(status_of recorder-records-nothing)" = 2 ] && grep -q '^RECORD the recorder of orvane.s platform calls does not work here' "$out" \
    && grep -q '^UNDECIDED wait-evicted/calls: no record' "$out" \
    && grep -q '^UNDECIDED wait-cancelled-by-SIGINT/signal: no record' "$out" \
    && grep -q '^UNDECIDED start-up: no record' "$out" \
    && ! grep -q -E '^(PASS|FAIL) +(wait-cancelled-by-SIG(INT|TERM)/signal|start-up)(:|$)' "$out" \
    && grep -q -E '^[0-9]+ passed, 0 failed, 0 skipped$' "$out" \
    && [ "$(grep -c "^check-on-mac.sh: this Mac cannot run the check: not whole, as the recorder of orvane.s platform calls does not work here" "$out")" = 1 ]
}
verify undecided-without-a-record recorder-records-nothing \
  "status $(status_of recorder-records-nothing), a failure, a judgment that needs the record made or not said, or no line why" \
  undecided_without_a_record
# A recorder that stops orvane, as the loader does one it cannot load: the
# proof says the loader's words and sets the recorder aside, so that no case
# after it is stopped; nothing fails, and the check ends with status 2.
set_aside_when_it_stops_orvane() {
  local out="$work/recorder-halts-orvane.out"
  [ "$(status_of recorder-halts-orvane)" = 2 ] \
    && grep -q "^RECORD the recorder of orvane.s platform calls does not work here: orvane --status on a local file (exit 134): " "$out" \
    && grep -q "^         (orvane's first line on standard error: \"dyld\[[0-9]*\]: terminating because inserted dylib " "$out" \
    && grep -q -x 'PASS   wait-evicted/output' "$out" && grep -q '^UNDECIDED wait-evicted/calls: no record' "$out" \
    && grep -q -E '^[0-9]+ passed, 0 failed, 0 skipped$' "$out" \
    && [ "$(grep -c "^check-on-mac.sh: this Mac cannot run the check: not whole, as the recorder of orvane.s platform calls does not work here" "$out")" = 1 ]
}
verify set-aside-when-the-recorder-stops-orvane recorder-halts-orvane \
  "status $(status_of recorder-halts-orvane), a failure, no loader's line, a case stopped, or no line why" \
  set_aside_when_it_stops_orvane
verify passes-when-slower-after-a-request slower-after-request \
  "status $(status_of slower-after-request), or not 'N passed, 0 failed, 0 skipped'" passed_cleanly slower-after-request
# A helper that dies on `download`: the run ends with its summary, saying why.
ends_with_its_summary() {
  [ "$(status_of helper-answers-nothing)" = 1 ] \
    && grep -q -E '^[0-9]+ passed, [1-9][0-9]* failed, [0-9]+ skipped$' "$work/helper-answers-nothing.out" \
    && grep -q '^FAIL   setup: .*the helper answered nothing to `download`' "$work/helper-answers-nothing.out"
}
verify ends-with-its-summary-when-the-helper-answers-nothing helper-answers-nothing \
  "status $(status_of helper-answers-nothing), no summary, or no word of why" ends_with_its_summary

# A network too slow: status 2, after the summary, with one line saying why
# and the figures: the smallest file that the waits need, sized down from
# the first, was not over within the 150 s allowed either.
cannot_run_here() {
  [ "$(status_of network-too-slow)" = 2 ] \
    && grep -q -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$work/network-too-slow.out" \
    && grep -q -x 'RECORD a download of the file (2048 KiB) asked for by the helper: not over after 150 s' \
      "$work/network-too-slow.out" \
    && grep -q -x -E 'check-on-mac.sh: this Mac cannot run the check: a download of [0-9]+ KiB \(the smallest file that the waits need\) was not over within 150000 ms, and the check allows 150000 ms at most \(half of orvane.s 300 s deadline\), where the waits need one that lasts [0-9]+ ms or more: this network is too slow for the check.*' \
      "$work/network-too-slow.out"
}
verify stops-with-status-2-on-a-network-too-slow network-too-slow \
  "status $(status_of network-too-slow), no summary, or no line saying why, with the figures" cannot_run_here
# A first download of 200 s: the file waited for sized down to one that
# comes down within 150 s, and no FAIL, no SKIP.
sized_down() {
  passed_cleanly first-download-of-200-s \
    && grep -q -x 'RECORD a download of the file (2048 KiB) asked for by the helper: not over after 150 s' \
      "$work/first-download-of-200-s.out" \
    && grep -q -E '^RECORD the file waited for \([0-9]+ KiB\) comes down in no less than' \
      "$work/first-download-of-200-s.out"
}
verify passes-with-a-first-download-of-200-s first-download-of-200-s \
  "status $(status_of first-download-of-200-s), a failure or a skip, or the file not sized down" sized_down
# The rest of a cancelled download, longer than the 5 s given: waited for.
settle_waits_for_the_download() {
  passed_cleanly cancelled-download-outlasts-settle \
    && grep -q -E '^ +a request left running has 2[0-9] s to end before the next eviction' \
      "$work/cancelled-download-outlasts-settle.out"
}
verify passes-when-a-cancelled-download-outlasts-settle cancelled-download-outlasts-settle \
  "status $(status_of cancelled-download-outlasts-settle), a failure or a skip, or settle not made from the download" \
  settle_waits_for_the_download
# Wake-ups 0.4 s late after the first measure: measured again, 400 ms or
# more, before the wait on the file evicted just before.
wake_ups_measured_again() {
  passed_cleanly wake-ups-grow-late \
    && grep -q -E "^RECORD how late this Mac wakes a process from a sleep of 2000 ms, again before wait-evicted: 4[0-9]{2} ms" \
      "$work/wake-ups-grow-late.out"
}
verify passes-when-wake-ups-grow-late wake-ups-grow-late \
  "status $(status_of wake-ups-grow-late), a failure or a skip, or the lateness not measured again" \
  wake_ups_measured_again

policy_undecided() {
  [ "$(status_of without-icloud-policy-off)" = 0 ] \
    && grep -q '^UNDECIDED helper-starts-a-process-that-does-not-fetch/output: ' "$work/without-icloud-policy-off.out" \
    && ! grep -q -E '^(PASS|FAIL) +helper-starts-a-process-that-does-not-fetch' "$work/without-icloud-policy-off.out"
}
verify undecided-where-every-process-reads-the-policy-off without-icloud-policy-off \
  "status $(status_of without-icloud-policy-off), or the policy case judged" policy_undecided

failed_without_eviction() {
  [ "$(status_of eviction-once)" != 0 ] && grep -q 'a skip fails the run' "$work/eviction-once.out"
}
verify fails-when-eviction-stops eviction-once \
  "status $(status_of eviction-once), or no blocking SKIP line" failed_without_eviction

for run in $to_the_end; do
  verify "a-fail-fails-the-run-$run" "$run" "status $(status_of "$run") at its end" [ "$(status_of "$run")" != 0 ]
done

# cannot_run RUN TEXT: status 2, the summary, then one line that holds TEXT.
cannot_run() {
  [ "$(status_of "$1")" = 2 ] && grep -q -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$work/$1.out" \
    && [ "$(grep -c '^check-on-mac.sh: this Mac cannot run the check: ' "$work/$1.out")" = 1 ] \
    && grep -q -F -- "$2" "$work/$1.out"
}
verify upload-never-ends-cannot-run upload-never-ends "status $(status_of upload-never-ends), or no line why" \
  cannot_run upload-never-ends "as uploaded within 3 s"
verify over-quota-cannot-run over-quota "status $(status_of over-quota), or no line why" \
  cannot_run over-quota "free some iCloud storage"
verify disk-full-cannot-run disk-full "status $(status_of disk-full), or no line why" \
  cannot_run disk-full "free some disk space"

# Scratch folders in the real run's drive: this Mac's that an earlier run
# left behind, and another Mac's unchanged for two days, are said and
# removed; another Mac's changed just now, and one without a Mac's token,
# are said and left alone; the others are left alone.
real_drive="$work/real/home/Library/Mobile Documents/com~apple~CloudDocs"
leftovers_handled() {
  local out="$work/real.out"
  grep -q -x "RECORD a scratch folder that an earlier run on this Mac left behind, ended before its end: $left_behind, removed" \
    "$out" && [ ! -e "$real_drive/$left_behind" ] \
    && grep -q -E "^RECORD a scratch folder of another Mac's run, unchanged for 4[78] h .*: $another_macs_old, removed\$" \
      "$out" && [ ! -e "$real_drive/$another_macs_old" ] \
    && grep -q -E "^RECORD a scratch folder of another Mac's run, changed [0-9]+ min ago, left alone .*: $another_macs\$" \
      "$out" && [ -d "$real_drive/$another_macs" ] \
    && grep -q -E "^RECORD a scratch folder named without a Mac's token .* left alone .*: $untokened\$" "$out" \
    && [ -d "$real_drive/$untokened" ] && [ -d "$real_drive/$still_going" ] && [ -d "$real_drive/orvane-check notes" ]
}
verify removes-a-scratch-folder-left-behind real \
  "a folder left behind by this Mac or, a day ago, by another stayed, one went that a run may use, or one was not said" \
  leftovers_handled
# Where the scratch folder cannot be removed, the record says so before its
# summary, with what is left; the home folder, given with a trailing slash,
# is written as ~ there too.
record_of_disk_full=$(ls "$work"/disk-full/home/record/record-*.txt 2>/dev/null | head -n 1)
says_what_is_left() {
  local record=$record_of_disk_full
  [ -s "$record" ] \
    && grep -q -E '^RECORD the scratch folder was not removed \(rm: exit 1, rm: .*\): ~/+Library/Mobile Documents/com~apple~CloudDocs/orvane-check-[0-9]{8}-[0-9]{6}-'"$own_token"'-[0-9]+$' \
      "$record" \
    && grep -q -E '^ +3 items are left in iCloud Drive, 0 bytes of files in all, [0-9]+ KiB of them on this Mac' "$record" \
    && [ "$(grep -E -A 3 '^ +3 items are left' "$record" | tail -n 3 | tr -d ' ' | tr '\n' ' ')" = "Note.rtfd/ deep/ sample.bin " ] \
    && perl -ne '$said = $. if /^RECORD the scratch folder was not removed/; $summary = $. if /^[0-9]+ passed, /;
      END { exit !($said && $summary && $said < $summary) }' "$record"
}
verify says-what-is-left-of-a-scratch-folder-not-removed disk-full \
  "no line in its record saying that the scratch folder was not removed, and what is left" says_what_is_left
home_with_a_slash_as_tilde() {
  [ -s "$record_of_disk_full" ] && ! grep -q -i -F "$work/disk-full/home" "$record_of_disk_full" \
    && grep -q -F '(kept in ~/record/record-' "$record_of_disk_full"
}
verify record-names-no-home-given-with-a-trailing-slash disk-full \
  "its record names the home folder, given as HOME=$work/disk-full/home/" home_with_a_slash_as_tilde

# The record of the real run, kept by way of the home folder in another
# case: the home folder as ~ in any case, no owner or group of a file (the
# stand-in's `ls -l` names root twice), and it ran awake.
record_of_real=$(ls "$work"/real/home/record/record-*.txt 2>/dev/null | head -n 1)
# The record folders of the check's program beside it, whose commands name
# orvane by way of the home folder in another letter case: written as ~;
# and those of the runs in the private places and of `ls -l` there too.
# shellcheck disable=SC2088  # ~ is how the record shows the home folder
names_no_one() {
  local runs=${record_of_real%.txt}
  [ -s "$record_of_real" ] && ! grep -q -i -F "$work/real/home" "$record_of_real" \
    && ! grep -q -i jane "$record_of_real" && grep -q 'CloudStorage/GoogleDrive-…' "$record_of_real" \
    && grep -q -E '^ +-[-rwx]{9}\S* +[0-9]+ +[0-9]+ ' "$record_of_real" \
    && ! grep -q -E '^ +-[-rwx]{9}\S* +[0-9]+ +root +root ' "$record_of_real" \
    && [ -n "$record_of_real" ] && [ -d "$runs" ] && ! grep -r -q -i -F "$work/real/home" "$runs" \
    && ! grep -r -q -i jane "$runs" && grep -q -x -F "~/bin/orvane-evicted-by-the-system" "$runs"/*-local-status/command \
    && grep -q -x -F '~/Library/CloudStorage/GoogleDrive-…/…' "$runs"/*-private-places-recorded-file/command \
    && grep -q -E '^[0-9]+ "-[-rwx]{9}\S* +[0-9]+ +[0-9]+ ' "$runs"/*-evicted-folder-recorded-ls-l/stdout \
    && ! grep -r -q -E '^[0-9]+ "-[-rwx]{9}\S* +[0-9]+ +root +root ' "$runs"
}
verify record-names-no-one real \
  "its record or a record folder names the home folder, a file's owner and group, or a name from Desktop or CloudStorage" \
  names_no_one
verify runs-awake real "caffeinate was asked: $(cat "$work/real/home/.selftest-caffeinate" 2>/dev/null)" \
  grep -q -x -e '-i .*' "$work/real/home/.selftest-caffeinate"
verify records-the-assertion real "no caffeinate assertion in the record" \
  grep -q -E '^ +pid [0-9]+\(caffeinate\): .*PreventUserIdleSystemSleep' "$record_of_real"
verify records-a-missing-assertion eviction-once "no word that idle sleep may not be held off" \
  grep -q "no assertion of caffeinate's: idle sleep may not be held off" "$work/eviction-once.out"

while read -r fault failing what; do
  [ -n "$fault" ] || continue
  verify "fails-$fault" "wrong-$fault" "an orvane that $what: no 'FAIL   $failing' line" \
    caught "wrong-$fault" "$failing"
  # The line that caught it, for the record.
  grep -s -m 1 -E "$(fail_line "$failing")" "$work/wrong-$fault.out" | sed -e "s/^/$fault: /"
done <<EOF
$wrong_orvanes
EOF
# The orvane that reads once more after a signal ends in time, with the
# right line: it is told by the record of its calls alone.
verify fails-reads-after-signal-by-its-calls wrong-reads-after-signal \
  "no 'FAIL   wait-cancelled-by-SIGINT/signal' line that names a read after the signal" \
  grep -q -E '^FAIL   wait-cancelled-by-SIGINT/signal: a read at [0-9]+ ms after it, ' \
  "$work/wrong-reads-after-signal.out"
while read -r fault failing settings what; do
  [ -n "$fault" ] || continue
  verify "fails-$fault-on-its-own" "own-$fault" \
    "an orvane that $what ($settings): no 'FAIL   $failing' line saying '$(told_by "$fault")'" \
    grep -q -E "^FAIL   $failing: .*$(told_by "$fault")" "$work/own-$fault.out"
  grep -s -m 1 -E "$(fail_line "$failing")" "$work/own-$fault.out" | sed -e "s/^/$fault (on its own): /"
done <<EOF
$wrong_orvanes_on_their_own
EOF
for fault in $wrong_orvanes_on_a_slow_mac; do
  failing=$(failing_case "$fault")
  verify "slow-mac-fails-$fault" "slow-mac-wrong-$fault" "on a slow Mac: no 'FAIL   $failing' line" \
    caught "slow-mac-wrong-$fault" "$failing"
  grep -s -m 1 -E "$(fail_line "$failing")" "$work/slow-mac-wrong-$fault.out" | sed -e "s/^/$fault (slow Mac): /"
done
while read -r fault failing what; do
  [ -n "$fault" ] || continue
  verify "without-icloud-fails-$fault" "without-icloud-wrong-$fault" \
    "an orvane that $what: no 'FAIL   $failing' line" caught "without-icloud-wrong-$fault" "$failing"
  grep -s -m 1 -E "$(fail_line "$failing")" "$work/without-icloud-wrong-$fault.out" \
    | sed -e "s/^/$fault (--without-icloud): /"
done <<EOF
$wrong_orvanes_without_icloud
EOF

if [ -n "${SELFTEST_ONLY:-}" ]; then
  case " $SELFTEST_ONLY " in
    *" plumbing "*)
      # shellcheck source=tests/mac/selftest/plumbing.sh
      . "$here/plumbing.sh"
      ;;
  esac
  echo "only: $SELFTEST_ONLY ($passed verified, $failed failed)"
  [ "$failed" = 0 ]
  exit
fi
# shellcheck source=tests/mac/selftest/plumbing.sh
. "$here/plumbing.sh"

# What the check measured of the real orvane, for the record.
grep -E '^(PASS   wait-cancelled-by-SIG(INT|TERM)/signal|RECORD start-up|[0-9]+ passed)' "$work/real.out" \
  | sed -e 's/^/real orvane: /'
grep -E '^(PASS   wait-cancelled-by-SIG(INT|TERM)/signal|RECORD a read|RECORD a download|[0-9]+ passed)' \
  "$work/slow-mac-real.out" \
  | sed -e 's/^/real orvane on a slow Mac: /'
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
