#include "outcome/outcome.h"

#include <gtest/gtest.h>

#include "captured_writers.h"
#include "outcome/report.h"

namespace orvane::testing {
namespace {

TEST(OutcomeTest, FailureTextJoinsPrefixDescriptionAndNewlineInOneWrite) {
    CapturedWriters writers;
    Report report(writers);
    EXPECT_EQ(report.finish(Row::DownloadFailed, "The file “a” doesn’t exist."), 8);
    EXPECT_EQ(writers.writes,
              std::vector<std::string>{"err:DOWNLOAD_FAILED: The file “a” doesn’t exist.\n"});
    EXPECT_EQ(writers.out, "");
}

TEST(OutcomeTest, ValueRowIsOneStandardOutputLine) {
    CapturedWriters writers;
    Report report(writers);
    report.progress(Row::IcloudManaged, "true");
    EXPECT_EQ(writers.writes, std::vector<std::string>{"out:ICLOUD_MANAGED=true"});
    EXPECT_EQ(writers.out, "ICLOUD_MANAGED=true\n");
}

TEST(OutcomeTest, OnlyTheManagedLineLeavesTheCommandWorking) {
    // Every other row can end a command; exit status 1 is never used.
    const Row rows[] = {Row::Usage,
                        Row::IcloudManaged,
                        Row::DownloadStatus,
                        Row::StatusCheckFailed,
                        Row::MissingFileRequest,
                        Row::DownloadRequestAccepted,
                        Row::DownloadRequestFailed,
                        Row::FileNotFoundOrInaccessible,
                        Row::NotIcloudManaged,
                        Row::DownloadComplete,
                        Row::DownloadTimeout,
                        Row::DownloadFailed,
                        Row::DownloadCancelled};
    for (Row row : rows) {
        const auto status = outcome(row).exit_status;
        EXPECT_EQ(status.has_value(), row != Row::IcloudManaged);
        EXPECT_NE(status.value_or(0), 1);
        // Standard-error texts end in their own newline; lines get theirs from the writer.
        const std::string text = compose(outcome(row), "detail");
        EXPECT_EQ(text.back() == '\n', outcome(row).channel == Channel::StandardError) << text;
    }
}

}  // namespace
}  // namespace orvane::testing
