/*
 * Runs the status-report command on scripted attributes and checks what it prints. The table
 * covers reads that succeed: with a flag or status present or absent, the command prints a managed
 * line and a status line and exits with 0. The separate test covers a failed read, which gives
 * exit status 5 and an error text instead.
 */
#include <gtest/gtest.h>

#include "captured_writers.h"
#include "commands/commands.h"
#include "fake_cloud_files.h"

namespace orvane::testing {
namespace {

struct StatusCase {
    const char* name;
    ItemAttributes attributes;
    const char* out;
};

class StatusReportTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusReportTest, WritesBothLinesInOrderAndSucceeds) {
    FakeCloudFiles platform;
    platform.reads = {GetParam().attributes};
    CapturedWriters writers;
    Report report(writers);
    EXPECT_EQ(run_status_report("f", platform, report), 0);
    EXPECT_EQ(writers.out, GetParam().out);
    EXPECT_EQ(writers.err, "");
    // No existence test, no request: one read of both keys.
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"locate f", "read managed+status"}));
}

// An absent managed flag prints as false and an absent status as Unavailable. A status that is
// present is printed as it came, even with no flag and an unfamiliar name, so {nullopt,
// SomeFutureStatus} gives false and SomeFutureStatus.
INSTANTIATE_TEST_SUITE_P(
    Attributes, StatusReportTest,
    ::testing::Values(
        StatusCase{"ManagedAndCurrent", {true, kCurrent},
                   "ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent\n"},
        StatusCase{"ManagedNotDownloaded", {true, kNotDownloaded},
                   "ICLOUD_MANAGED=true\n"
                   "DOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusNotDownloaded\n"},
        StatusCase{"StaleCopy", {true, kDownloaded},
                   "ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusDownloaded\n"},
        StatusCase{"NotManaged", {false, std::nullopt},
                   "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n"},
        StatusCase{"NeitherValue", {std::nullopt, std::nullopt},
                   "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n"},
        StatusCase{"UnknownStatusPrintedRaw", {std::nullopt, DownloadStatus{"SomeFutureStatus", false}},
                   "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=SomeFutureStatus\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusReportFailureTest, FailedReadWritesOnlyTheFailureText) {
    FakeCloudFiles platform;
    platform.reads = {PlatformError{"The file “f” couldn’t be opened because there is no such file."}};
    CapturedWriters writers;
    Report report(writers);
    EXPECT_EQ(run_status_report("f", platform, report), 5);
    // Nothing may reach standard output, so the managed line must not be written before the read
    // is known to have succeeded.
    EXPECT_EQ(writers.out, "");
    EXPECT_EQ(writers.writes,
              std::vector<std::string>{"err:STATUS_CHECK_FAILED: The file “f” couldn’t be opened "
                                       "because there is no such file.\n"});
}

}  // namespace
}  // namespace orvane::testing
