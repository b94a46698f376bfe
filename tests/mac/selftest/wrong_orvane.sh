#!/usr/bin/env bash
# A wrong orvane for the Mac check's self-test: the real one
# (SELFTEST_REAL_ORVANE) with one fault, named by SELFTEST_FAULT. The
# self-test's table (run.sh) says what each fault is and which case of the
# check must fail on it.
set -u
real=$SELFTEST_REAL_ORVANE

# a_link ARGS...: the command line names a symbolic link.
a_link() { [ $# = 2 ] && [ -L "$2" ]; }

# looked_up ARGS...: the real orvane, for this script's own look at the
# file before it acts: the record of the calls (ORVANE_CHECK_CALLS) is left
# out of it, since the look is no part of the wrong orvane's fault.
looked_up() { ORVANE_CHECK_CALLS='' "$real" "$@"; }

# waiting ARGS...: the command line asks for a wait on a file that is not current.
waiting() {
  [ $# = 2 ] && [ "$1" = --download-and-wait ] && [ -e "$2" ] \
    && ! looked_up --status "$2" 2>/dev/null | grep -q 'Current$'
}

# wait_for_child: sets $status to $child's exit status, once it has ended: a
# trapped signal ends the first wait early.
wait_for_child() {
  wait "$child"
  status=$?
  if [ "$status" -gt 128 ]; then
    wait "$child"
    status=$?
  fi
}

# forwarded ARGS...: the real orvane in the background, SIGINT and SIGTERM
# passed on to it; sets $status to its exit status.
forwarded() {
  set -m  # its SIGINT is not ignored, as a background job's would be
  "$real" "$@" &
  child=$!
  trap 'kill -s INT "$child"' INT
  trap 'kill -s TERM "$child"' TERM
  wait_for_child
}

# cancelled: $status is that of a cancelled wait (9 on SIGTERM, 130 for an
# end by SIGINT).
cancelled() { [ "$status" = 9 ] || [ "$status" = 130 ]; }

# end_as_child: ends as the real orvane did, by SIGINT where it died of it
# (status 130 from wait; orvane never exits 130 itself), so that a wrong
# orvane shows only its own fault.
end_as_child() {
  if [ "$status" = 130 ]; then
    trap - INT
    kill -s INT $$
  fi
  exit "$status"
}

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
    end_as_child
    ;;
  status-lines-swapped)
    if [ "${1:-}" = --status ]; then
      out=$("$real" "$@")
      status=$?
      printf '%s\n' "$out" | sed -n '1h;2{p;g;p;}'
      end_as_child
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
  link-request-not-followed)
    # A request on the link itself, which the platform refuses.
    if a_link "$@" && [ "$1" = --request-download ]; then
      # shellcheck disable=SC1111  # the platform's own quotes
      echo "DOWNLOAD_REQUEST_FAILED: The file “${2##*/}” isn’t managed by iCloud." >&2
      exit 4
    fi
    ;;
  relative-path-broken)
    # A relative path taken from the home folder, not the working one.
    case ${2:-/} in
      /*) ;;
      *) exec "$real" "$1" "$HOME/$2" ;;
    esac
    ;;
  relative-link-broken)
    # A link's relative target taken from the working folder, not the link's.
    if a_link "$@"; then
      target=$(readlink "$2")
      case $target in
        /*) ;;
        *) exec "$real" "$1" "$target" ;;
      esac
    fi
    ;;
  non-ascii-mangled)
    # The path's bytes taken as Latin-1.
    if [ $# = 2 ] && printf '%s' "$2" | LC_ALL=C grep -q '[^ -~]'; then
      exec "$real" "$1" "$(printf '%s' "$2" | iconv -f latin1 -t utf-8)"
    fi
    ;;
  lenient-command-line)
    # Accepts the beginning of a command.
    [ "$#" = 2 ] && [ "$1" = --stat ] && exec "$real" --status "$2"
    ;;
  no-wait)
    # It asks for the download and says complete at once.
    if waiting "$@"; then
      "$real" --request-download "$2" >/dev/null || exit
      printf 'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n'
      exit 0
    fi
    ;;
  request-never-asks)
    # Says the request was accepted without making it.
    if [ $# = 2 ] && [ "$1" = --request-download ] && [ -e "$2" ]; then
      echo DOWNLOAD_REQUEST_ACCEPTED
      exit 0
    fi
    ;;
  accepts-before-asking)
    # Says the request was accepted half a second before it makes it: what
    # it says is true by the time it ends.
    if [ $# = 2 ] && [ "$1" = --request-download ] && [ -e "$2" ]; then
      echo DOWNLOAD_REQUEST_ACCEPTED
      sleep 0.5
      "$real" "$@" >/dev/null
      status=$?
      end_as_child
    fi
    ;;
  status-starts-download)
    # Its status asks for the download, as a read of the content would.
    if [ $# = 2 ] && [ "$1" = --status ]; then
      "$real" --request-download "$2" >/dev/null 2>&1
    fi
    ;;
  asks-when-its-reader-has-gone)
    # Its status, whose reader has gone, asks for the download once its
    # answer could not be written.
    if [ $# = 2 ] && [ "$1" = --status ]; then
      out=$("$real" "$@")
      status=$?
      trap '' PIPE
      if [ -n "$out" ] && ! printf '%s\n' "$out" 2>/dev/null; then
        "$real" --request-download "$2" >/dev/null 2>&1
      fi
      exit "$status"
    fi
    ;;
  status-asks-where-not-fetching)
    # Its status, from a process that does not fetch dataless folders, asks
    # for the download after its answer.
    if [ $# = 2 ] && [ "$1" = --status ] && [ "${SELFTEST_MATERIALIZATION:-}" = off ]; then
      "$real" "$@"
      status=$?
      "$real" --request-download "$2" >/dev/null 2>&1
      exit "$status"
    fi
    ;;
  truncates-during-wait)
    # Empties the file while it waits.
    if waiting "$@"; then
      "$real" "$@" &
      child=$!
      sleep 0.5
      ! kill -0 "$child" 2>/dev/null || : >"$2"
      wait "$child"
      exit
    fi
    ;;
  touches-on-request)
    # Sets the file's modification date.
    if [ $# = 2 ] && [ "$1" = --request-download ] && [ -f "$2" ]; then
      "$real" "$@"
      status=$?
      touch -t 202001010000 "$2"
      end_as_child
    fi
    ;;
  busy-loop)
    # Reads again and again, without sleeping.
    if waiting "$@"; then
      "$real" --request-download "$2" || exit 8
      until [ "$(getfattr --absolute-names --only-values -n user.orvane.downloading-status \
        "$(readlink -f "$2")")" = current ]; do :; done
      echo DOWNLOAD_COMPLETE
      exit 0
    fi
    ;;
  polls-fast | reads-ten-times-too-often)
    # Reads every 0.25 s, or every 0.2 s (ten times too often), instead of
    # every 2 s, each read as dear as the helper's.
    interval=0.25
    [ "$SELFTEST_FAULT" = polls-fast ] || interval=0.2
    if waiting "$@"; then
      "$real" --request-download "$2" || exit 8
      until [ "$(getfattr --absolute-names --only-values -n user.orvane.downloading-status "$(readlink -f "$2")")" = current ]; do
        sleep "$interval"
      done
      echo DOWNLOAD_COMPLETE
      exit 0
    fi
    ;;
  sleeps-a-quarter-second | sleeps-1.5-s | sleeps-3-s)
    # The real orvane on a clock eight times as fast, a third faster or a
    # third slower: it sleeps 0.25 s, 1.5 s or 3 s between reads, each
    # costing what a read costs in one process. The monotonic clock, on which
    # its calls are recorded, is left alone, and so is what the check
    # preloads.
    case $SELFTEST_FAULT in
      sleeps-a-quarter-second) speed=x8 ;;
      sleeps-1.5-s) speed=x1.333333 ;;
      sleeps-3-s) speed=x0.666667 ;;
    esac
    if [ "${1:-}" = --download-and-wait ]; then
      LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$(dpkg -L libfaketime | grep 'libfaketime\.so\.1$' | head -n 1)" \
        FAKETIME="+0 $speed" FAKETIME_DONT_FAKE_MONOTONIC=1 exec "$real" "$@"
    fi
    ;;
  completes-before-its-read)
    # Reads every 2 s, as it should; but once a look of its own, which the
    # record leaves out, finds the file current, it says complete 50 ms
    # before the read that finds it so. Where that read finds the file
    # current first, it says so after it, as it should.
    if waiting "$@"; then
      "$real" --request-download "$2" || exit 8
      file=$(readlink -f "$2")
      status_of_file() { getfattr --absolute-names --only-values -n user.orvane.downloading-status "$file"; }
      while :; do
        if [ "$(ORVANE_CHECK_CALLS='' status_of_file)" = current ]; then
          echo DOWNLOAD_COMPLETE
          sleep 0.05
          status_of_file >/dev/null
          exit 0
        fi
        if [ "$(status_of_file)" = current ]; then
          echo DOWNLOAD_COMPLETE
          exit 0
        fi
        sleep 2
      done
    fi
    ;;
  spins-instead-of-sleeping)
    # Reads every 2 s, but spins through the 2 s instead of sleeping.
    if waiting "$@"; then
      "$real" --request-download "$2" || exit 8
      until [ "$(getfattr --absolute-names --only-values -n user.orvane.downloading-status \
        "$(readlink -f "$2")")" = current ]; do
        # 2 s at least, and at least 0.6 s of CPU however loaded the machine.
        perl -MTime::HiRes=time -e '$end = time + 2; 1 while time < $end || (times)[0] < 0.6'
      done
      echo DOWNLOAD_COMPLETE
      exit 0
    fi
    ;;
  held-back-fast-poll)
    # Polls every 0.3 s and writes nothing until it ends.
    if waiting "$@"; then
      "$real" --request-download "$2" >/dev/null || exit 8
      until "$real" --status "$2" | grep -q 'Current$'; do sleep 0.3; done
      printf 'DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n'
      exit 0
    fi
    ;;
  missing-file-exit-1)
    "$real" "$@"
    status=$?
    [ "$status" != 3 ] || exit 1
    end_as_child
    ;;
  debug-description)
    # The error's debug form instead of its description.
    if [ $# = 2 ] && [ "$1" = --status ]; then
      err=$("$real" "$@" 2>&1 >/dev/null)
      status=$?
      if [ "$status" = 5 ]; then
        printf 'STATUS_CHECK_FAILED: Error Domain=NSCocoaErrorDomain Code=260 "%s" UserInfo={NSFilePath=%s}\n' \
          "${err#STATUS_CHECK_FAILED: }" "$2" >&2
        exit 5
      fi
      exec "$real" "$@"
    fi
    ;;
  sigint-ignored)
    # A SIGINT that the caller ignored stays ignored in orvane.
    trap '' INT
    ;;
  sigterm-ignored)
    trap '' TERM
    ;;
  sigint-late)
    # The signal reaches orvane half a second late.
    set -m  # its SIGINT is not ignored, as a background job's would be
    "$real" "$@" &
    child=$!
    trap 'sleep 0.5; kill -INT "$child"' INT
    wait_for_child
    end_as_child
    ;;
  reads-after-signal)
    # Passes SIGINT or SIGTERM on, then reads the status once more, 50 ms
    # after it, and still ends in time, as it should, with the right line.
    if [ $# = 2 ] && [ "$1" = --download-and-wait ]; then
      file=$(readlink -f "$2")
      read_once_more() {
        sleep 0.05
        getfattr --absolute-names --only-values -n user.orvane.downloading-status "$file" >/dev/null 2>&1
      }
      # The shell's own notice of a job ended by SIGINT goes nowhere.
      exec 3>&2 2>/dev/null
      set -m  # its SIGINT is not ignored, as a background job's would be
      "$real" "$@" 2>&3 &
      child=$!
      trap 'kill -s INT "$child"; read_once_more' INT
      trap 'kill -s TERM "$child"; read_once_more' TERM
      wait_for_child
      end_as_child
    fi
    ;;
  sigint-exits-9)
    # SIGINT answered as SIGTERM is: DOWNLOAD_CANCELLED and status 9, after
    # which a shell goes on with the loop or script that the Ctrl-C was
    # typed into.
    "$real" "$@" &
    child=$!
    trap 'kill -TERM "$child"' INT
    trap 'kill -TERM "$child"' TERM
    wait_for_child
    end_as_child
    ;;
  sigint-exits-130)
    # SIGINT answered with its line and exit(130): the status a shell shows
    # for an end by SIGINT, but an exit of its own, after which a shell goes
    # on with the loop or script that the Ctrl-C was typed into.
    "$real" "$@" &
    child=$!
    interrupted=
    trap 'interrupted=1; kill -TERM "$child"' INT
    trap 'kill -TERM "$child"' TERM
    wait_for_child
    [ -z "$interrupted" ] || [ "$status" != 9 ] || exit 130
    exit "$status"
    ;;
  sigint-no-text)
    # An end by SIGINT, without DOWNLOAD_CANCELLED.
    "$real" "$@" &
    child=$!
    trap 'kill -KILL "$child"; trap - INT; kill -INT $$' INT
    wait "$child"
    exit
    ;;
  cancelled-on-stdout)
    # DOWNLOAD_CANCELLED on standard output.
    if [ $# = 2 ] && [ "$1" = --download-and-wait ]; then
      forwarded "$@" 2>"$HOME/.selftest-stderr"
      while IFS= read -r line; do
        if [ "$line" = DOWNLOAD_CANCELLED ]; then echo "$line"; else echo "$line" >&2; fi
      done <"$HOME/.selftest-stderr"
      end_as_child
    fi
    ;;
  leaves-worker)
    # A cancelled wait leaves a worker behind, which says complete later.
    if [ $# = 2 ] && [ "$1" = --download-and-wait ]; then
      forwarded "$@"
      if cancelled; then
        (sleep 1; echo DOWNLOAD_COMPLETE) &
      fi
      end_as_child
    fi
    ;;
  leaves-silent-worker)
    # A cancelled wait leaves a worker behind in its process group, which
    # closes its streams and goes on polling without a word.
    if [ $# = 2 ] && [ "$1" = --download-and-wait ]; then
      forwarded "$@"
      if cancelled; then
        set +m  # in orvane's own process group
        (
          exec </dev/null >/dev/null 2>&1
          for _ in 1 2 3 4 5 6 7 8 9 10; do
            "$real" --status "$2"
            sleep 1
          done
        ) &
      fi
      end_as_child
    fi
    ;;
  rewrites-content)
    # A request on a current file rewrites its content with other bytes of
    # the same size, and puts its date back.
    if [ $# = 2 ] && [ "$1" = --request-download ] && [ -f "$2" ] && [ ! -L "$2" ] \
      && looked_up --status "$2" 2>/dev/null | grep -q 'Current$'; then
      "$real" "$@"
      status=$?
      dated=$(mktemp)
      touch -r "$2" "$dated"
      head -c "$(stat -c %s "$2")" /dev/urandom | dd of="$2" conv=notrunc 2>/dev/null
      touch -r "$dated" "$2"
      rm -f "$dated"
      end_as_child
    fi
    ;;
  stdout-held-back)
    # Standard output reaches the pipe only when orvane ends.
    out=$("$real" "$@")
    status=$?
    [ -z "$out" ] || printf '%s\n' "$out"
    end_as_child
    ;;
  sigpipe-kills)
    # Standard output written after SIGPIPE got its default action back.
    if [ "${1:-}" != --download-and-wait ]; then
      out=$("$real" "$@")
      status=$?
      trap - PIPE
      [ -z "$out" ] || printf '%s\n' "$out" 2>/dev/null
      end_as_child
    fi
    ;;
  starts-late)
    sleep 1
    ;;
  starts-3s-late)
    sleep 3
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
    end_as_child
    ;;
  local-request-accepted)
    if [ $# = 2 ] && [ "$1" = --request-download ] && [ -f "$2" ] \
      && looked_up --status "$2" 2>/dev/null | grep -qx 'ICLOUD_MANAGED=false'; then
      echo DOWNLOAD_REQUEST_ACCEPTED
      exit 0
    fi
    ;;
  no-materialization | wait-without-opt-in)
    # Leaves the policy it inherited (wait-without-opt-in: in its wait
    # alone): from a process that does not fetch listings, a file in a
    # dataless folder is not found.
    if [ "${SELFTEST_MATERIALIZATION:-}" = off ] && [ $# = 2 ] \
      && { [ "$SELFTEST_FAULT" = no-materialization ] || [ "$1" = --download-and-wait ]; } \
      && [ -n "$(getfattr --only-values -n user.orvane-selftest.dataless \
        "$(dirname "$(readlink -f "$2")")" 2>/dev/null)" ]; then
      case $1 in
        --status)
          # shellcheck disable=SC1111  # the platform's own quotes
          echo "STATUS_CHECK_FAILED: The file “${2##*/}” couldn’t be opened because there is no such file." >&2
          exit 5
          ;;
        --request-download) echo 'ERROR: File does not exist or is inaccessible.' >&2; exit 3 ;;
        --download-and-wait) echo FILE_NOT_FOUND_OR_INACCESSIBLE >&2; exit 3 ;;
      esac
    fi
    ;;
  *)
    echo "wrong_orvane.sh: no fault named '$SELFTEST_FAULT'" >&2
    exit 70
    ;;
esac
exec "$real" "$@"
