// Cancellation by SIGINT and SIGTERM, and the sleep between polls: its full
// interval without a signal, and an end as soon as cancellation is asked for,
// however close to the start of the sleep the signal comes. Each case runs in
// a child process, so that its signal handlers and its cancellation stay its
// own.
#include "platform/cancellation_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {
namespace {

double seconds_asleep(double interval) {
    const auto start = std::chrono::steady_clock::now();
    sleep_unless_cancelled(interval);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `child` in a child process once it watches for cancellation, and
// `parent` (if any) with the child's pid once the child has said it is about
// to sleep. `before_watching` runs in the child first. Returns the child's
// exit status, or 128 plus the number of the signal that ended it.
int run_in_child(const std::function<bool()>& child,
                 const std::function<void(pid_t)>& parent = {},
                 const std::function<void()>& before_watching = {}) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (before_watching) {
            before_watching();
        }
        cancel_on_interrupt_or_terminate();
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &byte, 1);
        ::_exit(child() ? 0 : 1);
    }
    ::close(ready[1]);
    char byte;
    if (::read(ready[0], &byte, 1) == 1 && parent) {
        parent(pid);
    }
    ::close(ready[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SleepUnlessCancelledTest, LastsItsIntervalWithoutASignal) {
    EXPECT_EQ(run_in_child([] { return seconds_asleep(0.3) >= 0.3 && !cancellation_requested(); }),
              0);
}

TEST(SleepUnlessCancelledTest, ASignalJustBeforeTheSleepEndsItAtOnce) {
    // The window between testing for cancellation and starting to sleep.
    EXPECT_EQ(run_in_child([] {
                  std::raise(SIGTERM);
                  return seconds_asleep(5.0) < 1.0 && cancellation_requested();
              }),
              0);
}

TEST(SleepUnlessCancelledTest, ASignalDuringTheSleepEndsIt) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        EXPECT_EQ(run_in_child([] { return seconds_asleep(5.0) < 2.5 && cancellation_requested(); },
                               [signal_number](pid_t child) {
                                   ::usleep(100 * 1000);
                                   ::kill(child, signal_number);
                               }),
                  0)
            << "signal " << signal_number;
    }
}

TEST(SleepUnlessCancelledTest, AnotherSignalDoesNotShortenIt) {
    EXPECT_EQ(run_in_child(
                  [] {
                      struct sigaction action {};
                      action.sa_handler = [](int) {};
                      ::sigaction(SIGUSR1, &action, nullptr);
                      return seconds_asleep(0.5) >= 0.5 && !cancellation_requested();
                  },
                  [](pid_t child) {
                      ::usleep(100 * 1000);
                      ::kill(child, SIGUSR1);
                  }),
              0);
}

// The first signal asks for cancellation; a second of the same kind ends the
// process with the default action, as a user pressing Ctrl-C twice expects.
TEST(CancellationTest, ASecondSignalOfTheSameKindEndsTheProcess) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        EXPECT_EQ(run_in_child([signal_number] {
                      std::raise(signal_number);
                      if (!cancellation_requested()) {
                          return false;
                      }
                      std::raise(signal_number);
                      return false;  // still alive: the default action was not restored
                  }),
                  128 + signal_number)
            << "signal " << signal_number;
    }
}

// A shell starts a script's background jobs with SIGINT ignored, so that the
// user's Ctrl-C leaves them running. A signal the caller ignored stays ignored.
TEST(CancellationTest, ASignalTheCallerIgnoredStaysIgnored) {
    EXPECT_EQ(run_in_child(
                  [] {
                      std::raise(SIGINT);
                      struct sigaction now {};
                      ::sigaction(SIGINT, nullptr, &now);
                      return !cancellation_requested() && now.sa_handler == SIG_IGN;
                  },
                  {}, [] { std::signal(SIGINT, SIG_IGN); }),
              0);
    // SIGTERM, not ignored, still cancels.
    EXPECT_EQ(run_in_child(
                  [] {
                      std::raise(SIGTERM);
                      return cancellation_requested();
                  },
                  {}, [] { std::signal(SIGINT, SIG_IGN); }),
              0);
}

// Once its final line is written, a process that answered SIGINT ends by
// SIGINT, so that the shell that ran it stops too; SIGTERM alone leaves the
// exit status to the command. What went through stdio is flushed first.
TEST(CancellationTest, AnAnsweredSigintEndsTheProcessBySigintAfterItsOutput) {
    struct Case {
        std::vector<int> signals;
        int end;  // what run_in_child returns
    };
    const Case cases[] = {
        {{}, 0},
        {{SIGTERM}, 0},
        {{SIGINT}, 128 + SIGINT},
        {{SIGTERM, SIGINT}, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        std::fflush(stdout);  // so that the child's buffer holds its own line alone
        const int end = run_in_child(
            [&c] {
                for (const int signal_number : c.signals) {
                    std::raise(signal_number);
                }
                // Held in stdio's buffer: standard output is a pipe.
                std::fputs("the final line\n", stdout);
                end_by_sigint_if_answered();
                std::fflush(stdout);
                return cancellation_requested() == !c.signals.empty();
            },
            {},
            [&output] {
                ::dup2(output[1], STDOUT_FILENO);
                ::close(output[0]);
                ::close(output[1]);
            });
        ::close(output[1]);
        std::string written;
        char buffer[64];
        for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
            written.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(output[0]);
        EXPECT_EQ(end, c.end) << c.signals.size() << " signals";
        EXPECT_EQ(written, "the final line\n") << c.signals.size() << " signals";
    }
}

// A SIGINT that comes once the command has returned, as the process ends,
// ends it by SIGINT too; one that the caller ignored stays ignored.
TEST(CancellationTest, ASigintAsTheProcessEndsEndsItBySigint) {
    EXPECT_EQ(run_in_child([] {
                  end_by_sigint_if_answered();
                  std::raise(SIGINT);
                  return true;  // still alive: the handler answered it
              }),
              128 + SIGINT);
    EXPECT_EQ(run_in_child(
                  [] {
                      end_by_sigint_if_answered();
                      std::raise(SIGINT);
                      struct sigaction now {};
                      ::sigaction(SIGINT, nullptr, &now);
                      return now.sa_handler == SIG_IGN;
                  },
                  {}, [] { std::signal(SIGINT, SIG_IGN); }),
              0);
}

}  // namespace
}  // namespace orvane::testing
