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

bool past(long long seen_ms, long long bound_ms) { return seen_ms > bound_ms; }

std::optional<std::string> line_fault(const std::string& line, long long seen_ms, long long call_end_ms,
                                      const std::string& call, const Bounds& bounds) {
    const long long gap = seen_ms - call_end_ms;
    if (gap < -bounds.margins.granularity_ms) {
        return line + " reached the pipe " + ms(-gap) + " before " + call + " returned";
    }
    if (past(gap, bounds.margins.line_after_call_ms)) {
        return line + " reached the pipe " + ms(gap) + " after " + call + " returned (more than " +
               ms(bounds.margins.line_after_call_ms) + "): it held its output back";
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
