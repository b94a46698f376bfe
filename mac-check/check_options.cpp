#include "check_options.h"

#include <cstdlib>
#include <map>

namespace mac_check {

namespace {

// A whole number from 1 to 99,999, or nothing.
std::optional<long long> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value > 0 ? std::optional<long long>(value) : std::nullopt;
}

}  // namespace

std::optional<CheckOptions> parse_check_options(const std::vector<std::string>& args, std::string& error) {
    CheckOptions options;
    std::map<std::string, std::string*> texts{
        {"--orvane", &options.orvane},         {"--helper", &options.helper},
        {"--local-dir", &options.local_dir},   {"--record-dir", &options.record_dir},
        {"--counts", &options.counts},         {"--layer", &options.layer},
        {"--recorder-unproven", &options.recorder_why}, {"--local-request", &options.local_request},
    };
    std::map<std::string, long long*> numbers{
        {"--quick", &options.quick_seconds},
        {"--timing-limit", &options.timing_limit_seconds},
    };
    for (std::size_t at = 0; at < args.size(); at += 2) {
        const std::string& name = args[at];
        if (at + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[at + 1];
        if (texts.count(name) != 0) {
            *texts[name] = value;
        } else if (name == "--recorder") {
            options.recorder = value;
        } else if (numbers.count(name) != 0 || name == "--timed-runs") {
            const std::optional<long long> number = whole_number(value);
            if (!number) {
                error = name + " needs a whole number from 1, not " + value;
                return std::nullopt;
            }
            if (name == "--timed-runs") {
                options.timed_runs = static_cast<int>(*number);
            } else {
                *numbers[name] = *number;
            }
        } else {
            error = "wrong option " + name;
            return std::nullopt;
        }
    }
    if (options.orvane.empty() || options.helper.empty() || options.local_dir.empty() ||
        options.record_dir.empty() || options.counts.empty()) {
        error = "--orvane, --helper, --local-dir, --record-dir and --counts, each with a value";
        return std::nullopt;
    }
    if (options.recorder.has_value() == !options.recorder_why.empty()) {
        error = "either --recorder (proven) or --recorder-unproven WHY";
        return std::nullopt;
    }
    if (!options.local_request.empty() && options.local_request != "refused" && options.local_request != "accepted") {
        error = "--local-request is refused or accepted, not " + options.local_request;
        return std::nullopt;
    }
    return options;
}

}  // namespace mac_check
