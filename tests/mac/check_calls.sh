# shellcheck shell=bash disable=SC2154  # the check sets what these read
# The record of orvane's own platform calls, for scripts/check-on-mac.sh: the
# recorder (tests/mac/check_recorder.mm), inserted into orvane by the
# check's runner (mac-check/runner.h), records each status read and each download
# request with its start, end and result, and the runner writes them to
# $local_dir/calls on the time axis of its own stamps (run_orvane in
# tests/mac/check_judging.sh):
#   LAYER KIND START_MS END_MS RESULT
# LAYER is objc (the recorder) or, in the check's self-test on Linux,
# standin (the stand-in's own record, selftest/slow_reads.c); the check
# judges by $calls_layer. Sourced by the check after check_judging.sh; runs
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
# read anything, as for a missing file); each request the recorder saw
# accepted holds the stand-in's next request, and a refused one none (a
# refusal sets nothing); and no call of the stand-in's is left over. 1 ms of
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

# prove_recorder: before any case, `orvane --status` on a local file ($plain),
# through run_orvane with the recorder, must record exactly one read, of no
# status, and no request. Sets recorder_works to true, or to false with
# recorder_why saying why (nothing recorded: a binary that refuses inserted
# libraries, or a macOS that no longer loads them; or what was recorded
# instead), and records which; each judgment that needs the record is
# UNDECIDED where it does not work.
prove_recorder() {
  local i seen=
  recorder_works=false recorder_why=
  run_orvane --limit "$quick" --err "$local_dir/err" -- "$orvane" --status "$plain"
  load_calls "$local_dir/calls"
  i=0
  while [ "$i" -lt "$call_count" ]; do
    seen="$seen${seen:+, }a ${call_kind[i]} (${call_result[i]})"
    i=$((i + 1))
  done
  if [ "$call_count" = 1 ] && [ "${call_kind[0]}" = read ] && [ "${call_result[0]}" = absent ]; then
    # shellcheck disable=SC2034  # for the judgments that need the record
    recorder_works=true
    echo "RECORD the recorder of orvane's platform calls works: orvane --status on a local file made one" \
      "status read (${call_start[0]}-${call_end[0]} ms after its start), of no status, and no request"
  else
    if [ "$call_count" = 0 ]; then
      recorder_why="nothing was recorded (a binary that refuses inserted libraries, or a macOS that no longer loads them)"
    else
      recorder_why="it recorded $seen where one read of no status was expected"
    fi
    echo "RECORD the recorder of orvane's platform calls does not work here: orvane --status on a local file" \
      "(exit $run_status): $recorder_why; every judgment that needs the record says UNDECIDED"
  fi
  recorders_agree recorder "$local_dir/calls"
}
