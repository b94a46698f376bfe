// Every bound that judges orvane's timing and CPU, each named once, each
// made from its own figure: the margins below, the same on every Mac, and
// the figures measured on this Mac in this run. To change a bound, change
// its one figure here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mac_check {

// The margins of the runner and of orvane itself, the same on every Mac.
struct Margins {
    // How much later than it happened a loaded Mac may let the runner see a
    // line or an end (it looks every 2 ms when idle), or let orvane write a
    // line once the call it reports has returned.
    long long line_after_call_ms = 200;
    // A signal that finds orvane in its sleep between reads ends the wait
    // "at once": a few milliseconds, and this much on a loaded Mac.
    long long end_after_signal_ms = 250;
    // Once its last line is written, orvane ends within this much (its exit,
    // on a loaded Mac).
    long long exit_after_last_line_ms = 250;
    // Reads quicker than this let SIGINT go with the acceptance line, most
    // often during the first read: an orvane that acts on it late still
    // shows, as the read ends before its bound does.
    long long sigint_in_read_below_ms = 250;
    // orvane sleeps this long after each read that finds the file not current.
    long long sleep_ms = 2000;
    // Two clocks' stamps of one moment (the recorder's in orvane, the
    // runner's) may differ by the truncation of each to the millisecond, and
    // a sleep of 2 s may end this much early by the clock that measures it.
    long long granularity_ms = 5;
    // orvane's start-up, from its start to its first platform call, may take
    // this much longer than the helper's start (a Foundation tool's).
    long long startup_margin_ms = 500;
    // The CPU a wait may use: twice what its start and its reads cost (three
    // reads and one each 2 s), plus this much.
    long long cpu_margin_ms = 100;
    long long cpu_reads_at_least = 3;
    // Its pipes reach end-of-file within this much of its end: nothing of it
    // writes on.
    long long eof_after_end_ms = 500;
    // The helper's `download` reads the status this far apart while it times
    // a download: a light load on the sync service (mac-check/check_helper.mm
    // is given it).
    long long pace_ms = 100;
    // orvane's own deadline for a wait, from its start: the measured download
    // of the file waited for must leave it at least half its length.
    long long wait_deadline_ms = 300000;
    // How long a request left running has, at least, to end before the next
    // eviction (ORVANE_CHECK_SETTLE_SECONDS).
    long long settle_ms = 300000;
    // How many files' downloads the check measures at most, the first
    // included, to find one that lasts as long as the waits need.
    long long sizing_tries = 3;
};

// What the check measures of the platform on this Mac, in ms.
struct Figures {
    // The slowest read of the values orvane reads (cold, warm, during a
    // download), the one slowest of all left out as one hiccup, which is
    // kept apart here.
    long long slowest_read_ms = 0;
    std::optional<long long> outlier_read_ms;
    long long read_cpu_ms = 0;   // the most CPU one read took
    long long start_cpu_ms = 0;  // the most CPU the helper's start took
    // How late a sleep of 2 s ends here, at most; empty where not measured.
    std::optional<long long> wake_late_ms;
    // The download of the file waited for: at least this long, at most this
    // long (empty where it was not over within the longest allowed), and
    // its size.
    long long download_floor_ms = 0;
    std::optional<long long> download_top_ms;
    long long file_kib = 0;
    long long file_cap_mib = 256;  // the largest file the check makes
};

// What a measured download is to the waits.
enum class DownloadFit {
    too_short,  // over before a wait could read it twice
    fits,
    too_long,  // leaves orvane's deadline less than half its length, or not over by then
};

struct Bounds {
    Margins margins;
    Figures figures;
    long long wake_late_ms = 0;  // as measured, or the line margin where not
    // Between two of orvane's reads in a wait.
    long long sleep_floor_ms = 0;
    long long sleep_ceiling_ms = 0;
    // Its first read after its request, from the request's end.
    long long first_read_after_request_ms = 0;
    // Its end after the read that found the file current.
    long long end_after_completion_ms = 0;
    // When the signals go, after the acceptance line: SIGTERM once the first
    // read is surely over, in the sleep; SIGINT with the line, unless reads
    // are slow (then in the sleep too).
    long long sigterm_after_ms = 0;
    long long sigint_after_ms = 0;
    // How long the download of the file waited for must last at least, for
    // a wait to read it twice and a signal to find it in progress, and at
    // most, to leave orvane's deadline at least half its length.
    long long need_ms = 0;
    long long longest_download_ms = 0;
    // How long a request left running has to end before the next eviction:
    // the setting, and at least twice the download measured, so that the
    // rest of a cancelled download never outlasts it.
    long long settle_ms = 0;

    // These bounds with the wake-up lateness measured again just before a
    // wait: the larger figure is kept and the sleep's ceiling made from it,
    // so that it only ever rises; the sleep's floor never moves.
    Bounds with_wake_late_again(long long measured_ms) const;
    // What a download measured at least floor_ms and at most top_ms (empty:
    // not over within longest_download_ms) is to the waits.
    DownloadFit fit_of(long long floor_ms, const std::optional<long long>& top_ms) const;
    // The size of the next file to measure, after one of file_kib whose
    // download, at least floor_ms, did not fit: a too short one makes a
    // larger file (twice what the proportion of size to time asks, at least
    // twice as large, at most the cap), below too_long_kib (the smallest
    // found too long, 0 where none) and halfway to it where the proportion
    // reaches it; a too long one, the smallest file that the waits need
    // (sized to last twice need_ms, at most half as large).
    long long next_file_kib(DownloadFit fit, long long file_kib, long long floor_ms, long long too_long_kib) const;

    // The CPU a wait of run_ms may use.
    long long cpu_ms_for(long long run_ms) const;
    // The lines that say every bound and what it is made from, and, where
    // given, the clock that every moment and duration is on.
    std::vector<std::string> described(const std::string& clock = "") const;
};

// The one place where the bounds are made from the figures.
Bounds derive_bounds(const Figures& figures, const Margins& margins = Margins{});

}  // namespace mac_check
