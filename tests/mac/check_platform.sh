# shellcheck shell=bash disable=SC2154  # the check sets what these read
# What scripts/check-on-mac.sh reads of the platform and of the file itself,
# through the helper (tests/mac/check_helper.mm), never through orvane: the
# download status and the request, uploads and evictions, and the file's
# size, date and content. Sourced by the check; runs under macOS's bash 3.2.

helper() { bounded "$quick" "$helper" "$@"; }

# read_platform FILE: sets $now to the platform's own download status of
# FILE: a raw string, or (absent); empty when the helper failed. (Through a
# file, not a subshell: the check reads often.)
read_platform() {
  now=
  helper status "$1" >"$local_dir/reading" 2>/dev/null
  IFS= read -r now <"$local_dir/reading"
}

# read_progress FILE: sets $progress to the platform's request, download and
# status of FILE in one line: REQUESTED=… DOWNLOADING=… STATUS=….
read_progress() {
  progress=
  helper progress "$1" >"$local_dir/reading" 2>&1
  IFS= read -r progress <"$local_dir/reading"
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

# shows_download BASELINE: $progress shows a request or a download that
# BASELINE, an earlier reading, did not: the request newly set, a download
# under way, or the copy current.
# shellcheck disable=SC2317  # called through until_true
shows_download() {
  [ "${progress#REQUESTED=1 }" != "$progress" ] && [ "${1#REQUESTED=1 }" = "$1" ] && return 0
  case $progress in
    *DOWNLOADING=1*|*"STATUS=$current") return 0 ;;
  esac
  return 1
}
# shellcheck disable=SC2317
progress_shows_download() { read_progress "$1"; shows_download "$2"; }

# expect_request_shown NAME FILE BASELINE: after orvane said it asked for
# FILE's download, the platform shows it within $request_seconds.
expect_request_shown() {
  if until_true "$request_seconds" progress_shows_download "$2" "$3"; then
    passed=$((passed + 1))
    echo "PASS   $1: the platform shows the request"
  else
    fail "$1" "orvane said DOWNLOAD_REQUEST_ACCEPTED, the platform shows no request within $request_seconds s"
  fi
  echo "       (before: $3; then: $progress)"
}

# expect_no_request NAME FILE BASELINE: nothing orvane did asked for FILE's
# download: the platform reads as it did before.
expect_no_request() {
  read_progress "$2"
  if [ "$progress" = "$3" ]; then
    passed=$((passed + 1))
    echo "PASS   $1: nothing was asked of the platform"
  else
    fail "$1" "the platform shows a download after it: before, $3; after, $progress"
  fi
}

# Eviction can fail for a while just after an upload or a download, so it is
# retried; once it has failed for the whole time, it is not tried again.
eviction_works=true

# retrying_eviction COMMAND...: runs COMMAND, an eviction, until it succeeds.
retrying_eviction() {
  local deadline=$((SECONDS + eviction_seconds))
  $eviction_works || return 1
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "       eviction failed for ${eviction_seconds} s; its last answer: $(cat "$local_dir/evict")"
      eviction_works=false
      return 1
    fi
    sleep 3
  done
}

# shellcheck disable=SC2317  # called through retrying_eviction
evicted() { helper evict "$1" >"$local_dir/evict" 2>&1; }
# shellcheck disable=SC2317
evicted_and_read_so() { evicted "$1" && until_true 20 reads_as "$1" "$not_downloaded"; }

# A case that asked for a download may have left it running: a cancelled
# wait, a request on a current file (which syncs the copy), or a wrong
# orvane that left without waiting. Before the next eviction it is let
# finish, so that it cannot turn the file current in the middle of the next
# case. Names the files with a request that may still run.
pending=

# after_request FILE: a request on FILE was made.
after_request() { pending="$pending$1"$'\n'; }

# shellcheck disable=SC2317  # called through until_true
settled() {
  read_progress "$1"
  case $progress in
    *DOWNLOADING=1*) return 1 ;;
    *"STATUS=$current") return 0 ;;
  esac
  return 1
}

# settle: each request that may still run has a minute to bring its file in.
settle() {
  local file
  while IFS= read -r file; do
    [ -z "$file" ] || until_true 60 settled "$file"
  done <<EOF
$pending
EOF
  pending=
}

# evict FILE: FILE is evicted, and the platform reads it as not downloaded.
# A file that already reads so is left as it is: whether a Mac accepts
# evicting an evicted file is unknown, and a refusal would cost the retries.
evict() {
  settle
  read_platform "$1"
  [ "$now" = "$not_downloaded" ] && return 0
  retrying_eviction evicted_and_read_so "$1"
}

# evict_folder FOLDER: FOLDER and what it holds are evicted, so that its
# listing is dataless. Nothing looks up a path through it afterwards.
evict_folder() {
  settle
  retrying_eviction evicted "$1"
}

# --- The file as it was uploaded: orvane must never change it.

# file_facts FILE: sets $facts to FILE's size and modification date (whole
# seconds, as a download may not keep more), read by stat, which never
# fetches a dataless file's content.
file_facts() {
  facts=$(perl -e '@s = stat $ARGV[0] or die "$ARGV[0]: $!\n"; print "size $s[7], modified $s[9]"' \
    "$1" 2>&1)
}

# digest_of FILE: sets $digest to FILE's SHA-256. Reads the content: only for
# a file the platform reads as current, which the read then does not fetch.
digest_of() {
  digest=$(perl -MDigest::SHA -e 'print Digest::SHA->new(256)->addfile($ARGV[0])->hexdigest' "$1" 2>&1)
}

# remember FILE: what FILE is now, to compare with after each case.
remember() {
  file_facts "$1"
  remembered_facts=$facts
  digest_of "$1"
  remembered_digest=$digest
}

# untouched NAME FILE: FILE's size and date are what they were, and its
# content too when the platform reads it as current. A change fails NAME,
# saying what changed; later cases are judged against the file as it is now.
untouched() {
  local changed=
  file_facts "$2"
  [ "$facts" = "$remembered_facts" ] || changed="$remembered_facts, now $facts"
  remembered_facts=$facts
  read_platform "$2"
  if [ "$now" = "$current" ]; then
    digest_of "$2"
    [ -n "$changed" ] || [ "$digest" = "$remembered_digest" ] \
      || changed="content SHA-256 $remembered_digest, now $digest"
    remembered_digest=$digest
  fi
  [ -z "$changed" ] || fail "$1" "orvane changed the file: $changed"
}
