// The handler records the request and wakes the sleeper through a pipe of our
// own (the self-pipe): poll(2) on its read end returns as soon as the handler
// has written, whether the signal came during the poll or just before it.
// A flag alone would leave a window between testing it and starting to sleep.
#include "platform/cancellation_signals.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvane {
namespace {

volatile std::sig_atomic_t g_cancellation_requested = 0;
volatile std::sig_atomic_t g_sigint_answered = 0;
bool g_sigint_watched = false;  // our handler was installed for SIGINT

// The pipe's ends; -1 while nobody watches (poll ignores a negative fd).
int g_wake_read = -1;
volatile std::sig_atomic_t g_wake_write = -1;

extern "C" void request_cancellation(int signal_number) {
    const int saved_errno = errno;
    g_cancellation_requested = 1;
    if (signal_number == SIGINT) {
        g_sigint_answered = 1;
    }
    if (g_wake_write >= 0) {
        // Async-signal-safe; non-blocking, and each handler runs at most once
        // (SA_RESETHAND), so the pipe never fills.
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(g_wake_write, &byte, 1);
    }
    errno = saved_errno;
}

bool set_flags(int fd) {
    const int status_flags = ::fcntl(fd, F_GETFL);
    return status_flags != -1 && ::fcntl(fd, F_SETFL, status_flags | O_NONBLOCK) != -1 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) != -1;
}

// Without the pipe (no descriptor left) the sleep still ends at its time, a
// signal during it is seen once poll returns EINTR, and one that came just
// before it is seen at the top of the next poll cycle.
void open_wake_pipe() {
    if (g_wake_read >= 0) {
        return;
    }
    int ends[2];
    if (::pipe(ends) != 0) {
        return;
    }
    if (!set_flags(ends[0]) || !set_flags(ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    g_wake_read = ends[0];
    g_wake_write = ends[1];
}

// Whether the handler was installed: not where the caller ignored the signal.
bool cancel_on(int signal_number) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = request_cancellation;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action once the handler has run, so
    // a second signal of the same kind ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    return ::sigaction(signal_number, &action, nullptr) == 0;
}

void restore_default(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
}

}  // namespace

void cancel_on_interrupt_or_terminate() {
    open_wake_pipe();
    g_sigint_watched = cancel_on(SIGINT);
    cancel_on(SIGTERM);
}

bool cancellation_requested() {
    return g_cancellation_requested != 0;
}

void sleep_unless_cancelled(double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(seconds));
    struct pollfd wake {};
    wake.fd = g_wake_read;
    wake.events = POLLIN;
    for (;;) {
        const double remaining = std::chrono::duration<double>(end - Clock::now()).count();
        if (remaining <= 0.0) {
            return;
        }
        // Rounded up, so that the poll never ends just short of the time and
        // costs a second wake-up.
        const int timeout_ms = static_cast<int>(std::ceil(remaining * 1000.0));
        if (::poll(&wake, 1, timeout_ms) != -1 || errno != EINTR || cancellation_requested()) {
            return;  // the time is up, the pipe was written, or poll failed
        }
        // Another signal's handler interrupted the poll: sleep what remains.
    }
}

void end_by_sigint_if_answered() {
    if (!g_sigint_watched) {
        return;  // never watched, or ignored by the caller: left as it is
    }
    // The writers do not buffer, but whatever went through stdio would be
    // lost: raise(), unlike exit(), flushes nothing.
    std::fflush(nullptr);
    // From here a SIGINT has its default action, so that one that comes
    // while the process ends still ends it by SIGINT.
    restore_default(SIGINT);
    if (g_sigint_answered == 0) {
        return;
    }
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    ::raise(SIGINT);
}

}  // namespace orvane
