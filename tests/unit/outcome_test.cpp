#include "outcome/outcome.h"

#include <gtest/gtest.h>

#include "captured_writers.h"
#include "outcome/report.h"

namespace orvane::testing {
namespace {

TEST(OutcomeTest, FailureTextJoinsPrefixDescriptionAndNewlineInOneWrite) {
    CapturedWriters writers;
    Report report(writers);
    EXPECT_EQ(report.finish(FinalRow::DownloadFailed, "The file “a” doesn’t exist."), 8);
    EXPECT_EQ(writers.writes,
              std::vector<std::string>{"err:DOWNLOAD_FAILED: The file “a” doesn’t exist.\n"});
    EXPECT_EQ(writers.out, "");
}

TEST(OutcomeTest, ValueRowIsOneStandardOutputLine) {
    CapturedWriters writers;
    Report report(writers);
    report.progress(ProgressRow::IcloudManaged, "true");
    EXPECT_EQ(writers.writes, std::vector<std::string>{"out:ICLOUD_MANAGED=true"});
    EXPECT_EQ(writers.out, "ICLOUD_MANAGED=true\n");
}

// Standard-error texts end in their own newline; lines get theirs from the writer.
bool newline_as_its_channel_wants(const Line& line) {
    const std::string text = compose(line, "detail");
    return (text.back() == '\n') == (line.channel == Channel::StandardError);
}

TEST(OutcomeTest, EveryRowEndsAsItsChannelWantsAndNoCommandExitsOne) {
    for (const auto& entry : table::kFinal) {
        EXPECT_TRUE(newline_as_its_channel_wants(entry.value.line)) << entry.value.line.text;
        EXPECT_NE(entry.value.exit_status, 1) << entry.value.line.text;
    }
    for (const auto& entry : table::kProgress) {
        EXPECT_TRUE(newline_as_its_channel_wants(entry.value)) << entry.value.text;
    }
}

}  // namespace
}  // namespace orvane::testing
