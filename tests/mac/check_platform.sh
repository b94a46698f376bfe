# shellcheck shell=bash disable=SC2154  # the check sets what these read
# What scripts/check-on-mac.sh reads of the platform, through the helper
# (mac-check/check_helper.mm), never through orvane: the download status,
# uploads and evictions (these made by the check's program,
# mac-check/eviction.h), and a small file written in iCloud Drive. What is
# remembered of the files, and what carries over from case to case, is the
# check's program's, in files of the check's local folder
# (mac-check/carried.h). Sourced by the check; runs under macOS's bash 3.2.

helper() { bounded "$quick" "$helper" "$@"; }

# read_platform FILE: sets $now to the platform's own download status of
# FILE: a raw string, or (absent); empty when the helper failed. (Through a
# file, not a subshell: the check reads often.) Values are read from the
# helper's standard output alone: its complaints go to standard error.
read_platform() {
  now=
  helper status "$1" >"$local_dir/reading" 2>/dev/null
  IFS= read -r now <"$local_dir/reading"
}

# until_true SECONDS COMMAND...: runs COMMAND until it succeeds, four times a
# second at first, then every second.
until_true() {
  local deadline=$((SECONDS + $1)) tries=0
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    tries=$((tries + 1))
    if [ "$tries" -le 20 ]; then sleep 0.25; else sleep 1; fi
  done
}

# shellcheck disable=SC2317  # called through until_true
reads_as() { read_platform "$1"; [ "$now" = "$2" ]; }
# shellcheck disable=SC2317
uploaded() { [ "$(helper uploaded "$1" 2>/dev/null)" = UPLOADED=1 ]; }

# written_text FILE TEXT: FILE, in iCloud Drive, holds TEXT and a newline,
# written within $quick s; else the setup fails, saying why.
written_text() {
  local why
  why=$(bounded "$quick" "$tools" write "$1" "$2" 2>&1) && return 0
  [ $? != 142 ] || why="not within $quick s"
  fail setup "${1##*/} could not be written in iCloud Drive: ${why:-no reason given}"
  return 1
}

# Eviction can fail for a while just after an upload or a download, so it is
# retried; once it has failed for the whole time, it is not tried again: of
# files (eviction_works) or of folders (folder_eviction_works), apart.
# shellcheck disable=SC2034  # read through the flag eviction is given
eviction_works=true folder_eviction_works=true

# A case that asked for a download may have left it running: a cancelled
# wait, a request on a current file (which syncs the copy), the helper's own
# request, or a wrong orvane that left without waiting. Before the next
# eviction each is let finish, so that it cannot turn the file current in
# the middle of the next case. The check's program keeps the files with a
# request that may still run in $local_dir/pending (mac-check/carried.h),
# and settles them.

# after_request FILE: a request on FILE was made.
after_request() { printf '%s\n' "$1" >>"$local_dir/pending"; }

# settle: each request that may still run has as long as orvane's own wait
# to bring its file in ($settle_seconds s), and, once the file waited for
# is measured, at least twice as long as its download took (settle_s, as
# the check's program hands it back, check_measure.sh): the rest of a cancelled download never outlasts it.
# Fails, saying which, when one has not: the next case would not start
# afresh. (The check's program's settle, mac-check/eviction.h.)
settle() { eviction settle eviction_works ''; }

# evict FILE: FILE is settled, then evicted, and the platform reads it as
# not downloaded; a file that already reads so is left as it is. FILE's
# facts say its copy is away, their date taken afresh (eviction.h).
evict() { eviction evict eviction_works "$1"; }

# evict_folder FOLDER FILE: FOLDER, which holds FILE, is settled, then
# evicted: its listing is dataless (read from the folder itself, never
# through it). Nothing looks up a path through it afterwards. A folder that
# is dataless already is left as it is; otherwise FILE is brought in first
# (eviction.h). A folder that eviction leaves listed fails here, and the
# cases that need it are skipped.
evict_folder() { eviction evict-folder folder_eviction_works "$2" "$1"; }

# eviction MODE FLAG FILE [FOLDER]: the check's program's eviction MODE
# (mac-check/eviction_mode.h), of FOLDER or FILE, while the variable FLAG
# says that eviction works: FLAG false once it has failed for the whole
# time. The facts kept and the requests that may still run are in the files
# it is given, which it leaves as the eviction leaves them. Status 0 where it
# evicted (or settled), 1 where not; a fault of the program's own fails the
# run too.
eviction() {
  local mode=$1 flag=$2 file=$3 status
  shift 3
  "$program" "$mode" "$@" ${file:+"$file"} --helper "$helper" --tools "$tools" --local-dir "$local_dir" \
    --quick "$quick" --current "$current" --not-downloaded "$not_downloaded" --facts "$local_dir/facts" \
    --pending "$local_dir/pending" --allowed-skip "$local_dir/allowed-skip" \
    --settle-seconds "${settle_s:-$settle_seconds}" --eviction-seconds "$eviction_seconds" --works "${!flag}"
  status=$?
  case $status in
    0) return 0 ;;
    3) ;;
    4) eval "$flag=false" ;;
    *) fail program "the check's program ended with status $status (it said why above)" ;;
  esac
  return 1
}
