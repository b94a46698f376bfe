// The tools' listing (mac-check/listing.h): its records as the check's
// program reads them back, and the tool itself on a real folder, read by
// that same parse.
#include "listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using mac_check::ListedItem;
using mac_check::listed_items;
using mac_check::listing_record;

using namespace std::string_literals;

struct ParseCase {
    std::string what;
    std::string output;
    bool whole;
};

TEST(ListingRecords, AreReadBackWholeOrNotAtAll) {
    const ListedItem odd{'f', 12, -3, "a name\nwith a space, a newline\tand a tab"};
    const std::string one = listing_record(odd);
    ASSERT_EQ(one, "f 12 -3 a name\nwith a space, a newline\tand a tab\0"s);
    const auto read_back = listed_items(one + listing_record({'d', 64, 7, "d"}));
    ASSERT_TRUE(read_back.has_value());
    ASSERT_EQ(read_back->size(), 2u);
    EXPECT_EQ((*read_back)[0].kind, 'f');
    EXPECT_EQ((*read_back)[0].bytes, 12);
    EXPECT_EQ((*read_back)[0].seconds_unchanged, -3);
    EXPECT_EQ((*read_back)[0].path, odd.path);
    EXPECT_EQ((*read_back)[1].path, "d");
    const ParseCase cases[] = {
        {"nothing listed", "", true},
        {"cut short in its path", one.substr(0, one.size() - 1), false},
        {"cut short in its figures", one + "d 64", false},
        {"a kind not known", "x 1 1 a\0"s, false},
        {"no path", "f 1 1 \0"s, false},
        {"a negative size", "f -1 1 a\0"s, false},
        {"a figure not a number", "f 1 1a 2 a\0"s, false},
        {"a figure past a long long's", "f 99999999999999999999 1 a\0"s, false},
        {"an empty figure", "f  1 a\0"s, false},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(listed_items(c.output).has_value(), c.whole) << c.what;
    }
}

struct Listed {
    int status;
    std::string out;
};

Listed tool_listing(const std::string& depth, const std::string& dir) {
    const std::string command = "'"s + MAC_CHECK_TOOLS_PROGRAM + "' listing " + depth + " '" + dir + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Listed listed{-1, ""};
    char bytes[4096];
    for (std::size_t got; pipe != nullptr && (got = std::fread(bytes, 1, sizeof bytes, pipe)) > 0;) {
        listed.out.append(bytes, got);
    }
    const int status = pipe == nullptr ? -1 : pclose(pipe);
    listed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return listed;
}

std::string described(const std::string& output) {
    std::string said;
    for (const ListedItem& item : listed_items(output).value_or(std::vector<ListedItem>{{'?', 0, 0, "unread"}})) {
        said += std::string(1, item.kind) + " " + item.path +
                (item.kind == 'f' ? " " + std::to_string(item.bytes) : "") +
                (item.seconds_unchanged >= 0 && item.seconds_unchanged < 600 ? "" : " old?") + "\n";
    }
    return said;
}

// A folder with a file, a dot file, a link that leads nowhere (lstat: not
// followed) and a folder with a file in it: the top level, then all.
TEST(ListingTool, ListsWhatLstatSaysSortedAndFailsWhereTheFolderCannotBeListed) {
    char top[] = "/tmp/mac-check-listing.XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    const std::string dir = top;
    std::ofstream(dir + "/b.bin") << "12345";
    std::ofstream(dir + "/.hidden") << "1";
    ASSERT_EQ(symlink("nowhere", (dir + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0700), 0);
    std::ofstream(dir + "/a/inner") << "123";

    const Listed listed_top = tool_listing("top", dir);
    EXPECT_EQ(listed_top.status, 0);
    EXPECT_EQ(described(listed_top.out), "f .hidden 1\nd a\nf b.bin 5\nl link\n");
    const Listed listed_all = tool_listing("all", dir);
    EXPECT_EQ(listed_all.status, 0);
    EXPECT_EQ(described(listed_all.out), "f .hidden 1\nd a\nf a/inner 3\nf b.bin 5\nl link\n");
    const Listed none = tool_listing("all", dir + "/missing");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(tool_listing("deep", dir).status, 2);

    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
