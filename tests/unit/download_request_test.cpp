/*
 * Runs the download-request command once per table row on a fresh fake and checks status, text,
 * number of writes and call log. The command starts the download and returns without waiting: no
 * row expects a clock reading, an attribute read or a sleep.
 */
#include <gtest/gtest.h>

#include "captured_writers.h"
#include "commands/commands.h"
#include "fake_cloud_files.h"

namespace orvane::testing {
namespace {

struct RequestCase {
    const char* name;
    bool exists;
    Result<Accepted> answer;
    int status;
    const char* out;
    const char* err;
    std::vector<std::string> calls;
};

class DownloadRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DownloadRequestTest, EndsInItsRow) {
    const RequestCase& c = GetParam();
    FakeCloudFiles platform;
    platform.exists = c.exists;
    platform.download = c.answer;
    CapturedWriters writers;
    Report report(writers);
    EXPECT_EQ(run_download_request("f", platform, report), c.status);
    EXPECT_EQ(writers.out, c.out);
    EXPECT_EQ(writers.err, c.err);
    // One write in total, so neither a refusal nor a missing file can also leave an acceptance
    // behind.
    EXPECT_EQ(writers.writes.size(), 1u);
    EXPECT_EQ(platform.calls, c.calls);
}

// The missing-file row scripts an acceptance that must go unused: its log stops at file_exists.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DownloadRequestTest,
    ::testing::Values(
        RequestCase{"Accepted", true, Accepted{}, 0, "DOWNLOAD_REQUEST_ACCEPTED\n", "",
                    {"locate f", "file_exists", "start_download"}},
        RequestCase{"MissingFileMakesNoRequest", false, Accepted{}, 3, "",
                    "ERROR: File does not exist or is inaccessible.\n",
                    {"locate f", "file_exists"}},
        RequestCase{"RefusedWithThePlatformsDescription", true,
                    PlatformError{"The file “f” isn’t managed by iCloud."}, 4, "",
                    "DOWNLOAD_REQUEST_FAILED: The file “f” isn’t managed by iCloud.\n",
                    {"locate f", "file_exists", "start_download"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::testing
