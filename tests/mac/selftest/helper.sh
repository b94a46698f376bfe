#!/usr/bin/env bash
# Plays mac-check/check_helper.mm for the Mac check's self-test on Linux,
# over the stand-in's extended attributes. Like the real helper it reads a
# path as given, never following a final link.
#
#   SELFTEST_EVICTION=once   eviction works the first time only, then fails
#   SELFTEST_UPLOAD=never    no upload ever ends: `uploaded` reads 0 for ever
#   SELFTEST_UPLOAD=over-quota
#                            no upload starts: `uploaded` reads 0, with the
#                            platform's error for an account over its quota
#   SELFTEST_STALE_REQUEST_FLAG=1
#                            the platform's request flag still reads set on
#                            the first read of a file's progress after its
#                            eviction, then clears, as a flag that clears late
#   SELFTEST_DOWNLOAD_ANSWER=none
#                            `download` dies without a word, as a helper that
#                            crashed
#   SELFTEST_OUTLIER_READ_MS=N
#                            one read of `reads` in the whole run, a warm one,
#                            takes N ms more: a hiccup of the Mac's
#
# It also plays what the Mac does around the helper:
#   - the sync service's uploads: a new file is uploaded, and current, by the
#     time the check asks. Just after that, eviction fails for two seconds,
#     as it can on a Mac: the check's retries are exercised once a run;
#   - a file system that finds a name in either Unicode form (APFS): an
#     uploaded file whose name is beyond ASCII gets its other form as a hard
#     link;
#   - dataless folders: an evicted folder is marked dataless until a process
#     that fetches listings (this helper, as the check's own reads) looks a
#     path up through it. `unmaterialized` runs a command
#     with SELFTEST_MATERIALIZATION=off, which a wrong orvane in
#     wrong_orvane.sh heeds; the real one sets its own policy;
#   - an eviction of a folder with nothing left to evict (dataless, or every
#     file in it evicted) is refused, the least a Mac may do;
#   - the platform's own times: `reads` and `download` time this helper's own
#     reads of the status (a getfattr, as every other command reads it) on
#     the monotonic clock, `download` pacing its reads 100 ms apart as the
#     real one does. With slow_reads.c preloaded each read takes as long as
#     a slow Mac's (but for SELFTEST_REQUESTED_READ_MS, a slowness that comes
#     only after these figures were taken), and the sync service plays how
#     long a download takes.
set -u
managed_attribute=user.orvane.ubiquitous
status_attribute=user.orvane.downloading-status
requested_attribute=user.orvane.download-requested
downloading_attribute=user.orvane-selftest.downloading
uploaded_attribute=user.orvane-selftest.uploaded
settled_attribute=user.orvane-selftest.settled-at
dataless_attribute=user.orvane-selftest.dataless
stale_attribute=user.orvane-selftest.stale-request-flag

attribute() { getfattr -h --only-values -n "$1" "$2" 2>/dev/null; }

raw_status() {
  case $(attribute "$status_attribute" "$1") in
    current) echo NSURLUbiquitousItemDownloadingStatusCurrent ;;
    downloaded) echo NSURLUbiquitousItemDownloadingStatusDownloaded ;;
    not-downloaded) echo NSURLUbiquitousItemDownloadingStatusNotDownloaded ;;
    *) echo "(absent)" ;;
  esac
}

# flag ATTRIBUTE FILE: 1 when the attribute is 1, else 0.
flag() { if [ "$(attribute "$1" "$2")" = 1 ]; then echo 1; else echo 0; fi; }

exists() { [ -e "$1" ] || [ -L "$1" ]; }

usage() {
  echo "usage: helper.sh evict|uploaded|status|progress|values|describe|request|dataless PATH" \
    "| reads FILE N (1..1000) | download FILE SECONDS (1..3600) | constants | policy" \
    "| unmaterialized COMMAND..." >&2
  exit 2
}

# whole_number TEXT HIGH: TEXT is a whole number from 1 to HIGH.
whole_number() {
  case $1 in
    '' | *[!0-9]*) return 1 ;;
  esac
  [ ${#1} -le 4 ] && [ "$1" -ge 1 ] && [ "$1" -le "$2" ]
}

# timed_reads reads FILE N | download FILE SECONDS: the two timing commands,
# their output as the real helper's. One perl drives the reads, each a
# getfattr of the status as raw_status makes it, timed on the monotonic clock;
# `download` sets the request first, as `request` does, and times from there.
# The CPU time of a read: perl's `times` counts the reads' CPU (the children's
# user + system) in 10 ms ticks, too coarse for one read, so every READ line
# has the reads' total divided by N. Exit 3: the file went away (a failed read).
timed_reads() {
  SELFTEST_REQUESTED_READ_MS=0 perl -e '
    use strict;
    use warnings;
    use Time::HiRes ();
    my ($mode, $file, $number, $status_attribute, $requested_attribute, $outlier_ms, $outlier_mark) = @ARGV;
    open(STDERR, ">", "/dev/null");
    sub now_us { return Time::HiRes::clock_gettime(Time::HiRes::CLOCK_MONOTONIC()) * 1e6; }
    # One read: the value, or "" when there is none.
    sub read_status {
      open(my $getfattr, "-|", "getfattr", "-h", "--only-values", "-n", $status_attribute, $file)
        or exit 3;
      local $/;
      my $value = <$getfattr>;
      close $getfattr;
      return defined $value ? $value : "";
    }
    sub gone { return !-e $file && !-l $file; }
    if ($mode eq "reads") {
      my @walls;
      for my $read (1 .. $number) {
        my $start = now_us();
        read_status();
        # The one hiccup of the run, on a warm read.
        if ($outlier_ms && $read == 2 && !-e $outlier_mark && open(my $mark, ">", $outlier_mark)) {
          select(undef, undef, undef, $outlier_ms / 1000);
        }
        my $end = now_us();
        exit 3 if gone();
        push @walls, $end - $start;
      }
      my (undef, undef, $children_user, $children_system) = times;
      my $cpu = ($children_user + $children_system) * 1e6 / $number;
      printf "READ %d %d
", $_, $cpu for @walls;
      exit 0;
    }
    system("setfattr", "-h", "-n", $requested_attribute, "-v", "1", $file) == 0 or exit 1;
    my $asked = now_us();
    my ($not_current, $made, @slowest) = (0, 0, 0, 0);
    for (;;) {
      my $start = now_us();
      my $value = read_status();
      my $end = now_us();
      exit 3 if gone();
      ++$made;
      @slowest = (sort { $b <=> $a } @slowest, $end - $start)[0, 1];
      if ($value eq "current") {
        printf "DOWNLOADED %d %d %d %d %d
", $not_current, $end - $asked, $made, @slowest;
        exit 0;
      }
      $not_current = $start - $asked;
      if ($end - $asked >= $number * 1e6) {
        printf "NOT_CURRENT %d %d %d
", $not_current, $made, $slowest[0];
        exit 1;
      }
      Time::HiRes::sleep(0.1);
    }
  ' "$1" "$2" "$3" "$status_attribute" "$requested_attribute" "${SELFTEST_OUTLIER_READ_MS:-0}" \
    "$HOME/.selftest-outlier"
}

no_such_file() {
  echo "READ_FAILED: NSCocoaErrorDomain 260 $(no_such_file_description "$1")" >&2
  exit 1
}

# The stand-in's own description of a read of a missing file.
no_such_file_description() {
  # shellcheck disable=SC1111  # the platform's own quotes
  echo "The file “${1##*/}” couldn’t be opened because there is no such file."
}

# A lookup through the file's folder, by a process that fetches listings.
materialize_folder() { setfattr -x "$dataless_attribute" "${1%/*}" 2>/dev/null; }

evict_file() {
  local settled
  if [ "$(attribute "$managed_attribute" "$1")" != 1 ]; then
    echo "EVICT_FAILED: NSCocoaErrorDomain 4355 $1 is not in iCloud" >&2
    return 1
  fi
  settled=$(attribute "$settled_attribute" "$1")
  if [ -n "$settled" ] && [ $(($(date +%s) - settled)) -lt 2 ]; then
    echo "EVICT_FAILED: NSCocoaErrorDomain 256 $1 is busy" >&2
    return 1
  fi
  setfattr -h -n "$status_attribute" -v not-downloaded "$1"
  [ "${SELFTEST_STALE_REQUEST_FLAG:-}" != 1 ] || setfattr -h -n "$stale_attribute" -v 1 "$1"
}

# requested FILE: the request flag, as the platform reads it.
requested() {
  if [ -n "$(attribute "$stale_attribute" "$1")" ]; then
    setfattr -h -x "$stale_attribute" "$1"
    echo 1
  else
    flag "$requested_attribute" "$1"
  fi
}

# holds_a_copy FOLDER: a file in FOLDER is not evicted.
holds_a_copy() {
  local file
  for file in "$1"/*; do
    [ ! -f "$file" ] || [ "$(attribute "$status_attribute" "$file")" = not-downloaded ] || return 0
  done
  return 1
}

evict() {
  local evictions="$HOME/.selftest-evictions" file
  if [ "${SELFTEST_EVICTION:-}" = once ] && [ -e "$evictions" ]; then
    echo "EVICT_FAILED: NSCocoaErrorDomain 256 eviction stopped working" >&2
    exit 1
  fi
  if [ -d "$1" ]; then
    if [ -n "$(attribute "$dataless_attribute" "$1")" ] || ! holds_a_copy "$1"; then
      echo "EVICT_FAILED: NSCocoaErrorDomain 256 $1 holds nothing to evict" >&2
      exit 1
    fi
    for file in "$1"/*; do
      [ ! -f "$file" ] || evict_file "$file" || exit 1
    done
    setfattr -n "$dataless_attribute" -v 1 "$1"
  else
    evict_file "$1" || exit 1
  fi
  touch "$evictions"
  echo EVICTED
}

# upload FILE: what the sync service has done by the time it is asked.
upload() {
  local other
  setfattr -n "$managed_attribute" -v 1 "$1"
  setfattr -n "$status_attribute" -v current "$1"
  setfattr -n "$uploaded_attribute" -v 1 "$1"
  setfattr -n "$settled_attribute" -v "$(date +%s)" "$1"
  for form in NFC NFD; do
    other=$(perl -MUnicode::Normalize -CSA -e 'print Unicode::Normalize::'"$form"'($ARGV[0])' "$1")
    [ -e "$other" ] || ln "$1" "$other"
  done
}

# The check's own reads look the path up: its folder is no longer dataless.
case ${1:-} in
  unmaterialized) ;;
  *) [ $# -lt 2 ] || materialize_folder "$2" ;;
esac
case "${1:-} $#" in
  "constants 1")
    # The real helper is a Foundation tool: its start costs what a start of
    # GNUstep base costs here, which the check's start-up timing measures
    # orvane against.
    "${SELFTEST_REAL_ORVANE:-true}" --help 2>/dev/null
    echo CURRENT=NSURLUbiquitousItemDownloadingStatusCurrent
    echo DOWNLOADED=NSURLUbiquitousItemDownloadingStatusDownloaded
    echo NOT_DOWNLOADED=NSURLUbiquitousItemDownloadingStatusNotDownloaded
    ;;
  "policy 1")
    if [ "${SELFTEST_MATERIALIZATION:-}" = off ]; then policy=1; else policy=0; fi
    echo "MATERIALIZE_DATALESS_FILES process=$policy thread=0 (0 default, 1 off, 2 on, -1 not known)"
    ;;
  "status 2")
    exists "$2" || no_such_file "$2"
    raw_status "$2"
    ;;
  "progress 2")
    exists "$2" || no_such_file "$2"
    echo "REQUESTED=$(requested "$2") DOWNLOADING=$(flag "$downloading_attribute" "$2")" \
      "STATUS=$(raw_status "$2")"
    ;;
  "uploaded 2")
    # The sync service has uploaded a new file, or a package's members, by
    # the time it is asked.
    exists "$2" || no_such_file "$2"
    if [ -d "$2" ]; then
      for file in "$2"/*; do
        [ -n "$(attribute "$managed_attribute" "$file")" ] || upload "$file"
      done
      echo UPLOADED=1
    else
      case ${SELFTEST_UPLOAD:-} in
        never) echo UPLOADED=0 ;;
        over-quota) printf 'UPLOADED=0\nUPLOAD_ERROR=NSCocoaErrorDomain 4354\n' ;;
        *)
          # The check keeps one file it measures in the drive at a time: an
          # upload that finds two is noted for the self-test.
          set -- "$2" "${2%/*}"/sample*.bin
          [ $# -le 2 ] || echo "$*" >>"$HOME/.selftest-two-measured"
          [ -n "$(attribute "$managed_attribute" "$1")" ] || upload "$1"
          echo "UPLOADED=$(flag "$uploaded_attribute" "$1")"
          ;;
      esac
    fi
    ;;
  "evict 2")
    evict "$2"
    ;;
  "values 2")
    if [ -e "$2" ]; then echo FILE_EXISTS_AT_PATH=1; else echo FILE_EXISTS_AT_PATH=0; fi
    exists "$2" || no_such_file "$2"
    if [ -L "$2" ]; then echo NSURLIsSymbolicLinkKey=1; else echo NSURLIsSymbolicLinkKey=0; fi
    if [ -d "$2" ] && [ ! -L "$2" ]; then echo NSURLIsDirectoryKey=1; else echo NSURLIsDirectoryKey=0; fi
    echo "NSURLIsUbiquitousItemKey=$(attribute "$managed_attribute" "$2" || echo "(absent)")"
    echo "NSURLUbiquitousItemDownloadingStatusKey=$(raw_status "$2")"
    echo "NSURLUbiquitousItemDownloadRequestedKey=$(flag "$requested_attribute" "$2")"
    echo "NSURLUbiquitousItemIsDownloadingKey=$(flag "$downloading_attribute" "$2")"
    ;;
  "describe 2")
    if exists "$2"; then
      echo "the read succeeded: no error to describe" >&2
      exit 1
    fi
    no_such_file_description "$2"
    ;;
  "request 2")
    if [ -L "$2" ] || [ "$(attribute "$managed_attribute" "$2")" != 1 ]; then
      echo "REFUSED NSCocoaErrorDomain 4353 The file isn’t managed by iCloud."
    else
      setfattr -h -n "$requested_attribute" -v 1 "$2"
      echo ACCEPTED
    fi
    ;;
  "reads 3")
    whole_number "$3" 1000 || usage
    exists "$2" || no_such_file "$2"
    timed_reads reads "$2" "$3"
    [ $? != 3 ] || no_such_file "$2"
    ;;
  "download 3")
    whole_number "$3" 3600 || usage
    [ "${SELFTEST_DOWNLOAD_ANSWER:-}" != none ] || exit 1
    if [ -L "$2" ] || [ "$(attribute "$managed_attribute" "$2")" != 1 ]; then
      echo "REFUSED NSCocoaErrorDomain 4353 The file isn’t managed by iCloud."
      exit 1
    fi
    timed_reads download "$2" "$3"
    case $? in
      0) ;;
      3) no_such_file "$2" ;;
      *) exit 1 ;;
    esac
    ;;
  "dataless 2")
    exists "$2" || no_such_file "$2"
    if [ -n "$(attribute "$dataless_attribute" "$2")" ]; then echo DATALESS=1; else echo DATALESS=0; fi
    ;;
  unmaterialized*)
    shift
    SELFTEST_MATERIALIZATION=off exec "$@"
    ;;
  *)
    usage
    ;;
esac
