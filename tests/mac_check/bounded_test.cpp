// mac_check_tools bounded on real processes: the status callers act on,
// the limit kept from outside, and the streams passed on as they come.
#include "check_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace {

struct Bounded {
    int status;
    std::string out;
    long long ms;
};

// SCRIPT (sh -c) under `bounded SECONDS`, its standard error joined to its
// standard output.
Bounded bounded(const std::string& seconds, const std::string& script) {
    const std::string command = std::string("'") + MAC_CHECK_TOOLS_PROGRAM + "' bounded " + seconds + " sh -c '" +
                                script + "' 2>&1";
    const long long start = check_clock_ns();
    FILE* pipe = popen(command.c_str(), "r");
    Bounded result{-1, "", 0};
    char bytes[4096];
    for (std::size_t got; pipe != nullptr && (got = std::fread(bytes, 1, sizeof bytes, pipe)) > 0;) {
        result.out.append(bytes, got);
    }
    const int status = pipe == nullptr ? -1 : pclose(pipe);
    result.ms = (check_clock_ns() - start) / 1000000;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct Case {
    const char* what;
    const char* seconds;
    const char* script;
    int status;
    const char* out;
    long long at_most_ms;
};

TEST(Bounded, KeepsTheStatusTheStreamsAndTheLimit) {
    const Case cases[] = {
        {"its status", "10", "echo out; sleep 0.2; echo err >&2; exit 3", 3, "out\nerr\n", 5000},
        {"a death by a signal as 128 + N", "10", "kill -TERM $$", 128 + 15, "", 5000},
        {"142 at the limit, at once", "0.5", "echo before; sleep 20", 142, "before\n", 3000},
        {"a child left behind holding the pipe, not waited for past the limit", "1",
         "(sleep 20; echo never) & echo done", 0, "done\n", 4000},
        {"127 where the command cannot start", "10", "exec /nonexistent/command", 127, nullptr, 5000},
    };
    for (const Case& c : cases) {
        const Bounded got = bounded(c.seconds, c.script);
        EXPECT_EQ(got.status, c.status) << c.what;
        if (c.out != nullptr) {
            EXPECT_EQ(got.out, c.out) << c.what;
        }
        EXPECT_LE(got.ms, c.at_most_ms) << c.what;
    }
}

TEST(Bounded, Gives127WhereTheCommandCannotStart) {
    const std::string command = std::string("'") + MAC_CHECK_TOOLS_PROGRAM + "' bounded 10 /nonexistent/command 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

// What the command writes reaches the caller while it still runs.
TEST(Bounded, PassesTheStreamsOnAsTheyCome) {
    const std::string command = std::string("'") + MAC_CHECK_TOOLS_PROGRAM + "' bounded 10 sh -c 'echo first; sleep 2'";
    const long long start = check_clock_ns();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_STREQ(line, "first\n");
    EXPECT_LT((check_clock_ns() - start) / 1000000, 1500);
    pclose(pipe);
}

}  // namespace
