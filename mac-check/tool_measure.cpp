// The check's measures of the platform, each from processes it starts:
//
// read-sampler HELPER FILE PROCESSES READS: runs `HELPER reads FILE READS`
//   in PROCESSES processes, one after another, after one more whose single
//   read is a warm-up and counts nowhere (the first read of a binary just
//   built is slower than any after it): the first read of each is cold
//   (frameworks, the connection to the sync service), the others warm.
//   Prints, in ms, rounded up: the median and the slowest cold read, the
//   median and the slowest warm one, the most CPU one read took, the most
//   CPU a start took (the process's, less its reads'), and the two slowest
//   reads of all. The helper prints a line `READ WALL_US CPU_US` a read.
//   Status 1 where a process fails or no read was cold or warm.
// wakeups MS SLEEPS: how late a process wakes from a sleep of MS ms, at
//   most, in SLEEPS sleeps one after another, in ms rounded up, on the
//   check's clock.
#include "check_clock.h"
#include "spawn_argv.h"
#include "tools.h"
#include "tools_logic.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The CPU of every child waited for so far, in µs.
double children_cpu_us() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// COMMAND's standard output, once it has ended with status 0.
bool output_of(const std::vector<std::string>& command, std::string& output) {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv = spawn_argv(command);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    char bytes[4096];
    for (;;) {
        const ssize_t got = read(out[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(bytes, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double most_of(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

}  // namespace

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return (values[(n - 1) / 2] + values[n / 2]) / 2;
}

long long ms_rounded_up(double us) { return us < 0 ? 0 : static_cast<long long>((us + 999) / 1000); }

std::vector<ReadSample> read_samples_in(const std::string& output) {
    std::vector<ReadSample> samples;
    std::size_t from = 0;
    while (from < output.size()) {
        std::size_t to = output.find('\n', from);
        if (to == std::string::npos) {
            to = output.size();
        }
        const std::string line = output.substr(from, to - from);
        from = to + 1;
        // READ, a space, digits, a space, digits, and nothing more.
        const std::size_t wall_end = line.find_first_not_of("0123456789", 5);
        if (line.compare(0, 5, "READ ") != 0 || wall_end == 5 || wall_end == std::string::npos ||
            line[wall_end] != ' ' || wall_end + 1 == line.size() ||
            line.find_first_not_of("0123456789", wall_end + 1) != std::string::npos) {
            continue;
        }
        samples.push_back({std::strtod(line.substr(5, wall_end - 5).c_str(), nullptr),
                           std::strtod(line.substr(wall_end + 1).c_str(), nullptr)});
    }
    return samples;
}

int tool_read_sampler(const ToolArgs& args) {
    const int processes = args.size() == 4 ? std::atoi(args[2].c_str()) : 0;
    if (args.size() != 4 || processes <= 0) {
        std::fprintf(stderr, "mac_check_tools read-sampler: usage: read-sampler HELPER FILE PROCESSES READS\n");
        return 2;
    }
    std::string dropped;
    if (!output_of({args[0], "reads", args[1], "1"}, dropped)) {
        return 1;
    }
    std::vector<double> cold, warm, cpu, start, all;
    for (int i = 0; i < processes; ++i) {
        const double before = children_cpu_us();
        std::string output;
        if (!output_of({args[0], "reads", args[1], args[3]}, output)) {
            return 1;
        }
        const double after = children_cpu_us();
        double reads_cpu = 0;
        bool first = true;
        for (const ReadSample& sample : read_samples_in(output)) {
            (first ? cold : warm).push_back(sample.wall_us);
            all.push_back(sample.wall_us);
            cpu.push_back(sample.cpu_us);
            reads_cpu += sample.cpu_us;
            first = false;
        }
        start.push_back(after - before - reads_cpu);
    }
    if (cold.empty() || warm.empty()) {
        return 1;
    }
    std::sort(all.rbegin(), all.rend());
    std::printf("%lld %lld %lld %lld %lld %lld %lld %lld\n", ms_rounded_up(median_of(cold)),
                ms_rounded_up(most_of(cold)), ms_rounded_up(median_of(warm)), ms_rounded_up(most_of(warm)),
                ms_rounded_up(most_of(cpu)), ms_rounded_up(most_of(start)), ms_rounded_up(all[0]),
                ms_rounded_up(all[1]));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int tool_wakeups(const ToolArgs& args) {
    const long long ms = args.size() == 2 ? std::atoll(args[0].c_str()) : 0;
    const int sleeps = args.size() == 2 ? std::atoi(args[1].c_str()) : 0;
    if (args.size() != 2 || ms <= 0 || sleeps <= 0) {
        std::fprintf(stderr, "mac_check_tools wakeups: usage: wakeups MS SLEEPS\n");
        return 2;
    }
    double latest = 0;
    for (int i = 0; i < sleeps; ++i) {
        const long long from = check_clock_ns();
        timespec wanted{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
        }
        latest = std::max(latest, (check_clock_ns() - from) / 1e6 - static_cast<double>(ms));
    }
    std::printf("%lld\n", static_cast<long long>(latest + 0.999));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
