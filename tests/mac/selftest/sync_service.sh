#!/usr/bin/env bash
# Plays the sync service for the Mac check's self-test, over the stand-in's
# extended attributes: a new file in DRIVE is uploaded at once (managed,
# current, uploaded), and a file whose download was requested turns current.
# Runs until it is killed.
#
#   sync_service.sh DRIVE
set -u
drive=$1

now() { date +%s; }

while :; do
  find "$drive" -type f -print0 | while IFS= read -r -d '' file; do
    if [ -z "$(getfattr --only-values -n user.orvane.ubiquitous "$file" 2>/dev/null)" ]; then
      setfattr -n user.orvane.ubiquitous -v 1 "$file"
      setfattr -n user.orvane.downloading-status -v current "$file"
      setfattr -n user.orvane-selftest.uploaded -v 1 "$file"
      setfattr -n user.orvane-selftest.settled-at -v "$(now)" "$file"
    elif [ "$(getfattr --only-values -n user.orvane.download-requested "$file" 2>/dev/null)" = 1 ]; then
      setfattr -x user.orvane.download-requested "$file"
      setfattr -n user.orvane.downloading-status -v current "$file"
      setfattr -n user.orvane-selftest.settled-at -v "$(now)" "$file"
    fi
  done
  sleep 0.2
done
