/*
 * Runs the download-and-wait command against a scripted platform and checks its exit status, its
 * output and the order of its platform calls. The table covers runs that stop before a request;
 * the fixture tests follow a request into the polling loop. A full cycle there is clock,
 * cancellation, status read, two-second sleep, and the expected logs pin that order. The fake's
 * clock starts at 1000, so the 300-second limit falls at 1300 without real waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "captured_writers.h"
#include "commands/commands.h"
#include "fake_cloud_files.h"

namespace orvane::testing {
namespace {

const ItemAttributes kWaiting{true, kNotDownloaded};
const ItemAttributes kReady{true, kCurrent};
const char kTimeoutText[] = "DOWNLOAD_TIMEOUT: File did not become current within 300 seconds.\n";

class DownloadAndWaitTest : public ::testing::Test {
protected:
    // The start is taken before the command runs because reads and sleeps move the clock. Scripts
    // and hooks must be in place before this call.
    int run() {
        Report report(writers);
        start = platform.clock;
        return run_download_and_wait("f", platform, report);
    }

    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(
            std::count(platform.calls.begin(), platform.calls.end(), call));
    }

    FakeCloudFiles platform;
    CapturedWriters writers;
    double start = 0.0;
};

struct EarlyEndCase {
    const char* name;
    bool exists;
    Result<ItemAttributes> first_read;
    int status;
    const char* out;
    const char* err;
    std::vector<std::string> calls;
};

class DownloadAndWaitEarlyEndTest : public ::testing::TestWithParam<EarlyEndCase> {};

// Every way the wait ends before it requests anything.
TEST_P(DownloadAndWaitEarlyEndTest, EndsWithoutARequest) {
    const EarlyEndCase& c = GetParam();
    FakeCloudFiles platform;
    platform.exists = c.exists;
    platform.reads = {c.first_read};
    CapturedWriters writers;
    Report report(writers);
    EXPECT_EQ(run_download_and_wait("f", platform, report), c.status);
    EXPECT_EQ(writers.out, c.out);
    EXPECT_EQ(writers.err, c.err);
    EXPECT_EQ(platform.calls, c.calls);
}

// The log of a case that gets as far as the first read. The clock is read before the attributes,
// so a slow first read uses up part of the 300 seconds.
const std::vector<std::string> kChecks{"watch_for_cancellation", "locate f", "file_exists", "now",
                                       "read managed+status"};

// The missing-file row scripts a current file that must go unread: its log stops at file_exists.
// An absent managed flag ends like a false one, even with a current status. An already current
// file prints only the completion line, with no acceptance.
INSTANTIATE_TEST_SUITE_P(
    Checks, DownloadAndWaitEarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"MissingFile", false, kReady, 3, "", "FILE_NOT_FOUND_OR_INACCESSIBLE\n",
                     {"watch_for_cancellation", "locate f", "file_exists"}},
        EarlyEndCase{"FirstReadFails", true, PlatformError{"no such file"}, 8, "",
                     "DOWNLOAD_FAILED: no such file\n", kChecks},
        EarlyEndCase{"NotManaged", true, ItemAttributes{false, kNotDownloaded}, 6, "",
                     "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n",
                     kChecks},
        EarlyEndCase{"ManagedFlagAbsent", true, ItemAttributes{std::nullopt, kCurrent}, 6, "",
                     "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n",
                     kChecks},
        EarlyEndCase{"AlreadyCurrent", true, kReady, 0, "DOWNLOAD_COMPLETE\n", "", kChecks}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadAndWaitTest, RefusedRequestIsADownloadFailure) {
    platform.reads = {kWaiting};
    platform.download = PlatformError{"The cloud is offline."};
    EXPECT_EQ(run(), 8);
    EXPECT_EQ(writers.out, "");
    EXPECT_EQ(writers.err, "DOWNLOAD_FAILED: The cloud is offline.\n");
    EXPECT_EQ(count("is_cancelled"), 0u);
}

TEST_F(DownloadAndWaitTest, FirstPollFollowsTheAcceptanceWithoutSleeping) {
    platform.reads = {kWaiting, kReady};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(writers.out, "DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n");
    EXPECT_EQ(writers.err, "");
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"watch_for_cancellation", "locate f", "file_exists", "now",
                                        "read managed+status", "start_download", "now",
                                        "is_cancelled", "read status"}));
}

TEST_F(DownloadAndWaitTest, PollsEveryTwoSecondsUntilCurrent) {
    // An absent status counts as not current, at the first read and in the polls.
    const ItemAttributes no_status{true, std::nullopt};
    // Downloaded is not enough to finish: the read at 1002 gets it and the command sleeps again,
    // until the read at 1004 gets Current.
    platform.reads = {no_status, no_status, ItemAttributes{true, kDownloaded}, kReady};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(writers.out, "DOWNLOAD_REQUEST_ACCEPTED\nDOWNLOAD_COMPLETE\n");
    const std::vector<std::string> cycle{"now", "is_cancelled", "read status", "sleep 2"};
    std::vector<std::string> expected{"watch_for_cancellation", "locate f", "file_exists", "now",
                                      "read managed+status", "start_download"};
    expected.insert(expected.end(), cycle.begin(), cycle.end());
    expected.insert(expected.end(), cycle.begin(), cycle.end());
    expected.insert(expected.end(), {"now", "is_cancelled", "read status"});
    EXPECT_EQ(platform.calls, expected);
    EXPECT_EQ(platform.read_times, (std::vector<double>{start, start, start + 2, start + 4}));
}

// The parameter comes through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class DownloadAndWaitTimeoutTest : public DownloadAndWaitTest,
                                   public ::testing::WithParamInterface<double> {};

// The deadline is fixed before the first read and tested only at the top of
// a cycle: the timeout comes no earlier than 300 s after it was fixed, and at
// most one read and one sleep later.
TEST_P(DownloadAndWaitTimeoutTest, TimesOutWithinOneCycleAfterTheDeadline) {
    const double read_seconds = GetParam();
    platform.seconds_per_read = read_seconds;
    platform.reads = {kWaiting};
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(writers.out, "DOWNLOAD_REQUEST_ACCEPTED\n");
    EXPECT_EQ(writers.err, kTimeoutText);
    const double deadline = start + 300.0;
    EXPECT_GE(platform.clock, deadline);
    // With 3.5-second reads the polls start at 1003.5 and come every 5.5 seconds. The last read
    // begins at 1295, the sleep after it ends at 1300.5, and the next clock check times out,
    // within the limit of 1305.5.
    EXPECT_LE(platform.clock, deadline + read_seconds + 2.0);
    EXPECT_LT(platform.read_times.back(), deadline) << "no cycle begins after the deadline";
    EXPECT_EQ(platform.calls.back(), "now");
}

INSTANTIATE_TEST_SUITE_P(ReadDurations, DownloadAndWaitTimeoutTest,
                         ::testing::Values(0.0, 0.7, 3.5));

TEST_F(DownloadAndWaitTest, NeverCurrentPollsAHundredAndFiftyTimes) {
    platform.reads = {kWaiting};
    EXPECT_EQ(run(), 7);
    // Reads take no time here, so polls run at 1000, 1002 and so on to 1298. The clock check at
    // 1300 ends the run, hence 300 / 2 = 150.
    EXPECT_EQ(count("read status"), 150u);
    EXPECT_EQ(count("sleep 2"), 150u);
}

TEST_F(DownloadAndWaitTest, CancellationEndsTheWaitAtTheNextCycle) {
    platform.reads = {kWaiting};
    platform.after_sleep = [](FakeCloudFiles& fake) {
        // Polls at 1000, 1002 and 1004 go ahead; the sleep ending at 1006 sets the flag, and the
        // next cycle stops before a fourth poll.
        if (fake.clock >= 1006.0) {
            fake.cancelled = true;
        }
    };
    EXPECT_EQ(run(), 9);
    EXPECT_EQ(writers.out, "DOWNLOAD_REQUEST_ACCEPTED\n");
    EXPECT_EQ(writers.err, "DOWNLOAD_CANCELLED\n");
    EXPECT_EQ(count("read status"), 3u);
    EXPECT_EQ(platform.calls.back(), "is_cancelled");
}

TEST_F(DownloadAndWaitTest, TimeoutWinsWhenCancellationIsAlsoDue) {
    platform.reads = {kWaiting};
    platform.after_sleep = [](FakeCloudFiles& fake) {
        // The flag turns true only when the 150th sleep reaches 1300, the moment the deadline is
        // due too. The clock is checked first, so the 151st cycle never asks about cancellation.
        fake.cancelled = fake.clock >= 1300.0;
    };
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(writers.err, kTimeoutText);
    EXPECT_EQ(count("is_cancelled"), 150u);
}

TEST_F(DownloadAndWaitTest, PollFailureAfterSomeCyclesComesAfterTheAcceptance) {
    // One answer goes to the read before the request and two to polls, so the third poll fails.
    platform.reads = {kWaiting, kWaiting, kWaiting,
                      PlatformError{"The file “f” couldn’t be opened because there is no such file."}};
    EXPECT_EQ(run(), 8);
    EXPECT_EQ(writers.writes,
              (std::vector<std::string>{"out:DOWNLOAD_REQUEST_ACCEPTED",
                                        "err:DOWNLOAD_FAILED: The file “f” couldn’t be opened "
                                        "because there is no such file.\n"}));
}

TEST_F(DownloadAndWaitTest, DeadlineFollowsTheWallClock) {
    // The clock is set forward by ten minutes during the first sleep.
    platform.reads = {kWaiting};
    platform.after_sleep = [](FakeCloudFiles& fake) {
        // The sleep moves the clock from 1000 to 1002 and the jump to 1602, past the deadline of
        // 1300. The bound of 1100 keeps the jump from happening twice.
        if (fake.clock < 1100.0) {
            fake.clock += 600.0;
        }
    };
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(count("sleep 2"), 1u);
}

}  // namespace
}  // namespace orvane::testing
