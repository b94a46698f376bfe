#include "check_options.h"

#include <cstdlib>
#include <map>
#include <set>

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

// A figure measured: a whole number of 0 or more, of up to 12 digits.
std::optional<long long> figure(const std::string& text) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The figures that the second mode takes: those that must be given, and
// those that may be empty, for not measured.
struct FigureFlags {
    std::map<std::string, long long*> given;
    std::map<std::string, std::optional<long long>*> maybe;
};

FigureFlags figure_flags(Figures& figures) {
    return {{{"--slowest-read-ms", &figures.slowest_read_ms},
             {"--read-cpu-ms", &figures.read_cpu_ms},
             {"--start-cpu-ms", &figures.start_cpu_ms},
             {"--download-floor-ms", &figures.download_floor_ms},
             {"--file-kib", &figures.file_kib},
             {"--file-cap-mib", &figures.file_cap_mib}},
            {{"--outlier-read-ms", &figures.outlier_read_ms},
             {"--wake-late-ms", &figures.wake_late_ms},
             {"--download-top-ms", &figures.download_top_ms}}};
}

// Sets the figure NAME of FIGURES to VALUE; false, saying why in `error`,
// where it is not one of them or not a figure.
bool figure_given(FigureFlags& figures, const std::string& name, const std::string& value, std::string& error) {
    const std::optional<long long> number = figure(value);
    if (figures.given.count(name) != 0 && number) {
        *figures.given[name] = *number;
    } else if (figures.maybe.count(name) != 0 && (number || value.empty())) {
        *figures.maybe[name] = number;
    } else {
        error = name + " needs a figure in whole numbers, not \"" + value + "\"";
        return false;
    }
    return true;
}

// The value of the flag at AT in ARGS; none, saying why in `error`, where
// the flag ends ARGS.
const std::string* value_of_flag(const std::vector<std::string>& args, std::size_t at, std::string& error) {
    if (at + 1 >= args.size()) {
        error = args[at] + " needs a value";
        return nullptr;
    }
    return &args[at + 1];
}

// NAME given for the first time; false, saying so in `error`, where it was
// given before.
bool first_given(std::set<std::string>& given, const std::string& name, std::string& error) {
    if (given.insert(name).second) return true;
    error = name + " given twice";
    return false;
}

}  // namespace

std::optional<BoundsOptions> parse_bounds_options(const std::vector<std::string>& args, std::string& error) {
    BoundsOptions options;
    FigureFlags figures = figure_flags(options.figures);
    std::set<std::string> given;
    for (std::size_t at = 0; at < args.size(); at += 2) {
        const std::string& name = args[at];
        const std::string* given_value = value_of_flag(args, at, error);
        if (!given_value || !first_given(given, name, error)) return std::nullopt;
        const std::string& value = *given_value;
        if (name == "--clock") {
            options.clock = value;
        } else if (name == "--settle-seconds") {
            const std::optional<long long> seconds = whole_number(value);
            if (!seconds) {
                error = "--settle-seconds needs a whole number from 1, not " + value;
                return std::nullopt;
            }
            options.margins.settle_ms = *seconds * 1000;
        } else if (figures.given.count(name) != 0 || figures.maybe.count(name) != 0) {
            if (!figure_given(figures, name, value, error)) return std::nullopt;
        } else {
            error = "wrong option " + name;
            return std::nullopt;
        }
    }
    std::string missing;
    for (const auto& figure_flag : figures.given) {
        if (given.count(figure_flag.first) == 0) missing += (missing.empty() ? "" : ", ") + figure_flag.first;
    }
    for (const char* name : {"--settle-seconds", "--clock"}) {
        if (given.count(name) == 0) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) {
        error = "bounds needs " + missing;
        return std::nullopt;
    }
    return options;
}

std::optional<CheckOptions> parse_check_options(const std::vector<std::string>& args, std::string& error) {
    CheckOptions options;
    std::set<std::string> given;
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
        const std::string* given_value = value_of_flag(args, at, error);
        if (!given_value) return std::nullopt;
        const std::string& value = *given_value;
        if (name == "--only") {
            options.only.push_back(value);
            continue;
        }
        if (!first_given(given, name, error)) return std::nullopt;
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
