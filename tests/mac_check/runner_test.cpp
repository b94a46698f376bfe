// The Mac check's runner (mac-check/runner.h) on real processes: what the
// self-test relies on, each shown on its own in a few seconds.
#include "run_options.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class Runner : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mac-check-runner.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        options_.out = folder_ + "/out";
        options_.err = folder_ + "/err";
        options_.limit_ms = 10000;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0); }

    // Runs SCRIPT with sh -c.
    RunResult run(const std::string& script) {
        options_.command = {"sh", "-c", script};
        RunResult result;
        std::string error;
        EXPECT_TRUE(run_command(options_, result, error)) << error;
        return result;
    }

    std::string folder_;
    RunOptions options_;
};

// Whether every process holding the write end of a pipe has gone: its read
// end reaches end-of-file within MS.
bool all_holders_gone(int read_end, int ms) {
    pollfd watched{read_end, POLLIN, 0};
    char byte;
    return poll(&watched, 1, ms) == 1 && read(read_end, &byte, 1) == 0;
}

TEST_F(Runner, ALimitEndsTheCommandWithStatus142) {
    options_.limit_ms = 1000;
    const RunResult result = run("exec sleep 10");
    EXPECT_EQ(result.status, 142);
    EXPECT_GE(result.ms, 1000);
    EXPECT_LT(result.ms, 2000);
}

// Kept from outside: a command that ignores SIGALRM is killed 2 s later,
// with its process group, and still counts as ended by its limit.
TEST_F(Runner, ALimitHoldsForACommandThatIgnoresSigalrm) {
    options_.limit_ms = 1000;
    const RunResult result = run("trap '' ALRM; exec sleep 10");
    EXPECT_EQ(result.status, 142);
    EXPECT_GE(result.ms, 3000);
    EXPECT_LT(result.ms, 4500);
    EXPECT_TRUE(result.eof_ms) << "its pipes stayed open: it was not killed";
}

TEST_F(Runner, TheSignalGoesAtTheFirstLine) {
    options_.signal = SIGTERM;
    const RunResult result = run("echo DOWNLOAD_REQUEST_ACCEPTED; exec sleep 5");
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_FALSE(result.ended_first);
    ASSERT_TRUE(result.first_ms && result.signal_at_ms && result.signal_ms);
    EXPECT_GE(*result.signal_at_ms, *result.first_ms);
    EXPECT_LT(*result.signal_at_ms - *result.first_ms, 100);
    EXPECT_LT(*result.signal_ms, 1000);
    EXPECT_LT(result.ms, 2000);
    EXPECT_EQ(text_of(options_.out), "DOWNLOAD_REQUEST_ACCEPTED\n");
}

TEST_F(Runner, TheSignalGoesThatLongAfterTheFirstLine) {
    options_.signal = SIGINT;
    options_.signal_after_ms = 300;
    const RunResult result = run("echo DOWNLOAD_REQUEST_ACCEPTED; exec sleep 5");
    EXPECT_EQ(result.status, 128 + SIGINT);
    ASSERT_TRUE(result.first_ms && result.signal_at_ms);
    EXPECT_GE(*result.signal_at_ms - *result.first_ms, 300);
    EXPECT_LT(*result.signal_at_ms - *result.first_ms, 600);
}

// A shell stops its loop after a command that died of SIGINT, and goes on
// after one that exited 130: the status alone cannot tell them apart.
TEST_F(Runner, AnEndBySignalIsToldFromAnExitWithItsStatus) {
    options_.signal = SIGINT;
    const RunResult died = run("echo DOWNLOAD_CANCELLED; exec sleep 5");
    EXPECT_EQ(died.status, 128 + SIGINT);
    EXPECT_EQ(died.died_of, SIGINT);
    EXPECT_NE(summary_line(died).find(" died_of=INT "), std::string::npos) << summary_line(died);

    const RunResult exited = run("trap 'echo DOWNLOAD_CANCELLED; exit 130' INT; echo go; sleep 5 >/dev/null 2>&1 & wait");
    EXPECT_EQ(exited.status, 128 + SIGINT);
    EXPECT_FALSE(exited.died_of);
    EXPECT_NE(summary_line(exited).find(" died_of=- "), std::string::npos) << summary_line(exited);
}

// The runner's own stall: a stop of its process for about 400 ms, from a
// helper process, shows as a stall of about that length; an idle run shows
// a small one.
TEST_F(Runner, AStopOfTheRunnerShowsAsItsStall) {
    const RunResult idle = run("exec sleep 1");
    EXPECT_LT(idle.stall_ms, 100);
    EXPECT_NE(summary_line(idle).find(" stall_ms=" + std::to_string(idle.stall_ms) + "\n"), std::string::npos)
        << summary_line(idle);

    const pid_t runner = getpid();
    const pid_t stopper = fork();
    ASSERT_GE(stopper, 0);
    if (stopper == 0) {
        usleep(300000);
        kill(runner, SIGSTOP);
        usleep(400000);
        kill(runner, SIGCONT);
        _exit(0);
    }
    const RunResult stopped = run("exec sleep 1.2");
    int status = 0;
    EXPECT_EQ(waitpid(stopper, &status, 0), stopper);
    EXPECT_GE(stopped.stall_ms, 380);
    EXPECT_LT(stopped.stall_ms, 700);
}

TEST_F(Runner, ACommandThatEndsBeforeItsSignalEndedFirst) {
    options_.signal = SIGINT;
    options_.signal_after_ms = 500;
    const RunResult result = run("echo DOWNLOAD_COMPLETE");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.ended_first);
    EXPECT_FALSE(result.signal_at_ms);
    EXPECT_FALSE(result.signal_ms);
}

TEST_F(Runner, LinesAreStampedAsTheyArrive) {
    const RunResult result = run("echo DOWNLOAD_REQUEST_ACCEPTED; sleep 0.3; echo DOWNLOAD_COMPLETE");
    ASSERT_TRUE(result.first_ms && result.last_ms);
    EXPECT_GE(*result.last_ms - *result.first_ms, 300);
    EXPECT_LT(*result.last_ms - *result.first_ms, 1000);
    EXPECT_EQ(result.left, false);
    ASSERT_TRUE(result.eof_ms);
}

TEST_F(Runner, BothStreamsInOnePipeKeepTheirOrder) {
    options_.err = options_.out;
    const RunResult result = run("echo one; echo two >&2; echo three; echo four >&2");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(text_of(options_.out), "one\ntwo\nthree\nfour\n");
}

TEST_F(Runner, TheStreamsApartAreKeptApart) {
    const RunResult result = run("echo out; echo err >&2; exit 3");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(text_of(options_.out), "out\n");
    EXPECT_EQ(text_of(options_.err), "err\n");
}

TEST_F(Runner, StandardInputIsEmptyAndTheWorkingFolderIsAsAsked) {
    options_.cwd = folder_;
    run("cat; pwd -P");
    char resolved[4096];
    ASSERT_NE(realpath(folder_.c_str(), resolved), nullptr);
    EXPECT_EQ(text_of(options_.out), std::string(resolved) + "\n");
}

// A reader that has gone: the command's first write fails, or kills it.
TEST_F(Runner, AClosedReaderGivesTheCommandSigpipe) {
    options_.closed_reader = true;
    const RunResult result = run("echo lost; echo done >&2");
    EXPECT_EQ(result.status, 128 + SIGPIPE);
    EXPECT_EQ(text_of(options_.err), "");
}

// Something of the command that outlives it, holding its pipe: reported,
// then killed.
TEST_F(Runner, ALeftoverProcessIsReportedAndKilled) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const RunResult result = run("sleep 30 " + std::to_string(held[1]) + ">&" + std::to_string(held[1]) +
                                 " & echo started");
    close(held[1]);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.left);
    EXPECT_FALSE(result.eof_ms) << "the leftover holds standard output open";
    EXPECT_TRUE(all_holders_gone(held[0], 2000)) << "the leftover was not killed";
    close(held[0]);
}

TEST_F(Runner, ALeftoverWithoutThePipesStillCounts) {
    const RunResult result = run("sleep 30 >/dev/null 2>&1 & echo started");
    EXPECT_TRUE(result.left);
    ASSERT_TRUE(result.eof_ms);
    EXPECT_LT(*result.eof_ms, 500);
}

TEST_F(Runner, ACommandThatCannotStartSaysWhy) {
    options_.command = {folder_ + "/missing"};
    RunResult result;
    std::string error;
    ASSERT_TRUE(run_command(options_, result, error)) << error;
    EXPECT_EQ(result.status, 127);
    EXPECT_NE(text_of(options_.err).find("cannot start " + folder_ + "/missing: "), std::string::npos);
}

// The recorder's variables reach the command alone, the recorder before a
// library already preloaded; the raw calls it appends come back on the
// runner's axis, and the raw file goes.
TEST_F(Runner, TheRecorderIsInsertedIntoTheCommandAlone) {
#if defined(__APPLE__)
    // sh is a protected program, whose start removes every DYLD_ variable:
    // only the first line can be seen here.
    const std::string variable = "DYLD_INSERT_LIBRARIES";
#else
    const std::string variable = "LD_PRELOAD";
    const std::string wanted = folder_ + "/recorder.so:" + folder_ + "/earlier.so";
    setenv("LD_PRELOAD", (folder_ + "/earlier.so").c_str(), 1);
#endif
    options_.recorder = folder_ + "/recorder.so";
    options_.calls = folder_ + "/calls";
    run("printf '%s\\n' \"$ORVANE_CHECK_CALLS\" \"$" + variable +
        "\"; echo 'standin 7 read 5 6 Current' >>\"$ORVANE_CHECK_CALLS\"; echo 'standin 7 cut' >>\"$ORVANE_CHECK_CALLS\"");
    unsetenv("LD_PRELOAD");
#if defined(__APPLE__)
    EXPECT_EQ(text_of(options_.out).rfind(folder_ + "/calls.raw\n", 0), 0u);
#else
    EXPECT_EQ(text_of(options_.out), folder_ + "/calls.raw\n" + wanted + "\n");
#endif
    EXPECT_EQ(getenv("ORVANE_CHECK_CALLS"), nullptr);
    const std::string calls = text_of(*options_.calls);
    EXPECT_EQ(calls.rfind("standin read -", 0), 0u) << calls;
    EXPECT_NE(calls.find(" Current\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("cut"), std::string::npos) << calls;
    EXPECT_EQ(access((folder_ + "/calls.raw").c_str(), F_OK), -1);
}

// The runner ended with its own process group (the check stopped) takes the
// command's group with it: nothing is left waiting for a limit that no one
// keeps any more.
TEST_F(Runner, NothingIsLeftWhenTheRunnersGroupIsKilled) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const std::string ready = folder_ + "/ready";
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        setpgid(0, 0);
        close(held[0]);
        const std::string script = "echo >'" + ready + "'; exec sleep 30";
        execl(MAC_CHECK_RUNNER_PROGRAM, MAC_CHECK_RUNNER_PROGRAM, "--out", options_.out.c_str(), "--err",
              options_.err.c_str(), "--", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(held[1]);
    for (int tries = 0; tries < 500 && access(ready.c_str(), F_OK) != 0; ++tries) {
        usleep(10000);
    }
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the command did not start";
    kill(-runner, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(runner, &status, 0), runner);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(all_holders_gone(held[0], 2000)) << "the command outlived the runner";
    close(held[0]);
}

TEST(RunOptions, AreReadAsTheCheckGivesThem) {
    std::string error;
    const std::optional<RunOptions> options =
        parse_run_options({"--limit", "330", "--out", "/o", "--err", "/o", "--signal", "INT", "--signal-after", "250",
                           "--recorder", "/r.so", "--calls", "/c", "--cwd", "/d", "--closed-reader", "--", "orvane",
                           "--download-and-wait", "f"},
                          error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->limit_ms, 330000);
    EXPECT_TRUE(options->one_pipe());
    EXPECT_EQ(options->signal, SIGINT);
    EXPECT_EQ(options->signal_after_ms, 250);
    EXPECT_TRUE(options->closed_reader);
    EXPECT_EQ(options->command, (std::vector<std::string>{"orvane", "--download-and-wait", "f"}));
}

TEST(RunOptions, RefuseWhatTheRunnerCannotDo) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--out", "/o", "--", "true"},
        {"--out", "/o", "--err", "/e"},
        {"--out", "/o", "--err", "/e", "--recorder", "/r.so", "--", "true"},
        {"--out", "/o", "--err", "/e", "--recorder", "/r.so", "--calls", "relative", "--", "true"},
        {"--out", "/o", "--err", "/e", "--signal", "NOPE", "--", "true"},
        {"--out", "/o", "--err", "/e", "--limit", "soon", "--", "true"},
        // Past what a limit in nanoseconds holds.
        {"--out", "/o", "--err", "/e", "--limit", "10000000000", "--", "true"},
        {"--out", "/o", "--err", "/e", "--frobnicate", "--", "true"},
        {"--out"},
    };
    for (const std::vector<std::string>& args : wrong) {
        std::string error;
        EXPECT_FALSE(parse_run_options(args, error)) << args[args.size() - 1];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
