# shellcheck shell=bash disable=SC2154  # the check sets what these read
# Running orvane and judging what it did, for scripts/check-on-mac.sh: its
# status and both streams, whole, newlines included; when its lines came, its
# CPU, and what it left behind once it ended (the check's runner,
# mac-check/runner.h, runs it). Sourced by the check first, before
# check_calls.sh, check_platform.sh and check_measure.sh, whose functions
# and values it uses only once the check runs; runs under macOS's bash 3.2.

passed=0
failed=0
skipped=0
blocking_skips=0
undecided=0

pass_or_fail() {
  if [ "$2" = pass ]; then
    echo "PASS   $1"
    passed=$((passed + 1))
  else
    echo "FAIL   $1"
    failed=$((failed + 1))
  fi
}

# fail NAME WHY...: NAME failed; the words of WHY, joined.
fail() {
  local name=$1
  shift
  echo "FAIL   $name: $*"
  failed=$((failed + 1))
}

# undecided NAME WHY...: what this Mac's figures cannot tell right from wrong;
# neither a pass nor a failure.
undecided() {
  local name=$1
  shift
  echo "UNDECIDED $name: $* (neither a pass nor a failure)"
  undecided=$((undecided + 1))
}

# skip NAME WHY: a case that judges orvane did not run; the run fails.
skip() {
  # A partial run (--only) says nothing of a case it was not asked to run.
  if [ "${partial:-false}" = true ] && ! wanted "$1"; then return 0; fi
  echo "SKIP   $1: $2 (a skip fails the run)"
  skipped=$((skipped + 1))
  blocking_skips=$((blocking_skips + 1))
}

# shown TEXT: TEXT in double quotes, each newline shown as \n.
shown() { printf '"%s"' "${1//$'\n'/\\n}"; }

# bounded SECONDS COMMAND...: COMMAND, with its status, its standard output
# and its standard error, unless it runs longer than SECONDS: then it is
# killed and the status is 142, at once. The check's tools keep the limit
# (mac-check/tool_bounded.cpp: from outside, with COMMAND's output passed
# through as it comes, and a command that does not end when killed not
# waited for). Before they are built ($tools empty: the preflight and their
# own build), this shell keeps it, polling the command every 0.1 s on
# bash's SECONDS, to within a second.
bounded() {
  if [ -n "${tools:-}" ]; then
    "$tools" bounded "$@"
    return
  fi
  local limit=$1 from=$SECONDS pid
  shift
  # The shell's own notice of a command it saw killed ("Killed") goes
  # nowhere; the command's standard error is the caller's.
  {
    "$@" 2>&4 4>&- &
    pid=$!
    while kill -0 "$pid"; do
      if [ $((SECONDS - from)) -ge "$limit" ]; then
        kill -KILL "$pid"
        disown "$pid"
        return 142
      fi
      sleep 0.1
    done
    wait "$pid"
  } 4>&2 2>/dev/null
}

# indented FILE: FILE's lines, set in under a RECORD line.
indented() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    echo "         $line"
  done <"$1"
}

# note NAME COMMAND...: records what the platform answered; judges nothing.
# The answer (its standard output) stays in $local_dir/note until the next
# note; what it said on standard error is recorded after it, and never read
# as a value: a warning of the command's own (a locale it lacks, say) can
# be there.
note() {
  local name=$1 got
  shift
  echo "RECORD $name"
  : >"$local_dir/note"
  : >"$local_dir/note-err"
  bounded "$quick" "$@" >"$local_dir/note" 2>"$local_dir/note-err"
  got=$?
  indented "$local_dir/note"
  [ ! -s "$local_dir/note-err" ] || { echo "         (on standard error:)"; indented "$local_dir/note-err"; }
  echo "         (exit status $got)"
}

# has_line FILE LINE: FILE holds LINE, whole.
has_line() {
  local text=
  IFS= read -r -d '' text <"$1"
  [[ $'\n'$text$'\n' == *$'\n'"$2"$'\n'* ]]
}

# run_orvane OPTION... -- COMMAND...: COMMAND through the runner ($runner), its
# standard output to $local_dir/out (and standard error where --err says),
# its platform calls to $local_dir/calls (where $recorder names the
# recorder, tests/mac/check_calls.sh), and how it ran in run_status, run_ms,
# run_cpu_ms, run_first_ms, run_last_ms and run_stall_ms (the longest stretch
# in which the runner was not scheduled). The
# files are emptied first and every value is reset, so that a runner that
# breaks leaves nothing of an earlier case to be judged again: its case then
# fails on a status that no command has.
run_orvane() {
  local word recording=()
  : >"$local_dir/out"
  : >"$local_dir/err"
  : >"$local_dir/calls"
  [ -z "${recorder:-}" ] || recording=(--recorder "$recorder" --calls "$local_dir/calls")
  run_status="(the runner gave no status)"
  run_ms=0 run_cpu_ms=0 run_first_ms=- run_last_ms=- run_stall_ms=0
  # Only its standard output is read: its complaints go elsewhere.
  for word in $("$runner" ${recording[@]+"${recording[@]}"} --out "$local_dir/out" "$@"); do
    case $word in
      status=*) run_status=${word#*=} ;;
      ms=*) run_ms=${word#*=} ;;
      cpu_ms=*) run_cpu_ms=${word#*=} ;;
      first_ms=*) run_first_ms=${word#*=} ;;
      last_ms=*) run_last_ms=${word#*=} ;;
      stall_ms=*) run_stall_ms=${word#*=} ;;
    esac
  done
}

# judge NAME WANT_STATUS GOT_STATUS WANT_OUT WANT_ERR: against the files out
# and err, whole, newlines included. The wanted texts are bash patterns
# (extglob); most are exact texts.
judge() {
  local got_out='' got_err='' verdict=fail
  # read -d '': the whole file, newlines and all (it ends false at the end).
  IFS= read -r -d '' got_out <"$local_dir/out"
  IFS= read -r -d '' got_err <"$local_dir/err"
  # shellcheck disable=SC2053  # the wanted texts are patterns
  if [ "$3" = "$2" ] && [[ $got_out == $4 ]] && [[ $got_err == $5 ]]; then
    verdict=pass
  fi
  pass_or_fail "$1" "$verdict"
  # As shown() does, without a subshell a line: this runs for every case.
  printf '       expected: status %s, stdout "%s", stderr "%s"\n' "$2" "${4//$'\n'/\\n}" "${5//$'\n'/\\n}"
  printf '       seen:     status %s, stdout "%s", stderr "%s"\n' "$3" "${got_out//$'\n'/\\n}" \
    "${got_err//$'\n'/\\n}"
  [ "$3" != 142 ] || echo "       (ended by its time limit)"
}

# expect NAME LIMIT STATUS STDOUT STDERR -- COMMAND...
expect() {
  local name=$1 limit=$2 want_status=$3 want_out=$4 want_err=$5
  shift 6
  run_orvane --limit "$limit" --err "$local_dir/err" -- "$@"
  judge "$name" "$want_status" "$run_status" "$want_out" "$want_err"
}

# --- What orvane did, from the record of its own calls (check_calls.sh
# loads it): each judgment below is a function of one case's record (the
# runner's stamps of its lines, its signal and its end; the recorder's
# stamps of its status reads and download requests, on the same clock) and
# of the bounds of check_measure.sh, and says the figures that made it.

# show_calls: the calls of the run just made, as the record keeps them.
show_calls() {
  local i=0 text=''
  while [ "$i" -lt "$call_count" ]; do
    text="$text, ${call_kind[i]} ${call_start[i]}-${call_end[i]} ${call_result[i]#NSURLUbiquitousItemDownloadingStatus}"
    i=$((i + 1))
  done
  [ -n "$text" ] || text=', none recorded'
  echo "       (orvane's calls, ms after its start:${text#,})"
}

# calls_of_run NAME: loads the record of the run just made and shows it;
# fails, saying that NAME-WHAT (each judgment that needs it) is undecided,
# where the recorder records nothing on this Mac (check_calls.sh proved it
# first). A judgment is never passed, nor failed, on a missing record.
calls_of_run() {
  load_calls "$local_dir/calls"
  show_calls
  recorders_agree "$1" "$local_dir/calls"
  $recorder_works && return 0
  shift
  local what
  for what in "$@"; do
    undecided "$what" "no record of orvane's calls ($recorder_why)"
  done
  return 1
}

# first_request: the index of the first download request in the record, in
# request_at; -1 where there is none. Sets requests to how many there are.
first_request() {
  local i=0
  request_at=-1 requests=0
  while [ "$i" -lt "$call_count" ]; do
    if [ "${call_kind[i]}" = request ]; then
      requests=$((requests + 1))
      [ "$request_at" != -1 ] || request_at=$i
    fi
    i=$((i + 1))
  done
}

# stalled NAME SEEN_MS BOUND_MS WHY...: where SEEN_MS, past its upper bound
# BOUND_MS, missed it by no more than the runner's longest stall in the run
# just made, NAME is UNDECIDED, with WHY and both figures: a Mac that did not
# schedule the runner for that long may have held up orvane as long. False
# where the miss is larger, for the caller to fail. A stall only ever makes
# things later: no lower bound is ever weighed against one.
stalled() {
  local name=$1 miss=$(($2 - $3))
  shift 3
  [ "$miss" -le "$run_stall_ms" ] || return 1
  undecided "$name" "$* (missed by $miss ms, no more than the longest stall of the runner in this run, $run_stall_ms" \
    "ms: this Mac may have held orvane up as long)"
}

# judge_line_in_time NAME LINE SEEN_MS END_MS CALL: LINE, seen at SEEN_MS,
# reached the pipe as soon as CALL, which it reports, returned at END_MS:
# not before it (but for the clocks' granularity), and within the noise.
judge_line_in_time() {
  local gap=$(($3 - $4))
  if [ "$gap" -lt $((-granularity_ms)) ]; then
    fail "$1" "$2 reached the pipe $((-gap)) ms before $5 returned"
  elif [ "$gap" -gt "$noise_ms" ]; then
    stalled "$1" "$gap" "$noise_ms" "$2 reached the pipe $gap ms after $5 returned (more than $noise_ms ms)" \
      || fail "$1" "$2 reached the pipe $gap ms after $5 returned (more than $noise_ms ms): it held its output back"
  fi
}

# judge_accepted_request NAME: where orvane said DOWNLOAD_REQUEST_ACCEPTED,
# the record (first_request read it) shows exactly one download request,
# which the platform accepted, and the line reached the pipe after that
# request returned, never before it (but for the clocks' granularity), and
# within the noise (judge_line_in_time). False where the record holds no
# such request: nothing after it can be judged.
judge_accepted_request() {
  if [ "$requests" != 1 ] || [ "${call_result[request_at]}" != accepted ]; then
    fail "$1" "orvane said DOWNLOAD_REQUEST_ACCEPTED; its calls show $requests download requests, not one" \
      "that the platform accepted"
    return 1
  fi
  judge_line_in_time "$1" DOWNLOAD_REQUEST_ACCEPTED "$run_first_ms" "${call_end[request_at]}" "its request"
}

# judge_request_acceptance NAME: a --request-download that said
# DOWNLOAD_REQUEST_ACCEPTED, judged from the record of its calls as a wait's
# acceptance is (judge_accepted_request), as NAME-acceptance: an orvane that
# writes the line before it asks fails here, where the platform's view, read
# after it ended, shows nothing amiss. UNDECIDED without a record.
judge_request_acceptance() {
  local name=$1-acceptance judged=$((failed + undecided))
  has_line "$local_dir/out" DOWNLOAD_REQUEST_ACCEPTED || return 0
  calls_of_run "$1" "$name" || return 0
  first_request
  judge_accepted_request "$name" || return 0
  [ "$((failed + undecided))" != "$judged" ] || pass_or_fail "$name" pass
  echo "       (DOWNLOAD_REQUEST_ACCEPTED at $run_first_ms ms; its one request, accepted, returned at" \
    "${call_end[request_at]} ms: the line may follow it by up to $noise_ms ms, and never come before it)"
}

# expect_request NAME -- COMMAND...: COMMAND, orvane --request-download in
# iCloud Drive, says DOWNLOAD_REQUEST_ACCEPTED, with status 0 and nothing on
# standard error (NAME), after the one request it made (NAME-acceptance).
expect_request() {
  local name=$1
  shift 2
  expect "$name" "$quick" 0 "$accepted" "" -- "$@"
  judge_request_acceptance "$name"
}

# judge_wait_calls NAME KIND: the record of a wait. KIND: "fresh" (the file
# evicted just before: the wait must show its 2 s sleep), "any" (a download
# may be under way, or over) or "cancel" (a signal ends it).
# - DOWNLOAD_REQUEST_ACCEPTED comes after exactly one request, which the
#   platform accepted, and reaches the pipe within the noise of its end;
#   without it, no request at all;
# - its first read after the request follows it at once, and each read after
#   that starts 2 s after the one before it ended: never sooner (but for the
#   clocks' granularity), never later than this Mac's wake-up lateness and
#   the noise;
# - DOWNLOAD_COMPLETE follows the read that found the file current, within
#   the noise of its end; no read comes after that one, and orvane ends.
# A fresh wait that made one read after its request could not show its
# sleep: it says so, by name.
judge_wait_calls() {
  local name=$1 kind=$2 i from=0 reads=0 previous_end='' gap found_current=-1 after_current=0 last_read=-1
  calls_of_run "$name" "$name-calls" || return 0
  first_request
  if has_line "$local_dir/out" DOWNLOAD_REQUEST_ACCEPTED; then
    judge_accepted_request "$name" || return
    from=$((request_at + 1))
    previous_end=${call_end[request_at]}
  elif [ "$requests" != 0 ]; then
    fail "$name" "orvane made a download request (at ${call_start[request_at]} ms) without saying" \
      "DOWNLOAD_REQUEST_ACCEPTED"
    return
  fi
  i=$from
  while [ "$i" -lt "$call_count" ]; do
    if [ "${call_kind[i]}" = read ]; then
      if [ "$request_at" != -1 ]; then
        gap=$((call_start[i] - previous_end))
        if [ "$reads" = 0 ]; then
          [ "$gap" -le "$noise_ms" ] \
            || stalled "$name" "$gap" "$noise_ms" "its first read after its request began $gap ms after the request" \
              "returned (at most $noise_ms ms)" \
            || fail "$name" "its first read after its request began $gap ms after the request returned, not at once"
        elif [ "$gap" -lt "$sleep_floor_ms" ]; then
          fail "$name" "it read again $gap ms after its read before that ended, at ${call_start[i]} ms: it read" \
            "again without its 2 s sleep"
        elif [ "$gap" -gt "$sleep_top_ms" ]; then
          stalled "$name" "$gap" "$sleep_top_ms" "it read again $gap ms after its read before that ended, at" \
            "${call_start[i]} ms: later than its 2 s sleep and this Mac's wake-up lateness allow ($sleep_top_ms ms)" \
            || fail "$name" "it read again $gap ms after its read before that ended, at ${call_start[i]} ms: later" \
              "than its 2 s sleep and this Mac's wake-up lateness allow ($sleep_top_ms ms)"
        fi
      fi
      [ "$found_current" = -1 ] || after_current=$((after_current + 1))
      [ "$found_current" != -1 ] || [ "${call_result[i]}" != "$current" ] || found_current=$i
      previous_end=${call_end[i]}
      last_read=$i
      reads=$((reads + 1))
    fi
    i=$((i + 1))
  done
  if [ "$request_at" = -1 ]; then
    :
  elif [ "$reads" -ge 2 ]; then
    echo "       (the 2 s sleep: $((reads - 1)) between $reads reads after the request, each from $sleep_floor_ms" \
      "to $sleep_top_ms ms)"
  elif [ "$kind" = fresh ]; then
    undecided "$name-sleeps-between-reads" "orvane read $reads times after its request (the file's download," \
      "$download_floor_ms ms or more when measured with $file_kib KiB, was over by its first read): the 2 s sleep" \
      "is not seen in this wait"
  elif [ "$kind" = any ]; then
    echo "       (one read after the request: the 2 s sleep is not seen in this wait, but in the wait on the file" \
      "evicted just before)"
  fi
  has_line "$local_dir/out" DOWNLOAD_COMPLETE || return 0
  if [ "$found_current" = -1 ]; then
    fail "$name" "orvane said DOWNLOAD_COMPLETE, but none of its $reads reads found the file current"
    return
  fi
  [ "$after_current" = 0 ] \
    || fail "$name" "orvane read $after_current more times after the read that found the file current"
  judge_line_in_time "$name" DOWNLOAD_COMPLETE "$run_last_ms" "${call_end[found_current]}" \
    "the read that found the file current"
  gap=$((run_ms - call_end[last_read]))
  [ "$gap" -le "$end_ms" ] \
    || stalled "$name" "$gap" "$end_ms" "orvane ended $gap ms after its last read, which found the file current" \
      "(at most $end_ms ms)" \
    || fail "$name" "orvane ended $gap ms after its last read, which found the file current"
}

# judge_wait NAME KIND: the record of a wait (judge_wait_calls), and its
# CPU, which needs no record: orvane sleeps between its reads, so its CPU is
# that of its start and of one read each 2 s.
judge_wait() {
  cpu_bound_of_run
  echo "       (first line at ${run_first_ms} ms, last line at ${run_last_ms} ms, ended at" \
    "${run_ms} ms, ${run_cpu_ms} ms of CPU (at most $cpu_bound_ms))"
  judge_wait_calls "$1" "$2"
  if [ "$run_cpu_ms" -gt "$cpu_bound_ms" ]; then
    fail "$1" "orvane used $run_cpu_ms ms of CPU in a wait of $run_ms ms, more than $cpu_bound_ms ms: it does not sleep between reads"
  fi
}

# expect_wait NAME FILE STDOUT [fresh|any] -- COMMAND...: COMMAND,
# orvane --download-and-wait on FILE or a way to it, ends complete with
# STDOUT (a pattern), as judge_wait says. When orvane says complete, the
# platform must read FILE as current at once: an orvane that says so
# without waiting fails here, by name.
expect_wait() {
  local name=$1 file=$2 want_out=$3 kind=$4 now
  [ "$kind" = -- ] && kind=any || shift
  shift 4
  run_orvane --limit "$wait_limit" --err "$local_dir/err" -- "$@"
  judge "$name" 0 "$run_status" "$want_out" ""
  judge_wait "$name" "$kind"
  if has_line "$local_dir/out" DOWNLOAD_COMPLETE; then
    read_platform "$file"
    [ "$now" = "$current" ] || fail "$name" "orvane said complete, the platform reads $(shown "$now")"
  fi
  ! has_line "$local_dir/out" DOWNLOAD_REQUEST_ACCEPTED || after_request "$file"
}
