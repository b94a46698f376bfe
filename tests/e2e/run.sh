#!/usr/bin/env bash
# End-to-end cases: the built orvane on real files, with exact bytes on both
# streams and the exit status. On Linux the files carry the stand-in's
# extended attributes; on macOS only the cases that hold on any Mac run.
# Runs under macOS's bash 3.2 and with BSD tools; perl stands in for what
# they lack (a time limit, milliseconds).
#
#   tests/e2e/run.sh path/to/orvane [path/to/slow-reads-library]
#
# The library (Linux only: the Mac check's self-test builds it) makes the
# stand-in's status reads slow, for the cases of a signal during a read.
set -u
orvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
slow_reads=
[ -z "${2:-}" ] || slow_reads=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0
linux=true
[ "$(uname -s)" = Darwin ] && linux=false

usage=$'Usage: orvane --request-download <file-path>\n'
not_managed=$'NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n'
local_status=$'ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n'
timeout_text=$'DOWNLOAD_TIMEOUT: File did not become current within 300 seconds.\n'

# Every run of orvane has a time limit, so that a wait that never ends fails
# its case in seconds instead of sitting out the 300 s deadline.
limit=10

pass() { passed=$((passed + 1)); }

# perl -e "$bounded" SECONDS COMMAND...: COMMAND, ended by SIGALRM (status
# 142) once it has run that long. The alarm outlives the exec, so COMMAND
# keeps perl's pid: a background job's $! is COMMAND's own.
# shellcheck disable=SC2016  # perl's own text
bounded='alarm shift @ARGV; exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!\n"'
bounded() { perl -e "$bounded" "$@"; }

now_ms() { perl -MTime::HiRes=time -e 'printf "%d\n", time * 1000'; }

fail() {
  echo "FAIL $1: $2"
  failed=$((failed + 1))
}

# verify NAME WHY COMMAND...: passes when COMMAND succeeds, else fails saying WHY.
verify() {
  local name=$1 why=$2
  shift 2
  if "$@"; then pass; else fail "$name" "$why"; fi
}

# in_range LOW N HIGH: LOW <= N < HIGH.
in_range() { [ "$2" -ge "$1" ] && [ "$2" -lt "$3" ]; }

# summary: the closing line, and the suite's exit status.
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}

# expect NAME STATUS STDOUT STDERR -- COMMAND...
# Runs COMMAND with both streams captured and compares all three exactly.
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  bounded "$limit" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  check "$name" "$status" "$got" "$out" "$err"
}

# check NAME STATUS GOT_STATUS STDOUT STDERR: against $work/out and $work/err.
check() {
  local name=$1 want_status=$2 got_status=$3 got_out got_err
  got_out=$(cat "$work/out"; printf x)
  got_err=$(cat "$work/err"; printf x)
  if [ "$got_status" != "$want_status" ] || [ "${got_out%x}" != "$4" ] || [ "${got_err%x}" != "$5" ]; then
    local killed=
    [ "$got_status" != 142 ] || killed=" (ended by its ${limit} s time limit)"
    fail "$name" "$(printf 'status %s%s (want %s)\n  stdout %q (want %q)\n  stderr %q (want %q)' \
      "$got_status" "$killed" "$want_status" "${got_out%x}" "$4" "${got_err%x}" "$5")"
  else
    pass
  fi
}

# cloud_file NAME MANAGED [STATUS]: a file with the stand-in's attributes.
cloud_file() {
  printf 'content\n' >"$1"
  setfattr -n user.orvane.ubiquitous -v "$2" "./$1"
  [ $# -lt 3 ] || setfattr -n user.orvane.downloading-status -v "$3" "./$1"
}

# wait_for_line FILE: until FILE holds a whole line (at most 10 s).
wait_for_line() {
  local i
  for i in $(seq 100); do
    grep -q . "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# wait_completed_by_sync NAME PATH FILE: waits for PATH while a helper plays
# the sync service: once it has read the acceptance line from the pipe and
# sees the request on FILE, it makes FILE current. The line must reach the
# reader while the wait goes on.
wait_completed_by_sync() {
  bounded "$limit" "$orvane" --download-and-wait "$2" 2>"$work/err" | {
    IFS= read -r -t 10 line
    printf '%s\n' "$line"
    [ "$(getfattr --only-values -n user.orvane.download-requested "$3" 2>/dev/null)" = 1 ] \
      && setfattr -n user.orvane.downloading-status -v current "$3"
    cat
  } >"$work/out"
  check "$1" 0 "${PIPESTATUS[0]}" $'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n' ""
}

printf 'content\n' >plain.txt
mkdir folder

# --- Command lines that match no command: usage, status 2, nothing else.
expect usage-no-arguments 2 "" "$usage" -- "$orvane"
expect usage-no-path 2 "" "$usage" -- "$orvane" --status
expect usage-extra-argument 2 "" "$usage" -- "$orvane" --status plain.txt more
expect usage-letter-case 2 "" "$usage" -- "$orvane" --Status plain.txt
expect usage-single-hyphen 2 "" "$usage" -- "$orvane" -status plain.txt
expect usage-equals-form 2 "" "$usage" -- "$orvane" --status=plain.txt
expect usage-help 2 "" "$usage" -- "$orvane" --help

# --- What holds on any Mac as on Linux: a local file is not in iCloud.
expect status-local-file 0 "$local_status" "" -- "$orvane" --status plain.txt
expect request-missing-file 3 "" $'ERROR: File does not exist or is inaccessible.\n' -- \
  "$orvane" --request-download missing.txt
expect wait-missing-file 3 "" $'FILE_NOT_FOUND_OR_INACCESSIBLE\n' -- \
  "$orvane" --download-and-wait missing.txt
expect wait-empty-path 3 "" $'FILE_NOT_FOUND_OR_INACCESSIBLE\n' -- "$orvane" --download-and-wait ""
expect wait-local-file 6 "" "$not_managed" -- "$orvane" --download-and-wait plain.txt
expect wait-folder 6 "" "$not_managed" -- "$orvane" --download-and-wait folder

# Names beyond ASCII, as iCloud Drive is full of: the path's bytes are UTF-8.
printf 'content\n' >'Résumé.pdf'
expect status-non-ascii-local 0 "$local_status" "" -- "$orvane" --status 'Résumé.pdf'
expect wait-non-ascii-local 6 "" "$not_managed" -- "$orvane" --download-and-wait 'Résumé.pdf'

# A status that cannot be read: one line on standard error, status 5.
for path in missing.txt "" "$(printf 'bad\377name')" "$(printf 'a%.0s' $(seq 5000))"; do
  bounded "$limit" "$orvane" --status "$path" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" != 5 ] || [ -s "$work/out" ] || [ "$(($(wc -l <"$work/err")))" != 1 ] \
    || ! grep -q '^STATUS_CHECK_FAILED: .' "$work/err"; then
    fail "status-unreadable $(printf '%q' "${path:0:20}")" "status $got, stderr $(cat "$work/err")"
  else
    pass
  fi
done

# The exit status is the command's own whatever happens to standard output.
: >"$work/out"
bounded "$limit" "$orvane" --status plain.txt >&- 2>"$work/err"
check status-stdout-closed 0 $? "" ""
if [ -c /dev/full ]; then  # Linux only
  bounded "$limit" "$orvane" --status plain.txt >/dev/full 2>"$work/err"
  check status-stdout-full 0 $? "" ""
fi
bounded "$limit" "$orvane" --status missing.txt >&- 2>/dev/null
check status-failure-stdout-closed 5 $? "" ""
# A reader that went away before the first line: the write fails with EPIPE
# and, unless the tool ignores it, SIGPIPE ends the process (status 141).
# GNUstep ignores SIGPIPE by itself, so only a Mac shows that fault.
perl -e '$SIG{PIPE} = "DEFAULT"; pipe(my $r, my $w) or die; close $r;
         open(STDOUT, ">&", $w) or die; close $w; alarm shift @ARGV; exec @ARGV or die' \
  "$limit" "$orvane" --status plain.txt 2>"$work/err"
check status-reader-gone 0 $? "" ""

if ! $linux; then
  summary
  exit
fi

# --- The stand-in's attributes (Linux).
if ! setfattr -n user.orvane.probe -v 1 plain.txt 2>/dev/null; then
  fail setup "the file system of $work keeps no user extended attributes (or setfattr is missing)"
  summary
  exit
fi
cloud_file waiting.txt 1 not-downloaded
cloud_file stale.txt 1 downloaded
cloud_file current.txt 1 current
cloud_file unmanaged.txt 0
cloud_file offline.txt 1 not-downloaded
setfattr -n user.orvane.download-refusal -v $'The cloud\nis offline.' offline.txt
cloud_file --status 1 current

expect status-not-downloaded 0 \
  $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusNotDownloaded\n' "" -- \
  "$orvane" --status waiting.txt
expect status-stale 0 \
  $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusDownloaded\n' "" -- \
  "$orvane" --status stale.txt
expect status-path-like-a-selector 0 \
  $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent\n' "" -- \
  "$orvane" --status --status
expect status-missing 5 "" \
  $'STATUS_CHECK_FAILED: The file \xe2\x80\x9cmissing.txt\xe2\x80\x9d couldn\xe2\x80\x99t be opened because there is no such file.\n' -- \
  "$orvane" --status missing.txt
expect status-missing-odd-name 5 "" \
  $'STATUS_CHECK_FAILED: The file \xe2\x80\x9ca?"b\'\xe2\x80\x9d couldn\xe2\x80\x99t be opened because there is no such file.\n' -- \
  "$orvane" --status $'a\n"b\''
setfattr -n user.orvane.downloading-status -v $'current\nDOWNLOAD_STATUS=x' stale.txt
expect status-malformed-attribute 5 "" \
  $'STATUS_CHECK_FAILED: The attribute user.orvane.downloading-status of \xe2\x80\x9cstale.txt\xe2\x80\x9d is not not-downloaded, downloaded or current.\n' -- \
  "$orvane" --status stale.txt

expect request-accepted 0 $'DOWNLOAD_REQUEST_ACCEPTED\n' "" -- "$orvane" --request-download waiting.txt
verify request-recorded "user.orvane.download-requested not set" \
  [ "$(getfattr --only-values -n user.orvane.download-requested waiting.txt 2>/dev/null)" = 1 ]
setfattr -x user.orvane.download-requested waiting.txt
expect request-not-managed 4 "" \
  $'DOWNLOAD_REQUEST_FAILED: The file \xe2\x80\x9cunmanaged.txt\xe2\x80\x9d isn\xe2\x80\x99t managed by iCloud.\n' -- \
  "$orvane" --request-download unmanaged.txt
expect request-refused 4 "" $'DOWNLOAD_REQUEST_FAILED: The cloud?is offline.\n' -- \
  "$orvane" --request-download offline.txt

expect wait-already-current 0 $'DOWNLOAD_COMPLETE\n' "" -- "$orvane" --download-and-wait current.txt
verify wait-current-requests-nothing "a download was requested" \
  [ -z "$(getfattr --only-values -n user.orvane.download-requested current.txt 2>/dev/null)" ]
expect wait-not-managed 6 "" "$not_managed" -- "$orvane" --download-and-wait unmanaged.txt
expect wait-refused 8 "" $'DOWNLOAD_FAILED: The cloud?is offline.\n' -- \
  "$orvane" --download-and-wait offline.txt
expect wait-already-current-stdout-closed 0 "" "" -- \
  sh -c 'exec "$0" --download-and-wait current.txt >&-' "$orvane"

wait_completed_by_sync wait-completed-by-sync waiting.txt waiting.txt

# Names beyond ASCII on files in iCloud.
cloud_file 'Résumé.pdf' 1 not-downloaded
cloud_file '東京.txt' 1 not-downloaded
expect status-non-ascii 0 \
  $'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusNotDownloaded\n' "" -- \
  "$orvane" --status '東京.txt'
expect status-non-ascii-missing 5 "" \
  $'STATUS_CHECK_FAILED: The file \xe2\x80\x9c\xe6\x9d\xb1\xe4\xba\xac-gone.txt\xe2\x80\x9d couldn\xe2\x80\x99t be opened because there is no such file.\n' -- \
  "$orvane" --status '東京-gone.txt'
expect request-non-ascii 0 $'DOWNLOAD_REQUEST_ACCEPTED\n' "" -- "$orvane" --request-download 'Résumé.pdf'
verify request-non-ascii-recorded "user.orvane.download-requested not set" \
  [ "$(getfattr --only-values -n user.orvane.download-requested 'Résumé.pdf' 2>/dev/null)" = 1 ]

# --- Symbolic links: the tool acts on the file a link names, as a reader of
# the file would. Relative links are reached from another folder.
mkdir cloud links elsewhere
(
  cd cloud || exit 1
  cloud_file linked.txt 1 not-downloaded
  cloud_file linked-current.txt 1 current
  cloud_file linked-local.txt 0
)
ln -s ../cloud/linked.txt links/relative.txt
ln -s relative.txt links/chain.txt
ln -s "$work/cloud/linked-local.txt" links/local.txt
ln -s ../cloud/linked-gone.txt links/dangling.txt
ln -s ../cloud links/folder
ln -s ../東京.txt links/東京へ.txt
waiting_status=$'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusNotDownloaded\n'
cd elsewhere || exit 1
expect link-status 0 "$waiting_status" "" -- "$orvane" --status ../links/relative.txt
expect link-chain-status 0 "$waiting_status" "" -- "$orvane" --status ../links/chain.txt
expect link-in-folder-status 0 "$waiting_status" "" -- \
  "$orvane" --status ../links/folder/linked.txt
expect link-wait-current 0 $'DOWNLOAD_COMPLETE\n' "" -- "$orvane" --download-and-wait ../links/folder/linked-current.txt
expect link-local-status 0 "$local_status" "" -- "$orvane" --status ../links/local.txt
expect link-local-wait 6 "" "$not_managed" -- "$orvane" --download-and-wait ../links/local.txt
expect link-local-request 4 "" \
  $'DOWNLOAD_REQUEST_FAILED: The file \xe2\x80\x9clinked-local.txt\xe2\x80\x9d isn\xe2\x80\x99t managed by iCloud.\n' -- \
  "$orvane" --request-download ../links/local.txt
# A dangling link names no file: request and wait find nothing; the status is
# the link's own, an ordinary local item.
expect link-dangling-status 0 "$local_status" "" -- "$orvane" --status ../links/dangling.txt
expect link-dangling-request 3 "" $'ERROR: File does not exist or is inaccessible.\n' -- \
  "$orvane" --request-download ../links/dangling.txt
expect link-dangling-wait 3 "" $'FILE_NOT_FOUND_OR_INACCESSIBLE\n' -- \
  "$orvane" --download-and-wait ../links/dangling.txt
expect link-request 0 $'DOWNLOAD_REQUEST_ACCEPTED\n' "" -- "$orvane" --request-download ../links/chain.txt
verify link-request-marks-target "user.orvane.download-requested not set on the target" \
  [ "$(getfattr --only-values -n user.orvane.download-requested ../cloud/linked.txt 2>/dev/null)" = 1 ]
setfattr -x user.orvane.download-requested ../cloud/linked.txt
# The wait completes when the target turns current.
wait_completed_by_sync link-wait-completed-by-sync ../links/chain.txt ../cloud/linked.txt
wait_completed_by_sync link-wait-non-ascii ../links/東京へ.txt ../東京.txt
cd "$work" || exit 1

# The file vanishes during the wait; with 2>&1 the lines keep their order.
cloud_file vanishing.txt 1 not-downloaded
bounded "$limit" "$orvane" --download-and-wait vanishing.txt 2>&1 | {
  IFS= read -r -t 10 line
  printf '%s\n' "$line"
  rm -f vanishing.txt
  cat
} >"$work/out"
got=${PIPESTATUS[0]}
: >"$work/err"
check wait-file-removed 8 "$got" \
  $'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_FAILED: The file \xe2\x80\x9cvanishing.txt\xe2\x80\x9d couldn\xe2\x80\x99t be opened because there is no such file.\n' ""

# --- Signals during a wait. perl -e "$signalled" DIR SIGNAL TO FROM AFTER_MS
# COMMAND...: COMMAND in a process group of its own, with SIGINT and SIGTERM
# at their default actions, its streams to DIR/out and DIR/err and its
# standard input from a pipe. AFTER_MS after FROM ("start", or a file: once
# that file holds a line) it sends SIGNAL to TO: "command" (COMMAND itself)
# or "orvane" (the process under COMMAND that runs orvane). SIGNAL "ctrl-c"
# is a Ctrl-C typed on COMMAND's standard input instead. Prints how COMMAND
# ended, as a parent's wait saw it ("exit N" or "signal NAME"), and the ms
# from the signal to that end. Bounded at 10 s. Linux (/proc).
# shellcheck disable=SC2016  # perl's own text
signalled='
  use Config;
  use Time::HiRes qw(time sleep);
  my ($dir, $signal, $to, $from, $after_ms, @command) = @ARGV;
  my @names = split " ", $Config{sig_name};
  # Emptied first: a line left by an earlier case must not start the clock.
  for ("$dir/out", $from eq "start" ? () : $from) { open(my $file, ">", $_) or die "$_: $!\n" }
  pipe(my $in_r, my $in_w) or die "pipe: $!\n";
  my $pid = fork() // die "fork: $!\n";
  if ($pid == 0) {
    setpgrp(0, 0);
    $SIG{$_} = "DEFAULT" for qw(INT TERM);
    open(STDIN, "<&", $in_r) and open(STDOUT, ">", "$dir/out") and open(STDERR, ">", "$dir/err")
      or exit 127;
    close $in_w;
    exec { $command[0] } @command or exit 127;
  }
  close $in_r;
  my $deadline = time + 10;
  sleep 0.01 until $from eq "start" || -s $from || time > $deadline;
  sleep $after_ms / 1000;
  my $target = $pid;
  if ($to eq "orvane") {
    my %parent;
    for (glob "/proc/[0-9]*/stat") {
      open(my $stat, "<", $_) or next;
      my ($process, $parent) = (<$stat> // "") =~ /^(\d+) \(.*\) \S+ (\d+)/s or next;
      $parent{$process} = $parent;
    }
    for my $process (keys %parent) {
      open(my $cmdline, "<", "/proc/$process/cmdline") or next;
      next unless (<$cmdline> // "") =~ m{^(?:[^\0]*/)?orvane\0};
      my $up = $process;
      $up = $parent{$up} while defined $parent{$up} && $up != $pid;
      $target = $process if $up == $pid;
    }
  }
  my $sent = time;
  $signal eq "ctrl-c" ? syswrite($in_w, "\x03") : kill($signal, $target);
  local $SIG{ALRM} = sub { kill "KILL", -$pid; print "killed by its time limit\n"; exit 1 };
  alarm 10;
  waitpid($pid, 0);
  my $ms = int((time - $sent) * 1000);
  printf "%s %d\n", $? & 127 ? "signal $names[$? & 127]" : "exit " . ($? >> 8), $ms;'

# expect_signalled NAME END STDOUT STDERR SIGNAL TO FROM AFTER_MS COMMAND...:
# COMMAND signalled as "$signalled" says, which must end as END says ("exit
# N" or "signal NAME") with exactly STDOUT and STDERR. Sets $signal_ms.
expect_signalled() {
  local name=$1 want_end=$2 want_out=$3 want_err=$4 got
  shift 4
  got=$(perl -e "$signalled" "$work" "$@")
  signal_ms=${got##* }
  check "$name" "$want_end" "${got% *}" "$want_out" "$want_err"
}

# A signal in the sleep between polls ends the wait at once: a few ms, and
# the bound leaves room for a loaded machine. SIGTERM, as a program cancels:
# DOWNLOAD_CANCELLED and status 9. SIGINT, as a Ctrl-C: the same line, then
# an end by SIGINT, which stops the shell that ran it too.
for case in "TERM exit 9" "INT signal INT"; do
  signal=${case%% *}
  cloud_file "cancel-$signal.txt" 1 not-downloaded
  expect_signalled "wait-cancelled-by-SIG$signal" "${case#* }" $'DOWNLOAD_REQUEST_ACCEPTED\n' \
    $'DOWNLOAD_CANCELLED\n' "$signal" command "$work/out" 500 \
    "$orvane" --download-and-wait "cancel-$signal.txt"
  verify "wait-cancelled-by-SIG$signal-promptly" "took ${signal_ms} ms" in_range 0 "$signal_ms" 500
done

# A signal during a read takes effect when the read returns: the stand-in's
# status reads made slow (2 s each) by the Mac check's self-test library.
if [ -n "$slow_reads" ]; then
  slowly=(env LD_PRELOAD="$slow_reads" SELFTEST_READ_MS=2000)
  # During the first read: the request still goes out, then the wait ends
  # at the top of its first poll.
  cloud_file first-read-INT.txt 1 not-downloaded
  expect_signalled wait-SIGINT-during-the-first-read "signal INT" $'DOWNLOAD_REQUEST_ACCEPTED\n' \
    $'DOWNLOAD_CANCELLED\n' INT command start 500 "${slowly[@]}" "$orvane" --download-and-wait first-read-INT.txt
  # During a read that finds the copy current (the download requested is
  # over by the read's end): complete, then the end by SIGINT; SIGTERM
  # leaves the success its status 0.
  for case in "INT signal INT" "TERM exit 0"; do
    signal=${case%% *}
    cloud_file "current-read-$signal.txt" 1 not-downloaded
    expect_signalled "wait-SIG$signal-during-a-read-that-finds-it-current" "${case#* }" \
      $'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n' "" "$signal" command "$work/out" 500 \
      "${slowly[@]}" SELFTEST_DOWNLOADED_BY_THE_READ=1 "$orvane" --download-and-wait "current-read-$signal.txt"
  done
else
  fail wait-signal-during-a-read "no library to make reads slow was given"
fi

# A Ctrl-C in a loop of waits, as a user types it at a terminal (a pty that
# script(1) opens): bash runs the loop with job control and waits for each
# orvane. orvane ends by SIGINT after its line, so bash stops the loop and
# exits 130. SIGTERM, sent to orvane alone, ends that wait with status 9,
# and the loop goes on. The loop's streams go to files of their own, its
# standard error once bash has taken the terminal for job control.
mkdir loop loop/bin
ln -s "$orvane" loop/bin/orvane
cloud_file loop/f1 1 not-downloaded
cloud_file loop/f2 1 current
cloud_file loop/f3 1 current
loop='for f in f1 f2 f3; do orvane --download-and-wait "$f"; echo "exit $? for $f"; done; echo loop-finished'
# at_a_terminal SIGNAL TO NAME END STDOUT STDERR: the loop at a terminal,
# signalled as "$signalled" says, once it has written a line; bash must end
# with status END, the loop having written exactly STDOUT and STDERR.
at_a_terminal() {
  local got
  got=$(cd loop && PATH="$work/loop/bin:$PATH" LOOP=$loop perl -e "$signalled" "$work/loop" "$1" "$2" \
    "$work/loop/out.loop" 500 script -qec 'bash -m -c "exec 2>err.loop; $LOOP" >out.loop; echo $? >status.loop' /dev/null)
  signal_ms=${got##* }
  cp loop/out.loop "$work/out"
  cp loop/err.loop "$work/err"
  check "$3" "$4" "$(cat loop/status.loop 2>/dev/null)" "$5" "$6"
  rm -f loop/out.loop loop/err.loop loop/status.loop
}
at_a_terminal ctrl-c command loop-stopped-by-ctrl-c 130 $'DOWNLOAD_REQUEST_ACCEPTED\n' $'DOWNLOAD_CANCELLED\n'
verify loop-stopped-by-ctrl-c-promptly "took ${signal_ms} ms" in_range 0 "$signal_ms" 500
at_a_terminal TERM orvane loop-goes-on-after-SIGTERM 0 \
  $'DOWNLOAD_REQUEST_ACCEPTED\nexit 9 for f1\nDOWNLOAD_COMPLETE\nexit 0 for f2\nDOWNLOAD_COMPLETE\nexit 0 for f3\nloop-finished\n' \
  $'DOWNLOAD_CANCELLED\n'

# --- The README's recipe for every file under a folder, as it stands there
# (the manual page must give the same), run by sh on a clock running 300
# times faster, so that a wait's 300 s deadline passes in a second. The
# orvane it finds on PATH logs each call (command and path, NUL-terminated)
# and runs the real one.
recipe=$(awk '/^<!-- recipe: every file under a folder -->$/ { getline; on = 1; next }
              on && /^```$/ { exit } on' "$repo/README.md")
# The manual page's copy, its \e read as the backslash it stands for.
man_recipe=$(awk '/^Fetch every file under a folder/ { look = 1 } look && /^\.Bd -literal/ { on = 1; next }
                  on && /^\.Ed$/ { exit } on' "$repo/orvane.1" | sed 's/\\e/\\/g')
same_recipe() { [ -n "$recipe" ] && [ "$man_recipe" = "$recipe" ]; }
verify folder-recipe-same-in-manual "the manual page's recipe differs from the README's" same_recipe
verify folder-recipe-sets-the-folder "the recipe's first line does not set folder" \
  [ "$(printf '%s\n' "$recipe" | head -n 1 | cut -c 1-7)" = 'folder=' ]
recipe_body=$(printf '%s\n' "$recipe" | grep -v '^folder=')
mkdir -p bin unlisting
cat >bin/orvane <<'EOF'
#!/bin/sh
printf '%s %s\0' "$1" "$2" >>"$ORVANE_CALLS"
exec "$REAL_ORVANE" "$@"
EOF
# find as a process that may not fetch a dataless folder's listing sees
# iCloud Drive on a Mac: it lists the rest, names the folder and exits 1.
cat >unlisting/find <<'EOF'
#!/bin/sh
dir=$1
shift
"$REAL_FIND" "$dir" -path "$dir/unlistable" -prune -o "$@"
echo "find: $dir/unlistable: Resource deadlock avoided" >&2
exit 1
EOF
ln -s "$work/bin/orvane" unlisting/orvane
chmod +x bin/orvane unlisting/find

# run_recipe FOLDER BIN: the recipe on FOLDER with BIN first on PATH; its
# status in $recipe_status, its streams in $work/out and $work/err.
run_recipe() {
  : >"$work/calls"
  bounded 30 env PATH="$2:$PATH" folder="$1" ORVANE_CALLS="$work/calls" REAL_ORVANE="$orvane" \
    REAL_FIND="$(command -v find)" faketime -f '+0 x100' sh -c "$recipe_body" \
    >"$work/out" 2>"$work/err"
  recipe_status=$?
}

# called COMMAND: the paths orvane was called on with COMMAND, sorted, one
# a line (a newline in a name shown as \n).
called() {
  perl -0 -ne 'BEGIN { $command = shift } print "$1\n" =~ s/\n(?!$)/\\n/gr if /^\Q$command\E (.*)\0$/s' \
    -- "$1" "$work/calls" | sort
}
# requests_came_first: the last request came before the first wait.
requests_came_first() {
  perl -0 -ne '$last = $. if /^--request-download /; $first //= $. if /^--download-and-wait /;
               END { exit !(defined $last && defined $first && $last < $first) }' "$work/calls"
}
# recipe_ended STATUS STDERR: the recipe exited STATUS, wrote nothing on
# standard output, and STDERR's lines on standard error, in any order.
recipe_ended() {
  [ "$recipe_status" = "$1" ] && [ ! -s "$work/out" ] \
    && [ "$(sort "$work/err")" = "$(printf '%s' "$2" | sort)" ]
}
# recipe_said: what the recipe did, for a failing case.
recipe_said() {
  printf 'status %s, stdout %s, stderr %s, calls %s' "$recipe_status" "$(cat "$work/out")" \
    "$(cat "$work/err")" "$(tr '\0' '|' <"$work/calls")"
}

# A folder of files with spaces and a newline in their names, one inside a
# package: one current, one that never completes, one that is not in iCloud,
# and more than the waits' parallelism that the sync service brings in once
# asked for, so that a wait could begin before the last request.
mkdir -p 'Reports/sub folder' 'Reports/Doc.rtfd' 'Reports/many'
brought_in=("Reports/sub folder/brought in.txt" $'Reports/sub folder/line\nbreak.txt' "Reports/Doc.rtfd/TXT.rtf")
for i in $(seq 18); do brought_in+=("Reports/many/$i.txt"); done
for file in "${brought_in[@]}"; do cloud_file "$file" 1 not-downloaded; done
(
  cd Reports || exit 1
  cloud_file 'a current one.txt' 1 current
  cloud_file 'never here.txt' 1 downloaded
  cloud_file 'a local one.txt' 0
)
# all_brought_in: every file the sync service brings in is current.
all_brought_in() {
  local file
  for file in "${brought_in[@]}"; do
    [ "$(getfattr --only-values -n user.orvane.downloading-status "$file")" = current ] || return 1
  done
}
# The sync service: a requested file turns current.
(
  for _ in $(seq 100); do
    for file in "${brought_in[@]}"; do
      [ "$(getfattr --only-values -n user.orvane.download-requested "$file" 2>/dev/null)" = 1 ] \
        && setfattr -n user.orvane.downloading-status -v current "$file"
    done
    all_brought_in && exit
    sleep 0.1
  done
) &
sync_service=$!
run_recipe "$work/Reports" "$work/bin"
wait "$sync_service"
# GNU xargs exits 123 when any file did not complete; only those are named.
verify folder-recipe "$(recipe_said)" recipe_ended 123 \
  "$work/Reports/never here.txt: exit 7, $timeout_text$work/Reports/a local one.txt: exit 6, $not_managed"
# Every file but the current one is asked for, then waited for.
printf '%s\n' "${brought_in[@]//$'\n'/\\n}" 'Reports/a local one.txt' 'Reports/never here.txt' \
  | sed "s|^|$work/|" | sort >"$work/pending"
verify folder-recipe-asks-for-what-is-not-current "$(recipe_said)" \
  [ "$(called --request-download)" = "$(cat "$work/pending")" ]
verify folder-recipe-waits-for-what-it-asked-for "$(recipe_said)" \
  [ "$(called --download-and-wait)" = "$(cat "$work/pending")" ]
verify folder-recipe-asks-for-all-before-a-wait "$(recipe_said)" requests_came_first
verify folder-recipe-fetched-the-rest "a file the sync service brought in is not current" all_brought_in

# A folder that cannot be listed whole: the recipe fetches what was listed
# and ends with find's status and message.
mkdir -p Listed/unlistable
cloud_file Listed/a.txt 1 current
cloud_file Listed/unlistable/b.txt 1 not-downloaded
run_recipe "$work/Listed" "$work/unlisting"
verify folder-recipe-says-a-folder-was-not-listed "$(recipe_said)" \
  recipe_ended 1 "find: $work/Listed/unlistable: Resource deadlock avoided"$'\n'

# An empty folder: nothing to do, nothing said (GNU xargs would otherwise run
# orvane once without a path).
mkdir Empty
run_recipe "$work/Empty" "$work/bin"
verify folder-recipe-on-an-empty-folder "$(recipe_said)" recipe_ended 0 ""
verify folder-recipe-on-an-empty-folder-runs-nothing "$(recipe_said)" [ ! -s "$work/calls" ]

# The 300-second deadline of the real binary, on a clock running 100 times
# faster: about 3 s of real time.
if command -v faketime >/dev/null; then
  cloud_file never.txt 1 downloaded
  start=$(now_ms)
  limit=30
  expect wait-timeout 7 $'DOWNLOAD_REQUEST_ACCEPTED\n' "$timeout_text" -- \
    faketime -f '+0 x100' "$orvane" --download-and-wait never.txt
  elapsed=$(($(now_ms) - start))
  verify wait-timeout-duration "took ${elapsed} ms of real time" in_range 2500 "$elapsed" 60000
else
  fail wait-timeout "faketime is not installed"
fi

summary
