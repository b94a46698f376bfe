# shellcheck shell=bash disable=SC2154  # the check sets what these read
# What scripts/check-on-mac.sh counts and says around the check's program,
# which runs and judges every case (mac-check/): the counts it adds the
# program's to, the check's own FAIL and SKIP lines and RECORD notes,
# the time limit of each command it runs itself, and orvane run through the
# check's runner (mac-check/runner.h) for the recorder's proof
# (check_calls.sh). Sourced by the check first, before check_calls.sh,
# check_platform.sh and check_measure.sh, whose functions and values it uses
# only once the check runs; runs under macOS's bash 3.2.

# The counts, which the check's program's are added to (run_program) and the
# summary reads (finish, scripts/check-on-mac.sh).
# shellcheck disable=SC2034  # read there
passed=0 failed=0 skipped=0 blocking_skips=0 undecided=0

# fail NAME WHY...: NAME failed; the words of WHY, joined.
fail() {
  local name=$1
  shift
  echo "FAIL   $name: $*"
  failed=$((failed + 1))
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
# in which the runner was not scheduled). The files are emptied first and
# every value is reset, so that a runner that breaks leaves nothing of an
# earlier run to be read again: the proof then fails on a status that no
# command has.
# shellcheck disable=SC2034  # what it sets, the proof reads (check_calls.sh), and the self-test's recorder.sh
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
