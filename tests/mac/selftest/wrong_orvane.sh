#!/usr/bin/env bash
# A wrong orvane for the Mac check's self-test: the real one
# (SELFTEST_REAL_ORVANE) with one fault, named by SELFTEST_FAULT. The
# self-test's table (run.sh) says what each fault is and which case of the
# check must fail on it.
set -u
real=$SELFTEST_REAL_ORVANE

# a_link ARGS...: the command line names a symbolic link.
a_link() { [ $# = 2 ] && [ -L "$2" ]; }

case $SELFTEST_FAULT in
  every-file-current)
    if [ $# = 2 ] && [ "$1" = --status ]; then
      printf 'ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent\n'
      exit 0
    fi
    ;;
  wrong-stream)
    # Standard output and standard error trade places.
    "$real" "$@" 3>&1 1>&2 2>&3
    exit
    ;;
  no-final-newline)
    out=$("$real" "$@")
    status=$?
    printf '%s' "$out"
    exit "$status"
    ;;
  status-lines-swapped)
    if [ "${1:-}" = --status ]; then
      out=$("$real" "$@")
      status=$?
      printf '%s\n' "$out" | sed -n '1h;2{p;g;p;}'
      exit "$status"
    fi
    ;;
  links-not-followed)
    # A link read as itself: an ordinary local item.
    if a_link "$@"; then
      case $1 in
        --status) printf 'ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n'; exit 0 ;;
        --download-and-wait)
          echo 'NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.' >&2
          exit 6
          ;;
      esac
    fi
    ;;
  no-wait)
    # It asks for the download and says complete at once.
    if [ $# = 2 ] && [ "$1" = --download-and-wait ] \
      && ! "$real" --status "$2" 2>/dev/null | grep -q 'Current$'; then
      "$real" --request-download "$2" >/dev/null || exit
      printf 'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n'
      exit 0
    fi
    ;;
  missing-file-exit-1)
    "$real" "$@"
    status=$?
    [ "$status" != 3 ] || exit 1
    exit "$status"
    ;;
  sigint-ignored)
    # A SIGINT that the caller ignored stays ignored in orvane.
    trap '' INT
    ;;
  sigint-late)
    # The signal reaches orvane half a second late.
    "$real" "$@" &
    child=$!
    trap 'sleep 0.5; kill -TERM "$child"' INT
    wait "$child"
    status=$?
    if [ "$status" -gt 128 ]; then
      wait "$child"
      status=$?
    fi
    exit "$status"
    ;;
  sigint-no-text)
    # Status 9 on SIGINT, without DOWNLOAD_CANCELLED.
    "$real" "$@" &
    child=$!
    trap 'kill -KILL "$child"; exit 9' INT
    wait "$child"
    exit
    ;;
  stdout-held-back)
    # Standard output reaches the pipe only when orvane ends.
    out=$("$real" "$@")
    status=$?
    [ -z "$out" ] || printf '%s\n' "$out"
    exit "$status"
    ;;
  silent-usage)
    case "$# ${1:-}" in
      "2 --status" | "2 --request-download" | "2 --download-and-wait") ;;
      *) exit 2 ;;
    esac
    ;;
  extra-stderr-line)
    "$real" "$@"
    status=$?
    echo "orvane: note: done" >&2
    exit "$status"
    ;;
  local-request-accepted)
    if [ $# = 2 ] && [ "$1" = --request-download ] && [ -f "$2" ] \
      && "$real" --status "$2" 2>/dev/null | grep -qx 'ICLOUD_MANAGED=false'; then
      echo DOWNLOAD_REQUEST_ACCEPTED
      exit 0
    fi
    ;;
  *)
    echo "wrong_orvane.sh: no fault named '$SELFTEST_FAULT'" >&2
    exit 70
    ;;
esac
exec "$real" "$@"
