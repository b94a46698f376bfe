#!/usr/bin/env bash
# Plays the sync service's downloads for the Mac check's self-test, over the
# stand-in's extended attributes: 1 s after a file's download is
# requested, its copy is current, as a download takes its time. It waits on
# inotify events, not in a polling loop, so that many services can run side
# by side. It writes "Watches established." to READY_LOG once it is
# watching, and runs until it is killed. (helper.sh plays the uploads.)
#
#   sync_service.sh DRIVE READY_LOG
set -u
drive=$1
ready_log=$2

attribute() { getfattr --only-values -n "$1" "$2" 2>/dev/null; }

# download FILE: the copy arrives 1 s after the request, within the 2 s that
# a correct orvane sleeps before it reads again. A copy that comes down
# bears the date of its arrival, as a download may give it: only a request on
# a copy that is here already leaves the date alone.
download() {
  sleep 1
  if [ "$(attribute user.orvane.download-requested "$1")" = 1 ]; then
    setfattr -x user.orvane.download-requested "$1"
    if [ "$(attribute user.orvane.downloading-status "$1")" != current ]; then
      setfattr -n user.orvane.downloading-status -v current "$1"
      touch "$1"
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
