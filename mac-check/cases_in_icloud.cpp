#include "cases_in_icloud.h"

#include <csignal>

namespace mac_check {

std::vector<IcloudCaseRow> cases_in_icloud() {
    return {
        {"wait-cancelled-by-SIGINT", cancelled_wait_step, SIGINT, Streams::one_pipe, &Bounds::sigint_after_ms},
        {"wait-cancelled-by-SIGTERM", cancelled_wait_step, SIGTERM, Streams::apart, &Bounds::sigterm_after_ms},
    };
}

const IcloudCaseRow* icloud_case_named(const std::string& name) {
    static const std::vector<IcloudCaseRow> rows = cases_in_icloud();
    for (const IcloudCaseRow& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

void cancelled_wait_step(const IcloudCaseRow& row, IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    RunHow how;
    how.streams = row.streams;
    how.limit_ms = options.wait_limit_seconds * 1000;
    how.signal = row.signal;
    how.signal_after_ms = context.judging.bounds.*row.sent_after;
    const Bounds& bounds = context.judging.bounds;
    context.verdicts.note("RECORD " + signal_name(row.signal) + " goes " + std::to_string(how.signal_after_ms) +
                          " ms after the acceptance line (SIGTERM once the slowest read, " +
                          std::to_string(bounds.figures.slowest_read_ms) + " ms, and " +
                          std::to_string(bounds.margins.line_after_call_ms) +
                          " ms are over; SIGINT with the line where reads are quicker than " +
                          std::to_string(bounds.margins.sigint_in_read_below_ms) + " ms, else as SIGTERM)");
    const std::string folder = context.runs.next_folder(row.name);
    RunRecord record = context.runs.run(folder, {options.orvane, "--download-and-wait", options.file}, how);
    record.after = context.runs.reading(options.file, context.judging.current);
    context.runs.keep(folder, record);
    if (record.has_line("DOWNLOAD_REQUEST_ACCEPTED")) context.carried.pending.insert(options.file);
    context.verdicts.emit(judge_cancelled(row.name, record, context.judging, context.carried.allowed));
    context.verdicts.emit(
        judge_untouched(row.name, options.file, record, context.carried.facts, context.carried.pending,
                        context.judging));
}

}  // namespace mac_check
