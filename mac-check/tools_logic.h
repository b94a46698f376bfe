// What the Mac check's tools (tools.h) compute, apart from their I/O, for
// the unit tests (tests/mac_check/tools_test.cpp).
#ifndef ORVANE_MAC_CHECK_TOOLS_LOGIC_H
#define ORVANE_MAC_CHECK_TOOLS_LOGIC_H

#include <optional>
#include <string>
#include <vector>

#include "record_filter.h"  // filtered_line, which the tools' tests test

// TARGET as a path relative to BASE, both absolute, as text alone (no link
// is resolved, no file is read): "." where they are one.
std::string relative_path(const std::string& target, const std::string& base);

// The median of VALUES (the mean of the two middle ones, where their number
// is even); VALUES is not empty.
double median_of(std::vector<double> values);

// US µs as whole ms, rounded up; 0 for less than none.
long long ms_rounded_up(double us);

// The helper's answer to `reads`: a line `READ WALL_US CPU_US` a read;
// other lines are not reads.
struct ReadSample {
    double wall_us;
    double cpu_us;
};
std::vector<ReadSample> read_samples_in(const std::string& output);

// Whether the two records of orvane's calls in CALLS (a line a call: LAYER
// KIND BEGAN ENDED RESULT, ms after its start), the recorder's (objc) and
// the self-test's stand-in's (standin), saw the same calls in the same
// order: each read of the recorder's holds the stand-in's next read, with
// the same result (none where the read failed before the stand-in read
// anything); each request of the recorder's holds the stand-in's next
// request, with the same answer (accepted or refused); and no call of the stand-in's is
// left over. 1 ms of truncation is allowed at either end, where it pairs no
// call with the wrong one. "agree READS REQUESTS", "disagree WHY; WHY...",
// or "" where a layer is missing.
std::string recorders_verdict(const std::string& calls);

#endif
