// The Mac check's runner of one command (runner.h, run_options.h): runs it
// and prints one line of how it ran, flushed before it exits. Status 2 where
// its own command line is wrong or it cannot go on.
#include "check_clock.h"
#include "run_options.h"
#include "runner.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--clock") {
        std::printf("%s\n", CHECK_CLOCK_NAME);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    std::string error;
    const std::optional<RunOptions> options = parse_run_options(args, error);
    if (!options) {
        std::fprintf(stderr, "mac_check_runner: %s\n", error.c_str());
        return 2;
    }
    RunResult result;
    if (!run_command(*options, result, error)) {
        std::fprintf(stderr, "mac_check_runner: %s\n", error.c_str());
        return 2;
    }
    const std::string line = summary_line(result);
    std::fputs(line.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
