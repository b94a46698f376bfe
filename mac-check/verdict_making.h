// What the judgments share in making their verdicts (not part of their
// interface).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bounds.h"
#include "run_record.h"
#include "verdicts.h"

namespace mac_check {

// A verdict on CASE/ASPECT of the run whose record folder it names.
Verdict verdict_of(Outcome outcome, const std::string& case_name, const std::string& aspect,
                   const std::string& figures, const RunRecord& record, std::vector<std::string> details = {});
// UNDECIDED CASE/ASPECT: the recorder does not record orvane's calls here.
Verdict without_record(const std::string& case_name, const std::string& aspect, const RunRecord& record);

// How what was seen (a moment, or how long something took) stands against
// an upper bound on time: PASS within it; UNDECIDED where it is missed by no
// more than the longest stall of the run's runner (a Mac that did not
// schedule the runner for that long may have held up orvane as long); FAIL
// where it is missed by more. Every upper bound on orvane's timing is held
// here, and only those: a stall only ever makes things later, so a lower
// bound is never weighed against one.
Outcome held_to(long long seen_ms, long long bound_ms, const RunRecord& record);
// For an UNDECIDED of held_to: the miss and the stall, both.
std::string stall_said(long long seen_ms, long long bound_ms, const RunRecord& record);

// A line's fault: FAIL, or UNDECIDED where a line came late by no more than
// the run's stall, and what was seen.
struct LineFault {
    Outcome outcome;
    std::string text;
};
// Where a line that reports a call reached the pipe against that call's
// end: a fault, or nothing where it came not before it (but for the clocks'
// granularity) and within the line margin.
std::optional<LineFault> line_fault(const std::string& line, long long seen_ms, long long call_end_ms,
                                    const std::string& call, const Bounds& bounds, const RunRecord& record);

// The moment the line `text` (without its newline) reached the pipe.
std::optional<long long> line_at(const RunRecord& record, const std::string& text);

std::string ms(long long value);
std::string joined(const std::vector<std::string>& parts, const std::string& between);

}  // namespace mac_check
