// The judgments of what orvane wrote, of its calls outside a wait, of the
// platform's own view and of its start-up.
#include "judgments.h"

#include <algorithm>

#include "verdict_making.h"

namespace mac_check {

// --- What orvane wrote and how it ended.

Verdict judge_output(const std::string& case_name, const RunRecord& record, const std::vector<Wanted>& wanted,
                     const std::vector<std::string>& notes) {
    // Passes when one of the wanted results fits whole: ending, standard output and standard error
    // are tested together, so the ending of one and the text of another do not add up to a pass.
    // An empty list fits nothing and fails.
    const std::string out = record.out_text();
    const std::string err = record.err_text();
    bool matched = false;
    std::vector<std::string> expected;
    // Goes on after a match, because the details list each result that would have done.
    for (const Wanted& one : wanted) {
        matched = matched || (record.ending == one.ending && one.out.matches(out) && one.err.matches(err));
        expected.push_back(one.ending.shown() + ", stdout " + one.out.shown() + ", stderr " + one.err.shown());
    }
    std::vector<std::string> details{"expected: " + joined(expected, "; or "),
                                     "seen:     " + record.ending.shown() + ", stdout " + quoted(out) +
                                         ", stderr " + quoted(err)};
    if (record.ending.kind == Ending::Kind::time_limit) details.push_back("(ended by its time limit)");
    if (record.streams == Streams::closed_reader) {
        details.push_back("(standard output: a pipe whose reader had gone)");
    }
    if (record.streams == Streams::one_pipe) details.push_back("(standard output and standard error in one pipe)");
    details.insert(details.end(), notes.begin(), notes.end());
    return verdict_of(matched ? Outcome::pass : Outcome::fail, case_name, "output", "", record, details);
}

namespace {
// The exact text wanted for a managed file: two lines, each closed by a newline, and nothing after
// them.
std::string status_lines(const std::string& status) {
    return "ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=" + status + "\n";
}
}  // namespace

Verdict judge_status_output(const std::string& case_name, const RunRecord& record, StatusFrom from,
                            const std::optional<std::string>& required) {
    // Where either reading will do, the one from before the run is taken first, and the one from
    // after may replace it below. Without a reading, or with one that is not the required status,
    // the verdict fails for want of a measure, and what orvane wrote is not compared at all.
    std::optional<std::string> status = from == StatusFrom::after ? record.after.status : record.before.status;
    std::vector<std::string> notes;
    if (!status) {
        return verdict_of(Outcome::fail, case_name, "output",
                          "the helper could not read the file: nothing to judge orvane against", record);
    }
    if (required && *status != *required) {
        return verdict_of(Outcome::fail, case_name, "output",
                          "the platform reads the file as " + quoted(*status) + ", not " + quoted(*required) +
                              ": nothing to judge orvane against",
                          record);
    }
    if (from == StatusFrom::before_or_after && record.after.status && *record.after.status != *status &&
        record.has_line("DOWNLOAD_STATUS=" + *record.after.status)) {
        // The status may change while orvane runs, so the later reading is taken where orvane
        // printed that one. With A before and B after, a printed A passes against A and a printed
        // B against B, while a printed C is held against A and fails. REQUIRED has been tested on
        // the first reading and is not asked again of the second.
        notes.push_back("(the platform read " + quoted(*status) + " before orvane ran and " +
                        quoted(*record.after.status) + " after it)");
        status = record.after.status;
    }
    if (from == StatusFrom::after) notes.push_back("(the platform read afterwards, by the check)");
    return judge_output(case_name, record, {{Ending::exited(0), status_lines(*status), ""}}, notes);
}

// --- What orvane called.

std::string calls_shown(const RunRecord& record) {
    // Each call is shown as its kind, its start and end, and its result, such as "read 120-123
    // Current".
    std::vector<std::string> shown;
    for (const Call& call : record.calls.judged()) {
        std::string result = call.result;
        const std::string prefix = "NSURLUbiquitousItemDownloadingStatus";
        // The platform's long constant loses its common beginning, so
        // NSURLUbiquitousItemDownloadingStatusCurrent is shown as Current. A result without that
        // beginning, such as "accepted", stays whole.
        if (result.compare(0, prefix.size(), prefix) == 0) result = result.substr(prefix.size());
        shown.push_back(std::string(call.kind == Call::Kind::read ? "read " : "request ") +
                        std::to_string(call.start_ms) + "-" + std::to_string(call.end_ms) + " " + result);
    }
    return "(orvane's calls, ms after its start: " + (shown.empty() ? "none recorded" : joined(shown, ", ")) + ")";
}

Verdict judge_no_request(const std::string& case_name, const RunRecord& record) {
    // Without a proven record, finding no request would say nothing, so the answer is left to
    // without_record before the calls are looked at. After that, the first request found decides.
    if (!record.calls.proven) return without_record(case_name, "no-request", record);
    for (const Call& call : record.calls.judged()) {
        if (call.kind == Call::Kind::request) {
            return verdict_of(Outcome::fail, case_name, "no-request",
                              "orvane made a download request (at " + ms(call.start_ms) + "), where it must ask for "
                              "nothing",
                              record, {calls_shown(record)});
        }
    }
    return verdict_of(Outcome::pass, case_name, "no-request", "no download request among its calls", record,
                      {calls_shown(record)});
}

namespace {
// The slack widens the outer call at both ends: with 1 ms, a call of 100-110 holds one of 99-111;
// with 0 it does not.
bool is_within(const Call& outer, const Call& inner, long long slack) {
    return inner.start_ms >= outer.start_ms - slack && inner.end_ms <= outer.end_ms + slack;
}

std::string call_text(const Call& call) {
    return std::to_string(call.start_ms) + "-" + std::to_string(call.end_ms) + " ms, " + call.result;
}
}  // namespace

std::optional<Verdict> judge_recorders_agree(const std::string& case_name, const RunRecord& record) {
    const std::string standin_layer = "standin";
    const std::string recorder_layer = "objc";
    std::vector<std::string> why;
    std::size_t counts[2] = {0, 0};
    bool both = false;
    {
        bool has_recorder = false, has_standin = false;
        for (const Call& call : record.calls.calls) {
            has_recorder = has_recorder || call.layer == recorder_layer;
            has_standin = has_standin || call.layer == standin_layer;
        }
        both = has_recorder && has_standin;
    }
    if (!both) return std::nullopt;
    for (Call::Kind kind : {Call::Kind::read, Call::Kind::request}) {
        const std::string kind_name = kind == Call::Kind::read ? "read" : "request";
        std::vector<Call> outer, inner;
        for (const Call& call : record.calls.calls) {
            if (call.kind != kind) continue;
            if (call.layer == recorder_layer) outer.push_back(call);
            if (call.layer == standin_layer) inner.push_back(call);
        }
        // Only the recorder's calls are counted. The pass below gives these figures: reads at 0,
        // requests at 1.
        counts[kind == Call::Kind::read ? 0 : 1] = outer.size();
        std::size_t next_inner = 0;
        const auto left_over = [&](const Call& call) {
            why.push_back("the stand-in's " + kind_name + " at " + std::to_string(call.start_ms) + "-" +
                          std::to_string(call.end_ms) + " ms (" + call.result + ") is within none of the recorder's");
        };
        for (std::size_t n = 0; n < outer.size(); ++n) {
            const Call& call = outer[n];
            const std::string what = kind_name + " " + std::to_string(n + 1) + " (" + call_text(call) + ")";
            // One that ended before this call began is within none.
            while (next_inner < inner.size() && inner[next_inner].end_ms < call.start_ms - 1) {
                // The 1 ms matches the slack used below. For a call that starts at 100, one that
                // ended at 98 is left over, while one that ended at 99 is still tried.
                left_over(inner[next_inner++]);
            }
            // The stand-in's call next in line pairs with the recorder's that
            // holds it; within 1 ms only where the next one does not hold it
            // whole (the truncation of each stamp).
            bool held = false;
            if (next_inner < inner.size()) {
                const Call& candidate = inner[next_inner];
                const bool next_holds = n + 1 < outer.size() && is_within(outer[n + 1], candidate, 0);
                held = is_within(call, candidate, 0) || (is_within(call, candidate, 1) && !next_holds);
            }
            // The index moves on only when a pair is made; a call not held here is offered to the
            // recorder's next one.
            const Call* paired = held ? &inner[next_inner++] : nullptr;
            // A read that the recorder saw fail may stand without a partner; a request may not,
            // whatever its result. The order of the branches matters: the third has taken the
            // requests without a partner, so `paired` is not null where the last one reads it.
            if (kind == Call::Kind::read && paired && paired->result != call.result) {
                why.push_back(what + ": the stand-in read " + paired->result);
            } else if (kind == Call::Kind::read && !paired && call.result != "failed") {
                why.push_back(what + " holds no read of the stand-in's");
            } else if (kind == Call::Kind::request && !paired) {
                why.push_back(what + " holds none of the stand-in's requests");
            } else if (kind == Call::Kind::request && paired->result != call.result) {
                why.push_back(what + ": the stand-in's request was " + paired->result);
            }
        }
        while (next_inner < inner.size()) left_over(inner[next_inner++]);
    }
    // One disagreement is enough to fail, but all of them, of both kinds, are gathered first and
    // told together.
    if (!why.empty()) {
        return verdict_of(Outcome::fail, case_name, "recorders-agree",
                          "the two recorders disagree: " + joined(why, "; "), record);
    }
    return verdict_of(Outcome::pass, case_name, "recorders-agree",
                      "the two recorders agree: " + std::to_string(counts[0]) + " reads, " +
                          std::to_string(counts[1]) + " requests",
                      record);
}

std::optional<Verdict> judge_acceptance(const std::string& case_name, const RunRecord& record, const Judging& judging) {
    // Where orvane did not say the line there is no acceptance to judge, and no verdict is given,
    // not even on a missing record of calls.
    const std::optional<long long> seen = line_at(record, "DOWNLOAD_REQUEST_ACCEPTED");
    if (!seen) return std::nullopt;
    if (!record.calls.proven) return without_record(case_name, "acceptance", record);
    std::vector<Call> requests;
    for (const Call& call : record.calls.judged()) {
        if (call.kind == Call::Kind::request) requests.push_back(call);
    }
    // The count is tested first, so that requests[0] is there to be read. Two requests fail even
    // if both were accepted: the line must stand for exactly one.
    if (requests.size() != 1 || requests[0].result != "accepted") {
        return verdict_of(Outcome::fail, case_name, "acceptance",
                          "orvane said DOWNLOAD_REQUEST_ACCEPTED; its calls show " + std::to_string(requests.size()) +
                              " download requests, not one that the platform accepted",
                          record, {calls_shown(record)});
    }
    const Call& request = requests[0];
    // With the one request known, what is left is when the line came, measured from the end of
    // that request. The outcome is taken from line_fault as it stands, since it need not be a
    // fail.
    if (auto fault = line_fault("DOWNLOAD_REQUEST_ACCEPTED", *seen, request.end_ms, "its request", judging.bounds,
                                record)) {
        return verdict_of(fault->outcome, case_name, "acceptance", fault->text, record, {calls_shown(record)});
    }
    return verdict_of(Outcome::pass, case_name, "acceptance",
                      "DOWNLOAD_REQUEST_ACCEPTED at " + ms(*seen) + ", after its one request returned at " +
                          ms(request.end_ms) + " (within " + ms(judging.bounds.margins.line_after_call_ms) + ")",
                      record, {calls_shown(record)});
}

std::optional<Verdict> judge_platform_current(const std::string& case_name, const RunRecord& record,
                                              const Judging& judging) {
    if (!record.has_line("DOWNLOAD_COMPLETE")) return std::nullopt;
    // A status that could not be read is compared, and shown, as an empty one.
    const std::string now = record.after.status.value_or("");
    const Outcome outcome = now == judging.current ? Outcome::pass : Outcome::fail;
    return verdict_of(outcome, case_name, "platform-current",
                      "orvane said complete, the platform reads " + quoted(now), record);
}

// --- The platform's own view.

namespace {
// Whether `now` shows a request or a download that `before` did not: the
// request newly set, a download under way, or the copy current.
bool shows_download(const std::string& now, const std::string& before, const std::string& current) {
    // The space after the value closes it, so that REQUESTED=10 would not count. A request that
    // stood before the run is nothing new and does not decide; the other two signs are read from
    // NOW alone, whatever BEFORE said.
    const std::string requested = "REQUESTED=1 ";
    if (now.compare(0, requested.size(), requested) == 0 && before.compare(0, requested.size(), requested) != 0) {
        return true;
    }
    const std::string current_status = "STATUS=" + current;
    // The status is looked for at the very end of the text, so it has to be the last value there.
    // The length is tested first because the subtraction is unsigned: with a text shorter than the
    // status it would wrap to a huge position, and compare would throw.
    return now.find("DOWNLOADING=1") != std::string::npos ||
           (now.size() >= current_status.size() &&
            now.compare(now.size() - current_status.size(), current_status.size(), current_status) == 0);
}
}  // namespace

Verdict judge_no_download_shown(const std::string& case_name, const RunRecord& record, const Judging& judging) {
    // Values that could not be read count as empty text, which shows no download.
    const std::string before = record.before.progress.value_or("");
    const std::string after = record.after.progress.value_or("");
    if (shows_download(after, before, judging.current)) {
        return verdict_of(Outcome::fail, case_name, "no-download-shown",
                          "the platform shows a download after it: before, " + before + "; after, " + after, record);
    }
    std::vector<std::string> details;
    // A change that is no sign of a download does not fail the case, but both texts go into the
    // details so that it can be seen.
    if (after != before) {
        details.push_back("(the platform's values changed meanwhile: before, " + before + "; after, " + after + ")");
    }
    return verdict_of(Outcome::pass, case_name, "no-download-shown", "nothing was asked of the platform", record,
                      details);
}

// The same signs as in the judgment before, wanted here where they were forbidden there. The
// seconds are only quoted in the text: nothing waits here, so the reading after the run has to
// have been taken within them already.
Verdict judge_request_shown(const std::string& case_name, const RunRecord& record, const Judging& judging) {
    const std::string before = record.before.progress.value_or("");
    const std::string after = record.after.progress.value_or("");
    const std::vector<std::string> details{"(before: " + before + "; then: " + after + ")"};
    if (shows_download(after, before, judging.current)) {
        return verdict_of(Outcome::pass, case_name, "request-shown", "the platform shows the request", record,
                          details);
    }
    return verdict_of(Outcome::fail, case_name, "request-shown",
                      "orvane said DOWNLOAD_REQUEST_ACCEPTED, the platform shows no request within " +
                          std::to_string(judging.request_seconds) + " s",
                      record, details);
}

Verdict judge_untouched(const std::string& case_name, const std::string& path, const RunRecord& record,
                        FactsByPath& facts, const PendingRequests& pending, const Judging& judging) {
    // Held by reference, because the figures of this run replace the kept ones below: each
    // judgment compares with the run before it, not with the first one.
    KeptFacts& kept = facts[path];
    const std::string size = record.after.size.value_or("(unreadable)");
    const std::string modified = record.after.modified.value_or("(unreadable)");
    // A status that could not be read counts as not current, since an empty optional equals no
    // string.
    const bool current = record.after.status == judging.current;
    // Taken now, because the field is written anew further down, while the choice about the date
    // needs its old value.
    const bool was_away = kept.copy_was_away;
    std::vector<std::string> changed, details;
    if (size != kept.size) changed.push_back("size " + kept.size + ", now " + size);
    // A download may bring the copy in with a date of its own, and the
    // platform may give it that date before its status reads current.
    if (was_away && current) {
        details.push_back("(the file's modification date across a download: " + kept.modified + " before, " +
                          modified + " after)");
    } else if (was_away && pending.count(path) != 0) {
        if (modified != kept.modified) {
            details.push_back("(the file's modification date while its download may be under way: " + kept.modified +
                              " before, " + modified + " now)");
        }
    } else if (modified != kept.modified) {
        // A changed date counts against orvane in the cases that remain: the copy was here all
        // along, or it was away, is still not current, and no request is pending for it.
        changed.push_back("modified " + kept.modified + ", now " + modified);
    }
    // Set to away first, and back only where the status is current. The next judgment then allows
    // for a date that a download may bring.
    kept.copy_was_away = true;
    if (current) {
        // The content is read only while the copy is current. Otherwise the old digest is kept, so
        // the file is compared again once it is back, and a change made across an eviction and a
        // download is still found.
        const std::string digest = record.after.digest.value_or("(unreadable)");
        if (digest != kept.digest) changed.push_back("content SHA-256 " + kept.digest + ", now " + digest);
        kept.digest = digest;
        kept.copy_was_away = false;
    }
    // Kept even where the verdict will be a fail, so that one change is told once and not again by
    // each case after it.
    kept.size = size;
    kept.modified = modified;
    if (!changed.empty()) {
        return verdict_of(Outcome::fail, case_name, "untouched", "orvane changed the file: " + joined(changed, "; "),
                          record, details);
    }
    return verdict_of(Outcome::pass, case_name, "untouched",
                      std::string("its size") + (current ? ", content" : "") + " and date as they were", record,
                      details);
}

// --- Whole cases.

std::vector<Verdict> judge_asking_nothing(const std::string& case_name, const RunRecord& record,
                                          const std::vector<Wanted>& wanted) {
    // The recorders' verdict is added only where both layers left calls, so a caller gets two
    // verdicts or three, output first.
    std::vector<Verdict> verdicts{judge_output(case_name, record, wanted), judge_no_request(case_name, record)};
    if (auto agree = judge_recorders_agree(case_name, record)) verdicts.push_back(*agree);
    return verdicts;
}

Verdict judge_missing_status(const std::string& case_name, const RunRecord& record,
                             const std::string& description) {
    // The helper's description is the measure for orvane's text. Without it the expected line
    // would end at its colon, and orvane would be judged against words nobody gave.
    if (description.empty()) {
        return verdict_of(Outcome::fail, case_name, "output", "the helper gave no description of the error", record);
    }
    // Wanted are exit status 5, an empty standard output, and the description word for word on
    // standard error, closed by one newline.
    return judge_output(case_name, record, {{Ending::exited(5), "", "STATUS_CHECK_FAILED: " + description + "\n"}});
}

Verdict judge_process_without_fetching(const std::string& case_name, const RunRecord& record,
                                       const std::string& own_policy) {
    // The space at the end closes the value, so that only a policy of exactly 1 matches at the
    // start of a line.
    const std::string off_already = "MATERIALIZE_DATALESS_FILES process=1 ";
    for (const Line& line : lines_of(own_policy, 0)) {
        if (line.text.compare(0, off_already.size(), off_already) == 0) {
            // Undecided and not a pass: where the policy is off before the helper does anything,
            // the wanted line would show even if the helper had no effect.
            return verdict_of(Outcome::undecided, case_name, "output",
                              "every process here reads the policy as off already, whatever the helper does", record);
        }
    }
    // The process's value is fixed at 1, while any number will do for the thread's: only the first
    // is judged.
    const WantedText wanted = WantedText(off_already + "thread=")
                                  .number("the thread's policy")
                                  .literal(" (0 default, 1 off, 2 on, -1 not known)\n");
    return judge_output(case_name, record, {{Ending::exited(0), wanted, ""}});
}

// --- Start-up.

namespace {
// The mean of the two middle values, which for an odd count are one and the same. 10, 20, 40 takes
// index 1 twice and gives 20; 10, 20, 40, 70 takes indexes 1 and 2 and gives 30. The division
// drops a half. The list must not be empty, as size() - 1 would wrap.
long long median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

// The earliest start, sought over all the judged calls, so it does not matter in which order they
// were recorded. A run without such a call gives none.
std::optional<long long> first_call_ms(const RunRecord& record) {
    std::optional<long long> first;
    for (const Call& call : record.calls.judged()) {
        if (!first || call.start_ms < *first) first = call.start_ms;
    }
    return first;
}

// Any ending but the time limit will do, an exit with an error included: what matters is that the
// time measured is the process's own.
bool finished(const RunRecord& record) { return record.ending.kind != Ending::Kind::time_limit; }
}  // namespace

// Holds orvane's start against that of the helper on the same Mac, so that a slow machine raises
// the bound along with the figure. Too few finished runs fail, and a missing record of calls
// leaves it undecided; only then are the medians compared.
Verdict judge_startup(const std::string& case_name, const Timings& timings, const Judging& judging) {
    // Gives the verdicts a record even where there was no run. The empty one is a temporary, which
    // lives as long as this reference does.
    const RunRecord& any = timings.orvane.empty() ? RunRecord{} : timings.orvane.front();
    int done = 0;
    for (const RunRecord& run : timings.orvane) done += finished(run) ? 1 : 0;
    int helpers = 0;
    for (const RunRecord& run : timings.helper) helpers += finished(run) ? 1 : 0;
    if (done < timings.runs_wanted || helpers < timings.runs_wanted) {
        return verdict_of(Outcome::fail, case_name, "",
                          "only " + std::to_string(done) + " of " + std::to_string(timings.runs_wanted) +
                              " runs ended within " + std::to_string(timings.limit_seconds) +
                              " s: orvane starts too slowly to be timed",
                          any);
    }
    std::vector<long long> walls, firsts, helper_walls;
    for (const RunRecord& run : timings.orvane) {
        walls.push_back(run.end_ms);
        // A run without a recorded call adds to the walls and not to the firsts; a difference
        // between the two sizes is how the test below finds it.
        if (auto first = first_call_ms(run)) firsts.push_back(*first);
    }
    for (const RunRecord& run : timings.helper) helper_walls.push_back(run.end_ms);
    const long long baseline = median(helper_walls);
    const std::string record_line = "median " + ms(median(walls)) + ", worst " +
                                    ms(*std::max_element(walls.begin(), walls.end())) + " over " +
                                    std::to_string(walls.size()) + " runs; the helper's start, run in between: median " +
                                    ms(baseline);
    // Total times alone do not settle this, as they include the platform's own time. They are
    // still given in the details.
    if (!any.calls.proven || firsts.size() != walls.size()) {
        return verdict_of(Outcome::undecided, case_name, "",
                          "no record of orvane's first platform call in every run (" +
                              (any.calls.proven ? std::string("some runs recorded none") : any.calls.why_not) +
                              "): its start-up cannot be told from the platform's time",
                          any, {"(" + record_line + ")"});
    }
    // With a helper's median of 30 ms and a margin of, say, 50 ms, the bound is 80 ms: a first
    // call at a median of 80 ms passes, and one at 81 ms fails.
    const long long bound = baseline + judging.bounds.margins.startup_margin_ms;
    const long long first = median(firsts);
    return verdict_of(first <= bound ? Outcome::pass : Outcome::fail, case_name, "",
                      "its first platform call at a median of " + ms(first) + " after its start (at most " + ms(bound) +
                          ": the helper's start, " + ms(baseline) + ", and " +
                          ms(judging.bounds.margins.startup_margin_ms) + ")",
                      any, {"(" + record_line + ")"});
}

// The same figures as a line of text, with no verdict. Where the runs are not complete it gives
// their count instead of any median.
std::string timings_record(const std::string& title, const Timings& timings) {
    int done = 0;
    for (const RunRecord& run : timings.orvane) done += finished(run) ? 1 : 0;
    // Stricter than the judgment above: the finished runs must be exactly as many as wanted, the
    // helper must have run as often as orvane, and each of its runs must have ended in time.
    const bool all = done == timings.runs_wanted && timings.helper.size() == timings.orvane.size() &&
                     std::all_of(timings.helper.begin(), timings.helper.end(), finished);
    // The test for 0 matters where no runs were wanted: the counts would then agree, but the
    // medians and front() below would have nothing to read.
    if (!all || done == 0) {
        return "RECORD " + title + ": " + std::to_string(done) + " of " + std::to_string(timings.runs_wanted) +
               " runs ended within " + std::to_string(timings.limit_seconds) + " s";
    }
    std::vector<long long> walls, firsts, helper_walls;
    for (const RunRecord& run : timings.orvane) {
        walls.push_back(run.end_ms);
        if (auto first = first_call_ms(run)) firsts.push_back(*first);
    }
    for (const RunRecord& run : timings.helper) helper_walls.push_back(run.end_ms);
    // A first call missing in some run costs only that figure, which is replaced by words; the
    // other medians are still told.
    const bool recorded = timings.orvane.front().calls.proven && firsts.size() == walls.size();
    return "RECORD " + title + ": median " + ms(median(walls)) + ", worst " +
           ms(*std::max_element(walls.begin(), walls.end())) + " over " + std::to_string(walls.size()) +
           " runs, the first platform call at a median " +
           (recorded ? ms(median(firsts)) : std::string("(not recorded in every run)")) +
           "; the helper's start, run in between: median " + ms(median(helper_walls));
}

}  // namespace mac_check
