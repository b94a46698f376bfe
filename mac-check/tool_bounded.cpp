// bounded SECONDS COMMAND...: COMMAND, with its status, its standard output
// and its standard error, unless it runs longer than SECONDS: then it is
// killed (SIGKILL, COMMAND alone) and the status is 142, at once, without
// waiting for it. The limit is kept by this side, not by an alarm in
// COMMAND: whether a signal can cut short a call blocked on a consent dialog
// or on a provider filling in a listing is documented nowhere, and a command
// that does not end when killed is not waited for. Its output passes through
// this side as it comes, so that a command left behind holds no pipe of the
// caller's open; once COMMAND has ended, what it left behind may still write
// to them until the limit. A command ended by signal N gives 128 + N. SIGINT
// gets its default action back, here and in COMMAND: a shell without job
// control starts background jobs with SIGINT ignored.
#include "check_clock.h"
#include "spawn_argv.h"
#include "tools.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int status_at_limit = 142;

// Writes BYTES to FD whole; what cannot be written is dropped.
void pass_on(int fd, const char* bytes, ssize_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, static_cast<size_t>(count));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        count -= written;
    }
}

int status_of(int wait_status) {
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
}

}  // namespace

int tool_bounded(const ToolArgs& args) {
    char* end = nullptr;
    const double seconds = args.empty() ? -1 : std::strtod(args[0].c_str(), &end);
    if (args.size() < 2 || end == args[0].c_str() || *end != '\0' || seconds < 0 || seconds > 1e6) {
        std::fprintf(stderr, "mac_check_tools bounded: usage: bounded SECONDS COMMAND [ARG...]\n");
        return 2;
    }
    std::signal(SIGINT, SIG_DFL);
    const long long deadline = check_clock_ns() + static_cast<long long>(seconds * 1e9);

    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        std::fprintf(stderr, "mac_check_tools bounded: pipe: %s\n", std::strerror(errno));
        return 127;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const std::vector<std::string> command(args.begin() + 1, args.end());
    std::vector<char*> argv = spawn_argv(command);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "exec %s: %s\n", argv[0], std::strerror(spawned));
        return 127;
    }

    struct Stream {
        int from;
        int to;
    };
    std::vector<Stream> open_streams = {{out[0], STDOUT_FILENO}, {err[0], STDERR_FILENO}};
    bool ended = false;
    int status = 0;
    for (;;) {
        int wait_status = 0;
        if (!ended && waitpid(pid, &wait_status, WNOHANG) == pid) {
            ended = true;
            status = status_of(wait_status);
        }
        const long long left = deadline - check_clock_ns();
        if (left <= 0) {
            if (!ended) {
                kill(pid, SIGKILL);
                return status_at_limit;
            }
            return status;  // it ended; something it left behind holds its pipes
        }
        if (ended && open_streams.empty()) {
            return status;
        }
        std::vector<pollfd> watched;
        for (const Stream& stream : open_streams) {
            watched.push_back({stream.from, POLLIN, 0});
        }
        const int wait_ms = left < 10000000LL || open_streams.empty() ? 1 : 10;
        if (poll(watched.data(), watched.size(), wait_ms) <= 0) {
            continue;
        }
        for (std::size_t i = watched.size(); i-- > 0;) {
            if (watched[i].revents == 0) {
                continue;
            }
            char bytes[65536];
            const ssize_t got = read(watched[i].fd, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                pass_on(open_streams[i].to, bytes, got);
            } else {
                close(open_streams[i].from);
                open_streams.erase(open_streams.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}
