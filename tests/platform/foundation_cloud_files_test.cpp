// The platform layer on real files, through the same interface the commands
// use: keeps the fake's claims honest. On Linux this exercises Foundation
// (GNUstep) together with the stand-in's extended attributes.
#include "platform/cloud_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "temp_dir.h"

namespace orvane::testing {
namespace {

// Tests write this flag straight onto files as an extended attribute. "1" reads back as managed
// and "0" as not managed, an absent attribute gives no value at all, and other text such as "yes"
// makes the read fail.
const char kManaged[] = "user.orvane.ubiquitous";
const char kStatus[] = "user.orvane.downloading-status";

// Each test builds its own platform object and its own directory, so neither attributes nor cached
// values pass from one test to the next.
class FoundationCloudFilesTest : public ::testing::Test {
protected:
    // Locates the path anew on each call, so two reads through this helper share no location. A
    // test about repeated reads of one location has to hold the location itself.
    Result<ItemAttributes> read(const std::string& path,
                                AttributeKeys keys = AttributeKeys::ManagedAndStatus) {
        return platform->read_attributes(*platform->locate(path), keys);
    }

    // Must return void, because ASSERT_FALSE leaves the function with a plain return. A failed
    // assertion ends only this helper, and the calling test goes on.
    static void expect_one_line_error(const Result<ItemAttributes>& result) {
        ASSERT_FALSE(result);
        const std::string& description = result.error().description;
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(description.find('\n'), std::string::npos) << description;
    }

    std::unique_ptr<CloudFiles> platform = make_platform_cloud_files();
    TempDir dir;
};

// An empty optional on the input side leaves the attribute unset; on the expected side it means
// the read reports no value, which is different from false. expected_current counts only in rows
// that expect a status.
struct AttributeCase {
    const char* name;
    std::optional<std::string> managed;  // the attributes as set on the file
    std::optional<std::string> status;
    std::optional<bool> expected_managed;
    std::optional<std::string> expected_status;
    bool expected_current;
};

class AttributeReadTest : public FoundationCloudFilesTest,
                          public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeReadTest, ReportsThePlatformsValues) {
    const AttributeCase& c = GetParam();
    const std::string path = dir.file("item.txt");
    if (c.managed) set_attribute(path, kManaged, *c.managed);
    if (c.status) set_attribute(path, kStatus, *c.status);
    const auto result = read(path);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result.value().is_cloud_managed, c.expected_managed);
    const auto& status = result.value().download_status;
    // Presence has to match before the values are compared: this stops the test on a mismatch, so
    // expected_status surely holds a value when it is dereferenced below.
    ASSERT_EQ(status.has_value(), c.expected_status.has_value());
    if (status) {
        EXPECT_EQ(status->raw, *c.expected_status);
        EXPECT_EQ(status->is_current, c.expected_current);
    }
}

// Having a status is not enough to be current: "downloaded" yields a status whose is_current is
// false, and only "current" makes it true. The row names become part of the test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Attributes, AttributeReadTest,
    ::testing::Values(
        AttributeCase{"Neither", {}, {}, {}, {}, false},
        AttributeCase{"NotManaged", "0", {}, false, {}, false},
        AttributeCase{"NotDownloaded", "1", "not-downloaded", true,
                      "NSURLUbiquitousItemDownloadingStatusNotDownloaded", false},
        AttributeCase{"Stale", "1", "downloaded", true,
                      "NSURLUbiquitousItemDownloadingStatusDownloaded", false},
        AttributeCase{"Current", "1", "current", true,
                      "NSURLUbiquitousItemDownloadingStatusCurrent", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FoundationCloudFilesTest, EveryReadOfOneLocationSeesTheLatestStatus) {
    // The platform caches resource values per URL; a poll must not see the first one forever.
    const std::string path = dir.file("item.txt");
    set_attribute(path, kManaged, "1");
    set_attribute(path, kStatus, "not-downloaded");
    // Both reads use this one location. Locating again before the second read could hide a value
    // cached with the first.
    const auto location = platform->locate(path);
    ASSERT_FALSE(platform->read_attributes(*location, AttributeKeys::ManagedAndStatus)
                     .value().download_status->is_current);
    set_attribute(path, kStatus, "current");
    // The file still carries the flag "1" here, so an empty is_cloud_managed comes from the keys
    // asked for and not from the file.
    const auto poll = platform->read_attributes(*location, AttributeKeys::StatusOnly);
    ASSERT_TRUE(poll);
    EXPECT_TRUE(poll.value().download_status->is_current);
    EXPECT_FALSE(poll.value().is_cloud_managed.has_value()) << "a status-only read has no flag";
}

// expected_managed also decides whether a status is expected, since only the managed file is given
// one.
struct LinkCase {
    const char* name;
    const char* path;  // as given, from the test's directory
    std::optional<bool> expected_managed;
    bool exists;
    const char* request_marks;  // the file a request marks, or nullptr when refused
};

class LinkTest : public FoundationCloudFilesTest, public ::testing::WithParamInterface<LinkCase> {};

// Links are resolved to the file they name before anything is read or asked
// for; a link that names no file is the link itself.
TEST_P(LinkTest, ActsOnTheFileTheLinkNames) {
    const LinkCase& c = GetParam();
    std::filesystem::create_directories(dir.path("cloud"));
    std::filesystem::create_directories(dir.path("links"));
    std::filesystem::create_directories(dir.path("elsewhere"));
    const std::string managed = dir.file("cloud/managed.txt");
    set_attribute(managed, kManaged, "1");
    set_attribute(managed, kStatus, "not-downloaded");
    dir.file("cloud/local.txt");
    // A relative target counts from the folder that holds the link: from links,
    // "../cloud/managed.txt" leads to cloud/managed.txt. The next link names its neighbour in the
    // same way, which makes a chain of two.
    std::filesystem::create_symlink("../cloud/managed.txt", dir.path("links/relative.txt"));
    std::filesystem::create_symlink("relative.txt", dir.path("links/chain.txt"));
    std::filesystem::create_symlink(dir.path("cloud/local.txt"), dir.path("links/local.txt"));
    std::filesystem::create_symlink("../cloud/gone.txt", dir.path("links/dangling.txt"));
    // Here the link is a folder in the middle of a path: links/folder/managed.txt ends in an
    // ordinary file, and only its parent is a link.
    std::filesystem::create_symlink("../cloud", dir.path("links/folder"));

    // From another folder, so that relative links are not read against the working directory.
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. From elsewhere, "../links/chain.txt"
    // still reaches the link, but its target relative.txt would not be found if it were looked up
    // in elsewhere.
    std::filesystem::current_path(dir.path("elsewhere"));
    const auto location = platform->locate(std::string("../") + c.path);
    const bool exists = platform->file_exists(*location);
    const auto read = platform->read_attributes(*location, AttributeKeys::ManagedAndStatus);
    const bool accepted = static_cast<bool>(platform->start_download(*location));
    // Restored before the first assertion, because a failing ASSERT leaves the test at once. Later
    // tests would otherwise start in a directory that has been removed, and TempDir builds its
    // path from the working directory.
    std::filesystem::current_path(previous);

    EXPECT_EQ(exists, c.exists);
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(read.value().is_cloud_managed, c.expected_managed);
    // Comparing an empty optional with true gives false, so rows without a flag expect no status
    // either.
    EXPECT_EQ(read.value().download_status.has_value(), c.expected_managed == true);
    EXPECT_EQ(accepted, c.request_marks != nullptr);
    if (c.request_marks != nullptr) {
        // The mark is looked up on the target's own path, which shows that the request reached the
        // file and not just the link.
        EXPECT_EQ(get_attribute(dir.path(c.request_marks), "user.orvane.download-requested"), "1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(
        LinkCase{"RelativeLinkToAManagedFile", "links/relative.txt", true, true, "cloud/managed.txt"},
        LinkCase{"ChainOfTwoLinks", "links/chain.txt", true, true, "cloud/managed.txt"},
        LinkCase{"LinkInAFolder", "links/folder/managed.txt", true, true, "cloud/managed.txt"},
        LinkCase{"LinkToAnUnmanagedFile", "links/local.txt", std::nullopt, true, nullptr},
        // Not followed, and not there: the existence test says no, and the
        // values read are the link's own.
        LinkCase{"DanglingLink", "links/dangling.txt", std::nullopt, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// local.txt has no managed flag, so the request is refused and there is an error to inspect. It
// must quote the target's name, although the caller passed link.txt.
TEST_F(FoundationCloudFilesTest, ErrorsNameTheResolvedFile) {
    const std::string local = dir.file("local.txt");
    std::filesystem::create_symlink(local, dir.path("link.txt"));
    const auto refused = platform->start_download(*platform->locate(dir.path("link.txt")));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().description.find("“local.txt”"), std::string::npos)
        << refused.error().description;
}

// Joining an empty name yields the test directory itself with a trailing slash. It has no
// attributes set, so only the success of the read matters.
TEST_F(FoundationCloudFilesTest, DirectoryIsAnItem) {
    EXPECT_TRUE(read(dir.path("")));
}

TEST_F(FoundationCloudFilesTest, UnreadableItemsFailWithOneLineDescriptions) {
    const std::string malformed_flag = dir.file("flag.txt");
    set_attribute(malformed_flag, kManaged, "yes");
    const std::string malformed_status = dir.file("status.txt");
    // The value ends in a newline, so an error that quoted it unchanged would break the one-line
    // rule.
    set_attribute(malformed_status, kStatus, "Current\n");

    expect_one_line_error(read(dir.path("missing.txt")));
    EXPECT_NE(read(dir.path("missing.txt")).error().description.find("“missing.txt”"),
              std::string::npos);
    // No such file is made. The read fails, and the newline in the name must not reach the
    // description.
    expect_one_line_error(read(dir.path("new\nline.txt")));
    expect_one_line_error(read(malformed_flag));
    EXPECT_NE(read(malformed_flag).error().description.find(kManaged), std::string::npos);
    expect_one_line_error(read(malformed_status, AttributeKeys::StatusOnly));
    EXPECT_NE(read(malformed_status).error().description.find(kStatus), std::string::npos);
    // 5000 bytes exceed Linux's limits of 255 for a name and 4096 for a path, so the failure comes
    // from the length and not merely from a missing file.
    expect_one_line_error(read(dir.path(std::string(5000, 'a'))));
}

TEST_F(FoundationCloudFilesTest, PathsThatNameNoFile) {
    // The empty path is not the working directory; bytes that are not UTF-8 are no name.
    for (const std::string& path : {std::string(), std::string("\xff\xfe"),
                                    dir.path("\xff\xfe")}) {
        // Locating gives a usable location even for these paths; the refusal comes from each later
        // call. In the last path the directory is real and only the final name is not UTF-8.
        const auto location = platform->locate(path);
        EXPECT_FALSE(platform->file_exists(*location));
        expect_one_line_error(platform->read_attributes(*location, AttributeKeys::ManagedAndStatus));
        EXPECT_FALSE(platform->start_download(*location));
    }
}

TEST_F(FoundationCloudFilesTest, ExistenceTest) {
    EXPECT_TRUE(platform->file_exists(*platform->locate(dir.file("here.txt"))));
    EXPECT_TRUE(platform->file_exists(*platform->locate(dir.path(""))));
    EXPECT_FALSE(platform->file_exists(*platform->locate(dir.path("gone.txt"))));
}

TEST_F(FoundationCloudFilesTest, StartDownloadIsRecordedOrRefused) {
    const std::string managed = dir.file("managed.txt");
    set_attribute(managed, kManaged, "1");
    const std::string offline = dir.file("offline.txt");
    set_attribute(offline, kManaged, "1");
    // This attribute makes the platform refuse with the given text. The newline and the escape
    // byte each come back as a question mark, while the printable "[31m" after the escape stays.
    set_attribute(offline, "user.orvane.download-refusal", "The cloud\nis offline.\x1b[31m");
    const std::string plain = dir.file("plain.txt");

    EXPECT_TRUE(platform->start_download(*platform->locate(managed)));
    EXPECT_EQ(get_attribute(managed, "user.orvane.download-requested"), "1");

    const auto refused = platform->start_download(*platform->locate(offline));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "The cloud?is offline.?[31m");
    // A refused request must leave no mark, or it would look like one that was accepted.
    EXPECT_EQ(get_attribute(offline, "user.orvane.download-requested"), "<absent>");

    // One file exists without the flag and the other does not exist. get_attribute answers
    // "<absent>" whenever the lookup fails, so the same check serves both.
    for (const std::string& path : {plain, dir.path("missing.txt")}) {
        const auto answer = platform->start_download(*platform->locate(path));
        ASSERT_FALSE(answer) << path;
        EXPECT_FALSE(answer.error().description.empty());
        EXPECT_EQ(get_attribute(path, "user.orvane.download-requested"), "<absent>");
    }
}

}  // namespace
}  // namespace orvane::testing
