#include "scratch_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>

#include <signal.h>
#include <sys/stat.h>

#include "scratch.h"
#include "verdicts.h"

namespace mac_check {

namespace {

struct Mode {
    std::size_t paths;
    std::vector<std::string> flags;
};

const std::map<std::string, Mode> modes{
    {"make-scratch", {0, {"--drive", "--run-pid", "--tools", "--local-dir", "--quick", "--counts"}}},
    {"remove-scratch", {1, {"--tools", "--local-dir", "--quick"}}},
};

struct ScratchOptions {
    std::string mode;
    std::vector<std::string> paths;
    std::map<std::string, std::string> flags;
    long long quick_seconds = 0;
};

std::optional<ScratchOptions> parse(const std::vector<std::string>& args, std::string& error) {
    ScratchOptions options;
    options.mode = args[0];
    const Mode& mode = modes.at(options.mode);
    std::size_t at = 1;
    for (; at <= mode.paths; ++at) {
        if (at >= args.size() || args[at].empty() || args[at][0] == '-') {
            error = options.mode + " needs a folder";
            return std::nullopt;
        }
        options.paths.push_back(args[at]);
    }
    for (; at < args.size(); at += 2) {
        if (std::find(mode.flags.begin(), mode.flags.end(), args[at]) == mode.flags.end()) {
            error = "wrong option " + args[at];
            return std::nullopt;
        }
        if (at + 1 >= args.size() || args[at + 1].empty() || !options.flags.emplace(args[at], args[at + 1]).second) {
            error = args[at] + " needs one value";
            return std::nullopt;
        }
    }
    for (const std::string& name : mode.flags) {
        if (options.flags.count(name) == 0) {
            error = options.mode + " needs " + name;
            return std::nullopt;
        }
    }
    const std::string& quick = options.flags["--quick"];
    if (quick.size() > 5 || quick.find_first_not_of("0123456789") != std::string::npos || std::stoll(quick) == 0) {
        error = "--quick needs a whole number of seconds, not " + quick;
        return std::nullopt;
    }
    options.quick_seconds = std::stoll(quick);
    return options;
}

// This Mac as it is: each command, and each listing by the tools TOOLS,
// a child process under the quick limit.
class ProcessWorld : public ScratchWorld {
public:
    ProcessWorld(std::string tools, std::string local_dir, long long quick_ms)
        : tools_(std::move(tools)), local_dir_(std::move(local_dir)), quick_ms_(quick_ms) {}

    CommandRan run(const std::vector<std::string>& command) override {
        return quick_command(command, quick_ms_, local_dir_, "scratch-" + command[0]);
    }

    CommandRan listing(const std::string& dir, bool all) override {
        return quick_command({tools_, "listing", all ? "all" : "top", dir}, quick_ms_, local_dir_,
                             "scratch-listing");
    }

    bool process_runs(const std::string& pid) override {
        const long long number = std::strtoll(pid.c_str(), nullptr, 10);
        if (number <= 0 || number > 0x7fffffff) return false;
        return kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM;
    }

    bool exists(const std::string& path) override {
        struct stat facts {};
        return stat(path.c_str(), &facts) == 0;
    }

    std::string random_token() override {
        std::random_device source;
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
        return digits;
    }

    std::string date_time() override {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
        return text;
    }

private:
    std::string tools_;
    std::string local_dir_;
    long long quick_ms_;
};

bool written(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

int make_scratch(ScratchOptions& options, ScratchWorld& world) {
    const std::string answer = options.flags["--local-dir"] + "/scratch-folder";
    std::remove(answer.c_str());
    Verdicts verdicts(std::cout);
    const ScratchForRun scratch = scratch_for_run(options.flags["--drive"], options.flags["--run-pid"],
                                                  options.quick_seconds, world, verdicts, std::cout);
    if (scratch.to_remove && !written(answer, *scratch.to_remove)) throw std::runtime_error("cannot write " + answer);
    const Verdicts::Counts counts = verdicts.counts();
    const std::string line = std::to_string(counts.passed) + ' ' + std::to_string(counts.failed) + ' ' +
                             std::to_string(counts.skipped) + ' ' + std::to_string(counts.blocking_skips) + ' ' +
                             std::to_string(counts.undecided) + '\n';
    if (!written(options.flags["--counts"], line)) {
        throw std::runtime_error("the counts could not be written: " + options.flags["--counts"]);
    }
    return scratch.made ? 0 : 3;
}

}  // namespace

bool is_scratch_mode(const std::vector<std::string>& args) { return !args.empty() && modes.count(args[0]) != 0; }

int run_scratch_mode(const std::vector<std::string>& args) {
    std::string error;
    std::optional<ScratchOptions> options = parse(args, error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    try {
        ProcessWorld world(options->flags["--tools"], options->flags["--local-dir"], options->quick_seconds * 1000);
        if (options->mode == "make-scratch") return make_scratch(*options, world);
        remove_scratch(options->paths[0], options->quick_seconds, world, std::cout);
        return 0;
    } catch (const std::exception& fault) {
        std::cout << std::flush;
        std::cerr << "mac_check: " << fault.what() << '\n';
        return 1;
    }
}

}  // namespace mac_check
