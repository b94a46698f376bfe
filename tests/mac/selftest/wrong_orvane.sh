#!/usr/bin/env bash
# A wrong orvane for the Mac check's self-test: it reports every file as
# current, and is otherwise the real one (SELFTEST_REAL_ORVANE).
if [ $# = 2 ] && [ "$1" = --status ]; then
  printf 'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent\n'
  exit 0
fi
exec "$SELFTEST_REAL_ORVANE" "$@"
