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

// The scratch folder made as scratch_made_for_run says, through WORLD.
bool made_for_run(const std::string& drive, const std::string& run_pid, const std::string& local_dir,
                  long long quick_seconds, ScratchWorld& world, Verdicts& verdicts) {
    const std::string answer = local_dir + "/" + scratch_folder_file;
    std::remove(answer.c_str());
    const ScratchForRun scratch = scratch_for_run(drive, run_pid, quick_seconds, world, verdicts, std::cout);
    if (scratch.to_remove && !written(answer, *scratch.to_remove)) throw std::runtime_error("cannot write " + answer);
    return scratch.made;
}

}  // namespace

bool scratch_made_for_run(const std::string& drive, const std::string& run_pid, const std::string& tools,
                          const std::string& local_dir, long long quick_seconds, Verdicts& verdicts) {
    ProcessWorld world(tools, local_dir, quick_seconds * 1000);
    return made_for_run(drive, run_pid, local_dir, quick_seconds, world, verdicts);
}

void remove_scratch_folder(const std::string& folder, const std::string& tools, const std::string& local_dir,
                           long long quick_seconds) {
    ProcessWorld world(tools, local_dir, quick_seconds * 1000);
    remove_scratch(folder, quick_seconds, world, std::cout);
}

bool is_scratch_mode(const std::vector<std::string>& args) { return !args.empty() && modes.count(args[0]) != 0; }

int run_scratch_mode(const std::vector<std::string>& args) {
    std::string error;
    std::optional<ScratchOptions> options = parse(args, error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    try {
        remove_scratch_folder(options->paths[0], options->flags["--tools"], options->flags["--local-dir"],
                              options->quick_seconds);
        return 0;
    } catch (const std::exception& fault) {
        std::cout << std::flush;
        std::cerr << "mac_check: " << fault.what() << '\n';
        return 1;
    }
}

}  // namespace mac_check
