#!/usr/bin/env bash
# Plays tests/mac/check_helper.mm for the Mac check's self-test on Linux,
# over the stand-in's extended attributes. Like the real helper it reads a
# path as given, never following a final link.
#
#   SELFTEST_EVICTION=once   eviction works the first time only, then fails
#
# It also plays the sync service's uploads: a new file is uploaded, and
# current, by the time the check asks. Just after that, eviction fails for
# two seconds, as it can on a Mac: the check's retries are exercised once a
# run.
set -u
managed_attribute=user.orvane.ubiquitous
status_attribute=user.orvane.downloading-status
requested_attribute=user.orvane.download-requested
uploaded_attribute=user.orvane-selftest.uploaded
settled_attribute=user.orvane-selftest.settled-at

attribute() { getfattr -h --only-values -n "$1" "$2" 2>/dev/null; }

raw_status() {
  case $(attribute "$status_attribute" "$1") in
    current) echo NSURLUbiquitousItemDownloadingStatusCurrent ;;
    downloaded) echo NSURLUbiquitousItemDownloadingStatusDownloaded ;;
    not-downloaded) echo NSURLUbiquitousItemDownloadingStatusNotDownloaded ;;
    *) echo "(absent)" ;;
  esac
}

exists() { [ -e "$1" ] || [ -L "$1" ]; }

no_such_file() {
  echo "READ_FAILED: NSCocoaErrorDomain 260 The file couldn’t be opened because there is no such file." >&2
  exit 1
}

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
}

evict() {
  local evictions="$HOME/.selftest-evictions" file
  if [ "${SELFTEST_EVICTION:-}" = once ] && [ -e "$evictions" ]; then
    echo "EVICT_FAILED: NSCocoaErrorDomain 256 eviction stopped working" >&2
    exit 1
  fi
  if [ -d "$1" ]; then
    for file in "$1"/*; do
      [ ! -f "$file" ] || evict_file "$file" || exit 1
    done
  else
    evict_file "$1" || exit 1
  fi
  touch "$evictions"
  echo EVICTED
}

case "${1:-} $#" in
  "constants 1")
    echo CURRENT=NSURLUbiquitousItemDownloadingStatusCurrent
    echo DOWNLOADED=NSURLUbiquitousItemDownloadingStatusDownloaded
    echo NOT_DOWNLOADED=NSURLUbiquitousItemDownloadingStatusNotDownloaded
    ;;
  "status 2")
    exists "$2" || no_such_file
    raw_status "$2"
    ;;
  "uploaded 2")
    # The sync service has uploaded a new file by the time it is asked.
    exists "$2" || no_such_file
    if [ -z "$(attribute "$managed_attribute" "$2")" ]; then
      setfattr -n "$managed_attribute" -v 1 "$2"
      setfattr -n "$status_attribute" -v current "$2"
      setfattr -n "$uploaded_attribute" -v 1 "$2"
      setfattr -n "$settled_attribute" -v "$(date +%s)" "$2"
    fi
    if [ "$(attribute "$uploaded_attribute" "$2")" = 1 ]; then echo UPLOADED=1; else echo UPLOADED=0; fi
    ;;
  "evict 2")
    evict "$2"
    ;;
  "values 2")
    if [ -e "$2" ]; then echo FILE_EXISTS_AT_PATH=1; else echo FILE_EXISTS_AT_PATH=0; fi
    exists "$2" || no_such_file
    if [ -L "$2" ]; then echo NSURLIsSymbolicLinkKey=1; else echo NSURLIsSymbolicLinkKey=0; fi
    echo "NSURLIsUbiquitousItemKey=$(attribute "$managed_attribute" "$2" || echo "(absent)")"
    echo "NSURLUbiquitousItemDownloadingStatusKey=$(raw_status "$2")"
    ;;
  "request 2")
    if [ -L "$2" ] || [ "$(attribute "$managed_attribute" "$2")" != 1 ]; then
      echo "REFUSED NSCocoaErrorDomain 4353 The file isn’t managed by iCloud."
    else
      setfattr -h -n "$requested_attribute" -v 1 "$2"
      echo ACCEPTED
    fi
    ;;
  *)
    echo "usage: helper.sh evict|uploaded|status|values|request PATH | constants" >&2
    exit 2
    ;;
esac
