# shellcheck shell=bash disable=SC2154,SC2034  # the check sets what these read, and reads what they set
# What scripts/check-on-mac.sh hands to the check's program before the
# cases in iCloud Drive, and takes back from it: the files written there,
# their uploads, what is remembered of them and the measuring of the
# platform, with the bounds on time and CPU that judge orvane made from what
# was measured, are the program's (mac-check/prepare_mode.h; the measures in
# mac-check/measuring.h). A read of iCloud metadata goes through the sync
# service, and on a busy Mac, or just after a request, one read can take
# hundreds of milliseconds: a bound guessed for a quick platform would fail
# a correct orvane there. Where each is set:
# - the margins, the same on every Mac, and every bound that judges orvane
#   (the sleep's floor and ceiling, a line's moment, the first read after a
#   request, the end after the read that found the file current, the CPU of
#   a wait, start-up, when the signals go, a signal's end, the end-of-file,
#   how long the file waited for must come down at least and at most, how
#   long a request left running has before the next eviction): once, in
#   mac-check/bounds.h, made from the figures measured; the program prints
#   them, once, for the record;
# - the sleep's ceiling, said again just before each wait whose sleep is
#   judged and only ever raised: the program's loop over the cases in
#   iCloud Drive (mac-check/icloud_loop.h);
# - the stall that may excuse a late moment: each run's own, from the
#   runner (mac-check/verdict_making.h);
# - the time limits of the commands the check runs: scripts/check-on-mac.sh.
# Sourced by the check after check_judging.sh; runs
# under macOS's bash 3.2.

# The largest file the check makes (the README's figures of storage, data
# and time count it), and the processes of the reads measured: settings,
# handed to the check's program, which measures.
file_cap_mib=${ORVANE_CHECK_FILE_CAP_MIB:-256}
read_processes=${ORVANE_CHECK_READ_PROCESSES:-4}

# What the check's program measured, as it hands it back (read_measured), in
# ms; empty until measured. The figures that each case is handed
# (measured_figures):
slowest_read_ms=''      # the slowest read of the values orvane reads (cold, warm, during a
                        # download), the one slowest of all left out: one hiccup of the Mac
                        # does not loosen every bound
outlier_read_ms=''      # that one slowest read, left out
read_cpu_ms=''          # the most CPU one read took
start_cpu_ms=''         # the most CPU the helper's start took (a Foundation tool's)
wake_late_ms=''         # how late a sleep of 2 s ends here, at most
download_floor_ms=''    # how long the download of the file waited for lasts at least
download_top_ms=''      # and at most (empty where it was not over within the longest allowed)
# and the file waited for ($file) and its size in KiB.
file='' file_kib=''

# measure_in_icloud_drive: the check's program (mac-check/prepare_mode.h)
# writes the files in the scratch folder, waits for their uploads, remembers
# the two that the cases judge, measures the platform on the file waited for
# and sizes it, then prints the bounds made from that. What carries over to
# the cases it leaves in their files (carried.h); its FAIL lines are counted
# with the check's; what bash still needs comes back in $local_dir/measured
# (read_measured). Fails where the setup failed; where this Mac cannot run
# the check (an upload not over in time, an account over its quota, a disk
# too full, a network too slow), the run ends saying why (cannot_run).
measure_in_icloud_drive() {
  local status why
  rm -f "$local_dir/cannot-run" "$local_dir/measured"
  : >"$local_dir/counts"
  "$program" prepare --scratch "$scratch" --helper "$helper" --tools "$tools" --local-dir "$local_dir" \
    --quick "$quick" --current "$current" --not-downloaded "$not_downloaded" --facts "$local_dir/facts" \
    --pending "$local_dir/pending" --allowed-skip "$local_dir/allowed-skip" --counts "$local_dir/counts" \
    --upload-seconds "$upload_seconds" --settle-seconds "$settle_seconds" --eviction-seconds "$eviction_seconds" \
    --file-mib "$file_mib" --file-cap-mib "$file_cap_mib" --read-processes "$read_processes"
  status=$?
  add_program_counts
  case $status in
    0) read_measured; return 0 ;;
    2)
      IFS= read -r why <"$local_dir/cannot-run"
      cannot_run "$why"
      ;;
    3) ;;
    *) fail program "the check's program ended with status $status (it said why above)" ;;
  esac
  return 1
}

# read_measured: what the check's program handed back, a NAME VALUE line
# each; only the names above are read, never run.
read_measured() {
  local name value
  while IFS=' ' read -r name value; do
    case $name in
      file | file_kib | slowest_read_ms | outlier_read_ms | read_cpu_ms | start_cpu_ms | wake_late_ms \
        | download_floor_ms | download_top_ms) printf -v "$name" '%s' "$value" ;;
    esac
  done <"$local_dir/measured"
}

# measured_figures: $figures, the figures measured, as the check's program
# takes them (mac-check/bounds.h's Figures); an empty one is not measured.
measured_figures() {
  figures=(--slowest-read-ms "$slowest_read_ms" --outlier-read-ms "$outlier_read_ms" --read-cpu-ms "$read_cpu_ms"
    --start-cpu-ms "$start_cpu_ms" --wake-late-ms "$wake_late_ms" --download-floor-ms "$download_floor_ms"
    --download-top-ms "$download_top_ms" --file-kib "$file_kib" --file-cap-mib "$file_cap_mib")
}
