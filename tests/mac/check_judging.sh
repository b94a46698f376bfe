# shellcheck shell=bash disable=SC2154  # the check sets what these read
# What scripts/check-on-mac.sh counts and says around the check's program,
# which runs and judges every case (mac-check/): the counts it adds the
# program's to, the check's own FAIL and SKIP lines and RECORD notes, and
# the time limit of each command it runs itself. Sourced by the check first,
# before check_measure.sh, whose functions and values it uses only once the
# check runs; runs under macOS's bash 3.2.

# The counts, which the check's program's are added to (run_program) and the
# summary reads (finish, scripts/check-on-mac.sh).
# shellcheck disable=SC2034  # read there
passed=0 failed=0 skipped=0 blocking_skips=0 undecided=0

# add_program_counts: the counts that a run of the check's program wrote in
# $local_dir/counts (PASSED FAILED SKIPPED BLOCKING UNDECIDED), added to
# these; none where it wrote none.
add_program_counts() {
  local count_passed count_failed count_skipped count_blocking count_undecided
  read -r count_passed count_failed count_skipped count_blocking count_undecided <"$local_dir/counts"
  passed=$((passed + ${count_passed:-0}))
  failed=$((failed + ${count_failed:-0}))
  skipped=$((skipped + ${count_skipped:-0}))
  blocking_skips=$((blocking_skips + ${count_blocking:-0}))
  undecided=$((undecided + ${count_undecided:-0}))
}

# fail NAME WHY...: NAME failed; the words of WHY, joined.
fail() {
  local name=$1
  shift
  echo "FAIL   $name: $*"
  failed=$((failed + 1))
}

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
