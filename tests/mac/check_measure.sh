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
# - orvane sleeps 2 s after a read that finds the file not current: its
#   acceptance line and a completion after a second read come no closer
#   than that, less the noise;
sleep_floor_ms=1800
# - its start-up may take this much longer than the helper's (a Foundation
#   tool's start) and one read: a second late still fails;
startup_margin_ms=500
# - the CPU a wait may use: twice what its start and its reads cost, at
#   most one read each 2 s and three more, plus this much;
cpu_margin_ms=100
# - the largest file the check makes so that a download outlasts orvane's
#   first read (the README's network figures count it).
file_cap_mib=256
file_kib=''             # the size of the file waited for

# Each figure the check measures, in ms; empty until measured.
slowest_read_ms=''      # the slowest read of the values orvane reads: cold, warm, during a download
cold_read_ms=''         # the median first read of a process, of the file last measured
read_cpu_ms=''          # the most CPU one read took
start_cpu_ms=''         # the most CPU the helper's start took (a Foundation tool's)
download_floor_ms=''    # how long the download of the file waited for lasts at least
download_top_ms=''      # and at most

read_processes=${ORVANE_CHECK_READ_PROCESSES:-4}
reads_per_process=5

# Runs `helper reads FILE N` in PROCESSES processes, one after another: the
# first read of each is cold (frameworks, the connection to the sync
# service), the others warm. Prints, in ms, rounded up: the median and the
# slowest cold read, the median and the slowest warm one, the most CPU one
# read took, and the most CPU a start took (the process's, less its reads').
# Its standard output only: a warning of perl's own goes elsewhere.
# shellcheck disable=SC2016  # perl's own text
read_sampler='
  use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);
  my ($helper, $file, $processes, $reads) = @ARGV;
  my (@cold, @warm, @cpu, @start);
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
  print join(" ", map { ms($_) } median(@cold), most(@cold), median(@warm), most(@warm), most(@cpu), most(@start)), "\n";'

# at_least VARIABLE VALUE: VARIABLE becomes VALUE where that is more (or it
# was not set).
at_least() { [ -n "${!1}" ] && [ "${!1}" -ge "$2" ] || eval "$1=\$2"; }

# measure_reads FILE WHAT: the time and CPU of a read of the two values
# orvane reads, of FILE (WHAT says what it is), cold and warm, recorded and
# folded into the figures above. Fails when the helper could not read it.
measure_reads() {
  local what=$2 words
  words=$(bounded "$quick" perl -e "$read_sampler" "$helper" "$1" "$read_processes" "$reads_per_process" \
    2>/dev/null)
  # shellcheck disable=SC2086  # six numbers
  set -- $words
  if [ $# != 6 ]; then
    echo "RECORD a read of $what: the helper could not read it"
    return 1
  fi
  echo "RECORD a read of the two values orvane reads, $what, in $read_processes processes of" \
    "$reads_per_process reads: cold (a process's first) median $1 ms, slowest $2 ms; warm median $3 ms," \
    "slowest $4 ms; CPU at most $5 ms a read; the helper's start, at most $6 ms of CPU"
  cold_read_ms=$1
  at_least slowest_read_ms "$2"
  at_least slowest_read_ms "$4"
  at_least read_cpu_ms "$5"
  at_least start_cpu_ms "$6"
}

# measure_download FILE: FILE, just evicted, is asked for by the helper,
# which reads its status back to back until it is current: the download
# lasted at least as long as the last read that found it not current had
# begun after the request, and at most until the first that found it
# current ended. Sets download_floor_ms and download_top_ms; the reads made
# meanwhile (just after a request) count among the reads measured. Fails,
# saying why, when the download did not end within $settle_seconds.
measure_download() {
  local words
  words=$(bounded $((settle_seconds + 30)) "$helper" download "$1" "$settle_seconds" 2>/dev/null)
  # shellcheck disable=SC2086  # a word and numbers
  set -- $words
  if [ "${1:-}" != DOWNLOADED ] || [ $# != 5 ]; then
    after_request "$1"
    echo "RECORD a download of the file asked for by the helper: ${words:-no answer}"
    return 1
  fi
  download_floor_ms=$(($2 / 1000))
  download_top_ms=$((($3 + 999) / 1000))
  at_least slowest_read_ms $((($5 + 999) / 1000))
  echo "RECORD a download of the file ($file_kib KiB) asked for by the helper: not over $download_floor_ms ms" \
    "after the request, over by $download_top_ms ms ($4 reads back to back, the slowest $((($5 + 999) / 1000)) ms)"
}

# measure_platform: before the cases that time orvane, on the file just
# uploaded: reads of it current and evicted, then its download. The file
# waited for in the cases then becomes one whose download, by the speed
# measured, lasts beyond a correct orvane's first read after its request
# (so that every wait and every signal finds a download in progress, on any
# network) and, where the figures allow, ends before a read that did not
# wait the 2 s would come. Leaves $file current, and what it is remembered.
measure_platform() {
  local lower upper measured smallest largest next tries=0
  file_kib=$((file_mib * 1024))
  measure_reads "$file" "the uploaded file, current" || return 1
  evict "$file" || { echo "RECORD the file could not be evicted: nothing more measured"; return 1; }
  measure_reads "$file" "the file, evicted" || return 1
  while :; do
    tries=$((tries + 1))
    [ "$tries" = 1 ] || evict "$file" || return 1
    measure_download "$file" || return 1
    measured=$file_kib
    # The download must outlast the first read after the request and a
    # probe's answer, with the noise; and, where it can, end before a read
    # that did not wait the 2 s would come.
    lower=$((slowest_read_ms + 2 * noise_ms))
    upper=$((sleep_floor_ms - slowest_read_ms - noise_ms))
    [ "$upper" -ge $((lower * 3 / 2)) ] || upper=$((lower * 3 / 2))
    [ "$download_floor_ms" -lt "$lower" ] || [ "$download_top_ms" -gt "$upper" ] || break
    # A download takes time in proportion to the size, or more: a file no
    # larger than the one measured, of a size between these, surely lasts
    # $lower ms or more (and $upper ms or less, but for the latency), and
    # need not be measured again.
    if [ "$download_floor_ms" -gt 0 ]; then
      smallest=$(((lower * measured + download_floor_ms - 1) / download_floor_ms))
      largest=$((upper * measured / download_top_ms))
      [ "$largest" -le "$measured" ] || largest=$measured
      if [ "$smallest" -le "$largest" ]; then
        next=$(((smallest + largest + 1) / 2))
        make_file_waited_for "$next" || return 1
        download_floor_ms=$((download_floor_ms * next / measured))
        download_top_ms=$((download_top_ms * next / measured))
        echo "RECORD the file waited for: $next KiB, whose download lasts from $download_floor_ms to about" \
          "$download_top_ms ms, by the speed measured on the file of $measured KiB"
        break
      fi
    fi
    # Long enough already, though known too coarsely to size down from.
    [ "$download_floor_ms" -lt "$lower" ] || break
    if [ "$measured" -ge $((file_cap_mib * 1024)) ] || [ "$tries" -ge 5 ]; then
      echo "RECORD the download stays shorter than $lower ms with a file of $measured KiB: the" \
        "judgments that need a download in progress may be undecided"
      break
    fi
    # Too quick, or too coarse, to size from: a larger file, whose download
    # lasts about twice the upper end, is measured next.
    next=$(((2 * upper * measured + download_top_ms - 1) / download_top_ms))
    [ "$next" -ge $((2 * measured)) ] || next=$((2 * measured))
    [ "$next" -le $((file_cap_mib * 1024)) ] || next=$((file_cap_mib * 1024))
    echo "RECORD the download is shorter than $lower ms, or known too coarsely: a file of $next KiB is measured"
    make_file_waited_for "$next" || return 1
  done
  remember "$file"
}

# make_file_waited_for KIB: $file becomes a new file of KIB KiB in the
# scratch folder, uploaded and current.
make_file_waited_for() {
  file_kib=$1
  file="$scratch/sample-$file_kib.bin"
  if ! bounded "$quick" dd if=/dev/urandom of="$file" bs=1024 count="$file_kib" 2>/dev/null \
    || ! until_true 600 uploaded "$file" || ! until_true 60 reads_as "$file" "$current"; then
    echo "RECORD a file of $file_kib KiB was not uploaded within 10 minutes"
    return 1
  fi
}

# derive_bounds: every bound on time and CPU, from the figures measured, set
# and recorded once. Without a measurement (the file could not be measured)
# nothing that needs one is judged.
derive_bounds() {
  echo "RECORD the bounds, each made from what was measured above:"
  # The first read after the request: by then a correct orvane has read once
  # and, the file not current, sleeps; a probe answer slower than the reads
  # measured widens it for its own case (window_of_run).
  first_read_ms=$((slowest_read_ms + noise_ms))
  echo "         the first read after a request is over and seen within $first_read_ms ms" \
    "(the slowest read, $slowest_read_ms ms, and $noise_ms ms of noise)"
  # Signals. One that arrives during a read acts once the read returns: no
  # process can leave in the middle of a platform call. Where reads are
  # quick, SIGINT goes with the acceptance line, during the first read, and
  # may take that read and the exit margin; where they are not, it goes once
  # that read is surely over, in the sleep, as SIGTERM always does, and has
  # the exit margin alone. Either way an orvane half a second late fails.
  if [ "$slowest_read_ms" -lt "$exit_ms" ]; then
    sigint_after_ms=0
    sigint_bound_ms=$((slowest_read_ms + exit_ms))
    echo "         SIGINT with the acceptance line, during orvane's first read: exit within $sigint_bound_ms ms" \
      "(the slowest read and $exit_ms ms)"
  else
    sigint_after_ms=$first_read_ms
    sigint_bound_ms=$exit_ms
    echo "         SIGINT once orvane's first read is surely over, $sigint_after_ms ms after the acceptance line," \
      "in its sleep (reads are too slow to judge one during a read): exit within $exit_ms ms"
  fi
  sigterm_after_ms=$first_read_ms
  echo "         SIGTERM $sigterm_after_ms ms after the acceptance line, in orvane's sleep: exit within $exit_ms ms"
  # The sleep lasts 2 s from the end of the first read: a signal sent later
  # than that, less the exit margin, may find orvane reading again.
  signals_decided=true
  if [ $((first_read_ms + exit_ms)) -ge 2000 ]; then
    signals_decided=false
    echo "         (reads this slow leave no moment surely in orvane's sleep: the signals' timing is not judged)"
  fi
  echo "         a completion between $first_read_ms ms and $sleep_floor_ms ms after the acceptance line" \
    "is a read without the 2 s sleep"
  echo "         a probe that reads the file current at the acceptance line shows output held back when it" \
    "answered at least $noise_ms ms before the download could end (at $download_floor_ms ms)"
  echo "         CPU of a wait: at most 2 x (the helper's start, $start_cpu_ms ms, and $read_cpu_ms ms a read" \
    "for 3 reads and one each 2 s) + $cpu_margin_ms ms"
}

# window_of_run: sets window_ms, the first-read window of the run just made:
# that of the reads measured, or of the probe's own answer when it was
# slower, since it read at the same moment as orvane's first read.
window_of_run() {
  window_ms=$first_read_ms
  [ "$run_probe_ms" = - ] || [ $((run_probe_ms + noise_ms)) -le "$window_ms" ] \
    || window_ms=$((run_probe_ms + noise_ms))
}

# cpu_bound_of_run: sets cpu_bound_ms for the run just made, from how long
# it lasted.
cpu_bound_of_run() {
  cpu_bound_ms=$((2 * (start_cpu_ms + (3 + run_ms / 2000) * read_cpu_ms) + cpu_margin_ms))
}
