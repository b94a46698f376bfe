// What the Mac check's tools compute (mac-check/tools_logic.h, sha256.h),
// apart from their I/O.
#include "sha256.h"
#include "tools_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

struct DigestCase {
    std::string bytes;
    std::string digest;
};

// FIPS 180-4's examples, and the lengths around a block's padding.
TEST(Sha256, GivesTheStandardDigests) {
    // Padding adds at least 9 bytes: 55 bytes fill one block of 64 exactly, 56 need a second, and
    // 64 are a whole block followed by one of padding alone.
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
    }
}

// A file larger than one read's chunk, of a length that is no multiple of
// one, gives the digest of its bytes.
TEST(Sha256, GivesALargeFilesDigest) {
    // An array and not a pointer to the literal, because mkstemp writes the name it chose over the
    // X's.
    char path[] = "/tmp/mac-check-digest.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The scope closes the file, and so flushes it, before the digest is taken; otherwise the
        // last bytes could be missing.
        std::ofstream file(path, std::ios::binary);
        for (std::size_t i = 0; i < 5 * 1024 * 1024 + 3; ++i) {
            // The bytes repeat every 251, which doesn't divide a power of two, so a chunk of such
            // a size that is read twice or out of order changes the digest.
            file.put(static_cast<char>((i * 7) % 251));
        }
    }
    std::string digest;
    // An EXPECT, so that the file is still removed when this fails.
    EXPECT_TRUE(sha256_of_file(path, digest));
    EXPECT_EQ(digest, "213df26fb7db07f12a57b8d2d5135a07445ed37a1018f07c373b63814ea0ad3e");
    unlink(path);
    // With the file gone the result must be false, not the digest of no bytes.
    EXPECT_FALSE(sha256_of_file(path, digest));
}

struct RelativeCase {
    std::string target;
    std::string base;
    std::string relative;
};

TEST(RelativePath, ClimbsFromTheBaseToWhatItShares) {
    // One ".." stands for each folder of the base that the target doesn't share: four for the
    // first case, which shares none. Whole names are compared, so /tmp/checked isn't inside
    // /tmp/check. Doubled slashes, "." and a slash at the end count for nothing, and a path from
    // itself is ".".
    const RelativeCase cases[] = {
        {"/Users/a/Library/Mobile Documents/x/small.bin", "/private/tmp/check/links",
         "../../../../Users/a/Library/Mobile Documents/x/small.bin"},
        {"/tmp/check/small.bin", "/tmp/check/links", "../small.bin"},
        {"/tmp/check/links/small.bin", "/tmp/check/links/", "small.bin"},
        {"/tmp//check/./small.bin", "/tmp/check", "small.bin"},
        {"/tmp/check", "/tmp/check", "."},
        {"/tmp/checked/a", "/tmp/check", "../checked/a"},
        {"/", "/tmp", ".."},
    };
    for (const RelativeCase& c : cases) {
        EXPECT_EQ(relative_path(c.target, c.base), c.relative) << c.target << " from " << c.base;
    }
}

struct FilterCase {
    std::string line;
    std::string home;
    std::string kept;
};

TEST(RecordFilter, NamesNoOne) {
    // The home folder becomes "~" in any case of letters, but only as a whole name: a slash, a
    // bracket or the line's end may follow it, a letter, ".", "-" or "_" may not. A home of "/" or
    // nothing replaces nothing, or every path would change. Owner and group go only from lines
    // that begin, after any spaces, with a file mode, so a PASS line keeps its words.
    const FilterCase cases[] = {
        {"kept in /Users/Ann/src/orvane/x\n", "/Users/Ann", "kept in ~/src/orvane/x\n"},
        {"kept in /users/ANN/src\n", "/Users/Ann/", "kept in ~/src\n"},
        {"/Users/Ann\n", "/Users/Ann", "~\n"},
        {"/Users/Ann", "/Users/Ann", "~"},
        {"(at /Users/Ann): /Users/Ann\n", "/Users/Ann", "(at ~): ~\n"},
        {"/Users/Anna/x /Users/Ann.old /Users/Ann-2 /Users/Ann_b\n", "/Users/Ann",
         "/Users/Anna/x /Users/Ann.old /Users/Ann-2 /Users/Ann_b\n"},
        {"/home\n", "/", "/home\n"},
        {"/home\n", "", "/home\n"},
        {"         -rw-r--r--@ 1 ann  staff  65536 Jan  3 10:00 small.bin\n", "/Users/Ann",
         "         -rw-r--r--@ 1  65536 Jan  3 10:00 small.bin\n"},
        {"drwxr-xr-x  3 ann staff 96 Jan  3 10:00 deep\n", "", "drwxr-xr-x  3 96 Jan  3 10:00 deep\n"},
        {"-rw-r--r--  1 ann staff\n", "", "-rw-r--r--  1\n"},
        {"-rw-r--r--  1 ann staff", "", "-rw-r--r--  1 ann staff"},
        {"PASS   status-evicted ann staff\n", "", "PASS   status-evicted ann staff\n"},
        {"-rw-r--r--x 1 ann staff 9 x\n", "", "-rw-r--r--x 1 ann staff 9 x\n"},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(filtered_line(c.line, c.home), c.kept) << c.line;
    }
}

TEST(Measures, MedianAndMsRoundedUp) {
    EXPECT_EQ(median_of({3, 1, 2}), 2);
    // An even count gives the mean of the two in the middle: 1, 2, 3, 4 gives 2.5.
    EXPECT_EQ(median_of({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median_of({7}), 7);
    EXPECT_EQ(ms_rounded_up(0), 0);
    EXPECT_EQ(ms_rounded_up(1), 1);
    EXPECT_EQ(ms_rounded_up(1000), 1);
    // Microseconds round up to whole ms, so a short time that isn't zero never shows as 0; a
    // negative one gives 0.
    EXPECT_EQ(ms_rounded_up(1001), 2);
    EXPECT_EQ(ms_rounded_up(-5000), 0);
}

TEST(Measures, ReadsAreTheHelpersReadLinesAlone) {
    // A sample is READ and two whole numbers with one space between. A letter, a minus sign, a
    // second space or a third number drops the line, while the last line counts without a line
    // end.
    const std::vector<ReadSample> got =
        read_samples_in("READ 1200 300\nREAD 800 20\nperl: warning\nREAD 5 x\nREAD -5 1\nREAD  5 1\nREAD 9 9 9\n"
                        "READ 7 1");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].wall_us, 1200);
    EXPECT_EQ(got[0].cpu_us, 300);
    EXPECT_EQ(got[1].wall_us, 800);
    EXPECT_EQ(got[2].wall_us, 7);
}

// A line of CALLS is the recorder, the kind of call, its start and end in ms, and its answer. The
// verdict "agree 2 0" counts reads, then requests.
struct AgreeCase {
    const char* what;
    std::string calls;
    std::string verdict;
};

TEST(RecordersAgree, PairEachCallOfTheRecorderWithTheStandInsNext) {
    const AgreeCase cases[] = {
        {"the same calls", "objc read 1 5 Current\nstandin read 2 4 Current\nobjc request 6 8 accepted\nstandin request 6 7 accepted\n",
         "agree 1 1"},
        {"a refused request, which the stand-in saw refused",
         "objc request 6 8 refused\nstandin request 6 7 refused\nobjc read 9 12 absent\nstandin read 10 11 absent\n",
         "agree 1 1"},
        {"a read within 1 ms, where the next read does not hold it",
         "objc read 1 5 Current\nstandin read 0 5.5 Current\nobjc read 5 9 Current\nstandin read 5 9 Current\n",
         "agree 2 0"},
        {"a read within 1 ms of a failed read but within the next whole, the next's",
         "objc read 1 5 failed\nobjc read 5 9 Current\nstandin read 5 5.5 Current\n", "agree 2 0"},
        {"each way to differ",
         "objc read 1 5 Current\nstandin read 2 4 NotDownloaded\nobjc read 10 12 failed\nobjc read 20 22 Current\n"
         "objc request 6 8 refused\nstandin request 6 7 accepted\nstandin read 30 31 Current\n",
         "disagree read 1 (1-5 ms, Current): the stand-in read NotDownloaded; read 3 (20-22 ms, Current) holds no read "
         "of the stand-in's; the stand-in's read at 30-31 ms (Current) is within none of the recorder's; request 1 "
         "(6-8 ms, refused): the stand-in's request was accepted"},
        {"a stand-in call before any of the recorder's, and a request of each answer with none",
         "objc read 10 20 Current\nstandin read 1 2 Current\nstandin read 11 12 Current\nobjc request 30 31 accepted\n"
         "objc request 40 41 refused\n",
         "disagree the stand-in's read at 1-2 ms (Current) is within none of the recorder's; request 1 (30-31 ms, "
         "accepted) holds none of the stand-in's requests; request 2 (40-41 ms, refused) holds none of the stand-in's "
         "requests"},
        {"one layer alone", "objc read 1 5 Current\n", ""},
    };
    for (const AgreeCase& c : cases) {
        // One layer alone gives an empty verdict, neither agreement nor difference, as there is
        // nothing to compare.
        EXPECT_EQ(recorders_verdict(c.calls), c.verdict) << c.what;
    }
}

}  // namespace
