// What the check's program (mac_check) is asked to do, read from its command
// line. scripts/check-on-mac.sh gives every flag; the program reads nothing
// else of the check's settings.
//
//   mac_check --orvane PATH --helper PATH --local-dir DIR --record-dir DIR --counts FILE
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
// Its second mode runs every case in iCloud Drive, in one loop over their
// table that makes each one's precondition (icloud_loop.h), with the flags
// above (the local request aside) and what the cases are judged against,
// each given once:
//
//   mac_check icloud-cases --scratch DIR --waited-for PATH --tools PATH --wait-limit SECONDS
//             [--request-seconds SECONDS] --current RAW --not-downloaded RAW
//             --facts FILE --pending FILE --allowed-skip FILE
//             [--settle-seconds SECONDS] [--eviction-seconds SECONDS]
//             --slowest-read-ms MS [--outlier-read-ms MS] --read-cpu-ms MS
//             --start-cpu-ms MS [--wake-late-ms MS] --download-floor-ms MS
//             [--download-top-ms MS] --file-kib KIB --file-cap-mib MIB
//             [--orvane-without-opt-in PATH] [--record-limit SECONDS]
//             [--consent-limit SECONDS] …
//
//   --scratch           the scratch folder in iCloud Drive, which holds the
//                       files that the cases act on (scratch_files.h)
//   --waited-for        the file waited for there, as the measuring sized it
//   --tools             the check's tools (the file's facts and digest, a
//                       link's relative target, a sleep's wake-up, a write)
//   --wait-limit        the limit of a wait
//   --request-seconds   how long a request has to show on the platform (60)
//   --current, --not-downloaded
//                       the platform's raw statuses of a current file and of
//                       an evicted one
//   --facts, --pending, --allowed-skip
//                       what carries over from case to case (carried.h):
//                       read once, then written back as the cases leave it
//   --settle-seconds    how long a request left running has, at least, to
//                       end before the next eviction (300)
//   --eviction-seconds  how long an eviction is retried (180)
//   --slowest-read-ms … the figures measured (bounds.h's Figures), from
//                       which the bounds are made here; those in brackets
//                       may be empty, for not measured
//   --orvane-without-opt-in
//                       orvane built without its opt-in to dataless
//                       folders, where there is one (only recorded)
//   --record-limit      the limit of a wait that is only recorded (30)
//   --consent-limit     the limit of a look at a place that may ask for
//                       consent (20)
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

    // The second mode: the cases in iCloud Drive.
    bool icloud_cases = false;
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
//   mac_check bounds --slowest-read-ms MS … (the figures, as icloud-cases
//             takes them) --settle-seconds SECONDS --clock NAME
struct BoundsOptions {
    Figures figures;
    Margins margins;  // the settle setting given, the others as they are
    std::string clock;
};

// The options of `mac_check bounds`, ARGS after its mode word, or the
// reason they are wrong, in `error`.
std::optional<BoundsOptions> parse_bounds_options(const std::vector<std::string>& args, std::string& error);

// The options of ARGS (the arguments after the program's name), or the
// reason they are wrong, in `error`.
std::optional<CheckOptions> parse_check_options(const std::vector<std::string>& args, std::string& error);

}  // namespace mac_check
