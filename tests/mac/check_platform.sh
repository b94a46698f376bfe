# shellcheck shell=bash disable=SC2154  # the check sets what these read
# What scripts/check-on-mac.sh reads of the platform and of the file itself,
# through the helper (mac-check/check_helper.mm), never through orvane: the
# download status, uploads and evictions (these made by the check's program,
# mac-check/eviction.h), and the file's size, date and content, which it
# hands to the check's program, which judges every case. Sourced by the
# check; runs under macOS's bash 3.2.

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

# The platform's answer to an upload that would take the account over its
# iCloud quota (NSUbiquitousFileNotUploadedDueToQuotaError, read by the
# helper as the item's uploading error). Not a passing state: it stays
# until the owner frees storage.
over_quota='UPLOAD_ERROR=NSCocoaErrorDomain 4354'

# shellcheck disable=SC2317  # called through until_true
upload_over() {
  upload_answer=$(helper uploaded "$1" 2>/dev/null)
  [ "$upload_answer" = UPLOADED=1 ] || refused_over_quota
}
# shellcheck disable=SC2317
refused_over_quota() { [[ $'\n'$upload_answer$'\n' == *$'\n'"$over_quota"$'\n'* ]]; }

# upload_ended FILE [SECONDS]: the platform reads FILE, which the check wrote
# in iCloud Drive, as uploaded within SECONDS ($upload_seconds). Where it does not, this
# Mac cannot run the check, through no fault of orvane's, and the run ends
# saying why (cannot_run): the account's iCloud storage is too full for the
# file, or the upload did not end in time.
upload_ended() {
  local seconds=${2:-$upload_seconds}
  until_true "$seconds" upload_over "$1" && [ "$upload_answer" = UPLOADED=1 ] && return 0
  if refused_over_quota; then
    cannot_run "iCloud refused to upload ${1##*/} ($over_quota: over this account's quota): free" \
      "some iCloud storage (the README says how much the check needs), then run the check again"
  fi
  cannot_run "the platform did not read ${1##*/} as uploaded within $seconds s (its last answer:" \
    "$(printf '%s' "${upload_answer:-none}" | tr '\n' ' ')): run the check again on a network that uploads" \
    "faster, or once iCloud Drive uploads again"
}

# written FILE BLOCK COUNT: FILE, in iCloud Drive, is written anew with
# COUNT blocks of BLOCK bytes of random data. A disk too full for it (the
# write fails with ENOSPC or EDQUOT) means this Mac cannot run the check
# (cannot_run); any other failure fails the setup. BSD dd reports its error,
# then, on its way out (atexit), its summary: "N+M records in", "N+M records
# out" and "N bytes transferred in S secs (R bytes/sec)". So the error is
# looked for in all that dd wrote, and the reason given is its first line
# that is not the summary.
written() {
  local why
  bounded "$quick" dd if=/dev/urandom of="$1" bs="$2" count="$3" 2>"$local_dir/dd-err" && return 0
  why=$(grep -m 1 -E 'No space left on device|[Qq]uota exceeded' "$local_dir/dd-err")
  if [ -n "$why" ]; then
    cannot_run "no room on this Mac for ${1##*/}, $(($2 * $3 / 1024)) KiB ($why): free some disk space," \
      "then run the check again"
  fi
  why=$(grep -v -E '^[0-9]+[+][0-9]+ records (in|out)$|^[0-9]+ bytes transferred ' "$local_dir/dd-err" | head -n 1)
  fail setup "${1##*/} could not be written in iCloud Drive: ${why:-dd gave no reason}"
  return 1
}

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
# the middle of the next case. Names the files with a request that may still
# run; the check's program settles them, and gets and gives back this list
# in a file, as it does for its cases (carry_to_program).
pending=

# after_request FILE: a request on FILE was made.
after_request() { pending="$pending$1"$'\n'; }

# request_gone FILE: FILE was removed: no request on it is waited for.
request_gone() {
  local left='' name
  while IFS= read -r name; do
    [ -z "$name" ] || [ "$name" = "$1" ] || left="$left$name"$'\n'
  done <<EOF
$pending
EOF
  pending=$left
}

# settle: each request that may still run has as long as orvane's own wait
# to bring its file in ($settle_seconds s), and, once the file waited for
# is measured, at least twice as long as its download took (settle_s,
# check_measure.sh): the rest of a cancelled download never outlasts it.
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
# time. FILE's facts (none for '') and the requests that may still run go
# to it and come back as it leaves them. Status 0 where it evicted (or
# settled), 1 where not; a fault of the program's own fails the run too.
eviction() {
  local mode=$1 flag=$2 file=$3 status
  shift 3
  [ "$mode" != evict ] || facts_for "$file"
  carry_to_program "$file"
  "$program" "$mode" "$@" ${file:+"$file"} --helper "$helper" --tools "$tools" --local-dir "$local_dir" \
    --quick "$quick" --current "$current" --not-downloaded "$not_downloaded" --facts "$local_dir/facts" \
    --pending "$local_dir/pending" --allowed-skip "$local_dir/allowed-skip" \
    --settle-seconds "${settle_s:-$settle_seconds}" --eviction-seconds "$eviction_seconds" --works "${!flag}"
  status=$?
  carried_back "$file"
  case $status in
    0) return 0 ;;
    3) ;;
    4) eval "$flag=false" ;;
    *) fail program "the check's program ended with status $status (it said why above)" ;;
  esac
  return 1
}

# --- The file as it was uploaded: orvane must never change it (the check's
# program judges that, against these facts, mac-check/carried.h).

# file_facts FILE: sets $size and $modified to FILE's size and modification
# date (whole seconds, as a download may not keep more), read by lstat, which
# never fetches a dataless file's content; (unreadable) when it failed or
# took longer than $quick s.
file_facts() {
  local facts
  facts=$(bounded "$quick" "$tools" facts "$1" 2>/dev/null) || facts="(unreadable) (unreadable)"
  size=${facts% *}
  modified=${facts#* }
}

# digest_of FILE: sets $digest to FILE's SHA-256 (computed by the check's
# tools), or (unreadable) where it could not be read within $quick s. Reads
# the content: only for a file the platform reads as current, which the read
# then does not fetch.
digest_of() {
  digest=$(bounded "$quick" "$tools" digest "$1" 2>/dev/null) || digest="(unreadable)"
}

# The check keeps what it remembers of two files: the small one that most
# cases act on, and the file waited for (check_measure.sh), each judged
# against itself. remembered_of names the file whose facts the variables
# below hold; the other's wait in the saved_ variables.
remembered_of='' remembered_size='' remembered_modified='' remembered_digest='' copy_was_away=false
saved_of='' saved_size='' saved_modified='' saved_digest='' saved_away=false

# facts_for FILE: the remembered variables become FILE's: the other file's
# are set aside, and a file not remembered yet starts with none (a third
# file, one measured and removed, takes the place of the last such).
facts_for() {
  local of size modified digest away
  [ "$1" != "$remembered_of" ] || return 0
  if [ "$1" = "$saved_of" ] || [ -z "$saved_of" ]; then
    of=$saved_of size=$saved_size modified=$saved_modified digest=$saved_digest away=$saved_away
    saved_of=$remembered_of saved_size=$remembered_size saved_modified=$remembered_modified
    saved_digest=$remembered_digest saved_away=$copy_was_away
    remembered_of=$of remembered_size=$size remembered_modified=$modified remembered_digest=$digest
    copy_was_away=$away
    [ "$1" = "$remembered_of" ] && return 0
  fi
  remembered_of=$1 remembered_size='' remembered_modified='' remembered_digest='' copy_was_away=false
}

# remember FILE: what FILE is now, to compare with after each case.
remember() {
  facts_for "$1"
  file_facts "$1"
  remembered_size=$size
  remembered_modified=$modified
  digest_of "$1"
  remembered_digest=$digest
  copy_was_away=false
}

# The one skip allowed in a run: 1 once a cancel case of the check's program
# has taken it.
allowed_skips=0

# remembered FILE: FILE is one whose facts are kept (remember): only such a
# file's facts go to the check's program and back, so that a case on
# another (the name beyond ASCII) sets none of them aside; no path ('')
# is none.
remembered() { [ -n "$1" ] && { [ "$1" = "$remembered_of" ] || [ "$1" = "$saved_of" ]; }; }

# carry_to_program FILE...: what carries over from case to case, in the
# files that the check's program reads before a case of its own on FILE, or
# before its cases on FILE... (mac-check/carried.h): each FILE's facts as
# SIZE MODIFIED DIGEST AWAY PATH, "-" for one not known yet, where they are
# kept; the files with a request that may still run, one a line; "used"
# once the one allowed skip is taken.
carry_to_program() {
  local away path
  : >"$local_dir/facts"
  for path in "$@"; do
    remembered "$path" || continue
    facts_for "$path"
    away=here
    ! $copy_was_away || away=away
    printf '%s %s %s %s %s\n' "${remembered_size:--}" "${remembered_modified:--}" "${remembered_digest:--}" \
      "$away" "$path" >>"$local_dir/facts"
  done
  printf '%s' "$pending" >"$local_dir/pending"
  : >"$local_dir/allowed-skip"
  [ "$allowed_skips" = 0 ] || echo used >"$local_dir/allowed-skip"
}

# carried_back FILE...: the same files, as the program left them, read back.
carried_back() {
  local size modified digest away path name of
  for of in "$@"; do
    ! remembered "$of" || facts_for "$of"
    while read -r size modified digest away path; do
      [ "$path" = "$of" ] || continue
      [ "$size" != - ] || size=''
      [ "$modified" != - ] || modified=''
      [ "$digest" != - ] || digest=''
      remembered_size=$size remembered_modified=$modified remembered_digest=$digest copy_was_away=false
      [ "$away" != away ] || copy_was_away=true
    done <"$local_dir/facts"
  done
  pending=
  while IFS= read -r name; do
    [ -z "$name" ] || pending="$pending$name"$'\n'
  done <"$local_dir/pending"
  [ ! -s "$local_dir/allowed-skip" ] || allowed_skips=1
}
