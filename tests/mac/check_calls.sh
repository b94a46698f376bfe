# shellcheck shell=bash disable=SC2154  # the check sets what these read
# The record of orvane's own platform calls, for scripts/check-on-mac.sh: the
# recorder (mac-check/check_recorder.mm), inserted into orvane by the
# check's runner (mac-check/runner.h), records each status read and each download
# request with its start, end and result, and the runner writes them to
# $local_dir/calls on the time axis of its own stamps (run_orvane in
# tests/mac/check_judging.sh):
#   LAYER KIND START_MS END_MS RESULT
# LAYER is objc (the recorder) or, in the check's self-test on Linux,
# standin (the stand-in's own record, selftest/slow_reads.c); the proof
# (prove_recorder) reads $calls_layer, and the check's program is told it. Sourced by the check after check_judging.sh; runs
# under macOS's bash 3.2.

# load_calls FILE: the calls of layer $calls_layer in FILE, in the order they
# began: call_kind (read or request), call_start and call_end (ms since
# orvane's start, as the runner stamps its lines), call_result (a read's raw
# status, absent or failed; a request's accepted or refused), and
# call_count (0 where there are none).
load_calls() {
  local layer kind start end result
  call_kind=() call_start=() call_end=() call_result=() call_count=0
  [ -f "$1" ] || return 0
  while read -r layer kind start end result; do
    [ "$layer" = "$calls_layer" ] && [ -n "$result" ] || continue
    case $start$end in *[!0-9]*) continue ;; esac
    call_kind[call_count]=$kind
    call_start[call_count]=$start
    call_end[call_count]=$end
    call_result[call_count]=$result
    call_count=$((call_count + 1))
  done <"$1"
}

# recorders_agree NAME FILE: where FILE holds both layers (the self-test's
# runs of the real orvane, into which the recorder built against GNUstep and
# the stand-in's own record are both loaded), that they saw the same calls,
# in the same order: each read of the recorder's holds the stand-in's next
# read, with the same result (none where the read failed before the stand-in
# read anything, as for a missing file); each request of the recorder's
# holds the stand-in's next request, with the same answer (accepted or
# refused); and no call of the stand-in's is left over. 1 ms of
# truncation is allowed at either end, where it pairs no call with the wrong
# one. Says so, or FAILs NAME saying what
# differs; says nothing where a layer is missing (on a Mac, always). The
# check's tools compare them (mac-check/tool_recorders_agree.cpp).
recorders_agree() {
  local verdict
  verdict=$("$tools" recorders-agree "$2")  # mac-check/tool_recorders_agree.cpp
  case $verdict in
    agree\ *)
      # shellcheck disable=SC2086  # three words
      set -- $verdict
      echo "       (the two recorders agree: $2 reads, $3 requests)"
      ;;
    disagree\ *) fail "$1" "the two recorders disagree: ${verdict#disagree }" ;;
  esac
}

# proof_calls_seen: the calls just loaded, in words ("a read (absent), a
# request (refused)"), in proof_seen.
proof_calls_seen() {
  local i=0
  proof_seen=
  while [ "$i" -lt "$call_count" ]; do
    proof_seen="$proof_seen${proof_seen:+, }a ${call_kind[i]} (${call_result[i]})"
    i=$((i + 1))
  done
}

# proof_fault KIND RESULT: why the record of the proof's run just made does
# not prove the recorder, in proof_why (empty where it does): it must hold
# exactly one call, a KIND, of RESULT where RESULT is given, stamped within
# the run (from orvane's start to its end, as the runner saw them; a stamp
# before the start cannot be loaded, and shows as a call left out). Nothing
# at all in the first run (the read) is the loader's doing, or orvane's.
proof_fault() {
  local kind=$1 result=$2 written
  proof_why=
  load_calls "$local_dir/calls"
  proof_calls_seen
  written=$(grep -c "^$calls_layer " "$local_dir/calls")
  if [ "$written" = 0 ] && [ "$kind" = read ]; then
    proof_why="nothing was recorded (a binary that refuses inserted libraries, a macOS that no longer loads them, or a library that the loader cannot load)"
  elif [ "$written" != "$call_count" ]; then
    proof_why="$((written - call_count)) of the $written calls recorded were stamped before orvane started, or unreadable"
  elif [ "$call_count" != 1 ] || [ "${call_kind[0]}" != "$kind" ]; then
    proof_why="it recorded ${proof_seen:-nothing} where one $kind and nothing else was expected"
  elif [ -n "$result" ] && [ "${call_result[0]}" != "$result" ]; then
    proof_why="its one $kind returned $(shown "${call_result[0]}"), where the helper reads $(shown "$result")"
  elif [ "${call_start[0]}" -gt "${call_end[0]}" ] || [ "${call_end[0]}" -gt "$run_ms" ]; then
    proof_why="its one $kind is stamped ${call_start[0]}-${call_end[0]} ms, outside orvane's run (0-$run_ms ms)"
  fi
}

# first_err_line FILE WHO: WHO's first line on standard error in FILE, as a
# note; nothing where there is none.
first_err_line() {
  local line=
  IFS= read -r line <"$1" || [ -n "$line" ] || return 0
  echo "         ($2's first line on standard error: $(shown "$line"))"
}

# prove_recorder: before any case, the recorder must record both of
# orvane's calls, through run_orvane, on a local file ($plain): `orvane
# --status` exactly one read, whose answer is the helper's own reading of
# that file, and nothing else; then `orvane --request-download`, whatever the
# platform answers, exactly one request and nothing else; each call stamped
# within its run. Sets recorder_works to true, or to false with recorder_why
# saying why, and records which. Where the proof fails, nothing is inserted
# into orvane from then on ($recorder emptied): a library that the loader
# cannot load would stop orvane in every case. The proof's record then shows
# the first line that orvane, and the helper, wrote on standard error (the
# loader's words, where it stopped orvane); each judgment that needs the
# record is UNDECIDED, and a check in which nothing FAILed ends with status
# 2 (finish).
prove_recorder() {
  local reading='' read_at request_at
  recorder_works=false recorder_why=
  : >"$local_dir/proof-helper-err"
  bounded "$quick" "$helper" status "$plain" >"$local_dir/reading" 2>"$local_dir/proof-helper-err"
  IFS= read -r reading <"$local_dir/reading"
  [ "$reading" != "(absent)" ] || reading=absent
  run_orvane --limit "$quick" --err "$local_dir/err" -- "$orvane" --status "$plain"
  cp "$local_dir/err" "$local_dir/proof-err"
  if [ -z "$reading" ]; then
    proof_why="the helper could not read $plain, so no read of orvane's could be set against it"
  else
    proof_fault read "$reading"
  fi
  recorders_agree recorder "$local_dir/calls"
  if [ -n "$proof_why" ]; then
    recorder_why="orvane --status on a local file (exit $run_status): $proof_why"
  else
    read_at="${call_start[0]}-${call_end[0]} ms"
    run_orvane --limit "$quick" --err "$local_dir/err" -- "$orvane" --request-download "$plain"
    cp "$local_dir/err" "$local_dir/proof-err"
    proof_fault request ""
    recorders_agree recorder "$local_dir/calls"
    [ -z "$proof_why" ] || recorder_why="orvane --request-download on a local file (exit $run_status): $proof_why"
  fi
  if [ -z "$recorder_why" ]; then
    request_at="${call_start[0]}-${call_end[0]} ms, ${call_result[0]}"
    # shellcheck disable=SC2034  # for the judgments that need the record
    recorder_works=true
    echo "RECORD the recorder of orvane's platform calls works: orvane --status on a local file made one" \
      "status read ($read_at after its start), which returned $(shown "$reading") as the helper reads it, and" \
      "nothing else; orvane --request-download on it one request ($request_at), and nothing else"
    return
  fi
  # shellcheck disable=SC2034  # run_orvane inserts $recorder
  recorder=
  echo "RECORD the recorder of orvane's platform calls does not work here: $recorder_why; nothing is inserted" \
    "into orvane from here on, and every judgment that needs the record says UNDECIDED"
  first_err_line "$local_dir/proof-err" orvane
  first_err_line "$local_dir/proof-helper-err" "the helper"
}
