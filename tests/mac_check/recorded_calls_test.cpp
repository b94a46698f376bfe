// The recorder's raw calls on the runner's time axis (mac-check/recorded_calls.h).
#include "recorded_calls.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    const char* raw;
    long long origin_ns;
    const char* wanted;
};

const Case kCases[] = {
    {"whole ms since the runner's start, truncated", "objc 41 read 1500999999 1700000001 Current\n", 1000000000,
     "objc read 500 700 Current\n"},
    {"by start, then by end, across processes and layers",
     "objc 41 request 3000000 4000000 accepted\n"
     "standin 42 read 1000000 9000000 NotDown\n"
     "objc 41 read 1000000 2000000 NotDown\n",
     0,
     "objc read 1 2 NotDown\n"
     "standin read 1 9 NotDown\n"
     "objc request 3 4 accepted\n"},
    {"calls that tie keep the order they were written in",
     "objc 41 read 1000000 2000000 Current\nstandin 41 read 1000000 2000000 Current\n", 0,
     "objc read 1 2 Current\nstandin read 1 2 Current\n"},
    {"a line cut short, a stamp that is no number and extra words are left out",
     "objc 41 read 1000000 2000000 Current\n"
     "objc 41 read 3000000\n"
     "objc 41 read 3000000 4x00000 Current\n"
     "objc 41 read 3000000 4000000 Current extra\n"
     "objc 41 request 5000000 6000000 refused",
     0, "objc read 1 2 Current\nobjc request 5 6 refused\n"},
    {"nothing recorded", "", 0, ""},
};

TEST(RecordedCalls, OnTheRunnersAxis) {
    for (const Case& c : kCases) {
        EXPECT_EQ(calls_on_runner_axis(c.raw, c.origin_ns), c.wanted) << c.name;
    }
}

}  // namespace
