# shellcheck shell=bash disable=SC2154,SC2034  # the check sets what these read, and reads what they set
# What scripts/check-on-mac.sh measures of the platform on this Mac, in this
# run, before the cases that it times, and every bound on time and CPU that
# judges orvane, made from those figures: each bound is set here, once, with
# what it is made from, and the record shows both. A read of iCloud metadata
# goes through the sync service, and on a busy Mac, or just after a request,
# one read can take hundreds of milliseconds: a bound guessed for a quick
# platform would fail a correct orvane there. Sourced by the check after
# check_platform.sh and check_judging.sh; runs under macOS's bash 3.2.

# Margins of the runner and of orvane itself, the same on every Mac:
# - how much later than it happened a loaded Mac may let the runner see a
#   line, an end or the probe's answer (it looks every 2 ms when idle);
noise_ms=200
# - a signal that finds orvane in its sleep between reads ends the wait "at
#   once": a few milliseconds, and this much on a loaded Mac;
exit_ms=250
# - orvane sleeps this long after each read that finds the file not current;
sleep_ms=2000
# - its start-up may take this much longer than the helper's (a Foundation
#   tool's start) and one read: a second late still fails;
startup_margin_ms=500
# - the CPU a wait may use: twice what its start and its reads cost, at
#   most one read each 2 s and three more, plus this much;
cpu_margin_ms=100
# - the helper's `download` reads the status 100 ms apart (check_helper.mm):
#   a light load on the sync service, and a bracket narrow enough to place
#   within the 2 s between two of orvane's reads;
pace_ms=100
# - the largest file the check makes, and how many files' downloads it
#   measures at most, the first included, to place a download's end between
#   two of orvane's reads (the README's figures of storage, data and time
#   count both).
file_cap_mib=256
sizing_tries=4
file_kib=''             # the size of the file waited for

# Each figure the check measures, in ms; empty until measured.
slowest_read_ms=''      # the slowest read of the values orvane reads (cold, warm, during a
                        # download), the one slowest of all left out: one hiccup of the Mac
                        # does not loosen every bound
outlier_read_ms=''      # that one slowest read, left out
cold_read_ms=''         # the median first read of a process, of the file last measured
read_cpu_ms=''          # the most CPU one read took
start_cpu_ms=''         # the most CPU the helper's start took (a Foundation tool's)
download_floor_ms=''    # how long the download of the file waited for lasts at least
download_top_ms=''      # and at most
sleep_gap=''            # the gap its download ends in (below), or empty: the sleep is not judged

read_processes=${ORVANE_CHECK_READ_PROCESSES:-4}
reads_per_process=5

# Runs `helper reads FILE N` in PROCESSES processes, one after another, after
# one more whose single read is a warm-up and counts nowhere (the first read
# of a binary just built is slower than any after it): the first read of
# each is cold (frameworks, the connection to the sync service), the others
# warm. Prints, in ms, rounded up: the median and the slowest cold read, the
# median and the slowest warm one, the most CPU one read took, the most CPU a
# start took (the process's, less its reads'), and the two slowest reads of
# all. Its standard output only: a warning of perl's own goes elsewhere.
# shellcheck disable=SC2016  # perl's own text
read_sampler='
  use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);
  my ($helper, $file, $processes, $reads) = @ARGV;
  my (@cold, @warm, @cpu, @start);
  open(my $warm_up, "-|", $helper, "reads", $file, 1) or exit 1;
  my @dropped = <$warm_up>;
  close $warm_up or exit 1;
  for (1 .. $processes) {
    my @before = times;
    open(my $answers, "-|", $helper, "reads", $file, $reads) or exit 1;
    my @lines = <$answers>;
    close $answers or exit 1;  # waits for it, so that times counts it
    my @after = times;
    my ($first, $reads_cpu) = (1, 0);
    for (@lines) {
      my ($wall, $cpu) = /^READ (\d+) (\d+)$/ or next;
      push @{$first ? \@cold : \@warm}, $wall;
      push @cpu, $cpu;
      $reads_cpu += $cpu;
      $first = 0;
    }
    push @start, ($after[2] + $after[3] - $before[2] - $before[3]) * 1e6 - $reads_cpu;
  }
  @cold && @warm or exit 1;
  sub ms { my $us = shift; $us < 0 ? 0 : int(($us + 999) / 1000) }
  sub median { my @s = sort { $a <=> $b } @_; ($s[int((@s - 1) / 2)] + $s[int(@s / 2)]) / 2 }
  sub most { my @s = sort { $a <=> $b } @_; $s[-1] }
  my @all = sort { $b <=> $a } @cold, @warm;
  print join(" ", map { ms($_) } median(@cold), most(@cold), median(@warm), most(@warm), most(@cpu), most(@start),
    @all[0, 1]), "\n";'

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
# orvane reads, of FILE (WHAT says what it is), cold and warm, recorded and
# folded into the figures above. Fails when the helper could not read it.
measure_reads() {
  local what=$2 words
  words=$(bounded "$quick" perl -e "$read_sampler" "$helper" "$1" "$read_processes" "$reads_per_process" \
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
  cold_read_ms=$1
  read_took "$7"
  read_took "$8"
  at_least read_cpu_ms "$5"
  at_least start_cpu_ms "$6"
}

# measure_download FILE: FILE, just evicted, is asked for by the helper,
# which reads its status every $pace_ms ms until it is current: the
# download lasted at least as long as the last read that found it not
# current had begun after the request, and at most until the first that
# found it current ended. Sets download_floor_ms and download_top_ms; the
# reads made meanwhile (just after a request) count among the reads
# measured. Every answer of the helper is handled: a download not over
# within $settle_seconds ends the run (this network is too slow for the
# check); anything else fails, saying why, in $measure_failure.
measure_download() {
  local file=$1 words got
  words=$(bounded $((settle_seconds + 30)) "$helper" download "$file" "$settle_seconds" 2>/dev/null)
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
      after_request "$file"
      echo "RECORD a download of the file ($file_kib KiB) asked for by the helper: not over after $settle_seconds s"
      cannot_run "a download of $file_kib KiB was not over within $settle_seconds s: this network is too slow" \
        "for the check, which needs $file_mib MiB to come down within that time (about" \
        "$((file_mib * 8 * 1024 * 1024 / settle_seconds / 1000)) kbit/s); on a faster network it can run"
      ;;
    REFUSED:*) measure_failure="the platform refused the helper's download request: ${words#REFUSED }" ;;
    :0)
      after_request "$file"
      measure_failure="the helper answered nothing to \`download\` (exit status $got"
      [ "$got" != 142 ] || measure_failure="$measure_failure: ended at its limit of $((settle_seconds + 30)) s"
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

# --- The moments at which a correct orvane can say complete. After its
# acceptance line it reads, and, the file not current, sleeps $sleep_ms ms
# and reads again: its read K (after K sleeps) ends, and is seen, no sooner
# than K sleeps after the line, less the noise (the line itself may be seen
# late), and no later than K sleeps, K + 1 reads of READ ms and the noise
# after it. Between the latest end of read K and the soonest of read K + 1
# lies gap K, where only an orvane that did not sleep can say complete. As
# K grows, the reads' share grows, and once the two meet there are no more
# gaps.

# gap_bounds K READ: gap K, with reads of at most READ ms, in gap_from_ms
# and gap_to_ms (after the acceptance line). Fails where there is no gap K.
gap_bounds() {
  gap_from_ms=$(($1 * sleep_ms + ($1 + 1) * $2 + noise_ms))
  gap_to_ms=$((($1 + 1) * sleep_ms - noise_ms))
  [ "$gap_from_ms" -lt "$gap_to_ms" ]
}

# gap_at MS READ: MS (after the acceptance line) lies in a gap, with reads
# of at most READ ms: sets gap_k, gap_from_ms and gap_to_ms to it.
gap_at() {
  gap_k=0
  while gap_bounds "$gap_k" "$2" && [ "$1" -gt "$gap_from_ms" ]; do
    [ "$1" -ge "$gap_to_ms" ] || return 0
    gap_k=$((gap_k + 1))
  done
  return 1
}

# download_in_gap READ: the download measured, from its floor to its top,
# ends within one gap (gap_k), with reads of at most READ ms, and early
# enough in it that a read begun as it ends is over within the gap too: an
# orvane that reads again and again without sleeping then says complete
# there, whichever of its reads sees the end. In gap 0 only once the first
# read and a probe's answer are surely over (READ and twice the noise), so
# that a wait and both signals find the download in progress.
download_in_gap() {
  local k
  [ "$download_floor_ms" -ge $(($1 + 2 * noise_ms)) ] || return 1
  gap_at $((download_top_ms + $1)) "$1" || return 1
  k=$gap_k
  gap_at "$download_floor_ms" "$1" && [ "$gap_k" = "$k" ]
}

# size_for_a_gap POINTS: from POINTS, "KIB:MS" for each file measured (MS:
# the middle of its download's bracket), the size of a file whose download
# should end a third of the way into the first gap that one reaches, the
# bracket's width kept clear of both ends and a read's length clear of its
# end (download_in_gap), in $next. A download takes a
# latency and a time in proportion to the size: both are taken from the
# last two files measured, or the latency taken as none from the first.
# Where the last two gave downloads too alike to tell a size's share, a
# file twice the larger is measured next (the tries bound how often): the
# brackets of a quick download are wide, and a larger file tells the share
# apart, or shows a network whose downloads do not grow with the size.
# Fails where no size up to the cap reaches a gap.
size_for_a_gap() {
  local points=${1# } last previous kib ms last_kib last_ms per_mib latency_ms spread from to k=0 target
  last=${points##* }
  last_kib=${last%:*} last_ms=${last#*:}
  spread=$((download_top_ms - download_floor_ms))
  previous=${points% *}
  previous=${previous##* }
  if [ "$previous" != "$last" ]; then
    kib=${previous%:*} ms=${previous#*:}
    # The two, the smaller first.
    [ "$kib" -lt "$last_kib" ] || { kib=$last_kib ms=$last_ms last_kib=${previous%:*} last_ms=${previous#*:}; }
    if [ $((last_ms - ms)) -le "$spread" ]; then
      next=$((2 * last_kib))
      [ "$next" -le $((file_cap_mib * 1024)) ] || next=$((file_cap_mib * 1024))
      [ "$next" != "$last_kib" ]
      return
    fi
    per_mib=$(((last_ms - ms) * 1024 / (last_kib - kib)))
    latency_ms=$((last_ms - last_kib * per_mib / 1024))
  else
    per_mib=$((last_ms * 1024 / last_kib))
    latency_ms=0
  fi
  [ "$per_mib" -gt 0 ] || per_mib=1
  while gap_bounds "$k" "$slowest_read_ms"; do
    from=$gap_from_ms to=$((gap_to_ms - slowest_read_ms))
    [ "$from" -lt "$to" ] || return 1
    [ "$k" != 0 ] || [ "$from" -ge $((slowest_read_ms + 2 * noise_ms)) ] \
      || from=$((slowest_read_ms + 2 * noise_ms))
    from=$((from + spread / 2)) to=$((to - spread / 2))
    if [ "$to" -gt "$from" ] && [ "$to" -gt "$latency_ms" ]; then
      target=$((from + (to - from) / 3))
      [ "$target" -gt "$latency_ms" ] || target=$(((latency_ms + to) / 2))
      next=$(((target - latency_ms) * 1024 / per_mib))
      [ "$next" -ge 1 ] || next=1
      [ "$next" -le $((file_cap_mib * 1024)) ] || return 1
      [ "$next" != "${last%:*}" ]
      return
    fi
    k=$((k + 1))
  done
  return 1
}

# measure_platform: before the cases that time orvane, on the file just
# uploaded: reads of it current and evicted, then its download. The file
# waited for in the cases then becomes one whose download, as measured,
# ends in a gap between two of a correct orvane's reads (gap 0, once the
# first read and a probe's answer are over, or a later one where the
# network's latency puts it there): a completion there shows a read without
# the 2 s sleep, and a wait and every signal find a download in progress.
# Each new size is measured, not only predicted; the file it replaces is
# removed at once, so that no more than one such file is in iCloud Drive.
# Where no size can be found, the last file measured is kept, and every
# wait says that its sleep was not judged. Leaves $file current, and what
# it is remembered. Fails, saying why in $measure_failure.
measure_platform() {
  local tries=0 points='' sized outlasts_first_read
  measure_failure=
  file_kib=$((file_mib * 1024))
  measure_reads "$file" "the uploaded file, current" || { measure_failure="the helper could not read it"; return 1; }
  if ! evict "$file"; then
    echo "RECORD the file could not be evicted: nothing more measured"
    measure_failure="it could not be evicted"
    return 1
  fi
  measure_reads "$file" "the file, evicted" || { measure_failure="the helper could not read it"; return 1; }
  while :; do
    tries=$((tries + 1))
    if [ "$tries" != 1 ] && ! evict "$file"; then
      measure_failure="a file of $file_kib KiB could not be evicted"
      return 1
    fi
    measure_download "$file" || return 1
    points="$points $file_kib:$(((download_floor_ms + download_top_ms) / 2))"
    if download_in_gap "$slowest_read_ms"; then
      sleep_gap=$gap_k
      echo "RECORD the download of the file waited for ($file_kib KiB) ends in gap $sleep_gap, between orvane's" \
        "reads $sleep_gap and $((sleep_gap + 1)): the 2 s sleep is judged"
      break
    fi
    outlasts_first_read=false
    [ "$download_floor_ms" -lt $((slowest_read_ms + 2 * noise_ms)) ] || outlasts_first_read=true
    sized=false
    [ "$tries" -ge "$sizing_tries" ] || ! size_for_a_gap "$points" || sized=true
    if $sized && $outlasts_first_read && [ "$tries" = $((sizing_tries - 1)) ] && [ "$next" -lt "$file_kib" ]; then
      # The last try would put a smaller file, whose download may then be
      # over before orvane's first read, in place of one whose download
      # surely outlasts it: the cases that need a download in progress (a
      # wait, the signals, output held back) come first.
      echo "RECORD a file of $next KiB might end its download in a gap, but it would be the last measured, and" \
        "smaller than this one, whose download outlasts orvane's first read: this one is kept"
      next=''
    elif $sized; then
      echo "RECORD a file of $next KiB should end its download in a gap between two of orvane's reads: it is measured"
    elif [ "$tries" -lt "$sizing_tries" ] && ! $outlasts_first_read && [ "$file_kib" -lt $((file_cap_mib * 1024)) ]; then
      # No size reaches a gap, and this download may be over before
      # orvane's first read: a larger file, so that the cases that need a
      # download in progress find one.
      next=$((2 * file_kib))
      [ "$next" -le $((file_cap_mib * 1024)) ] || next=$((file_cap_mib * 1024))
      echo "RECORD no size should end its download in a gap between two of orvane's reads; a file of $next KiB," \
        "whose download should outlast orvane's first read, is measured"
    else
      next=''
    fi
    if [ -z "$next" ]; then
      echo "RECORD no file up to $file_cap_mib MiB was found (in $tries tries) whose download ends between two" \
        "of orvane's reads: the file waited for is the last measured, $file_kib KiB, and the 2 s sleep is not judged"
      $outlasts_first_read \
        || echo "RECORD its download may be over before orvane's first read: the cases that need a download" \
          "in progress say so where they find none"
      break
    fi
    make_file_waited_for "$next" || { measure_failure="no file of $next KiB could be made"; return 1; }
  done
  remember "$file"
}

# make_file_waited_for KIB: $file becomes a new file of KIB KiB in the
# scratch folder, uploaded and current. The file it replaces is removed
# first: it would hold the owner's iCloud storage, and sync to their other
# devices, for nothing.
make_file_waited_for() {
  file_kib=$1
  bounded "$quick" rm -f "$file"
  file="$scratch/sample-$file_kib.bin"
  written "$file" 1024 "$file_kib" || return 1
  upload_ended "$file"
  if ! until_true 60 reads_as "$file" "$current"; then
    echo "RECORD a file of $file_kib KiB, uploaded, did not read as current within 60 s"
    return 1
  fi
}

# derive_bounds: every bound on time and CPU, from the figures measured, set
# and recorded once. Each case takes its own probe's answer in place of the
# slowest read where that is slower (read_of_run): the probe reads at the
# same moment as orvane's first read, so a platform slower now than when it
# was measured widens that case's bounds, and that case's alone.
derive_bounds() {
  echo "RECORD the bounds, each made from what was measured above (the slowest read, $slowest_read_ms ms," \
    "or a case's own probe answer where slower):"
  [ -z "$outlier_read_ms" ] || [ "$outlier_read_ms" = "$slowest_read_ms" ] \
    || echo "         (the slowest read of all, $outlier_read_ms ms, is left out as one hiccup)"
  # The first read after the request: by then a correct orvane has read once
  # and, the file not current, sleeps.
  first_read_ms=$((slowest_read_ms + noise_ms))
  echo "         the first read after a request is over and seen within $first_read_ms ms" \
    "(the slowest read and $noise_ms ms of noise)"
  # Signals. One that arrives during a read acts once the read returns: no
  # process can leave in the middle of a platform call. Where reads are
  # quick, SIGINT goes with the acceptance line, during the first read, and
  # may take the rest of that read and the exit margin; where they are not,
  # it goes once that read is surely over, in the sleep, as SIGTERM always
  # does, and has the exit margin alone (signal_bound_of_run). Either way an
  # orvane half a second late fails.
  if [ "$slowest_read_ms" -lt "$exit_ms" ]; then
    sigint_after_ms=0
    echo "         SIGINT with the acceptance line, during orvane's first read: exit within that read and" \
      "$exit_ms ms"
  else
    sigint_after_ms=$first_read_ms
    echo "         SIGINT once orvane's first read is surely over, $sigint_after_ms ms after the acceptance line," \
      "in its sleep (reads are too slow to judge one during a read): exit within $exit_ms ms"
  fi
  sigterm_after_ms=$first_read_ms
  echo "         SIGTERM $sigterm_after_ms ms after the acceptance line, in orvane's sleep: exit within $exit_ms ms" \
    "(and whatever of its first read is left, where that read is slower)"
  echo "         orvane's read K after its acceptance line ends, and is seen, from K x $sleep_ms ms less" \
    "$noise_ms ms to K x $sleep_ms ms + (K + 1) x the slowest read + $noise_ms ms: a completion between two" \
    "of these is a read without the 2 s sleep"
  if [ -n "$sleep_gap" ]; then
    gap_at "$download_floor_ms" "$slowest_read_ms"
    echo "         the download of the file waited for ends in gap $sleep_gap ($gap_from_ms to $gap_to_ms ms):" \
      "a wait that does not sleep says complete there"
  else
    echo "         the download of the file waited for ends in no gap: the 2 s sleep is not judged (UNDECIDED" \
      "in each wait)"
  fi
  echo "         a probe that reads the file current at the acceptance line shows output held back when it" \
    "answered at least $noise_ms ms before the download could end (at $download_floor_ms ms)"
  echo "         CPU of a wait: at most 2 x (the helper's start, $start_cpu_ms ms, and $read_cpu_ms ms a read" \
    "for 3 reads and one each 2 s) + $cpu_margin_ms ms"
}

# read_of_run: sets run_read_ms, the slowest a read may be in the run just
# made: the slowest measured, or the probe's own answer when that was
# slower; and window_ms, its first read's window.
read_of_run() {
  run_read_ms=$slowest_read_ms
  [ "$run_probe_ms" = - ] || [ "$run_probe_ms" -le "$run_read_ms" ] || run_read_ms=$run_probe_ms
  window_ms=$((run_read_ms + noise_ms))
}

# signal_bound_of_run AFTER_MS: sets signal_bound_ms for a signal sent
# AFTER_MS after the acceptance line in the run just made: the exit margin,
# and the rest of the first read where it may still go on; and
# signals_decided: false where reads this slow leave no moment surely in
# orvane's sleep (a signal sent then may find it reading again).
signal_bound_of_run() {
  read_of_run
  signal_bound_ms=$exit_ms
  [ "$run_read_ms" -le "$1" ] || signal_bound_ms=$((exit_ms + run_read_ms - $1))
  signals_decided=true
  [ $((window_ms + exit_ms)) -lt "$sleep_ms" ] || signals_decided=false
}

# cpu_bound_of_run: sets cpu_bound_ms for the run just made, from how long
# it lasted.
cpu_bound_of_run() {
  cpu_bound_ms=$((2 * (start_cpu_ms + (3 + run_ms / 2000) * read_cpu_ms) + cpu_margin_ms))
}
