// The bounds, made from the margins and the figures measured.
#include "bounds.h"

#include <algorithm>

namespace mac_check {

// Works in dependency order: wake_late_ms must be set before the sleep's ceiling, and
// sigterm_after_ms before sigint_after_ms and need_ms, which are built on it. Both inputs are kept
// whole in the result, so that with_wake_late_again can derive everything afresh from them.
Bounds derive_bounds(const Figures& figures, const Margins& margins) {
    Bounds bounds;
    bounds.margins = margins;
    bounds.figures = figures;
    // Where the lateness was not measured, the line margin stands in, 200 ms by default.
    bounds.wake_late_ms = figures.wake_late_ms.value_or(margins.line_after_call_ms);
    bounds.sleep_floor_ms = margins.sleep_ms - margins.granularity_ms;
    // With the default margins and no measured lateness: 2000 + 200 + 200 = 2400 ms, against a
    // floor of 1995 ms.
    bounds.sleep_ceiling_ms = margins.sleep_ms + bounds.wake_late_ms + margins.line_after_call_ms;
    bounds.first_read_after_request_ms = margins.line_after_call_ms;
    bounds.end_after_completion_ms = margins.line_after_call_ms + margins.exit_after_last_line_ms;
    bounds.sigterm_after_ms = figures.slowest_read_ms + margins.line_after_call_ms;
    // A slowest read of 100 ms gives SIGINT at 0 and SIGTERM at 300 ms; one of 300 ms puts both at
    // 500 ms. A read of exactly the threshold already counts as slow.
    bounds.sigint_after_ms =
        figures.slowest_read_ms < margins.sigint_in_read_below_ms ? 0 : bounds.sigterm_after_ms;
    // SIGTERM's moment, then time for its line, the end and a margin.
    bounds.need_ms = bounds.sigterm_after_ms + 2 * margins.line_after_call_ms + margins.end_after_signal_ms;
    bounds.longest_download_ms = margins.wait_deadline_ms / 2;
    // An unmeasured download counts as 0, so the setting stands. With a setting of 60000 ms, a
    // download of 40000 ms raises this to 80000 ms.
    bounds.settle_ms = std::max(margins.settle_ms, 2 * figures.download_top_ms.value_or(0));
    return bounds;
}

// Compares with the bound in force, not with the optional figure, so a fallback of 200 ms also
// holds against a new measurement of 50 ms. The larger value is stored as the figure and all
// bounds are derived again from it; this object stays unchanged.
Bounds Bounds::with_wake_late_again(long long measured_ms) const {
    Figures again = figures;
    again.wake_late_ms = std::max(wake_late_ms, measured_ms);
    return derive_bounds(again, margins);
}

DownloadFit Bounds::fit_of(long long floor_ms, const std::optional<long long>& top_ms) const {
    // Tested first, so a download that was not over in time is too long even where its floor lies
    // below need_ms. One of exactly longest_download_ms still passes.
    if (!top_ms || *top_ms > longest_download_ms) {
        return DownloadFit::too_long;
    }
    // With a slowest read of 100 ms, need_ms is 950 by default: a floor of 949 ms is too short,
    // 950 ms fits.
    return floor_ms < need_ms ? DownloadFit::too_short : DownloadFit::fits;
}

// Whole-number arithmetic, multiplying before dividing; the + 1 makes up for the fraction dropped.
// Any fit other than too_long takes the growing path, so ask only after a download that did not
// fit.
long long Bounds::next_file_kib(DownloadFit fit, long long file_kib, long long floor_ms,
                                long long too_long_kib) const {
    if (fit == DownloadFit::too_long) {
        // A download's latency makes the proportion of size to time flatter
        // than it is: this one lasts at least as long as it asks.
        const long long smallest = file_kib * 2 * need_ms / std::max(floor_ms, 1LL) + 1;
        // For 8192 KiB that took 160000 ms, with need_ms at 1000, the proportion gives 103 KiB,
        // below the half of 4096. The outer limit keeps a 1 KiB file from being halved to 0.
        return std::max(1LL, std::min(smallest, file_kib / 2));
    }
    // A floor under pace_ms is raised to it, since a time shorter than the step between status
    // reads says little: 1024 KiB in 20 ms, with need_ms at 950, asks for 19457 KiB rather than
    // 97281.
    long long next = file_kib * 2 * need_ms / std::max(floor_ms, margins.pace_ms) + 1;
    // The cap is applied last, so it wins over the doubling: after 200000 KiB the next is 262144,
    // the default cap in KiB.
    next = std::min(std::max(next, 2 * file_kib), figures.file_cap_mib * 1024);
    // Keeps the search below a size known to be too long: after 1000 KiB, with 3000 too long, a
    // proposed 5000 becomes 2000.
    if (too_long_kib != 0 && next >= too_long_kib) {
        next = (file_kib + too_long_kib) / 2;
    }
    return next;
}

long long Bounds::cpu_ms_for(long long run_ms) const {
    // A started sleep period adds no read until it is complete: 10000 ms gives 3 + 5 = 8 reads by
    // default.
    const long long reads = margins.cpu_reads_at_least + run_ms / margins.sleep_ms;
    return 2 * (figures.start_cpu_ms + reads * figures.read_cpu_ms) + margins.cpu_margin_ms;
}

// The figures come from the fields, but the factors in the wording ("2 x", "twice", "half") are
// written out here: change them together with the formulas in derive_bounds and cpu_ms_for.
std::vector<std::string> Bounds::described(const std::string& clock) const {
    const auto ms = [](long long value) { return std::to_string(value) + " ms"; };
    const Margins& m = margins;
    std::vector<std::string> lines{"RECORD the bounds, each made from what was measured above" +
                                   (clock.empty() ? std::string() : ", every time on " + clock) + ":"};
    if (figures.outlier_read_ms && *figures.outlier_read_ms != figures.slowest_read_ms) {
        lines.push_back("         (the slowest read of all, " + ms(*figures.outlier_read_ms) +
                        ", is left out as one hiccup)");
    }
    lines.push_back("         between two of orvane's reads in a wait: from " + ms(sleep_floor_ms) + " (its " +
                    ms(m.sleep_ms) + " sleep, less " + ms(m.granularity_ms) + " of clock granularity) to " +
                    ms(sleep_ceiling_ms) + " (and this Mac's wake-up lateness, " + ms(wake_late_ms) + ", and " +
                    ms(m.line_after_call_ms) + " of noise); its first read after its request within " +
                    ms(first_read_after_request_ms) + " of it");
    lines.push_back("         a line reaches the pipe within " + ms(m.line_after_call_ms) +
                    " of the call it reports (its request, the read that found the file current); orvane ends "
                    "within " + ms(end_after_completion_ms) + " of that read (the noise and its exit, " +
                    ms(m.exit_after_last_line_ms) + ")");
    lines.push_back("         SIGINT " + ms(sigint_after_ms) + " and SIGTERM " + ms(sigterm_after_ms) +
                    " after the acceptance line (the slowest read and " + ms(m.line_after_call_ms) +
                    "): orvane ends within " + ms(m.end_after_signal_ms) +
                    " of it, or of the end of the read under way when it arrived");
    lines.push_back("         its pipes at end-of-file within " + ms(m.eof_after_end_ms) + " of its end");
    lines.push_back("         CPU of a wait: at most 2 x (the helper's start, " + ms(figures.start_cpu_ms) + ", and " +
                    ms(figures.read_cpu_ms) + " a read for " + std::to_string(m.cpu_reads_at_least) +
                    " reads and one each " + std::to_string(m.sleep_ms / 1000) + " s) + " + ms(m.cpu_margin_ms));
    lines.push_back("         start-up: orvane's first platform call within the helper's median start and " +
                    ms(m.startup_margin_ms) + " of its start");
    lines.push_back("         the file waited for must come down in " + ms(need_ms) + " or more (SIGTERM's moment, " +
                    "twice the noise and the signal's margin), and in " + ms(longest_download_ms) +
                    " or less (half of orvane's " + std::to_string(m.wait_deadline_ms / 1000) + " s deadline)");
    if (figures.download_top_ms) {
        // Rounded up to whole seconds, so 300001 ms shows as 301 s.
        lines.push_back("         a request left running has " + std::to_string((settle_ms + 999) / 1000) +
                        " s to end before the next eviction (at least " + std::to_string(m.settle_ms / 1000) +
                        " s, and twice the download measured, " + ms(*figures.download_top_ms) + ")");
    }
    return lines;
}

}  // namespace mac_check
