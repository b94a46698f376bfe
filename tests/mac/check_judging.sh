# shellcheck shell=bash disable=SC2154  # the check sets what these read
# What scripts/check-on-mac.sh keeps of its own before the check's program
# runs (every case, their counts and the summary are the program's,
# mac-check/run_mode.h): the time limit of each command it runs itself
# (the preflight and the builds), its RECORD note of the builds' warnings,
# and the FAIL line of a build that failed. Sourced by the check first;
# runs under macOS's bash 3.2.

# fail NAME WHY...: NAME failed; the words of WHY, joined.
fail() {
  local name=$1
  shift
  echo "FAIL   $name: $*"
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
