// What the check measures of the platform on this Mac, in this run, before
// the cases that it times, on the file waited for just uploaded: reads of it
// current and evicted, how late a sleep wakes, then its download, the file
// sized until its download fits the waits. A read of iCloud metadata goes
// through the sync service, and on a busy Mac, or just after a request, one
// read can take hundreds of milliseconds: a bound guessed for a quick
// platform would fail a correct orvane there, so every bound is made from
// these figures (bounds.h). Each measure is a child process of the world's
// (prepare_world.h): the tools' `read-sampler` and `wakeups`, the helper's
// `download`; the evictions in-process (eviction.h).
#pragma once

#include <string>

#include "bounds.h"
#include "prepare_world.h"
#include "scratch_files.h"

namespace mac_check {

class Measuring {
public:
    // The file waited for, FILE, of FILE_KIB KiB, uploaded and current, in
    // the scratch folder of FILES.
    Measuring(Preparing& preparing, const ScratchFiles& files, std::string file, long long file_kib);

    // The platform measured, the file waited for sized: its download must
    // last at least need_ms, for a wait to read it twice and a signal to
    // find it in progress, and at most longest_download_ms, to leave
    // orvane's deadline at least half its length. One shorter is replaced by
    // a larger file, sized from what was measured; one longer, or not over
    // by then, by the smallest that the waits need (Bounds::next_file_kib);
    // at most sizing_tries files in all, each up to the cap, one in iCloud
    // Drive at a time. Where none lasts long enough, the judgments that need
    // a second read say so in each case. Where even the smallest is too
    // long, or the last measured is, this network is too slow for the check
    // (MacCannotRun). Leaves the file waited for current, and remembered.
    // False, saying why in failure(), where it could not be measured.
    bool measured();

    // FILE, just evicted, asked for by the helper, which reads its status
    // every pace_ms until it is current, for at most LONGEST_MS: the download
    // lasted at least as long as the last read that found it not current had
    // begun after the request, and at most until the first that found it
    // current ended. Sets the download's floor and top, or, where it was not
    // over by then, its floor to that time and no top (too long for the
    // waits); its request may then still run (pending). The reads made
    // meanwhile count among the reads measured. Every answer of the helper
    // is handled: anything else fails, saying why.
    bool download_measured(long long longest_ms);

    const Figures& figures() const { return figures_; }
    const std::string& file() const { return file_; }
    const std::string& failure() const { return failure_; }

private:
    bool reads_measured(const std::string& what);
    void wakeups_measured();
    void read_took(long long ms);
    bool evicted();
    bool file_made(long long kib);

    Preparing& preparing_;
    const ScratchFiles& files_;
    std::string file_;
    Figures figures_;
    std::string failure_;
};

}  // namespace mac_check
