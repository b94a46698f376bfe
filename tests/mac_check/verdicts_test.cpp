// The one emitter: its lines, its counts and its closing line.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "verdicts.h"

namespace {

using mac_check::Outcome;
using mac_check::Verdict;

TEST(Verdicts, LinesCountsAndTheClosingLine) {
    std::ostringstream out;
    mac_check::Verdicts verdicts(out);
    verdicts.emit(Verdict{Outcome::pass, "status-evicted", "output", "", {"expected: status 0"}, "runs/12"});
    verdicts.emit(Verdict{Outcome::fail, "wait-evicted", "sleep", "it read again 250 ms after", {}, "runs/14"});
    verdicts.emit(Verdict{Outcome::undecided, "wait-evicted", "calls", "no record", {}, "runs/14"});
    verdicts.emit(Verdict{Outcome::allowed_skip, "wait-cancelled-by-SIGINT", "", "over", {}, "runs/20"});
    verdicts.emit(Verdict{Outcome::skip, "wait-cancelled-by-SIGTERM", "", "over again", {}, "runs/21"});
    EXPECT_EQ(out.str(),
              "PASS   status-evicted/output\n"
              "       expected: status 0\n"
              "FAIL   wait-evicted/sleep: it read again 250 ms after [record: runs/14]\n"
              "UNDECIDED wait-evicted/calls: no record (neither a pass nor a failure) [record: runs/14]\n"
              "SKIP   wait-cancelled-by-SIGINT: over (allowed once)\n"
              "SKIP   wait-cancelled-by-SIGTERM: over again (a skip fails the run)\n");
    EXPECT_EQ(verdicts.closing(), (std::vector<std::string>{
                                      "1 judgments could not tell right from wrong on this Mac (UNDECIDED above)",
                                      "1 cases that judge orvane did not run, which fails the run (SKIP above)",
                                      "1 passed, 1 failed, 2 skipped"}));
    EXPECT_FALSE(verdicts.passed());
}

TEST(Verdicts, OnlyAFailOrABlockingSkipFailsTheRun) {
    std::ostringstream out;
    mac_check::Verdicts verdicts(out);
    verdicts.emit(Verdict{Outcome::pass, "a", "output", "", {}, ""});
    verdicts.emit(Verdict{Outcome::undecided, "a", "calls", "", {}, ""});
    verdicts.emit(Verdict{Outcome::allowed_skip, "b", "", "", {}, ""});
    EXPECT_TRUE(verdicts.passed());
    EXPECT_EQ(verdicts.closing().back(), "1 passed, 0 failed, 1 skipped");
    verdicts.emit(Verdict{Outcome::skip, "c", "", "", {}, ""});
    EXPECT_FALSE(verdicts.passed());
}

TEST(Verdicts, EachCaseAspectIsJudgedOnce) {
    std::ostringstream out;
    mac_check::Verdicts verdicts(out);
    verdicts.emit(Verdict{Outcome::pass, "status-evicted", "output", "", {}, ""});
    verdicts.emit(Verdict{Outcome::pass, "status-evicted", "no-request", "", {}, ""});
    EXPECT_THROW(verdicts.emit(Verdict{Outcome::fail, "status-evicted", "output", "", {}, ""}), std::logic_error);
}

}  // namespace
