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
# against that reading: after every wait that orvane says is complete, the
# platform must read the file as current at once. Each case prints what was
# expected and what was seen, both streams with their newlines; RECORD lines
# set down what the platform itself answered where nothing about orvane is
# being judged. Every command it runs has a time limit, so a hang is a FAIL,
# not a stalled run.
#
# It ends with "N passed, N failed, N skipped" and exits 0 only when nothing
# failed and nothing that judges orvane was skipped (one skip is allowed: a
# download that finished before orvane's first read, so that there was no
# wait for SIGINT to cancel). It removes its scratch folder, and keeps its
# output under build-mac-check/: it is welcome in an issue. It runs under
# macOS's bash 3.2 and BSD tools.
#
# For the check's own self-test on Linux (tests/mac/selftest/) only:
#   ORVANE_CHECK_ORVANE, ORVANE_CHECK_HELPER  a prebuilt orvane and helper
#   ORVANE_CHECK_RECORD_DIR                   where the record is kept
#   ORVANE_CHECK_EVICTION_SECONDS             how long eviction is retried (180)
#   ORVANE_CHECK_TIMED_RUNS                   runs of each start-up record (20)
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
timed_runs=${ORVANE_CHECK_TIMED_RUNS:-20}
mkdir -p "$record_dir" || exit 2
record="$record_dir/record-$(date +%Y%m%d-%H%M%S).txt"

# Time limits, in seconds, of each command the check runs.
quick=60          # a read, a request, the helper, a file operation
wait_limit=330    # --download-and-wait: its own 300 s, one more cycle, a margin
build_limit=900
# SIGINT during a wait ends it "within a few milliseconds"; this bound leaves
# a loaded Mac a wide margin.
cancel_bound_ms=250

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
  local got_out='' got_err='' verdict=fail
  # read -d '': the whole file, newlines and all (it ends false at the end).
  IFS= read -r -d '' got_out <"$local_dir/out"
  IFS= read -r -d '' got_err <"$local_dir/err"
  # shellcheck disable=SC2053  # the wanted texts are patterns
  if [ "$3" = "$2" ] && [[ $got_out == $4 ]] && [[ $got_err == $5 ]]; then
    verdict=pass
  fi
  pass_or_fail "$1" "$verdict"
  # As shown() does, without a subshell a line: this runs for every case.
  printf '       expected: status %s, stdout "%s", stderr "%s"\n' "$2" "${4//$'\n'/\\n}" "${5//$'\n'/\\n}"
  printf '       seen:     status %s, stdout "%s", stderr "%s"\n' "$3" "${got_out//$'\n'/\\n}" \
    "${got_err//$'\n'/\\n}"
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
  indented "$local_dir/note"
  echo "         (exit status $got)"
}

helper() { bounded "$quick" "$helper" "$@"; }

# read_platform FILE: sets $now to the platform's own download status of
# FILE, as the helper reads it: a raw string, or (absent); empty when the
# helper failed. (Through a file, not a subshell: the check reads often.)
read_platform() {
  now=
  helper status "$1" >"$local_dir/reading" 2>/dev/null
  IFS= read -r now <"$local_dir/reading"
}

# has_line FILE LINE: FILE holds LINE, whole.
has_line() {
  local text=
  IFS= read -r -d '' text <"$1"
  [[ $'\n'$text$'\n' == *$'\n'"$2"$'\n'* ]]
}

# indented FILE: FILE's lines, set in under a RECORD line.
indented() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    echo "         $line"
  done <"$1"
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

# shellcheck disable=SC2317  # called through until_true
reads_as() { read_platform "$1"; [ "$now" = "$2" ]; }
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

# A case that asked for the file's download may have left the request
# running: a cancelled wait, or a wrong orvane that left without waiting.
# Before the next eviction it is let finish, so that it cannot turn the file
# current in the middle of the next case.
request_pending=false

# after_request FILE: a request on FILE was made; it is pending until the
# platform reads FILE as current.
after_request() { read_platform "$1"; [ "$now" = "$current" ] || request_pending=true; }

# settle FILE: a request left pending on FILE has a minute to bring it in.
settle() {
  $request_pending || return 0
  until_true 60 reads_as "$1" "$current"
  request_pending=false
}

# evict FILE: FILE is evicted, and the platform reads it as not downloaded.
# A file that already reads so is left as it is: whether a Mac accepts
# evicting an evicted file is unknown, and a refusal would cost the retries.
evict() {
  settle "$1"
  read_platform "$1"
  [ "$now" = "$not_downloaded" ] && return 0
  retrying_eviction evicted_and_read_so "$1"
}

# expect_status NAME FILE VALUE [PATH]: orvane --status on PATH (FILE, or a
# link to it) against the helper's reading of FILE, which must be VALUE.
expect_status() {
  local now
  read_platform "$2"
  if [ "$now" != "$3" ]; then
    fail "$1" "the platform reads $2 as $(shown "$now"), not $(shown "$3"): nothing to judge orvane against"
    return
  fi
  expect "$1" "$quick" 0 $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS='"$now"$'\n' "" -- \
    "$orvane" --status "${4:-$2}"
}

# expect_wait NAME FILE STDOUT [PATH]: orvane --download-and-wait on PATH
# (FILE, or a link to it) ends complete, with STDOUT (a pattern). When orvane
# says complete, the platform must read FILE as current at once: an orvane
# that says so without waiting fails here, by name.
expect_wait() {
  local now
  expect "$1" "$wait_limit" 0 "$3" "" -- "$orvane" --download-and-wait "${4:-$2}"
  if has_line "$local_dir/out" DOWNLOAD_COMPLETE; then
    read_platform "$2"
    [ "$now" = "$current" ] || fail "$1" "orvane said complete, the platform reads $(shown "$now")"
  fi
  ! has_line "$local_dir/out" DOWNLOAD_REQUEST_ACCEPTED || after_request "$2"
}

# timed NAME COMMAND...: records COMMAND's exit status, wall time and output.
timed() {
  local name=$1 start got
  shift
  start=$(now_ms)
  bounded "$wait_limit" "$@" >"$local_dir/out" 2>&1
  got=$?
  echo "RECORD $name: exit $got, $(($(now_ms) - start)) ms"
  indented "$local_dir/out"
}

# timings NAME COMMAND...: the median and worst wall time of $timed_runs runs.
timings() {
  local name=$1
  shift
  # shellcheck disable=SC2016  # perl's own text
  echo "RECORD $name: $(bounded "$quick" perl -MTime::HiRes=time -e '
    my $runs = shift @ARGV;
    open(my $report, ">&", \*STDOUT) or die;
    open(STDOUT, ">", "/dev/null") or die;
    open(STDERR, ">", "/dev/null") or die;
    my @t;
    for (1 .. $runs) { my $s = time; system(@ARGV); push @t, (time - $s) * 1000 }
    @t = sort { $a <=> $b } @t;
    printf $report "median %.1f ms, worst %.1f ms over %d runs",
      ($t[int(($runs - 1) / 2)] + $t[int($runs / 2)]) / 2, $t[-1], $runs;
  ' "$timed_runs" "$@")"
}

# interrupted LIMIT OUT COMMAND...: runs COMMAND with both streams to OUT
# and sends it SIGINT as soon as OUT holds a line (looked at every 5 ms), or
# after 30 s. Prints COMMAND's exit status, how long it ran and how long it
# took to end after the signal (ms), and "ended" if it had ended before the
# signal went, else "signalled".
interrupted() {
  # shellcheck disable=SC2016  # perl's own text
  perl -MTime::HiRes=time,sleep -MPOSIX=:sys_wait_h -e '
    my ($limit, $out, @command) = @ARGV;
    my $start = time;
    my $pid = fork() // die "fork: $!\n";
    if ($pid == 0) {
      $SIG{INT} = "DEFAULT";
      open(STDOUT, ">", $out) or die "$out: $!\n";
      open(STDERR, ">&", \*STDOUT) or die;
      alarm $limit;
      exec { $command[0] } @command or die "exec $command[0]: $!\n";
    }
    my ($status, $signalled, $first) = (undef, undef, "signalled");
    until (defined $status) {
      if (waitpid($pid, WNOHANG) == $pid) { $status = $?; $first = "ended"; last }
      my $text = "";
      if (open(my $in, "<", $out)) { local $/; $text = <$in> // "" }
      last if $text =~ /\n/ || time - $start > 30;
      sleep 0.005;
    }
    unless (defined $status) {
      $signalled = time;
      kill "INT", $pid;
      waitpid($pid, 0);
      $status = $?;
    }
    my $ended = time;
    my $code = $status & 127 ? 128 + ($status & 127) : $status >> 8;
    printf "%d %d %d %s\n", $code, ($ended - $start) * 1000,
      defined $signalled ? ($ended - $signalled) * 1000 : 0, $first;
  ' "$@"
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
  echo "commit $(bounded "$quick" git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo

  # --- orvane and the helper.
  orvane=${ORVANE_CHECK_ORVANE:-}
  helper=${ORVANE_CHECK_HELPER:-}
  # The compiler of what the check builds (on a Mac, both).
  [ -n "$orvane" ] && [ -n "$helper" ] || bounded "$quick" clang --version | head -n 1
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
  usage=$'Usage: orvane --request-download <file-path>\n'
  accepted=$'DOWNLOAD_REQUEST_ACCEPTED\n'
  complete=$'DOWNLOAD_COMPLETE\n'
  cancelled=$'DOWNLOAD_CANCELLED\n'
  one_line="+([!"$'\n'"])"$'\n'

  # --- The usage path: the same on every Mac.
  expect usage "$quick" 2 "" "$usage" -- "$orvane" --help

  # --- A file in iCloud Drive, uploaded and current. 32 MiB: even at
  # 1 Gbit/s its download takes a quarter of a second, far longer than the
  # milliseconds from orvane's request to its first read, so the SIGINT case
  # below always finds a correct orvane in its 2 s sleep.
  bounded "$quick" mkdir "$scratch" || { fail setup "no scratch folder in iCloud Drive"; finish; }
  file="$scratch/sample.bin"
  bounded "$quick" dd if=/dev/urandom of="$file" bs=1048576 count=32 2>/dev/null
  echo "Waiting for $file to be uploaded and current (at most 10 minutes)..."
  if ! until_true 600 uploaded "$file" || ! until_true 60 reads_as "$file" "$current"; then
    fail upload "the platform did not read the file as uploaded and current within 10 minutes"
    finish
  fi
  note "the platform's own values of an uploaded file" "$helper" values "$file"
  expect_status status-current "$file" "$current"
  expect_wait wait-already-current "$file" "$complete"
  timings "start-up, --status on a current file" "$orvane" --status "$file"
  timings "start-up, the usage path" "$orvane" --help

  # --- Evicted: status, a request, and a wait that completes.
  if evict "$file"; then
    note "the platform's own values of an evicted file" "$helper" values "$file"
    expect_status status-evicted "$file" "$not_downloaded"
    expect request-evicted "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$file"
    after_request "$file"
    # The request may already have brought the copy in; either way the wait ends complete.
    expect_wait wait-after-request "$file" "?($accepted)$complete"
  else
    skip status-evicted "the file could not be evicted"
    skip request-evicted "the file could not be evicted"
    skip wait-after-request "the file could not be evicted"
  fi
  if evict "$file"; then
    expect_wait wait-evicted "$file" "$accepted$complete"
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
    expect_wait link-wait-evicted "$file" "$accepted$complete" "$link"
    expect_status link-status-after-wait "$file" "$current" "$link"
  else
    skip link-status-evicted "the file could not be evicted again"
    skip link-wait-evicted "the file could not be evicted again"
  fi
  if evict "$file"; then
    note "a download request on the link itself, the file evicted" "$helper" request "$link"
    # Until the platform answers: a refused request leaves nothing to wait for.
    if has_line "$local_dir/note" ACCEPTED; then
      local asked=$SECONDS
      until_true 60 reads_as "$file" "$current"
      read_platform "$file"
      echo "RECORD the file's status $((SECONDS - asked)) s after that request: $now"
    fi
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
  case ${ORVANE_CHECK_LOCAL_REQUEST:-} in
    refused)
      expect local-request "$quick" 4 "" "DOWNLOAD_REQUEST_FAILED: $one_line" -- \
        "$orvane" --request-download "$plain"
      ;;
    accepted) expect local-request "$quick" 0 "$accepted" "" -- "$orvane" --request-download "$plain" ;;
    *) note "--request-download of a local file in /tmp" "$orvane" --request-download "$plain" ;;
  esac

  missing="$local_dir/missing.txt"
  expect missing-status "$quick" 5 "" "STATUS_CHECK_FAILED: $one_line" -- "$orvane" --status "$missing"
  expect missing-request "$quick" 3 "" $'ERROR: File does not exist or is inaccessible.\n' -- \
    "$orvane" --request-download "$missing"
  expect missing-wait "$quick" 3 "" $'FILE_NOT_FOUND_OR_INACCESSIBLE\n' -- \
    "$orvane" --download-and-wait "$missing"

  # --- SIGINT during a wait, sent as soon as the acceptance line is there.
  # Both streams go to one pipe, so the order of the lines is judged too.
  if evict "$file"; then
    local got ran latency first verdict
    # shellcheck disable=SC2046  # four numbers
    set -- $(interrupted "$wait_limit" "$local_dir/out" "$orvane" --download-and-wait "$file")
    got=$1 ran=$2 latency=$3 first=$4
    # A cancelled wait leaves the platform's download running.
    ! has_line "$local_dir/out" DOWNLOAD_REQUEST_ACCEPTED || after_request "$file"
    : >"$local_dir/err"
    local text=
    IFS= read -r -d '' text <"$local_dir/out"
    if [ "$first" = ended ] && [ "$got" = 0 ] && [ "$text" = "$accepted$complete" ] && [ "$ran" -lt 2000 ]; then
      # Its first read follows the request at once: only a download that was
      # over by then ends a correct orvane before the signal.
      echo "SKIP   wait-cancelled-by-SIGINT: the download finished before orvane's first read (allowed)"
      skipped=$((skipped + 1))
    else
      judge wait-cancelled-by-SIGINT 9 "$got" "$accepted$cancelled" ""
      echo "       (standard output and standard error in one pipe)"
      if [ "$first" = ended ]; then
        echo "       orvane ended after $ran ms, before the signal went: it goes as soon as a line is there"
      else
        echo "RECORD SIGINT to exit: $latency ms"
        verdict=pass
        [ "$latency" -le "$cancel_bound_ms" ] || verdict=fail
        pass_or_fail SIGINT-to-exit "$verdict"
        echo "       expected: at most $cancel_bound_ms ms; seen: $latency ms"
      fi
    fi
  else
    skip wait-cancelled-by-SIGINT "the file could not be evicted again"
  fi

  # --- A file in an evicted folder. Metadata calls fetch a dataless
  # folder's listing, which may block: how long do orvane's answers take?
  # Nothing looks inside the folder before orvane does.
  settle "$file"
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
