# shellcheck shell=bash disable=SC2154,SC2034  # the check sets what these read, and reads what they set
# What scripts/check-on-mac.sh measures of the platform on this Mac, in this
# run, before the cases that it times, and the bounds on time and CPU that
# judge orvane, made from those figures, each with what it is made from; the
# record shows both. A read of iCloud metadata goes through the sync
# service, and on a busy Mac, or just after a request, one read can take
# hundreds of milliseconds: a bound guessed for a quick platform would fail
# a correct orvane there. Where each is set:
# - the margins, the same on every Mac: below, at the top;
# - how long the file waited for must come down at least and at most
#   (need_ms, longest_download_ms): measure_platform, which sizes it;
# - every bound that judges orvane (the sleep's floor and ceiling, a line's
#   moment, the first read after a request, the end after the read that
#   found the file current, the CPU of a wait, start-up, when the signals
#   go, a signal's end, the end-of-file): in the check's program, which
#   runs and judges every case (mac-check/bounds.h), from the figures
#   measured here, handed to it; it also prints them, once, for the
#   record (derive_bounds);
# - what bash itself still makes of them: how long a request left running
#   has before the next eviction (derive_bounds); the sleep's ceiling, said
#   again just before each wait whose sleep is judged and only ever raised,
#   is the program's (mac-check/icloud_loop.h);
# - the stall that may excuse a late moment: each run's own, from the
#   runner (mac-check/verdict_making.h);
# - the time limits of the commands the check runs: scripts/check-on-mac.sh.
# Sourced by the check after check_platform.sh and check_judging.sh; runs
# under macOS's bash 3.2.

# Margins of the runner and of orvane itself, the same on every Mac:
# - how much later than it happened a loaded Mac may let the runner see a
#   line or an end (it looks every 2 ms when idle), or let orvane write a
#   line once the call it reports has returned;
noise_ms=200
# - a signal that finds orvane in its sleep between reads ends the wait "at
#   once": a few milliseconds, and this much on a loaded Mac;
exit_ms=250
# - orvane sleeps this long after each read that finds the file not current;
sleep_ms=2000
# - the helper's `download` reads the status 100 ms apart (check_helper.mm):
#   a light load on the sync service while it times the download;
pace_ms=100
# - orvane's own deadline for a wait, from its start: the measured download
#   of the file waited for must leave it at least half its length
#   (longest_download_ms), so that a wait on it cannot end at the deadline;
wait_deadline_ms=300000
# - the largest file the check makes, and how many files' downloads it
#   measures at most, the first included, to find one that lasts as long as
#   the waits need (the README's figures of storage, data and time count
#   both).
file_cap_mib=${ORVANE_CHECK_FILE_CAP_MIB:-256}
sizing_tries=3
file_kib=''             # the size of the file waited for

# Each figure the check measures, in ms; empty until measured.
slowest_read_ms=''      # the slowest read of the values orvane reads (cold, warm, during a
                        # download), the one slowest of all left out: one hiccup of the Mac
                        # does not loosen every bound
outlier_read_ms=''      # that one slowest read, left out
read_cpu_ms=''          # the most CPU one read took
start_cpu_ms=''         # the most CPU the helper's start took (a Foundation tool's)
wake_late_ms=''         # how late a sleep of 2 s ends here, at most
download_floor_ms=''    # how long the download of the file waited for lasts at least
download_top_ms=''      # and at most (empty where it was not over within longest_download_ms)
need_ms=''              # how long it must last at least for the waits and the signals
longest_download_ms=''  # and at most, to leave orvane's deadline at least half its length
settle_s=''             # how long a request left running has to end (settle), once measured

read_processes=${ORVANE_CHECK_READ_PROCESSES:-4}
reads_per_process=5

# at_least VARIABLE VALUE: VARIABLE becomes VALUE where that is more (or it
# was not set).
at_least() { [ -n "${!1}" ] && [ "${!1}" -ge "$2" ] || eval "$1=\$2"; }

# read_took MS: a read measured took MS ms. The slowest of all is kept apart
# as an outlier; slowest_read_ms is the slowest of the others.
read_took() {
  if [ -z "$outlier_read_ms" ] || [ "$1" -gt "$outlier_read_ms" ]; then
    [ -z "$outlier_read_ms" ] || at_least slowest_read_ms "$outlier_read_ms"
    outlier_read_ms=$1
  else
    at_least slowest_read_ms "$1"
  fi
}

# measure_reads FILE WHAT: the time and CPU of a read of the two values
# orvane reads, of FILE (WHAT says what it is), cold (a process's first) and
# warm, in $read_processes processes of $reads_per_process reads, after one
# more as a warm-up (the tools' read-sampler, mac-check/tool_measure.cpp),
# recorded and folded into the figures above. Fails when the helper could not read it.
measure_reads() {
  local what=$2 words
  words=$(bounded "$quick" "$tools" read-sampler "$helper" "$1" "$read_processes" "$reads_per_process" \
    2>/dev/null)
  # shellcheck disable=SC2086  # eight numbers
  set -- $words
  if [ $# != 8 ]; then
    echo "RECORD a read of $what: the helper could not read it"
    return 1
  fi
  echo "RECORD a read of the two values orvane reads, $what, in $read_processes processes of" \
    "$reads_per_process reads (after one read as a warm-up): cold (a process's first) median $1 ms, slowest $2 ms;" \
    "warm median $3 ms, slowest $4 ms; CPU at most $5 ms a read; the helper's start, at most $6 ms of CPU"
  read_took "$7"
  read_took "$8"
  at_least read_cpu_ms "$5"
  at_least start_cpu_ms "$6"
}

# measure_download FILE: FILE, just evicted, is asked for by the helper,
# which reads its status every $pace_ms ms until it is current, for at most
# $longest_download_ms ms: the download lasted at least as long as the last
# read that found it not current had begun after the request, and at most
# until the first that found it current ended. Sets download_floor_ms and
# download_top_ms, or, where it was not over by then, download_floor_ms to
# that time and download_top_ms empty (too long for the waits: the file is
# sized down); the reads made meanwhile (just after a request) count among
# the reads measured. Every answer of the helper is handled: anything else
# fails, saying why, in $measure_failure.
measure_download() {
  local file=$1 words got limit_s=$(((longest_download_ms + 999) / 1000))
  words=$(bounded $((limit_s + 30)) "$helper" download "$file" "$limit_s" 2>/dev/null)
  got=$?
  # shellcheck disable=SC2086  # a word and numbers
  set -- $words
  case "${1:-}:$#" in
    DOWNLOADED:6)
      download_floor_ms=$(($2 / 1000))
      download_top_ms=$((($3 + 999) / 1000))
      read_took $((($5 + 999) / 1000))
      read_took $((($6 + 999) / 1000))
      echo "RECORD a download of the file ($file_kib KiB) asked for by the helper: not over $download_floor_ms ms" \
        "after the request, over by $download_top_ms ms ($4 reads, $pace_ms ms apart, the slowest" \
        "$((($5 + 999) / 1000)) ms)"
      return 0
      ;;
    NOT_CURRENT:4)
      # Its download may still run: the file is removed, or the run ends.
      after_request "$file"
      download_floor_ms=$((limit_s * 1000))
      download_top_ms=
      echo "RECORD a download of the file ($file_kib KiB) asked for by the helper: not over after $limit_s s"
      return 0
      ;;
    REFUSED:*) measure_failure="the platform refused the helper's download request: ${words#REFUSED }" ;;
    :0)
      after_request "$file"
      measure_failure="the helper answered nothing to \`download\` (exit status $got"
      [ "$got" != 142 ] || measure_failure="$measure_failure: ended at its limit of $((limit_s + 30)) s"
      measure_failure="$measure_failure)"
      ;;
    *)
      after_request "$file"
      measure_failure="the helper's answer to \`download\` is not one it gives: $(shown "$words")"
      ;;
  esac
  echo "RECORD a download of the file asked for by the helper: $measure_failure"
  return 1
}

# measure_wakeups: how late this Mac wakes a process from a sleep of
# $sleep_ms ms, as orvane sleeps between its reads: three sleeps in one
# process, the latest kept in wake_late_ms, rounded up. A Mac may coalesce
# timers, and a loaded one wakes a process late: the bound on orvane's sleep
# is made from what this Mac did, not from a guess.
measure_wakeups() {
  local words
  words=$(bounded "$quick" "$tools" wakeups "$sleep_ms" 3 2>/dev/null)
  case $words in
    '' | *[!0-9]*) wake_late_ms=$noise_ms
      echo "RECORD how late this Mac wakes a process from a sleep of $sleep_ms ms: not measured; $noise_ms ms taken" ;;
    *) wake_late_ms=$words
      echo "RECORD how late this Mac wakes a process from a sleep of $sleep_ms ms: at most $wake_late_ms ms, in 3 sleeps" ;;
  esac
}

# sleep_ceiling: the latest that orvane's next read may begin after the read
# before it ended: its sleep, this Mac's wake-up lateness and the noise.
sleep_ceiling() { sleep_top_ms=$((sleep_ms + wake_late_ms + noise_ms)); }

# measure_platform: before the cases that time orvane, on the file just
# uploaded: reads of it current and evicted, how late a sleep wakes, then
# its download. The file waited for in the waits and the cancel cases must
# come down slowly enough that a wait reads it at least twice (its first read
# after the request finds it not current, so that the 2 s sleep shows) and
# that each signal finds the download in progress: its download must last
# at least need_ms (the slowest read, the moment SIGTERM goes, and a margin).
# It must also come down quickly enough to leave orvane's own deadline at
# least half its length: longest_download_ms at most, or a correct orvane's
# wait could end at its deadline. Where the one measured is shorter than
# need_ms, a larger file is made and measured in its place, sized from what
# was measured; where it is longer than longest_download_ms, or not over by
# then, a smaller one, the smallest that the waits need (sized to last twice
# need_ms); each below the smallest found too long (at most $sizing_tries
# files in all, each of $file_cap_mib MiB at most, one in iCloud Drive at a
# time). Where none lasts long enough, the judgments that need a second
# read say so in each case. Where even the
# smallest is too long, or the last measured is, this network is too slow
# for the check: the run ends with status 2 (cannot_run), with the figures.
# Leaves $file current, and what it is remembered. Fails, saying why in
# $measure_failure.
measure_platform() {
  local tries=0 next too_long_kib='' smallest=false took which
  measure_failure=
  file_kib=$((file_mib * 1024))
  measure_reads "$file" "the uploaded file, current" || { measure_failure="the helper could not read it"; return 1; }
  if ! evict "$file"; then
    echo "RECORD the file could not be evicted: nothing more measured"
    measure_failure="it could not be evicted"
    return 1
  fi
  measure_reads "$file" "the file, evicted" || { measure_failure="the helper could not read it"; return 1; }
  measure_wakeups
  # SIGTERM goes once orvane's first read is surely over (derive_bounds).
  need_ms=$((slowest_read_ms + 3 * noise_ms + exit_ms))
  longest_download_ms=$((wait_deadline_ms / 2))
  while :; do
    tries=$((tries + 1))
    if [ "$tries" != 1 ] && ! evict "$file"; then
      measure_failure="a file of $file_kib KiB could not be evicted"
      return 1
    fi
    measure_download "$file" || return 1
    if [ -n "$download_top_ms" ] && [ "$download_top_ms" -le "$longest_download_ms" ] \
      && [ "$download_floor_ms" -ge "$need_ms" ]; then
      echo "RECORD the file waited for ($file_kib KiB) comes down in no less than $download_floor_ms ms, at least" \
        "the $need_ms ms that a wait needs to read it twice and a signal to find its download in progress, and" \
        "in no more than $download_top_ms ms, at most the $longest_download_ms ms that leave orvane's" \
        "$((wait_deadline_ms / 1000)) s deadline at least half its length"
      break
    fi
    if [ -z "$download_top_ms" ] || [ "$download_top_ms" -gt "$longest_download_ms" ]; then
      took="took $download_top_ms ms"
      [ -n "$download_top_ms" ] || took="was not over within $download_floor_ms ms"
      if $smallest || [ "$tries" -ge "$sizing_tries" ]; then
        which="the smallest file that the waits need"
        $smallest || which="the last of the $tries files measured"
        cannot_run "a download of $file_kib KiB ($which) $took, and the check allows $longest_download_ms ms at" \
          "most (half of orvane's $((wait_deadline_ms / 1000)) s deadline), where the waits need one that lasts" \
          "$need_ms ms or more: this network is too slow for the check; on a faster one it can run"
      fi
      # The smallest file that the waits need, by the proportion of size to
      # time: a download's latency makes the proportion flatter than it is,
      # so this one lasts at least as long as it asks, twice the need.
      next=$((file_kib * 2 * need_ms / download_floor_ms + 1))
      [ "$next" -le $((file_kib / 2)) ] || next=$((file_kib / 2))
      [ "$next" -ge 1 ] || next=1
      too_long_kib=$file_kib
      smallest=true
      echo "RECORD a download of $file_kib KiB $took; the check allows $longest_download_ms ms at most: a file of" \
        "$next KiB, the smallest that the waits need, is measured"
    else
      if [ "$tries" -ge "$sizing_tries" ] || [ "$file_kib" -ge $((file_cap_mib * 1024)) ]; then
        echo "RECORD no file of up to $file_cap_mib MiB (in $tries tries) came down in $need_ms ms or more: the" \
          "file waited for is the last measured, $file_kib KiB, in $download_floor_ms ms at least; the judgments" \
          "that need a second read, or a download in progress, say so where they find none"
        break
      fi
      # Twice what a size in proportion to the time asks: a download's
      # latency makes the proportion flatter than it is, and a network
      # varies; but below a size found too long, halfway to it.
      next=$((file_kib * 2 * need_ms / (download_floor_ms > pace_ms ? download_floor_ms : pace_ms) + 1))
      [ "$next" -ge $((2 * file_kib)) ] || next=$((2 * file_kib))
      [ "$next" -le $((file_cap_mib * 1024)) ] || next=$((file_cap_mib * 1024))
      [ -z "$too_long_kib" ] || [ "$next" -lt "$too_long_kib" ] || next=$(((file_kib + too_long_kib) / 2))
      smallest=false
      echo "RECORD a download of $file_kib KiB lasted less than the $need_ms ms needed: a file of $next KiB is measured"
    fi
    make_file_waited_for "$next" || { measure_failure="no file of $next KiB could be made"; return 1; }
  done
  remember "$file"
}

# make_file_waited_for KIB: $file becomes a new file of KIB KiB in the
# scratch folder, uploaded and current. The file it replaces is removed
# first: it would hold the owner's iCloud storage, and sync to their other
# devices, for nothing; a download of it that may still run is not waited for.
make_file_waited_for() {
  file_kib=$1
  bounded "$quick" rm -f "$file"
  request_gone "$file"
  file="$scratch/sample-$file_kib.bin"
  written "$file" 1024 "$file_kib" || return 1
  upload_ended "$file"
  if ! until_true 60 reads_as "$file" "$current"; then
    echo "RECORD a file of $file_kib KiB, uploaded, did not read as current within 60 s"
    return 1
  fi
}

# derive_bounds: the bounds on time and CPU made from the figures measured,
# once: the check's program prints them (mac_check bounds), from the same
# figures that each case hands it, so that the record shows the bounds that
# judge orvane and no copy of them. What bash itself still needs of them:
# the sleep's ceiling, and how long a
# request left running has before the next eviction (at least the setting,
# and twice the download measured: the rest of a cancelled download, or of
# a request on a current file, may last as long as that download, the
# network varying).
derive_bounds() {
  local figures
  sleep_ceiling
  if [ -n "$download_top_ms" ]; then
    settle_s=$(((2 * download_top_ms + 999) / 1000))
    [ "$settle_s" -ge "$settle_seconds" ] || settle_s=$settle_seconds
  fi
  measured_figures
  "$program" bounds "${figures[@]}" --settle-seconds "$settle_seconds" --clock "$check_clock" \
    || fail program "the check's program printed no bounds (it said why above)"
}

# measured_figures: $figures, the figures measured, as the check's program
# takes them (mac-check/bounds.h's Figures); an empty one is not measured.
measured_figures() {
  figures=(--slowest-read-ms "$slowest_read_ms" --outlier-read-ms "$outlier_read_ms" --read-cpu-ms "$read_cpu_ms"
    --start-cpu-ms "$start_cpu_ms" --wake-late-ms "$wake_late_ms" --download-floor-ms "$download_floor_ms"
    --download-top-ms "$download_top_ms" --file-kib "$file_kib" --file-cap-mib "$file_cap_mib")
}
