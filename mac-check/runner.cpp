#include "runner.h"

#include "check_clock.h"
#include "recorded_calls.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr long long kNsPerMs = 1000000;
// How often the runner looks at the command when nothing arrives.
constexpr int kPollMs = 2;
// How long a command may outlive its SIGALRM, and its pipes its end.
constexpr long long kGraceNs = 2000 * kNsPerMs;
// When the signal goes if no line comes.
constexpr long long kSignalWithoutLineNs = 30000 * kNsPerMs;
// A wait status for "ended by SIGALRM", for a command that outlived it.
constexpr int kEndedByItsLimit = SIGALRM;

#if defined(__APPLE__)
const std::string kPreloadVariable = "DYLD_INSERT_LIBRARIES";
#else
const std::string kPreloadVariable = "LD_PRELOAD";
#endif

// The command's process group, killed if the runner itself is ended.
volatile sig_atomic_t g_group = 0;

void end_with_the_group(int signal_number) {
    const pid_t group = g_group;
    if (group > 0) {
        kill(-group, SIGKILL);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Delivered once the handler returns, with its default action.
    raise(signal_number);
}

// The signals that end the runner, and with it the command's whole process
// group, so that killing the check's own group leaves nothing behind. One
// that the runner was started with ignored stays ignored.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void end_with_the_group_on_ending_signals() {
    for (int signal_number : kEndingSignals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = end_with_the_group;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The runner's environment, with the recorder's variables where it has one.
std::vector<std::string> child_environment(const RunOptions& options) {
    std::vector<std::string> environment;
    std::string preloaded;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (options.recorder) {
            if (starts_with(text, "ORVANE_CHECK_CALLS=")) {
                continue;
            }
            if (starts_with(text, kPreloadVariable + "=")) {
                preloaded = text.substr(kPreloadVariable.size() + 1);
                continue;
            }
        }
        environment.push_back(text);
    }
    if (options.recorder) {
        environment.push_back("ORVANE_CHECK_CALLS=" + *options.calls + ".raw");
#if defined(__APPLE__)
        environment.push_back(kPreloadVariable + "=" + *options.recorder);
#else
        environment.push_back(kPreloadVariable + "=" + *options.recorder + (preloaded.empty() ? "" : ":" + preloaded));
#endif
    }
    return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A pipe whose ends no command inherits but where the runner puts them.
bool runner_pipe(int ends[2]) {
    if (pipe(ends) != 0) {
        return false;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
}

bool written(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

int exit_code(int wait_status) {
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
}

std::optional<int> signal_of(int wait_status) {
    return WIFSIGNALED(wait_status) ? std::optional<int>(WTERMSIG(wait_status)) : std::nullopt;
}

// The signals a case can end by, by the names the check's words use.
struct SignalName {
    int number;
    const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGABRT, "ABRT"},
    {SIGKILL, "KILL"}, {SIGSEGV, "SEGV"}, {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},
    {SIGTERM, "TERM"}, {SIGBUS, "BUS"},
};

std::string signal_word(const std::optional<int>& died_of) {
    if (!died_of) {
        return "-";
    }
    for (const SignalName& known : kSignalNames) {
        if (known.number == *died_of) {
            return known.name;
        }
    }
    return std::to_string(*died_of);
}

long long ms_of(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000 + time.tv_usec / 1000;
}

// One pipe the runner reads: which stream it carries, and whether it is open.
struct Reading {
    int fd;
    bool is_out;
};

// posix_spawn's attributes and file actions, freed however the start ends.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

int add_working_folder(posix_spawn_file_actions_t* actions, const char* folder) {
#if defined(__APPLE__)
    // macOS 26 names it without _np, and deprecates the older name.
    return posix_spawn_file_actions_addchdir(actions, folder);
#else
    return posix_spawn_file_actions_addchdir_np(actions, folder);
#endif
}

}  // namespace

bool run_command(const RunOptions& options, RunResult& result, std::string& error) {
    result = RunResult{};
    const bool one_pipe = options.one_pipe();
    const std::optional<std::string> raw_calls =
        options.calls ? std::optional<std::string>(*options.calls + ".raw") : std::nullopt;
    if (raw_calls && !written(*raw_calls, "")) {
        error = *raw_calls + ": " + std::strerror(errno);
        return false;
    }

    // A reader that has gone must not end the runner: every write checks its
    // result instead.
    std::signal(SIGPIPE, SIG_IGN);
    end_with_the_group_on_ending_signals();

    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (!runner_pipe(out_pipe) || (!one_pipe && !runner_pipe(err_pipe))) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    SpawnSetup setup;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGALRM}) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, one_pipe ? out_pipe[1] : err_pipe[1], STDERR_FILENO);
    if (options.cwd) {
        add_working_folder(&setup.actions, options.cwd->c_str());
    }

    std::vector<std::string> arguments = options.command;
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<std::string> environment = child_environment(options);
    std::vector<char*> envp = pointers_to(environment);

    // The ending signals wait until the runner knows the command's group.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : kEndingSignals) {
        sigaddset(&ending, signal_number);
    }
    // A reader that has gone is gone before the command starts: closed
    // after the spawn, the command could write into the pipe's buffer
    // first, and see no SIGPIPE (the read end is close-on-exec, so no
    // command holds it).
    if (options.closed_reader) {
        close(out_pipe[0]);
    }
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    const long long start = check_clock_ns();
    pid_t pid = 0;
    const int start_error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (start_error == 0) {
        g_group = pid;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);

    close(out_pipe[1]);
    if (!one_pipe) {
        close(err_pipe[1]);
    }

    std::string text_out;
    std::string text_err;
    // As read, each stamped on the check's clock (ns) until the end.
    std::vector<StreamChunk> chunks_out;
    std::vector<StreamChunk> chunks_err;
    std::vector<Reading> open_pipes;
    if (!options.closed_reader) {
        open_pipes.push_back({out_pipe[0], true});
    }
    if (!one_pipe) {
        open_pipes.push_back({err_pipe[0], false});
    }

    std::optional<long long> first;
    std::optional<long long> last;
    std::optional<long long> signalled;
    std::optional<long long> ended;
    std::optional<long long> eof;
    int wait_status = 0;
    bool alarm_sent = false;
    // The longest stretch in which the runner was not scheduled: between two
    // of its wake-ups, beyond the poll's own wait. A stall of the Mac (memory
    // pressure, a large write, throttling) delays what the runner sees of
    // the command, and the judgments weigh a late moment against it.
    long long previous_wake = start;
    long long longest_stall = 0;

    if (start_error != 0) {
        // Nothing runs: said where the command's own words would be.
        const std::string why = "cannot start " + options.command[0] + ": " + std::strerror(start_error) + "\n";
        (one_pipe ? text_out : text_err) += why;
        wait_status = 127 << 8;
        ended = check_clock_ns();
        (one_pipe ? chunks_out : chunks_err).push_back({why, *ended});
    }

    // The command has ended once wait4 says so; its CPU comes with it.
    auto reaped = [&]() {
        if (ended) {
            return true;
        }
        struct rusage usage {};
        int status = 0;
        if (wait4(pid, &status, WNOHANG, &usage) != pid) {
            return false;
        }
        wait_status = status;
        ended = check_clock_ns();
        result.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
        return true;
    };

    while (true) {
        reaped();
        long long now = check_clock_ns();
        // The limit, kept from here: SIGALRM, as an alarm of its own would
        // send; one that outlives it (a call that no signal interrupts) is
        // killed, and taken as ended by its limit without waiting for it.
        if (!ended && !alarm_sent && now - start >= options.limit_ms * kNsPerMs) {
            kill(pid, SIGALRM);
            alarm_sent = true;
        }
        if (!ended && now - start > options.limit_ms * kNsPerMs + kGraceNs) {
            kill(-pid, SIGKILL);
            wait_status = kEndedByItsLimit;
            ended = now;
        }
        if (ended && !eof && open_pipes.empty()) {
            eof = now;
        }
        // Once it has ended: its pipes have 2 s to close.
        if (ended && (open_pipes.empty() || now - *ended > kGraceNs)) {
            break;
        }

        std::vector<pollfd> watched;
        for (const Reading& reading : open_pipes) {
            watched.push_back({reading.fd, POLLIN, 0});
        }
        const int ready = poll(watched.data(), static_cast<nfds_t>(watched.size()), kPollMs);
        const long long woke = check_clock_ns();
        longest_stall = std::max(longest_stall, woke - previous_wake - kPollMs * kNsPerMs);
        previous_wake = woke;
        for (std::size_t at = 0; ready > 0 && at < watched.size(); ++at) {
            if (watched[at].revents == 0) {
                continue;
            }
            char bytes[65536];
            const ssize_t count = read(watched[at].fd, bytes, sizeof bytes);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            Reading& reading = open_pipes[at];
            if (count <= 0) {
                close(reading.fd);
                reading.fd = -1;
                continue;
            }
            // Stamped as read, before anything else is done.
            const long long read_at = check_clock_ns();
            (reading.is_out ? chunks_out : chunks_err)
                .push_back({std::string(bytes, static_cast<std::size_t>(count)), read_at});
            if (!reading.is_out) {
                text_err.append(bytes, static_cast<std::size_t>(count));
                continue;
            }
            text_out.append(bytes, static_cast<std::size_t>(count));
            if (std::count(bytes, bytes + count, '\n') == 0) {
                continue;
            }
            last = read_at;
            if (!first) {
                first = read_at;
            }
        }
        for (std::size_t at = open_pipes.size(); at-- > 0;) {
            if (open_pipes[at].fd < 0) {
                open_pipes.erase(open_pipes.begin() + static_cast<long>(at));
            }
        }

        now = check_clock_ns();
        if (options.signal && !signalled &&
            ((first && now - *first >= options.signal_after_ms * kNsPerMs) || now - start > kSignalWithoutLineNs)) {
            signalled = now;
            if (reaped()) {
                result.ended_first = true;
            } else {
                kill(pid, *options.signal);
            }
        }
    }
    if (options.signal && !signalled) {
        result.ended_first = true;
    }
    if (start_error == 0) {
        result.left = kill(-pid, 0) == 0;
        if (result.left) {
            kill(-pid, SIGKILL);
        }
    }
    g_group = 0;

    if (!written(options.out, text_out) || (!one_pipe && !written(options.err, text_err))) {
        error = "cannot write " + options.out + " or " + options.err + ": " + std::strerror(errno);
        return false;
    }
    if (raw_calls) {
        std::ifstream raw(*raw_calls, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        raw.close();
        unlink(raw_calls->c_str());
        if (!written(*options.calls, calls_on_runner_axis(text, start))) {
            error = *options.calls + ": " + std::strerror(errno);
            return false;
        }
    }

    auto since_start = [start](long long moment) { return (moment - start) / kNsPerMs; };
    result.status = exit_code(wait_status);
    result.died_of = signal_of(wait_status);
    result.ms = since_start(*ended);
    if (first) {
        result.first_ms = since_start(*first);
        result.last_ms = since_start(*last);
    }
    if (signalled && !result.ended_first) {
        result.signal_ms = (*ended - *signalled) / kNsPerMs;
        result.signal_at_ms = since_start(*signalled);
    }
    if (eof) {
        result.eof_ms = (*eof - *ended) / kNsPerMs;
    }
    result.stall_ms = longest_stall / kNsPerMs;
    for (StreamChunk& chunk : chunks_out) chunk.at_ms = since_start(chunk.at_ms);
    for (StreamChunk& chunk : chunks_err) chunk.at_ms = since_start(chunk.at_ms);
    result.out_chunks = std::move(chunks_out);
    result.err_chunks = std::move(chunks_err);
    return true;
}

std::string summary_line(const RunResult& result) {
    auto moment = [](const std::optional<long long>& value, const char* none) {
        return value ? std::to_string(*value) : std::string(none);
    };
    return "status=" + std::to_string(result.status) + " ms=" + std::to_string(result.ms) +
           " cpu_ms=" + std::to_string(result.cpu_ms) + " first_ms=" + moment(result.first_ms, "-") +
           " last_ms=" + moment(result.last_ms, "-") + " ended_first=" + (result.ended_first ? "1" : "0") +
           " signal_ms=" + moment(result.signal_ms, "-") + " eof_ms=" + moment(result.eof_ms, "open") +
           " left=" + (result.left ? "1" : "0") +  " signal_at_ms=" + moment(result.signal_at_ms, "-") +
           " died_of=" + signal_word(result.died_of) + " stall_ms=" + std::to_string(result.stall_ms) + "\n";
}
