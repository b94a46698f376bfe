// The judgments of the Mac check: each a function of one run's record, the
// bounds, and only what carries over from run to run by design (the facts
// kept by path, the requests that may still run, the one allowed skip). Each
// gives verdicts on named aspects of its case, CASE/ASPECT, with the figures
// that made them; none reads or writes anything.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bounds.h"
#include "run_record.h"
#include "verdicts.h"
#include "wanted_text.h"

namespace mac_check {

// orvane's own lines, byte for byte.
namespace lines {
inline const std::string accepted = "DOWNLOAD_REQUEST_ACCEPTED\n";
inline const std::string complete = "DOWNLOAD_COMPLETE\n";
inline const std::string cancelled = "DOWNLOAD_CANCELLED\n";
inline const std::string timeout = "DOWNLOAD_TIMEOUT: File did not become current within 300 seconds.\n";
}  // namespace lines

// What every judgment of a run is made against.
struct Judging {
    Bounds bounds;
    std::string current;         // the platform's raw status of a current file
    std::string not_downloaded;  // and of an evicted one
    long long request_seconds = 60;  // how long a request has to show on the platform
};

// --- What orvane wrote and how it ended.

// One outcome a case accepts.
struct Wanted {
    Ending ending;
    WantedText out;
    WantedText err;
};

// CASE/output: both streams, whole, and the end, as one of `wanted`.
Verdict judge_output(const std::string& case_name, const RunRecord& record, const std::vector<Wanted>& wanted,
                     const std::vector<std::string>& notes = {});

// Where the status of `--status` is taken from, for CASE/output.
enum class StatusFrom {
    before,            // the platform's reading before the run, which must be the value given
    before_or_after,   // before; or after, where it changed meanwhile and orvane reported that
    after,             // the reading after the run (a folder that nothing may look into first)
};

// CASE/output of `--status` on a file in iCloud Drive: status 0 and the two
// lines, with the platform's own status.
Verdict judge_status_output(const std::string& case_name, const RunRecord& record, StatusFrom from,
                            const std::optional<std::string>& required = std::nullopt);

// --- What orvane called, from the record of its calls.

// CASE/no-request: no download request among its calls.
Verdict judge_no_request(const std::string& case_name, const RunRecord& record);

// CASE/recorders-agree: where the record holds both the recorder's layer and
// the stand-in's own (the self-test), that they saw the same calls. Nothing
// where one layer is missing (on a Mac, always).
std::optional<Verdict> judge_recorders_agree(const std::string& case_name, const RunRecord& record);

// What the wait is, for the judgment of its sleep.
enum class WaitKind {
    fresh,   // the file evicted just before: the wait must show its 2 s sleep
    any,     // a download may be under way, or over
    cancel,  // a signal ends it
};

// The record of a wait: CASE/acceptance, CASE/first-read, CASE/sleep,
// CASE/completion and CASE/end where each applies, and CASE/cpu.
std::vector<Verdict> judge_wait(const std::string& case_name, const RunRecord& record, WaitKind kind,
                                const Judging& judging);

// CASE/acceptance, of a wait or of a `--request-download`, where orvane said
// DOWNLOAD_REQUEST_ACCEPTED: one request recorded, which the platform
// accepted, and the line written after it returned, never before it (but for
// the clocks' granularity), within the line margin. Nothing where orvane did
// not say so.
std::optional<Verdict> judge_acceptance(const std::string& case_name, const RunRecord& record, const Judging& judging);

// CASE/platform-current: where orvane said DOWNLOAD_COMPLETE, the platform
// read the file as current just after.
std::optional<Verdict> judge_platform_current(const std::string& case_name, const RunRecord& record,
                                              const Judging& judging);

// --- The platform's own view, before and after the run.

// CASE/no-download-shown: the platform shows no change toward a download.
Verdict judge_no_download_shown(const std::string& case_name, const RunRecord& record, const Judging& judging);
// CASE/request-shown: after orvane said it asked, the platform shows it.
Verdict judge_request_shown(const std::string& case_name, const RunRecord& record, const Judging& judging);

// What is remembered of a file, kept under its path from case to case.
struct KeptFacts {
    std::string size;
    std::string modified;
    std::string digest;
    bool copy_was_away = false;
};
using FactsByPath = std::map<std::string, KeptFacts>;
// The files with a download request that may still run.
using PendingRequests = std::set<std::string>;

// CASE/untouched: the file's size is what it was, its content too where the
// platform reads it as current, and its date across a stretch in which no
// download can have dated it anew. The facts kept for `path` become what
// the run's after-reading says.
Verdict judge_untouched(const std::string& case_name, const std::string& path, const RunRecord& record,
                        FactsByPath& facts, const PendingRequests& pending, const Judging& judging);

// --- Whole cases.

// CASE/output of `--status` on a missing file: status 5 and the platform's
// own description of the error, as the helper reads it; a FAIL where the
// helper gave none, as there is nothing to judge orvane against.
Verdict judge_missing_status(const std::string& case_name, const RunRecord& record,
                             const std::string& description);

// CASE/output of the helper's `unmaterialized … policy`: a process it starts
// reads the policy for dataless files as off. UNDECIDED where the check's
// own process (`own_policy`, the helper's `policy` run from the check) reads
// it as off already: the helper's own setting cannot be told apart.
Verdict judge_process_without_fetching(const std::string& case_name, const RunRecord& record,
                                       const std::string& own_policy);

// A case that must ask for nothing: CASE/output, CASE/no-request and
// CASE/recorders-agree.
std::vector<Verdict> judge_asking_nothing(const std::string& case_name, const RunRecord& record,
                                          const std::vector<Wanted>& wanted);

// A wait that must end complete with `out`: CASE/output, the record of the
// wait, CASE/platform-current and CASE/recorders-agree.
std::vector<Verdict> judge_completed_wait(const std::string& case_name, const RunRecord& record,
                                          const WantedText& out, WaitKind kind, const Judging& judging);

// The one skip allowed in a run, carried from case to case.
struct AllowedSkip {
    bool used = false;
};

// A wait on a file just evicted, sent a signal after its acceptance line
// (the record's signal; the record's streams apart, or in one pipe so that
// their order counts). SIGTERM: DOWNLOAD_CANCELLED and status 9; SIGINT: the
// final line, then a death by SIGINT. Where the read that found the file
// current began before the signal (still under way when it came, or just
// ended), DOWNLOAD_COMPLETE may be the final line (status 0 for SIGTERM);
// where orvane's deadline may have passed by the time it acted
// on SIGINT, the timeout text may. Then the wait
// (WaitKind::cancel), CASE/signal, CASE/eof and CASE/nothing-left. Where
// orvane ended before the signal, complete after one read that found the
// file current, there was no wait to cancel: the one allowed skip, once.
std::vector<Verdict> judge_cancelled(const std::string& case_name, const RunRecord& record, const Judging& judging,
                                     AllowedSkip& allowed);

// The runs of one start-up timing: orvane's, each followed by one of the
// helper's `constants` (a Foundation tool's start and nothing more).
struct Timings {
    int runs_wanted = 0;
    long long limit_seconds = 0;
    std::vector<RunRecord> orvane;
    std::vector<RunRecord> helper;
};

// CASE (no aspect: the case is the start-up): the median moment of orvane's
// first platform call within the helper's median start and the margin.
Verdict judge_startup(const std::string& case_name, const Timings& timings, const Judging& judging);
// The RECORD line of a start-up timing, TITLE: orvane's median and worst
// time, the median moment of its first platform call, and the helper's
// median start; or how many runs ended within the timing's limit.
std::string timings_record(const std::string& title, const Timings& timings);

// The calls of the record's judged layer, as a note under a verdict.
std::string calls_shown(const RunRecord& record);

}  // namespace mac_check
