// What the check's cases and the recorder's proof are given. The check's run
// (run_mode.h) sets them from its own flags; the proof alone (`mac_check
// prove`, for the self-test's recorder.sh) reads them from its command line:
//
//   mac_check prove --orvane PATH --helper PATH --local-dir DIR --record-dir DIR --counts FILE
//             [--recorder LIBS --layer LAYER | --recorder-unproven WHY]
//             [--local-request refused|accepted] [--quick SECONDS]
//             [--timing-limit SECONDS] [--timed-runs N] [--only CASE]...
//
//   --orvane, --helper  orvane, and the helper that reads the platform
//   --local-dir         a folder of the check's own outside iCloud Drive,
//                       where the program makes its files
//   --record-dir        where each run's record folder goes (made here)
//   --counts FILE       what the verdicts came to, written at the end:
//                       PASSED FAILED SKIPPED BLOCKING UNDECIDED
//   --recorder, --layer the recorder of orvane's calls, proven to work here,
//                       and the layer it judges by
//   --recorder-unproven why the recorder was not proven: every judgment that
//                       needs the record of orvane's calls is UNDECIDED
//   --local-request     the platform's known answer to a request on a local
//                       file; none: it is recorded, not judged
//   --quick             the limit of a read, a request, the helper (60)
//   --timing-limit      the limit of all the runs of one start-up timing (60)
//   --timed-runs        the runs of each start-up timing (20)
//   --only CASE         only the cases named (one --only a case, any number
//                       of them), for a partial run; none: every case
//
// The same options, with those of the cases in iCloud Drive (the scratch
// folder, the file waited for as the measuring sized it, the check's tools,
// the platform's raw statuses, the files of what carries over, the figures
// measured, the limits of a wait, of one only recorded, of a look that may
// ask for consent), are set by the check's run (run_mode.h) for each part.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bounds.h"

namespace mac_check {

struct CheckOptions {
    std::string orvane;
    std::string helper;
    std::string local_dir;
    std::string record_dir;
    std::string counts;
    std::optional<std::string> recorder;
    std::string layer = "objc";
    std::string recorder_why;
    std::string local_request;
    long long quick_seconds = 60;
    long long timing_limit_seconds = 60;
    int timed_runs = 20;
    // The cases named for a partial run; empty: every case.
    std::vector<std::string> only;

    // The cases in iCloud Drive.
    std::string scratch;
    std::string waited_for;
    // The case in iCloud Drive that runs, the file it acts on and another
    // way to it (none: the file): set by the loop for each row.
    std::string icloud_case;
    std::string file;
    std::string way;
    std::string tools;
    long long wait_limit_seconds = 330;
    long long request_seconds = 60;
    std::string current;
    std::string not_downloaded;
    std::string facts;
    std::string pending;
    std::string allowed_skip;
    Figures figures;
    std::string orvane_without_opt_in;
    long long record_limit_seconds = 30;
    long long consent_limit_seconds = 20;
    long long settle_seconds = 300;
    long long eviction_seconds = 180;
};

// What `mac_check bounds` is given, to print the bounds that the cases are
// judged against once they are measured:
//
//   mac_check bounds --slowest-read-ms MS … (the figures of bounds.h,
//             each as --NAME-ms, --file-kib, --file-cap-mib)
//             --settle-seconds SECONDS --clock NAME
struct BoundsOptions {
    Figures figures;
    Margins margins;  // the settle setting given, the others as they are
    std::string clock;
};

// The options of `mac_check bounds`, ARGS after its mode word, or the
// reason they are wrong, in `error`.
std::optional<BoundsOptions> parse_bounds_options(const std::vector<std::string>& args, std::string& error);

// The options of ARGS (the proof's, after its mode word), or the reason
// they are wrong, in `error`.
std::optional<CheckOptions> parse_check_options(const std::vector<std::string>& args, std::string& error);

}  // namespace mac_check
