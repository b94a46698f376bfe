// What the Mac check's tools (tools.h) compute, apart from their I/O, for
// the unit tests (tests/mac_check/tools_test.cpp).
#ifndef ORVANE_MAC_CHECK_TOOLS_LOGIC_H
#define ORVANE_MAC_CHECK_TOOLS_LOGIC_H

#include <optional>
#include <string>
#include <vector>

#include "record_filter.h"  // filtered_line, which the tools' tests test

// The hardware UUID in ioreg's listing of IOPlatformExpertDevice: the value
// of its line `"IOPlatformUUID" = "…"`, if there is one.
std::optional<std::string> platform_uuid_in(const std::string& listing);

// A Mac's token: 8 hex digits, the start of the SHA-256 of
// "orvane-check UUID".
std::string mac_token_of(const std::string& uuid);

// TARGET as a path relative to BASE, both absolute, as text alone (no link
// is resolved, no file is read): "." where they are one.
std::string relative_path(const std::string& target, const std::string& base);


// A name that the check gives its scratch folders: TOKEN is its Mac's, and
// empty for a name without one (an earlier version's); PID its run's.
struct ScratchName {
    std::string token;
    std::string pid;
};
std::optional<ScratchName> scratch_name_of(const std::string& name);

// How long ago, in a word: whole hours from two hours on, else whole minutes.
std::string age_text(long long seconds);

// What becomes of a scratch folder left behind, unchanged for SECONDS:
// this Mac's (its token OWN_TOKEN) "going" while a process with its run's
// id runs, else "over"; another Mac's "other-", one without a token
// "untokened-", then "old" after a day, else "young".
std::string leftover_verdict(const ScratchName& name, const std::string& own_token, long long seconds,
                             bool its_process_runs);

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
