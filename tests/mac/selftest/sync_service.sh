#!/usr/bin/env bash
# Plays the sync service's downloads for the Mac check's self-test, over the
# stand-in's extended attributes: once a file's download is requested, its
# copy comes down in a time in proportion to its size, as over a network, and
# is then current. It waits on inotify events, not in a polling loop, so that
# many services can run side by side. It writes "Watches established." to
# READY_LOG once it is watching, and runs until it is killed. (helper.sh
# plays the uploads.)
#
#   SELFTEST_DOWNLOAD_MS_PER_MIB=N  the network: N ms per MiB (default 1000,
#                                   so a 1 MiB file takes 1 s), at least 20 ms
#                                   a download
#   SELFTEST_DOWNLOAD_FIXED_MS=N    a network whose downloads take N ms, whatever
#                                   the size (its latency dwarfs the rest)
#   SELFTEST_DOWNLOAD_KEEPS_DATE=1  a copy keeps the date it had in the cloud
#
#   sync_service.sh DRIVE READY_LOG
set -u
drive=$1
ready_log=$2
ms_per_mib=${SELFTEST_DOWNLOAD_MS_PER_MIB:-1000}
case $ms_per_mib in
  '' | *[!0-9]*) ms_per_mib=1000 ;;
esac
fixed_ms=${SELFTEST_DOWNLOAD_FIXED_MS:-}
case $fixed_ms in
  *[!0-9]*) fixed_ms= ;;
esac

attribute() { getfattr --only-values -n "$1" "$2" 2>/dev/null; }

# download_seconds FILE: how long its download takes, in seconds with a
# fraction (GNU sleep takes them): size x rate, rounded up to the
# millisecond, at least 20 ms; or the fixed time.
download_seconds() {
  local bytes ms=$fixed_ms
  if [ -z "$ms" ]; then
    bytes=$(stat -c %s "$1" 2>/dev/null) || bytes=0
    ms=$(((bytes * ms_per_mib + 1048575) / 1048576))
  fi
  [ "$ms" -ge 20 ] || ms=20
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

# download FILE: a copy that is not current comes down, taking the time its
# size takes on this network. It is dated anew as the download starts, before
# its status reads current: the worse of the orders a Mac may show, in which
# a date read while the file still reads as not current can be the new one
# already (unless SELFTEST_DOWNLOAD_KEEPS_DATE=1, the other way a Mac may
# be). A request on a copy that is current already leaves the date alone.
download() {
  local seconds
  seconds=$(download_seconds "$1")
  if [ "${SELFTEST_DOWNLOAD_KEEPS_DATE:-}" != 1 ] \
    && [ "$(attribute user.orvane.downloading-status "$1")" != current ]; then
    touch "$1"
  fi
  sleep "$seconds"
  if [ "$(attribute user.orvane.download-requested "$1")" = 1 ]; then
    setfattr -x user.orvane.download-requested "$1"
    if [ "$(attribute user.orvane.downloading-status "$1")" != current ]; then
      setfattr -n user.orvane.downloading-status -v current "$1"
    fi
  fi
  setfattr -x user.orvane-selftest.downloading "$1"
}

inotifywait -m -r -e attrib --format '%w%f' "$drive" 2>"$ready_log" | while IFS= read -r file; do
  if [ -f "$file" ] && [ "$(attribute user.orvane.download-requested "$file")" = 1 ] \
    && [ -z "$(attribute user.orvane-selftest.downloading "$file")" ]; then
    setfattr -n user.orvane-selftest.downloading -v 1 "$file"
    download "$file" 2>/dev/null &
  fi
done
