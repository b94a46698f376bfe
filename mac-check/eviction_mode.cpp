/*
 * Performs one eviction or settling per run of the program, from command-line words to exit
 * status. The arguments are parsed and checked in full before anything is asked of the platform.
 * Then the state carried between cases is read from its files, changed in memory by the eviction
 * functions, and written back. The same process-backed world is also offered to callers that evict
 * in-process.
 */
#include "eviction_mode.h"

#include <iostream>
#include <map>
#include <optional>

#include "carried.h"
#include "eviction.h"
#include "process_world.h"

namespace mac_check {

namespace {

// The mode's positional words: the mode, then its paths.
const std::map<std::string, std::size_t> paths_of_mode{{"evict", 1}, {"evict-folder", 2}, {"settle", 0}};

struct EvictionOptions {
    std::string mode;
    std::vector<std::string> paths;
    std::map<std::string, std::string> flags;
};

// This list serves two checks: a name outside it is refused, and each name in it is required in
// every mode, settle included. Adding a name therefore makes it compulsory for all callers.
const char* const flag_names[] = {"--helper", "--tools", "--local-dir", "--quick", "--current", "--not-downloaded",
                                  "--facts", "--pending", "--allowed-skip", "--settle-seconds", "--eviction-seconds", "--works"};

// Seconds: a whole number from 0 to 99,999.
std::optional<long long> seconds_of(const std::string& text) {
    // Five digits at most keep stoll, and the later multiplication by 1000, far from overflow.
    // Signs and spaces are refused as well.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// ARGS must already have passed is_eviction_mode: an empty list or an unknown mode would fail
// here, outside the caller's try block.
std::optional<EvictionOptions> parse(const std::vector<std::string>& args, std::string& error) {
    EvictionOptions options;
    options.mode = args[0];
    const std::size_t paths = paths_of_mode.at(options.mode);
    std::size_t at = 1;
    for (; at <= paths; ++at) {
        // A leading dash means an option stands where a path should be: "evict --helper X" is
        // refused with "evict needs 1 path".
        if (at >= args.size() || args[at].empty() || args[at][0] == '-') {
            error = options.mode + " needs " + std::to_string(paths) + " path" + (paths == 1 ? "" : "s");
            return std::nullopt;
        }
        options.paths.push_back(args[at]);
    }
    for (; at < args.size(); at += 2) {
        bool known = false;
        for (const char* name : flag_names) known = known || args[at] == name;
        if (!known) {
            error = "wrong option " + args[at];
            return std::nullopt;
        }
        // emplace does not replace an existing entry, so a repeated option is refused with the
        // same message as one without a value.
        if (at + 1 >= args.size() || !options.flags.emplace(args[at], args[at + 1]).second) {
            error = args[at] + " needs one value";
            return std::nullopt;
        }
    }
    for (const char* name : flag_names) {
        if (options.flags.count(name) == 0 || options.flags[name].empty()) {
            error = options.mode + " needs " + name;
            return std::nullopt;
        }
    }
    // Checked here so that run_eviction_mode can dereference seconds_of without testing it again.
    for (const char* name : {"--quick", "--settle-seconds", "--eviction-seconds"}) {
        if (!seconds_of(options.flags[name])) {
            error = std::string(name) + " needs a whole number of seconds, not " + options.flags[name];
            return std::nullopt;
        }
    }
    if (options.flags["--works"] != "true" && options.flags["--works"] != "false") {
        error = "--works is true or false, not " + options.flags["--works"];
        return std::nullopt;
    }
    return options;
}

int status_of(Evicted evicted) {
    switch (evicted) {
        case Evicted::yes: return 0;
        case Evicted::no: return 3;
        case Evicted::given_up: return 4;
    }
    // No enumerator leads here; any other value counts as a fault of the check.
    return 1;
}

}  // namespace

std::unique_ptr<EvictionWorld> process_eviction_world(const std::string& helper, const std::string& tools,
                                                      const std::string& local_dir, long long quick_ms) {
    return std::make_unique<ProcessWorld>(helper, tools, local_dir, quick_ms);
}

bool is_eviction_mode(const std::vector<std::string>& args) {
    return !args.empty() && paths_of_mode.count(args[0]) != 0;
}

int run_eviction_mode(const std::vector<std::string>& args) {
    std::string error;
    std::optional<EvictionOptions> options = parse(args, error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    std::map<std::string, std::string>& flags = options->flags;
    EvictionSettings settings;
    settings.current = flags["--current"];
    settings.not_downloaded = flags["--not-downloaded"];
    settings.settle_seconds = *seconds_of(flags["--settle-seconds"]);
    settings.eviction_seconds = *seconds_of(flags["--eviction-seconds"]);
    settings.works = flags["--works"] == "true";
    try {
        ProcessWorld world(flags["--helper"], flags["--tools"], flags["--local-dir"],
                           *seconds_of(flags["--quick"]) * 1000);
        Carried carried = read_carried(flags["--facts"], flags["--pending"], flags["--allowed-skip"]);
        Evicted evicted = Evicted::yes;
        if (options->mode == "settle") {
            // Settling has no given-up outcome, so this mode ends with 0 or 3, never 4.
            evicted = settle(carried.pending, settings, world, std::cout) ? Evicted::yes : Evicted::no;
        } else if (options->mode == "evict") {
            evicted = evict_file(options->paths[0], carried.facts, carried.pending, settings, world, std::cout);
        } else {
            evicted = evict_folder(options->paths[0], options->paths[1], carried.pending, settings, world, std::cout);
        }
        std::cout << std::flush;
        // Written back even when the eviction did not succeed, because the pending requests and
        // kept facts may have changed on the way. An exception before this point skips the write.
        write_carried(carried, flags["--facts"], flags["--pending"], flags["--allowed-skip"]);
        return status_of(evicted);
    } catch (const std::exception& fault) {
        // Progress lines go out before the complaint, which keeps their order where both streams
        // share one destination.
        std::cout << std::flush;
        std::cerr << "mac_check: " << fault.what() << '\n';
        return 1;
    }
}

}  // namespace mac_check
