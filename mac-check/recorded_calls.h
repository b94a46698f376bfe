// The recorder's calls, put on the runner's own time axis.
//
// The recorder (mac-check/check_recorder.mm, or the self-test's stand-in)
// appends one line per call to the raw file:
//   LAYER PID KIND START_NS END_NS RESULT
// with START_NS and END_NS on the check's clock (check_clock.h). The runner
// gives them back as
//   LAYER KIND START_MS END_MS RESULT
// in whole ms (truncated) since its own start, the origin of its stamps of
// the command's lines, sorted by start and then by end (calls that tie keep
// their order). A line cut short or otherwise malformed is left out.
#ifndef ORVANE_MAC_CHECK_RECORDED_CALLS_H
#define ORVANE_MAC_CHECK_RECORDED_CALLS_H

#include <string>

// The calls of RAW (the raw file's text) on the axis whose 0 is ORIGIN_NS.
std::string calls_on_runner_axis(const std::string& raw, long long origin_ns);

#endif
