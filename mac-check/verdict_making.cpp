// What the judgments share in making their verdicts.
#include "verdict_making.h"

namespace mac_check {

Verdict verdict_of(Outcome outcome, const std::string& case_name, const std::string& aspect,
                   const std::string& figures, const RunRecord& record, std::vector<std::string> details) {
    return Verdict{outcome, case_name, aspect, figures, std::move(details), record.folder};
}

Verdict without_record(const std::string& case_name, const std::string& aspect, const RunRecord& record) {
    return verdict_of(Outcome::undecided, case_name, aspect,
                      "no record of orvane's calls (" + record.calls.why_not + ")", record);
}

Outcome held_to(long long seen_ms, long long bound_ms, const RunRecord& record) {
    if (seen_ms <= bound_ms) return Outcome::pass;
    return seen_ms - bound_ms <= record.stall_ms ? Outcome::undecided : Outcome::fail;
}

std::string stall_said(long long seen_ms, long long bound_ms, const RunRecord& record) {
    return "missed by " + ms(seen_ms - bound_ms) + ", no more than the longest stall of the runner in this run (" +
           ms(record.stall_ms) + "): this Mac may have held orvane up as long";
}

std::optional<LineFault> line_fault(const std::string& line, long long seen_ms, long long call_end_ms,
                                    const std::string& call, const Bounds& bounds, const RunRecord& record) {
    const long long gap = seen_ms - call_end_ms;
    if (gap < -bounds.margins.granularity_ms) {
        return LineFault{Outcome::fail, line + " reached the pipe " + ms(-gap) + " before " + call + " returned"};
    }
    const long long bound = bounds.margins.line_after_call_ms;
    const Outcome outcome = held_to(gap, bound, record);
    if (outcome == Outcome::fail) {
        return LineFault{outcome, line + " reached the pipe " + ms(gap) + " after " + call + " returned (more than " +
                                      ms(bound) + "): it held its output back"};
    }
    if (outcome == Outcome::undecided) {
        return LineFault{outcome, line + " reached the pipe " + ms(gap) + " after " + call + " returned (at most " +
                                      ms(bound) + "; " + stall_said(gap, bound, record) + ")"};
    }
    return std::nullopt;
}

std::optional<long long> line_at(const RunRecord& record, const std::string& text) {
    for (const Line& line : record.out) {
        if (line.text == text) return line.at_ms;
    }
    return std::nullopt;
}

std::string ms(long long value) { return std::to_string(value) + " ms"; }

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : between) + parts[i];
    return text;
}

}  // namespace mac_check
