# shellcheck shell=bash disable=SC2154  # run.sh sets what these read
# Sourced by run.sh, after the runs of the check: what the check does before
# it judges anything, and its runner and eviction where a run of the check
# cannot show them.
#   - Preflight: where the check cannot run (macOS before 26, a Mac without
#     Apple silicon, no Xcode's command-line tools (though
#     /usr/bin/clang++ is there) or CMake, no iCloud Drive, a look inside it
#     that does not come back, a wrong argument) it stops at once with
#     status 2 and one line on standard error, and keeps no record. The
#     look's time limit holds for a command that ignores SIGALRM and leaves
#     a process holding its output. Without perl on PATH it goes on past
#     where it once refused: nothing that a Mac runs is perl.
#   - The runner (mac-check/runner.h): lines are stamped when they arrive;
#     its times are not moved by a step of the wall clock; and it gives back
#     the command's recorded calls and the moment of its signal on its own
#     time axis. (That a run which breaks keeps nothing of the run before
#     it, and every judgment on made-up records, are the check's program's
#     unit tests, tests/mac_check/.)
#   - An eviction (the check's program's) waits for the downloads that
#     earlier cases asked for, and is refused, saying so, when one does not
#     end (the stand-in's sync service ends every download within a second,
#     so no run can show it).
plumbing="$work/plumbing"
mkdir -p "$plumbing/bin"

# path_without TOOL...: a PATH, after the shims, with every command of this
# PATH but the named ones.
path_without() {
  local dir="$plumbing/without-$1" folder tool
  mkdir -p "$dir"
  for folder in ${PATH//:/ }; do
    # The first of a name on PATH wins, as in a lookup.
    [ ! -d "$folder" ] || ln -s "$folder"/* "$dir"/ 2>/dev/null
  done
  for tool in "$@"; do rm -f "$dir/$tool"; done
  echo "$work/bin:$dir"
}

# preflight NAME WORDS... -- ARG...: the check with the environment WORDS
# (VAR=VALUE) and the arguments ARG; its output in NAME.out.
preflight() {
  local name=$1 home="$plumbing/$1-home"
  shift
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  mkdir -p "$home/Library/Mobile Documents/com~apple~CloudDocs"
  env HOME="$home" PATH="$work/bin:$PATH" ORVANE_CHECK_ORVANE="$orvane" ORVANE_CHECK_HELPER="$here/helper.sh" \
    ORVANE_CHECK_RECORDER="$objc_recorder" ORVANE_CHECK_TOOLS="$tools_program" ORVANE_CHECK_PROGRAM="$check_program" ORVANE_CHECK_RECORD_DIR="$plumbing/$name-record" ${settings[@]+"${settings[@]}"} \
    timeout 30 bash "$repo/scripts/check-on-mac.sh" "$@" >"$work/$name.stdout" 2>"$work/$name.stderr"
  echo $? >"$work/$name.status"
  cat "$work/$name.stdout" "$work/$name.stderr" >"$work/$name.out"
}

# refused NAME TEXT: status 2, nothing on standard output, one line on
# standard error that holds TEXT, and no record.
refused() {
  [ "$(cat "$work/$1.status")" = 2 ] && [ ! -s "$work/$1.stdout" ] \
    && [ "$(wc -l <"$work/$1.stderr")" = 1 ] && grep -q -F -- "$2" "$work/$1.stderr" \
    && [ ! -e "$plumbing/$1-record" ]
}

preflight preflight-macos-15 SELFTEST_MACOS=15.5 --
verify preflight-refuses-macos-before-26 preflight-macos-15 "status $(cat "$work/preflight-macos-15.status")" \
  refused preflight-macos-15 "needs macOS 26 or later"
preflight preflight-intel SELFTEST_ARM64=0 --
verify preflight-refuses-a-mac-without-apple-silicon preflight-intel \
  "status $(cat "$work/preflight-intel.status")" refused preflight-intel "Apple silicon"
# Without perl, the preflight goes on to its next refusal: nothing that a
# Mac runs is perl.
preflight preflight-no-perl PATH="$(path_without perl)" HOME="$plumbing/nobody" --
verify preflight-needs-no-perl preflight-no-perl "status $(cat "$work/preflight-no-perl.status")" \
  refused preflight-no-perl "--without-icloud"
preflight preflight-no-clang SELFTEST_XCODE_TOOLS=0 ORVANE_CHECK_HELPER= -- --without-icloud
verify preflight-refuses-without-xcode-tools preflight-no-clang "status $(cat "$work/preflight-no-clang.status")" \
  refused preflight-no-clang "needs clang"
preflight preflight-no-sdk SELFTEST_SDK=0 ORVANE_CHECK_HELPER= -- --without-icloud
verify preflight-refuses-without-an-sdk preflight-no-sdk "status $(cat "$work/preflight-no-sdk.status")" \
  refused preflight-no-sdk "names no macOS SDK"
# CMake builds orvane, the helper and the recorder alike: each that the
# check must build needs it.
for part in ORVANE HELPER RECORDER; do
  preflight "preflight-no-cmake-for-$part" PATH="$(path_without cmake)" "ORVANE_CHECK_$part=" -- --without-icloud
  verify "preflight-refuses-without-cmake-for-$part" "preflight-no-cmake-for-$part" \
    "status $(cat "$work/preflight-no-cmake-for-$part.status")" refused "preflight-no-cmake-for-$part" "needs CMake"
done
preflight preflight-no-drive HOME="$plumbing/nobody" --
verify preflight-refuses-without-icloud-drive preflight-no-drive \
  "status $(cat "$work/preflight-no-drive.status")" refused preflight-no-drive "--without-icloud"
# A look inside iCloud Drive that does not come back: an ls that ignores
# SIGALRM, with a process of its own holding its output.
mkdir -p "$plumbing/hanging-ls"
# shellcheck disable=SC2016  # the shim's own text
printf '#!/bin/sh\ntrap "" ALRM\nsleep 1000 &\necho $! >"$(dirname "$0")/left"\nexec sleep 1000\n' >"$plumbing/hanging-ls/ls"
chmod +x "$plumbing/hanging-ls/ls"
SECONDS=0
preflight preflight-consent-hangs PATH="$work/bin:$plumbing/hanging-ls:$PATH" ORVANE_CHECK_CONSENT_SECONDS=2 --
consent_seconds=$SECONDS
consent_refused() {
  [ "$consent_seconds" -le 10 ] && [ "$(cat "$work/preflight-consent-hangs.status")" = 2 ] \
    && [ "$(wc -l <"$work/preflight-consent-hangs.stderr")" = 1 ] \
    && grep -q "no listing within 2 s" "$work/preflight-consent-hangs.stderr" \
    && grep -q -x "Looking inside iCloud Drive: macOS may ask.*" "$work/preflight-consent-hangs.stdout" \
    && [ ! -e "$plumbing/preflight-consent-hangs-record" ]
}
verify preflight-refuses-a-look-that-does-not-come-back preflight-consent-hangs \
  "status $(cat "$work/preflight-consent-hangs.status") after $consent_seconds s" consent_refused
kill "$(cat "$plumbing/hanging-ls/left")" 2>/dev/null
preflight preflight-wrong-argument -- --with-icloud
verify preflight-refuses-a-wrong-argument preflight-wrong-argument \
  "status $(cat "$work/preflight-wrong-argument.status")" refused preflight-wrong-argument "usage:"
# --only with no case, or with a word that is no case's name.
preflight preflight-only-nothing -- --only
verify preflight-refuses-only-without-a-case preflight-only-nothing \
  "status $(cat "$work/preflight-only-nothing.status")" refused preflight-only-nothing "usage:"
preflight preflight-only-a-pattern -- --without-icloud --only 'wait-*'
verify preflight-refuses-only-with-a-pattern preflight-only-a-pattern \
  "status $(cat "$work/preflight-only-a-pattern.status")" refused preflight-only-a-pattern \
  '--only takes names of cases, not "wait-*"'

# --- The runner.
two_lines='echo DOWNLOAD_REQUEST_ACCEPTED; sleep 0.1; echo DOWNLOAD_COMPLETE'

# runner NAME COMMAND: the runner on COMMAND (sh -c); what it printed in
# NAME.out.
runner() {
  timeout 30 "$runner_program" --out "$plumbing/$1.stdout" --err "$plumbing/$1.stderr" \
    -- sh -c "$2" >"$work/$1.out" 2>&1
}
# word NAME KEY: the value of KEY in what the runner printed.
word() { tr ' ' '\n' <"$work/$1.out" | sed -n "s/^$2=//p"; }

# Each line is stamped as it arrives: two lines 0.1 s apart.
runner two-lines "$two_lines"
lines_stamped_when_read() {
  local apart=$(($(word two-lines last_ms) - $(word two-lines first_ms)))
  [ "$(word two-lines status)" = 0 ] && [ "$apart" -ge 100 ] && [ "$apart" -lt 1000 ]
}
verify runner-stamps-lines-as-they-arrive two-lines "the lines 0.1 s apart were stamped otherwise" \
  lines_stamped_when_read

# A step of the wall clock by two hours in the middle of a run moves none of
# its times (libfaketime, reading the offset afresh on every call, leaves the
# monotonic clock alone).
faketime_library=$(dpkg -L libfaketime 2>/dev/null | grep 'libfaketime\.so\.1$' | head -n 1)
echo +0 >"$plumbing/clock-offset"
(sleep 0.4; echo +2h >"$plumbing/clock-offset") &
step=$!
FAKETIME_TIMESTAMP_FILE="$plumbing/clock-offset" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
  LD_PRELOAD=$faketime_library runner clock-step 'sleep 1; echo DOWNLOAD_COMPLETE'
wait "$step"
timed_through_a_clock_step() {
  [ -n "$faketime_library" ] && [ "$(word clock-step ms)" -lt 5000 ] && [ "$(word clock-step last_ms)" -lt 5000 ]
}
verify runner-times-on-a-monotonic-clock clock-step "the wall clock's step was counted" timed_through_a_clock_step

# The command's calls, recorded by the stand-in's record (slow_reads.so,
# loaded by the runner into the command alone): one read of 200 ms, before
# its line, on the runner's time axis; and when the signal went, 300 ms after
# that line.
recorded="$plumbing/recorded.bin"
echo content >"$recorded"
setfattr -n user.orvane.downloading-status -v current "$recorded"
SELFTEST_READ_MS=200 timeout 30 "$runner_program" --recorder "$slow_reads" \
  --calls "$plumbing/calls" --out "$plumbing/recorded.stdout" --err "$plumbing/recorded.stderr" \
  --signal TERM --signal-after 300 -- \
  sh -c 'getfattr --only-values -n user.orvane.downloading-status "$0" >/dev/null; echo READ; exec sleep 5' \
  "$recorded" >"$work/recorded-calls.out" 2>&1
recorded_calls_and_signal() {
  local layer kind start end result
  read -r layer kind start end result <"$plumbing/calls"
  [ "$(wc -l <"$plumbing/calls")" = 1 ] && [ "$layer $kind $result" = "standin read NSURLUbiquitousItemDownloadingStatusCurrent" ] \
    && [ "$start" -ge 0 ] && [ $((end - start)) -ge 200 ] && [ "$end" -le "$(word recorded-calls first_ms)" ] \
    && [ "$(word recorded-calls signal_at_ms)" -ge $(($(word recorded-calls first_ms) + 300)) ] \
    && [ "$(word recorded-calls signal_at_ms)" -le "$(word recorded-calls ms)" ] && [ ! -e "$plumbing/calls.raw" ]
}
verify runner-gives-the-calls-and-the-signal-moment recorded-calls \
  "calls: $(cat "$plumbing/calls" 2>/dev/null); the runner said: $(cat "$work/recorded-calls.out")" \
  recorded_calls_and_signal

# A download asked for earlier that never ends: the next eviction, by the
# check's program, is refused.
# shellcheck disable=SC2016  # the helper's own text
printf '#!/bin/sh\ncase $1 in progress) echo "REQUESTED=1 DOWNLOADING=1 STATUS=NOT";; status) echo NOT;; *) echo EVICTED;; esac\n' \
  >"$plumbing/bin/downloading-helper"
chmod +x "$plumbing/bin/downloading-helper"
(
  local_dir="$plumbing/settling"
  mkdir -p "$local_dir"
  printf '%s\n' "$local_dir/file" >"$local_dir/pending"
  "$check_program" evict "$local_dir/file" --helper "$plumbing/bin/downloading-helper" --tools "$tools_program" \
    --local-dir "$local_dir" --quick 5 --current CURRENT --not-downloaded NOT --facts "$local_dir/facts" \
    --pending "$local_dir/pending" --allowed-skip "$local_dir/allowed-skip" --settle-seconds 1 \
    --eviction-seconds 1 --works true
  echo "status $?"
) >"$work/unsettled.out" 2>&1
verify eviction-waits-for-an-earlier-download unsettled "it evicted while a download asked for earlier went on" \
  grep -q -x 'status 3' "$work/unsettled.out"
