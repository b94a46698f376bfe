// The waits and the requests in iCloud Drive that the program runs: those
// on the current small file, a wait that finds it current at once and two
// requests, one with its reader gone; then the request on the small file
// just evicted, which the platform must show, and the wait after it; the
// wait on the file waited for, just evicted; the wait and the request on
// the small file evicted through a link to it; the request and the wait on
// a file in a folder evicted whole. Each leaves the file among the requests
// that may still run where it may have asked, so that the next eviction
// lets that request end first.
#include "cases_in_icloud.h"

#include "polling.h"

namespace mac_check {

namespace {

// A row whose command is orvane's VERB on the file, which must be left
// untouched, with the standard output it must give.
IcloudCaseRow row_of(const std::string& name, IcloudStep step, const std::string& verb, const WantedText& out) {
    IcloudCaseRow row;
    row.name = name;
    row.step = step;
    row.command = {"{orvane}", verb, "{file}"};
    row.out = out;
    row.untouched = true;
    return row;
}

IcloudCaseRow wait_row(const std::string& name, const WantedText& out, WaitKind kind) {
    IcloudCaseRow row = row_of(name, completed_wait_step, "--download-and-wait", out);
    row.wait_kind = kind;
    return row;
}

IcloudCaseRow request_row(const std::string& name, const WantedText& out, Streams streams, bool calls_judged,
                          bool request_shown = false) {
    IcloudCaseRow row = row_of(name, request_step, "--request-download", out);
    row.streams = streams;
    row.calls_judged = calls_judged;
    row.request_shown = request_shown;
    return row;
}

// ROW run through the link outside iCloud Drive to the file (made by the
// script), which is judged as itself.
IcloudCaseRow through_link(IcloudCaseRow row) {
    row.command.back() = "{local}/link.bin";
    return row;
}

IcloudCaseRow no_untouched(IcloudCaseRow row) {
    row.untouched = false;
    return row;
}

// The file untouched, where the row judges it.
void judge_untouched_file(const IcloudCaseRow& row, IcloudContext& context, const RunRecord& record) {
    if (!row.untouched) return;
    context.verdicts.emit(judge_untouched(row.name, context.runs.options().file, record, context.carried.facts,
                                          context.carried.pending, context.judging));
}

}  // namespace

void read_until_request_shown(RunRecord& record, IcloudContext& context) {
    RealClock clock;
    until_true(context.judging.request_seconds, clock, [&] {
        record.after.progress = context.runs.progress(context.runs.options().file);
        // Shown as the judgment sees it, which the case then makes once.
        return judge_request_shown("", record, context.judging).outcome == Outcome::pass;
    });
}

std::vector<IcloudCaseRow> waits_and_requests_in_icloud() {
    return {
        wait_row("wait-already-current", lines::complete, WaitKind::any),
        request_row("request-current", lines::accepted, Streams::apart, true),
        // SIGPIPE would make it 141.
        request_row("closed-reader-request", "", Streams::closed_reader, false),
        // The small file just evicted.
        request_row("request-evicted", lines::accepted, Streams::apart, true, true),
        // Just after that request, which may already have brought the copy
        // in: the wait ends complete either way.
        wait_row("wait-after-request",
                 WantedText().optional("the acceptance line", lines::accepted).literal(lines::complete),
                 WaitKind::any),
        // The file waited for, just evicted: the wait must show its sleep.
        wait_row("wait-evicted", lines::accepted + lines::complete, WaitKind::fresh),
        // The small file evicted again, each time, through the link.
        through_link(wait_row("link-wait-evicted", lines::accepted + lines::complete, WaitKind::any)),
        through_link(request_row("link-request-evicted", lines::accepted, Streams::apart, true, true)),
        // A file in a folder evicted whole, from a process that does not
        // fetch listings: the request, which the platform must show against
        // no reading before it; the wait, which ends complete whether or not
        // the folder's eviction took the copy with it. Neither judges the
        // file untouched, as no case in that folder does.
        no_untouched(in_evicted_folder(
            request_row("unmaterialized-request", lines::accepted, Streams::apart, true, true))),
        no_untouched(in_evicted_folder(wait_row(
            "unmaterialized-wait",
            WantedText().optional("the acceptance line", lines::accepted).literal(lines::complete),
            WaitKind::any))),
    };
}

void completed_wait_step(const IcloudCaseRow& row, IcloudContext& context) {
    RunHow how;
    how.streams = row.streams;
    how.limit_ms = context.runs.options().wait_limit_seconds * 1000;
    const RunRecord record = run_with_readings(row, context, how);
    if (record.has_line("DOWNLOAD_REQUEST_ACCEPTED")) context.carried.pending.insert(context.runs.options().file);
    for (const Verdict& verdict : judge_completed_wait(row.name, record, row.out, row.wait_kind, context.judging)) {
        context.verdicts.emit(verdict);
    }
    judge_untouched_file(row, context, record);
}

void request_step(const IcloudCaseRow& row, IcloudContext& context) {
    RunHow how;
    how.streams = row.streams;
    const RunRecord record = run_with_readings(row, context, how);
    context.carried.pending.insert(context.runs.options().file);
    context.verdicts.emit(judge_output(row.name, record, {{Ending::exited(0), row.out, ""}}));
    if (row.calls_judged) {
        if (auto acceptance = judge_acceptance(row.name, record, context.judging)) context.verdicts.emit(*acceptance);
        if (auto agree = judge_recorders_agree(row.name, record)) context.verdicts.emit(*agree);
    }
    if (row.request_shown) context.verdicts.emit(judge_request_shown(row.name, record, context.judging));
    judge_untouched_file(row, context, record);
}

}  // namespace mac_check
