// The judgments of a wait, from the record of orvane's calls, and of a wait
// that a signal ends.
#include <csignal>

#include "judgments.h"
#include "verdict_making.h"

namespace mac_check {

namespace {

const Call* first_request(const std::vector<Call>& calls, int& requests) {
    const Call* first = nullptr;
    requests = 0;
    for (const Call& call : calls) {
        if (call.kind != Call::Kind::request) continue;
        ++requests;
        if (!first) first = &call;
    }
    return first;
}

}  // namespace

// The wait's calls:
// - DOWNLOAD_REQUEST_ACCEPTED comes after exactly one request, which the
//   platform accepted, and reaches the pipe within the line margin of its
//   end; without it, no request at all;
// - its first read after the request follows it at once, and each read after
//   that starts 2 s after the one before it ended: never sooner (but for the
//   clocks' granularity), never later than this Mac's wake-up lateness and
//   the line margin;
// - DOWNLOAD_COMPLETE follows the read that found the file current, within
//   the line margin of its end; no read comes after that one, and orvane
//   ends within its margin.
// A fresh wait that made one read after its request could not show its
// sleep: it says so, by name.
std::vector<Verdict> judge_wait(const std::string& case_name, const RunRecord& record, WaitKind kind,
                                const Judging& judging) {
    const Bounds& bounds = judging.bounds;
    std::vector<Verdict> verdicts;
    const auto add = [&](Outcome outcome, const std::string& aspect, const std::string& figures) {
        verdicts.push_back(verdict_of(outcome, case_name, aspect, figures, record));
    };
    const long long cpu_bound = bounds.cpu_ms_for(record.end_ms);
    const auto judge_cpu = [&] {
        const std::string seen = ms(record.cpu_ms) + " of CPU in a wait of " + ms(record.end_ms);
        if (record.cpu_ms > cpu_bound) {
            add(Outcome::fail, "cpu", "orvane used " + seen + ", more than " + ms(cpu_bound) +
                                          ": it does not sleep between reads");
        } else {
            add(Outcome::pass, "cpu", seen + " (at most " + ms(cpu_bound) + ")");
        }
    };
    if (!record.calls.proven) {
        verdicts.push_back(without_record(case_name, "calls", record));
        judge_cpu();
        return verdicts;
    }
    const std::vector<Call> calls = record.calls.judged();
    int requests = 0;
    const Call* request = first_request(calls, requests);
    const std::optional<long long> accepted_at = line_at(record, "DOWNLOAD_REQUEST_ACCEPTED");
    std::size_t from = 0;
    if (accepted_at) {
        verdicts.push_back(*judge_acceptance(case_name, record, judging));
        if (requests != 1 || request->result != "accepted") {
            judge_cpu();
            return verdicts;
        }
        from = static_cast<std::size_t>(request - calls.data()) + 1;
    } else if (requests != 0) {
        add(Outcome::fail, "acceptance",
            "orvane made a download request (at " + ms(request->start_ms) +
                ") without saying DOWNLOAD_REQUEST_ACCEPTED");
        verdicts.back().details.push_back(calls_shown(record));
        judge_cpu();
        return verdicts;
    }

    // The reads after the request (or all of them, where none was made).
    std::vector<std::string> sleep_faults;
    std::vector<std::string> sleep_stalled;  // late by no more than the run's stall
    long long shortest = -1, longest = -1, previous_end = request && accepted_at ? request->end_ms : 0;
    const Call* found_current = nullptr;
    const Call* last_read = nullptr;
    int reads = 0, after_current = 0;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const Call& read = calls[i];
        if (read.kind != Call::Kind::read) continue;
        if (accepted_at) {
            const long long gap = read.start_ms - previous_end;
            if (reads == 0) {
                const long long bound = bounds.first_read_after_request_ms;
                const Outcome outcome = held_to(gap, bound, record);
                const std::string seen = "its first read after its request began " + ms(gap) +
                                         " after the request returned";
                add(outcome, "first-read",
                    outcome == Outcome::pass        ? seen + " (at most " + ms(bound) + ")"
                    : outcome == Outcome::undecided ? seen + " (at most " + ms(bound) + "; " +
                                                          stall_said(gap, bound, record) + ")"
                                                    : seen + ", not at once");
            } else {
                const std::string seen = "it read again " + ms(gap) + " after its read before that ended, at " +
                                         ms(read.start_ms);
                const std::string ceiling = "later than its 2 s sleep and this Mac's wake-up lateness allow (" +
                                            ms(bounds.sleep_ceiling_ms) + ")";
                const Outcome late = held_to(gap, bounds.sleep_ceiling_ms, record);
                if (gap < bounds.sleep_floor_ms) {
                    sleep_faults.push_back(seen + ": it read again without its 2 s sleep");
                } else if (late == Outcome::fail) {
                    sleep_faults.push_back(seen + ": " + ceiling);
                } else if (late == Outcome::undecided) {
                    sleep_stalled.push_back(seen + ": " + ceiling + ", " +
                                            stall_said(gap, bounds.sleep_ceiling_ms, record));
                }
                shortest = shortest < 0 || gap < shortest ? gap : shortest;
                longest = gap > longest ? gap : longest;
            }
        }
        if (found_current) ++after_current;
        if (!found_current && read.result == judging.current) found_current = &read;
        previous_end = read.end_ms;
        last_read = &read;
        ++reads;
    }
    // The sleep, judged where the record shows it.
    const std::string allowed = "each from " + ms(bounds.sleep_floor_ms) + " to " + ms(bounds.sleep_ceiling_ms);
    const std::vector<std::string>& sleep_misses = sleep_faults.empty() ? sleep_stalled : sleep_faults;
    if (!sleep_misses.empty()) {
        add(sleep_faults.empty() ? Outcome::undecided : Outcome::fail, "sleep",
            joined(sleep_misses, "; ") + " (" + std::to_string(reads - 1) + " sleeps between " +
                std::to_string(reads) + " reads after the request, " + allowed + ")");
    } else if (accepted_at && reads >= 2) {
        add(Outcome::pass, "sleep",
            std::to_string(reads - 1) + " sleeps between " + std::to_string(reads) + " reads after the request, " +
                "from " + ms(shortest) + " to " + ms(longest) + " (" + allowed + ")");
    } else if (accepted_at && kind == WaitKind::fresh) {
        add(Outcome::undecided, "sleep",
            "orvane read " + std::to_string(reads) + " times after its request (the file's download, " +
                ms(bounds.figures.download_floor_ms) + " or more when measured with " +
                std::to_string(bounds.figures.file_kib) + " KiB, was over by its first read): the 2 s sleep is " +
                "not seen in this wait");
    }

    const std::optional<long long> complete_at = line_at(record, "DOWNLOAD_COMPLETE");
    if (complete_at) {
        if (!found_current) {
            add(Outcome::fail, "completion",
                "orvane said DOWNLOAD_COMPLETE, but none of its " + std::to_string(reads) +
                    " reads found the file current");
        } else {
            std::vector<std::string> faults;
            Outcome outcome = Outcome::pass;
            if (after_current != 0) {
                faults.push_back("orvane read " + std::to_string(after_current) +
                                 " more times after the read that found the file current");
                outcome = Outcome::fail;
            }
            if (auto fault = line_fault("DOWNLOAD_COMPLETE", *complete_at, found_current->end_ms,
                                        "the read that found the file current", bounds, record)) {
                faults.push_back(fault->text);
                outcome = outcome == Outcome::fail ? outcome : fault->outcome;
            }
            add(outcome, "completion",
                faults.empty() ? "DOWNLOAD_COMPLETE at " + ms(*complete_at) +
                                     ", after the read that found the file current returned at " +
                                     ms(found_current->end_ms) + ", and no read after it"
                               : joined(faults, "; "));
            const long long gap = record.end_ms - last_read->end_ms;
            const long long bound = bounds.end_after_completion_ms;
            const Outcome end = held_to(gap, bound, record);
            add(end, "end",
                "orvane ended " + ms(gap) + " after its last read, which found the file current (at most " +
                    ms(bound) + (end == Outcome::undecided ? "; " + stall_said(gap, bound, record) : "") + ")");
        }
    }
    judge_cpu();
    return verdicts;
}

std::vector<Verdict> judge_completed_wait(const std::string& case_name, const RunRecord& record,
                                          const WantedText& out, WaitKind kind, const Judging& judging) {
    std::vector<Verdict> verdicts{judge_output(case_name, record, {{Ending::exited(0), out, ""}})};
    for (Verdict& verdict : judge_wait(case_name, record, kind, judging)) verdicts.push_back(verdict);
    if (auto current = judge_platform_current(case_name, record, judging)) verdicts.push_back(*current);
    if (auto agree = judge_recorders_agree(case_name, record)) verdicts.push_back(*agree);
    return verdicts;
}

namespace {

// The read of the record under way at `at_ms` (begun by then, but for the
// clocks' granularity, and not over); none where there was none.
const Call* read_under_way(const std::vector<Call>& calls, long long at_ms, const Bounds& bounds) {
    const Call* under_way = nullptr;
    for (const Call& call : calls) {
        if (call.kind == Call::Kind::read && call.start_ms <= at_ms + bounds.margins.granularity_ms &&
            call.end_ms > at_ms) {
            under_way = &call;
        }
    }
    return under_way;
}

// The read that found the file current, where it began by `at_ms` (but for
// the clocks' granularity), whether or not it was still under way then.
const Call* current_read_begun_by(const std::vector<Call>& calls, long long at_ms, const Judging& judging) {
    for (const Call& call : calls) {
        if (call.kind == Call::Kind::read && call.result == judging.current) {
            return call.start_ms <= at_ms + judging.bounds.margins.granularity_ms ? &call : nullptr;
        }
    }
    return nullptr;
}

// CASE/signal: how soon orvane ended after the signal. One that arrives in
// its sleep has the signal's margin alone; one that arrives during a read,
// that read's remaining time as well (no process leaves in the middle of a
// platform call). No call may begin after it.
Verdict judge_signal(const std::string& case_name, const RunRecord& record, const Judging& judging) {
    const Bounds& bounds = judging.bounds;
    const long long at = *record.signal_at_ms();
    const long long took = record.end_ms - at;
    const std::string name = signal_name(record.signal->number);
    const std::string seen_line = "(" + name + " to exit: " + ms(took) + "; sent at " + ms(at) + ", ended at " +
                                  ms(record.end_ms) + ")";
    if (!record.calls.proven) {
        Verdict verdict = without_record(case_name, "signal", record);
        verdict.details.push_back(seen_line);
        return verdict;
    }
    const std::vector<Call> calls = record.calls.judged();
    const Call* under_way = read_under_way(calls, at, bounds);
    const long long margin = bounds.margins.end_after_signal_ms;
    const long long bound = under_way ? under_way->end_ms - at + margin : margin;
    std::string late;
    for (const Call& call : calls) {
        if (call.start_ms > at + bounds.margins.granularity_ms && late.empty()) {
            late = std::string("a ") + (call.kind == Call::Kind::read ? "read" : "request") + " at " +
                   ms(call.start_ms);
        }
    }
    const Outcome outcome = late.empty() ? held_to(took, bound, record) : Outcome::fail;
    const std::string expected =
        under_way ? "no call after it, an end within " + ms(bound) + " (the signal's margin, " + ms(margin) +
                        ", and the rest of the read under way, until " + ms(under_way->end_ms) + ")"
                  : "no call after it, an end within " + ms(margin) + " (it arrived between orvane's reads)";
    return verdict_of(outcome, case_name, "signal",
                      (late.empty() ? "" : late + " after it, and ") + "an end " + ms(took) + " after it" +
                          (outcome == Outcome::undecided ? " (" + stall_said(took, bound, record) + ")" : ""),
                      record, {"expected: " + expected, seen_line, calls_shown(record)});
}

// The outcomes a cancelled wait may end with, from its record.
std::vector<Wanted> wanted_after_signal(const RunRecord& record, const Judging& judging, std::vector<std::string>& notes) {
    const bool one_pipe = record.streams == Streams::one_pipe;
    const bool sigint = record.signal->number == SIGINT;
    const Bounds& bounds = judging.bounds;
    // A final line on standard error: after the acceptance line in one pipe.
    const auto on_err = [&](const Ending& ending, const std::string& line) {
        return one_pipe ? Wanted{ending, lines::accepted + line, ""} : Wanted{ending, lines::accepted, line};
    };
    const std::vector<Call> calls = record.calls.judged();
    const Call* under_way =
        record.signal_at_ms() ? read_under_way(calls, *record.signal_at_ms(), bounds) : nullptr;
    const Ending ending = sigint ? Ending::died_of(SIGINT) : Ending::exited(9);
    std::vector<Wanted> wanted{on_err(ending, lines::cancelled)};
    // The read that found the file current began before the signal:
    // complete is as right as cancelled, whether that read was still under
    // way when the signal came or had just ended (orvane then acts on what
    // it found before it looks for a signal); SIGINT still ends by SIGINT
    // after it.
    if (const Call* current =
            record.signal_at_ms() ? current_read_begun_by(calls, *record.signal_at_ms(), judging) : nullptr) {
        wanted.push_back({sigint ? ending : Ending::exited(0), lines::accepted + lines::complete, ""});
        notes.push_back(current == under_way
                            ? "(the signal arrived during the read that found the file current: ending complete is "
                              "right)"
                            : "(the signal arrived just after the read that found the file current: ending complete "
                              "is right)");
    }
    // Where orvane acted on SIGINT once its own deadline may have passed (its
    // start comes after the runner's, so its deadline no sooner on the
    // runner's axis), the timeout text is its final line.
    const std::optional<long long> acted_at =
        under_way ? std::optional<long long>(under_way->end_ms) : record.signal_at_ms();
    if (sigint && acted_at && *acted_at >= bounds.margins.wait_deadline_ms) {
        wanted.push_back(on_err(ending, lines::timeout));
        notes.push_back("(orvane's deadline may have passed by the time it acted on the signal)");
    }
    return wanted;
}

}  // namespace

std::vector<Verdict> judge_cancelled(const std::string& case_name, const RunRecord& record, const Judging& judging,
                                     AllowedSkip& allowed) {
    const Bounds& bounds = judging.bounds;
    const std::vector<Call> calls = record.calls.judged();
    // Over before the first read: complete after a single read after the
    // request, without a record within the first read's window after the
    // acceptance line.
    if (record.ended_before_signal() && record.ending == Ending::exited(0) &&
        record.out_text() == lines::accepted + lines::complete) {
        int requests = 0;
        const Call* request = first_request(calls, requests);
        int reads_after = 0;
        for (const Call* call = request ? request + 1 : calls.data() + calls.size();
             call < calls.data() + calls.size(); ++call) {
            reads_after += call->kind == Call::Kind::read ? 1 : 0;
        }
        const long long window =
            record.last_line_ms().value_or(0) - record.first_line_ms().value_or(0);
        const bool over_by_first_read =
            record.calls.proven
                ? reads_after == 1
                : window <= bounds.figures.slowest_read_ms + bounds.margins.line_after_call_ms;
        if (over_by_first_read) {
            Verdict verdict;
            if (bounds.figures.download_floor_ms < bounds.need_ms) {
                // No file up to the cap lasted long enough.
                verdict = verdict_of(Outcome::undecided, case_name, "signal",
                                     "the download was over by orvane's first read, as no file of up to " +
                                         std::to_string(bounds.figures.file_cap_mib) + " MiB lasted the " +
                                         ms(bounds.need_ms) + " needed (the file waited for, " +
                                         std::to_string(bounds.figures.file_kib) + " KiB, came down in " +
                                         ms(bounds.figures.download_floor_ms) +
                                         " or more when measured): there was no wait to cancel",
                                     record);
            } else if (!allowed.used) {
                allowed.used = true;
                verdict = verdict_of(Outcome::allowed_skip, case_name, "",
                                     "the download finished before orvane's first read", record);
            } else {
                verdict = verdict_of(Outcome::skip, case_name, "",
                                     "the download finished before orvane's first read, as in an earlier case: "
                                     "allowed once only",
                                     record);
            }
            verdict.details.push_back(calls_shown(record));
            return {verdict};
        }
    }
    std::vector<std::string> notes;
    const std::vector<Wanted> wanted = wanted_after_signal(record, judging, notes);
    if (record.ended_before_signal()) {
        notes.push_back("(orvane ended after " + ms(record.end_ms) + ", before the signal went)");
    }
    std::vector<Verdict> verdicts{judge_output(case_name, record, wanted, notes)};
    for (Verdict& verdict : judge_wait(case_name, record, WaitKind::cancel, judging)) verdicts.push_back(verdict);
    if (auto agree = judge_recorders_agree(case_name, record)) verdicts.push_back(*agree);
    if (record.ended_before_signal()) return verdicts;
    verdicts.push_back(judge_signal(case_name, record, judging));
    const std::optional<long long> eof = record.eof_after_end_ms;
    const long long eof_bound = bounds.margins.eof_after_end_ms;
    verdicts.push_back(verdict_of(eof && *eof <= eof_bound ? Outcome::pass : Outcome::fail, case_name, "eof",
                                  (eof ? "its pipes at end-of-file " + ms(*eof) + " after its end"
                                       : std::string("its pipes still open after its end")) +
                                      " (at most " + ms(eof_bound) + ")",
                                  record));
    verdicts.push_back(verdict_of(record.processes_left ? Outcome::fail : Outcome::pass, case_name, "nothing-left",
                                  record.processes_left ? "a process of its group outlived it"
                                                        : "no process of its group outlived it",
                                  record));
    return verdicts;
}

}  // namespace mac_check
