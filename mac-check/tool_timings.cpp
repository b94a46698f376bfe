// timings RUNS LIMIT HELPER RECORDER CALLS LAYER COMMAND...: RUNS runs of
// COMMAND, each followed by a run of `HELPER constants` (a Foundation tool's
// start and nothing more), all within LIMIT seconds, each in a process
// group of its own, with its three streams on /dev/null. COMMAND runs with
// RECORDER (where not empty) loaded as the runner loads it, its calls in
// CALLS (emptied before each run), so that each run also tells when its
// first platform call of LAYER began. Prints
//   finished MEDIAN WORST BASELINE FIRST
// (COMMAND's median and worst wall time, the helper's median, the median
// moment of COMMAND's first call, or - where some run recorded none; all in
// whole ms, on the check's clock), or, where the runs did not all end
// within the limit, `unfinished N`, N the runs of COMMAND that did; the run
// still going is killed with its process group, and not waited for.
#include "check_clock.h"
#include "spawn_argv.h"
#include "tools.h"
#include "tools_logic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Timed {
    double ms;
    std::optional<double> first_call_ms;
};

// The environment of a recorded run: CALLS, and RECORDER inserted.
std::vector<std::string> recorded_environment(const std::string& recorder, const std::string& calls) {
    std::vector<std::string> environment;
    std::string preload;
#if defined(__APPLE__)
    const char* const insert = "DYLD_INSERT_LIBRARIES=";
#else
    const char* const insert = "LD_PRELOAD=";
    const char* const earlier = std::getenv("LD_PRELOAD");
    if (earlier != nullptr && *earlier != '\0') {
        preload = std::string(":") + earlier;
    }
#endif
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, insert, std::strlen(insert)) != 0 &&
            std::strncmp(*variable, "ORVANE_CHECK_CALLS=", 19) != 0) {
            environment.push_back(*variable);
        }
    }
    environment.push_back("ORVANE_CHECK_CALLS=" + calls);
    environment.push_back(insert + recorder + preload);
    return environment;
}

// One run of COMMAND, or nothing once DEADLINE has passed.
std::optional<Timed> timed_run(const std::vector<std::string>& command, long long deadline, bool recorded,
                               const std::string& recorder, const std::string& calls, const std::string& layer) {
    const long long start = check_clock_ns();
    if (recorded) {
        std::ofstream emptied(calls, std::ios::trunc);
    }
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (recorded && !recorder.empty()) {
        environment = recorded_environment(recorder, calls);
        for (std::string& variable : environment) {
            envp.push_back(&variable[0]);
        }
        envp.push_back(nullptr);
    }
    std::vector<char*> argv = spawn_argv(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                                     envp.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (check_clock_ns() > deadline) {
                kill(-pid, SIGKILL);  // and not waited for: it may not end at once
                return std::nullopt;
            }
            usleep(1000);
        }
    }
    Timed timed{(check_clock_ns() - start) / 1e6, std::nullopt};
    if (recorded) {
        std::ifstream record(calls);
        const std::string text{std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>()};
        if (const std::optional<long long> first = first_call_ns(text, layer)) {
            timed.first_call_ms = (*first - start) / 1e6;
        }
    }
    return timed;
}

}  // namespace

std::optional<long long> first_call_ns(const std::string& calls, const std::string& layer) {
    std::optional<long long> first;
    std::size_t from = 0;
    while (from < calls.size()) {
        std::size_t to = calls.find('\n', from);
        if (to == std::string::npos) {
            to = calls.size();
        }
        // LAYER PID KIND BEGAN ENDED ...: a read's or a request's.
        char of[64];
        char kind[16];
        long long pid = 0;
        long long began = 0;
        long long ended = 0;
        int used = 0;
        const std::string line = calls.substr(from, to - from) + "\n";
        from = to + 1;
        if (std::sscanf(line.c_str(), "%63s %lld %15s %lld %lld%n", of, &pid, kind, &began, &ended, &used) == 5 &&
            line[static_cast<std::size_t>(used)] == ' ' && layer == of &&
            (std::strcmp(kind, "read") == 0 || std::strcmp(kind, "request") == 0) && began >= 0) {
            first = first ? std::min(*first, began) : began;
        }
    }
    return first;
}

int tool_timings(const ToolArgs& args) {
    const int runs = args.size() >= 7 ? std::atoi(args[0].c_str()) : 0;
    if (args.size() < 7 || runs <= 0) {
        std::fprintf(stderr,
                     "mac_check_tools timings: usage: timings RUNS LIMIT HELPER RECORDER CALLS LAYER COMMAND...\n");
        return 2;
    }
    const long long deadline = check_clock_ns() + static_cast<long long>(std::atof(args[1].c_str()) * 1e9);
    const std::string& helper = args[2];
    const std::vector<std::string> command(args.begin() + 6, args.end());
    std::vector<double> times, firsts, baselines;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Timed> run = timed_run(command, deadline, true, args[3], args[4], args[5]);
        if (!run) {
            std::printf("unfinished %zu\n", times.size());
            return 0;
        }
        times.push_back(run->ms);
        if (run->first_call_ms) {
            firsts.push_back(*run->first_call_ms);
        }
        const std::optional<Timed> baseline = timed_run({helper, "constants"}, deadline, false, "", "", "");
        if (!baseline) {
            std::printf("unfinished %zu\n", times.size());
            return 0;
        }
        baselines.push_back(baseline->ms);
    }
    const std::string first = firsts.size() == times.size()
                                  ? std::to_string(static_cast<long long>(median_of(firsts)))
                                  : std::string("-");
    std::printf("finished %lld %lld %lld %s\n", static_cast<long long>(median_of(times)),
                static_cast<long long>(*std::max_element(times.begin(), times.end())),
                static_cast<long long>(median_of(baselines)), first.c_str());
    return 0;
}
