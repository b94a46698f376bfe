/*
 * Checks how a command line is turned into a command, by running dispatch against a fake platform
 * and writers that record their calls. Rejected command lines must give status 2, write the usage
 * text once to standard error and leave the platform's call list empty. Accepted ones are
 * recognised by the first platform calls they make, which also show the path exactly as it was
 * passed on.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_writers.h"
#include "fake_cloud_files.h"

namespace orvane::testing {
namespace {

const char kUsage[] = "Usage: orvane --request-download <file-path>\n";

// Puts the program name first, as a real argv has it, so {"--status", "a.txt"} arrives with a
// count of 3. The pointers borrow from arguments, which outlives the call.
int run(const std::vector<std::string>& arguments, FakeCloudFiles& platform,
        CapturedWriters& writers) {
    std::vector<const char*> argv{"orvane"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    return dispatch(static_cast<int>(argv.size()), argv.data(), platform, writers);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, WritesUsageAndTouchesNoPlatform) {
    FakeCloudFiles platform;
    CapturedWriters writers;
    EXPECT_EQ(run(GetParam().arguments, platform, writers), 2);
    EXPECT_EQ(writers.err, kUsage);
    EXPECT_EQ(writers.writes.size(), 1u) << "the usage text is one write";
    EXPECT_EQ(writers.out, "");
    EXPECT_TRUE(platform.calls.empty());
}

// Selectors match only as a whole, with exact case and both hyphens. Several rows pass two
// arguments so that the count is right and the selector alone is at fault: "--status=file.txt"
// followed by a path is still refused.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(UsageCase{"NoArguments", {}},
                      UsageCase{"SelectorWithoutPath", {"--status"}},
                      UsageCase{"PathWithoutSelector", {"file.txt"}},
                      UsageCase{"ExtraArgument", {"--request-download", "file.txt", "more"}},
                      UsageCase{"UpperCase", {"--STATUS", "file.txt"}},
                      UsageCase{"MixedCase", {"--Download-And-Wait", "file.txt"}},
                      UsageCase{"SingleHyphen", {"-status", "file.txt"}},
                      UsageCase{"NoHyphens", {"request-download", "file.txt"}},
                      UsageCase{"Prefix", {"--stat", "file.txt"}},
                      UsageCase{"EqualsForm", {"--status=file.txt", "file.txt"}},
                      UsageCase{"EqualsFormAlone", {"--status=file.txt"}},
                      UsageCase{"Help", {"--help"}},
                      UsageCase{"HelpWithPath", {"--help", "file.txt"}},
                      UsageCase{"TrailingSpace", {"--status ", "file.txt"}},
                      UsageCase{"EmptySelector", {"", "file.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// first_calls is only a prefix; whatever the command does afterwards is left open.
struct RouteCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> first_calls;  // how the chosen command begins
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, RunsTheSelectedCommandWithThePathUnchanged) {
    FakeCloudFiles platform;
    // The item is managed and already current, so a command that reads it finds nothing left to
    // wait for.
    platform.reads = {ItemAttributes{true, kCurrent}};
    CapturedWriters writers;
    run(GetParam().arguments, platform, writers);
    const auto& expected = GetParam().first_calls;
    // Must stop the test when too few calls were made, since the range below would otherwise run
    // past the end of the list.
    ASSERT_GE(platform.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(platform.calls.begin(),
                                       platform.calls.begin() + expected.size()),
              expected);
}

// Only the first argument is taken as a selector, so "--download-and-wait" in second place is
// located as a path. An empty path is passed on too, recorded as "locate " with nothing after the
// space. The waiting command watches for cancellation before it touches the path.
INSTANTIATE_TEST_SUITE_P(
    Selectors, RouteTest,
    ::testing::Values(
        RouteCase{"Status", {"--status", "a.txt"}, {"locate a.txt", "read managed+status"}},
        RouteCase{"RequestDownload",
                  {"--request-download", "a.txt"},
                  {"locate a.txt", "file_exists", "start_download"}},
        RouteCase{"DownloadAndWait",
                  {"--download-and-wait", "a.txt"},
                  {"watch_for_cancellation", "locate a.txt", "file_exists", "now"}},
        RouteCase{"EmptyPath", {"--status", ""}, {"locate ", "read managed+status"}},
        RouteCase{"PathThatLooksLikeASelector",
                  {"--status", "--download-and-wait"},
                  {"locate --download-and-wait", "read managed+status"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::testing
