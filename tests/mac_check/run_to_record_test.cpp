// A run made into its record, and the record kept as a folder: what the
// judgments read of a run, and what is kept of it, naming no one.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "check_runs.h"
#include "record_folder.h"
#include "run_to_record.h"

namespace {

using mac_check::Ending;
using mac_check::Line;
using mac_check::RunRecord;

std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A line counts from the read that brought its newline, however its bytes
// were split; a last line without one has its last byte's moment.
TEST(RunToRecord, EachLineHasTheMomentOfItsNewline) {
    const std::vector<Line> lines =
        mac_check::lines_of_chunks({{"ICLOUD_MANAGED=", 5}, {"true\nDOWNLOAD_", 9}, {"STATUS=Current\ntail", 40}, {"!", 41}});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "ICLOUD_MANAGED=true");
    EXPECT_EQ(lines[0].at_ms, 9);
    EXPECT_EQ(lines[1].text, "DOWNLOAD_STATUS=Current");
    EXPECT_EQ(lines[1].at_ms, 40);
    EXPECT_EQ(lines[2].text, "tail!");
    EXPECT_EQ(lines[2].at_ms, 41);
    EXPECT_FALSE(lines[2].newline);
}

TEST(RunToRecord, TheEndingTheStreamsAndTheCalls) {
    RunOptions options;
    options.command = {"orvane", "--download-and-wait", "f"};
    options.out = options.err = "/tmp/one";
    options.signal = SIGINT;
    RunResult result;
    result.status = 130;
    result.died_of = SIGINT;
    result.ms = 2100;
    result.signal_at_ms = 2050;
    result.out_chunks = {{"DOWNLOAD_REQUEST_ACCEPTED\n", 20}, {"DOWNLOAD_CANCELLED\n", 2060}};
    mac_check::CallRecord proof;
    proof.proven = true;
    const std::string calls = "objc request 10 18 accepted\nobjc read 19 29 Current\nobjc cut 1\nstandin read x 3 y\n";
    const RunRecord record = mac_check::record_of(options, result, calls, proof);
    EXPECT_EQ(record.ending, Ending::died_of(SIGINT));
    EXPECT_EQ(record.streams, mac_check::Streams::one_pipe);
    EXPECT_EQ(record.out_text(), "DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_CANCELLED\n");
    EXPECT_EQ(record.last_line_ms(), 2060);
    EXPECT_EQ(record.signal_at_ms(), 2050);
    ASSERT_EQ(record.calls.judged().size(), 2u);  // the malformed lines left out
    EXPECT_EQ(record.calls.judged()[0].kind, mac_check::Call::Kind::request);
    EXPECT_EQ(record.calls.judged()[1].end_ms, 29);
    EXPECT_TRUE(record.calls.proven);

    // The runner's own limit is its SIGALRM, a death of orvane's by another
    // signal is orvane's.
    result.died_of = SIGALRM;
    result.status = 142;
    EXPECT_EQ(mac_check::record_of(options, result, "", proof).ending, Ending::time_limit());
    result.died_of.reset();
    result.status = 142;
    EXPECT_EQ(mac_check::record_of(options, result, "", proof).ending, Ending::exited(142));
}

class CheckRunsTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mac-check-runs.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        options_.orvane = "orvane";
        options_.helper = "helper";
        options_.local_dir = folder_;
        options_.record_dir = folder_ + "/record-1";
        options_.recorder_why = "nothing was recorded";
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0); }

    std::string folder_;
    mac_check::CheckOptions options_;
};

// In-process, each line with the moment it reached the pipe, and the record
// kept in its folder with the home folder (here, the test's folder, reached
// in another letter case too) as ~ and a long listing's owner left out.
TEST_F(CheckRunsTest, ARunInProcessKeptInAFolderThatNamesNoOne) {
    std::string upper = folder_;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mac_check::CheckRuns runs(options_, folder_);
    const std::string folder = runs.next_folder("local-status");
    EXPECT_EQ(folder, folder_ + "/record-1/01-local-status");
    const RunRecord record = runs.run(
        folder,
        {"sh", "-c",
         "echo first; sleep 0.3; echo \"-rw-r--r--  1 jane  staff  8 Jan  1 00:00 " + upper +
             "/plain.txt\"; echo 'oops' >&2; exit 3"},
        {}, {{"description", "of " + folder_ + "/missing.txt\n"}});
    EXPECT_EQ(record.ending, Ending::exited(3));
    ASSERT_EQ(record.out.size(), 2u);
    EXPECT_GE(record.out[1].at_ms - record.out[0].at_ms, 250);
    EXPECT_EQ(record.err_text(), "oops\n");
    EXPECT_FALSE(record.calls.proven);
    EXPECT_EQ(record.calls.why_not, "nothing was recorded");
    EXPECT_EQ(record.folder, "~/record-1/01-local-status");

    EXPECT_EQ(text_of(folder + "/command"),
              "sh\n-c\necho first; sleep 0.3; echo \"-rw-r--r--  1 jane  staff  8 Jan  1 00:00 ~/plain.txt\"; "
              "echo 'oops' >&2; exit 3\n");
    const std::string out = text_of(folder + "/stdout");
    EXPECT_NE(out.find(" \"-rw-r--r--  1  8 Jan  1 00:00 ~/plain.txt\\n\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("jane"), std::string::npos) << out;
    EXPECT_NE(text_of(folder + "/stderr").find(" \"oops\\n\"\n"), std::string::npos);
    EXPECT_EQ(text_of(folder + "/description"), "of ~/missing.txt\n");
    EXPECT_EQ(text_of(folder + "/ending").substr(0, 9), "status 3\n");
    EXPECT_EQ(text_of(folder + "/calls"), "the recorder not proven here: nothing was recorded\n");
    EXPECT_EQ(runs.next_folder("next"), folder_ + "/record-1/02-next");
}

// Each run's record is its own, whatever the run before it left in the
// check's folder: after a case whose output and call would pass it, a
// command that cannot start has neither, and a runner that breaks (its
// output cannot be kept) stops the check, judging nothing.
TEST_F(CheckRunsTest, ARunThatBreaksKeepsNothingOfTheRunBefore) {
    options_.recorder = folder_ + "/recorder.so";
    mac_check::CheckRuns runs(options_, "/nowhere");
    const RunRecord earlier = runs.run(
        runs.next_folder("earlier"),
        {"sh", "-c", "echo ICLOUD_MANAGED=false; echo 'standin 7 read 5 6 Current' >>\"$ORVANE_CHECK_CALLS\""}, {});
    ASSERT_EQ(earlier.out_text(), "ICLOUD_MANAGED=false\n");
    ASSERT_EQ(earlier.calls.calls.size(), 1u);

    const RunRecord not_started = runs.run(runs.next_folder("not-started"), {folder_ + "/missing"}, {});
    EXPECT_EQ(not_started.ending, Ending::exited(127));
    EXPECT_EQ(not_started.out_text(), "");
    EXPECT_TRUE(not_started.calls.calls.empty());

    ASSERT_EQ(unlink((folder_ + "/program-out").c_str()), 0);
    ASSERT_EQ(mkdir((folder_ + "/program-out").c_str(), 0755), 0);
    EXPECT_THROW(runs.run(runs.next_folder("broken"), {"sh", "-c", "echo ICLOUD_MANAGED=false"}, {}),
                 mac_check::CheckFault);
}

// The runs of a timing stop at its limit: the run under way is ended by
// it, and what ran is kept.
TEST_F(CheckRunsTest, ATimingStopsAtItsLimit) {
    options_.timed_runs = 5;
    options_.timing_limit_seconds = 1;
    options_.helper = "true";
    mac_check::CheckRuns runs(options_, "/nowhere");
    const mac_check::Timings timings = runs.timings(runs.next_folder("start-up"), {"sleep", "0.4"});
    EXPECT_EQ(timings.runs_wanted, 5);
    EXPECT_LT(timings.orvane.size(), 5u);
    EXPECT_EQ(timings.orvane.back().ending, Ending::time_limit());
    EXPECT_EQ(access((folder_ + "/record-1/01-start-up/orvane-01/stdout").c_str(), F_OK), 0);
    EXPECT_EQ(access((folder_ + "/record-1/01-start-up/helper-01/command").c_str(), F_OK), 0);
}

}  // namespace
