#include "run_options.h"

#include <csignal>
#include <cstdlib>

namespace {

struct NamedSignal {
    const char* name;
    int number;
};

// The signals a case may send.
const NamedSignal kSignals[] = {
    {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP},   {"QUIT", SIGQUIT}, {"KILL", SIGKILL},
    {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"PIPE", SIGPIPE},
};

// A whole number from 0 to 999,999,999 (no limit or moment of the check's
// comes near it, and in nanoseconds it still fits), or nothing.
std::optional<long long> count_in(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return std::nullopt;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::optional<int> signal_named(const std::string& name) {
    const std::string bare = name.rfind("SIG", 0) == 0 ? name.substr(3) : name;
    for (const NamedSignal& named : kSignals) {
        if (bare == named.name) {
            return named.number;
        }
    }
    return std::nullopt;
}

std::optional<RunOptions> parse_run_options(const std::vector<std::string>& args, std::string& error) {
    RunOptions options;
    std::optional<std::string> out;
    std::optional<std::string> err;
    std::size_t at = 0;
    for (; at < args.size() && args[at] != "--"; ++at) {
        const std::string& name = args[at];
        if (name == "--closed-reader") {
            options.closed_reader = true;
            continue;
        }
        if (name.rfind("--", 0) != 0) {
            error = "wrong option " + name;
            return std::nullopt;
        }
        if (at + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++at];
        if (name == "--limit" || name == "--signal-after") {
            const std::optional<long long> count = count_in(value);
            if (!count) {
                error = name + " needs a whole number, not " + value;
                return std::nullopt;
            }
            if (name == "--limit") {
                options.limit_ms = *count * 1000;
            } else {
                options.signal_after_ms = *count;
            }
        } else if (name == "--out") {
            out = value;
        } else if (name == "--err") {
            err = value;
        } else if (name == "--cwd") {
            options.cwd = value;
        } else if (name == "--signal") {
            options.signal = signal_named(value);
            if (!options.signal) {
                error = "no signal named " + value;
                return std::nullopt;
            }
        } else if (name == "--recorder") {
            options.recorder = value;
        } else if (name == "--calls") {
            options.calls = value;
        } else {
            error = "wrong option " + name;
            return std::nullopt;
        }
    }
    if (at < args.size()) {
        options.command.assign(args.begin() + static_cast<long>(at) + 1, args.end());
    }
    if (options.command.empty() || !out || !err) {
        error = "--out, --err and a command";
        return std::nullopt;
    }
    options.out = *out;
    options.err = *err;
    if (options.recorder.has_value() != options.calls.has_value()) {
        error = "--recorder and --calls go together";
        return std::nullopt;
    }
    if (options.calls && options.calls->rfind('/', 0) != 0) {
        error = "--calls needs an absolute path";
        return std::nullopt;
    }
    return options;
}
