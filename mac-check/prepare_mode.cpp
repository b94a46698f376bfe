#include "prepare_mode.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

#include "carried.h"
#include "check_clock.h"
#include "check_limits.h"
#include "measuring.h"
#include "process_world.h"
#include "scratch_files.h"
#include "uploads.h"

namespace mac_check {

namespace {

const char* const flag_names[] = {"--scratch", "--helper", "--tools", "--local-dir", "--quick", "--current",
                                  "--not-downloaded", "--facts", "--pending", "--allowed-skip", "--counts",
                                  "--upload-seconds", "--settle-seconds", "--eviction-seconds", "--file-mib",
                                  "--file-cap-mib", "--read-processes"};
const char* const number_flags[] = {"--quick", "--upload-seconds", "--settle-seconds", "--eviction-seconds",
                                    "--file-mib", "--file-cap-mib", "--read-processes"};

// A whole number from 0 to 99,999.
std::optional<long long> number_of(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// Every flag, given once, each with a value; the numbers whole.
std::optional<std::map<std::string, std::string>> parse(const std::vector<std::string>& args, std::string& error) {
    std::map<std::string, std::string> flags;
    for (std::size_t at = 1; at < args.size(); at += 2) {
        bool known = false;
        for (const char* name : flag_names) known = known || args[at] == name;
        if (!known) {
            error = "wrong option " + args[at];
            return std::nullopt;
        }
        if (at + 1 >= args.size() || !flags.emplace(args[at], args[at + 1]).second) {
            error = args[at] + " needs one value";
            return std::nullopt;
        }
    }
    for (const char* name : flag_names) {
        if (flags[name].empty()) {
            error = std::string("prepare needs ") + name;
            return std::nullopt;
        }
    }
    for (const char* name : number_flags) {
        if (!number_of(flags[name])) {
            error = std::string(name) + " needs a whole number, not " + flags[name];
            return std::nullopt;
        }
    }
    return flags;
}

void indented(const std::string& text, std::ostream& out) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t to = std::min(text.find('\n', from), text.size());
        out << "         " << text.substr(from, to - from) << '\n';
        from = to + 1;
    }
}

// A RECORD of what the helper answered to ARGS, judging nothing: its
// standard output, its standard error after it, and its status.
void note(const std::string& title, const std::vector<std::string>& args, Preparing& preparing) {
    std::vector<std::string> command{preparing.settings.helper};
    command.insert(command.end(), args.begin(), args.end());
    const PrepareWorld::Ran answer = preparing.world.run(command, preparing.quick_ms());
    preparing.out << "RECORD " << title << '\n';
    indented(answer.out, preparing.out);
    if (!answer.err.empty()) {
        preparing.out << "         (on standard error:)\n";
        indented(answer.err, preparing.out);
    }
    preparing.out << "         (exit status " << answer.status << ")\n" << std::flush;
}

std::string text_of(const std::optional<long long>& figure) {
    return figure ? std::to_string(*figure) : std::string();
}

// What the script still needs once the platform is measured, a NAME VALUE
// line each.
void hand_back(const std::string& path, const Measuring& measuring) {
    const Figures& f = measuring.figures();
    const std::pair<const char*, std::string> lines[] = {
        {"file", measuring.file()},
        {"file_kib", std::to_string(f.file_kib)},
        {"slowest_read_ms", std::to_string(f.slowest_read_ms)},
        {"outlier_read_ms", text_of(f.outlier_read_ms)},
        {"read_cpu_ms", std::to_string(f.read_cpu_ms)},
        {"start_cpu_ms", std::to_string(f.start_cpu_ms)},
        {"wake_late_ms", text_of(f.wake_late_ms)},
        {"download_floor_ms", std::to_string(f.download_floor_ms)},
        {"download_top_ms", text_of(f.download_top_ms)},
    };
    std::ofstream file(path, std::ios::trunc);
    for (const auto& [name, value] : lines) file << name << ' ' << value << '\n';
    file.close();
    if (!file) throw std::runtime_error("what was measured could not be written: " + path);
}

// The files written, uploaded and current, two remembered, the platform
// measured on the file waited for, and the bounds printed; false where the
// setup failed (said in a FAIL line).
bool prepared(const ScratchFiles& files, const std::string& measured, Preparing& preparing) {
    const PrepareSettings& settings = preparing.settings;
    const std::string& file = files.first_waited_for;
    if (!written(file, 1048576, settings.file_mib, preparing) || !written(files.small, 1024, 64, preparing) ||
        !written_text(files.accented, "r\xc3\xa9sum\xc3\xa9", preparing) ||
        !written_text(files.deep_file, "note", preparing) ||
        !written_text(files.package_member, "{\\rtf1 orvane}", preparing)) {
        return false;
    }
    preparing.out << "Waiting for the files to be uploaded and current (at most " << settings.upload_seconds / 60
                  << " minutes)...\n" << std::flush;
    upload_ended(file, settings.upload_seconds, preparing);
    // The small files went up beside the large one: a minute more, each.
    for (const std::string& item : {files.small, files.accented, files.deep_file}) {
        upload_ended(item, settings.quick_seconds, preparing);
    }
    for (const std::string& item : {file, files.small}) {
        if (!reads_current_within(item, limits::reads_current_seconds, preparing)) {
            preparing.fail("upload", "the platform did not read " + item + " as current");
            return false;
        }
    }
    note("the platform's own values of an uploaded file", {"values", file}, preparing);
    remember(files.small, preparing);
    remember(file, preparing);
    // The platform as it is on this Mac now: what every bound on time and
    // CPU is made from. The file waited for may become one of another size.
    Measuring measuring(preparing, files, file, settings.file_mib * 1024);
    if (!measuring.measured()) {
        preparing.fail("setup", "the platform could not be measured on the file (" + measuring.failure() +
                                    "): nothing can be timed");
        return false;
    }
    const Bounds bounds = derive_bounds(measuring.figures(), settings.margins);
    for (const std::string& line : bounds.described(CHECK_CLOCK_NAME)) preparing.out << line << '\n';
    const KeptFacts& kept = preparing.carried.facts[measuring.file()];
    preparing.out << "       (the file: " << measuring.figures().file_kib << " KiB, modified " << kept.modified
                  << ", SHA-256 " << kept.digest << ")\n" << std::flush;
    hand_back(measured, measuring);
    return true;
}

bool counts_written(const std::string& path, const Verdicts::Counts& counts) {
    std::ofstream file(path, std::ios::trunc);
    file << counts.passed << ' ' << counts.failed << ' ' << counts.skipped << ' ' << counts.blocking_skips << ' '
         << counts.undecided << '\n';
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

bool is_prepare_mode(const std::vector<std::string>& args) { return !args.empty() && args[0] == "prepare"; }

int run_prepare_mode(const std::vector<std::string>& args) {
    std::string error;
    std::optional<std::map<std::string, std::string>> parsed = parse(args, error);
    if (!parsed) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    std::map<std::string, std::string>& flags = *parsed;
    const auto number = [&](const char* name) { return *number_of(flags[name]); };
    PrepareSettings settings;
    settings.helper = flags["--helper"];
    settings.tools = flags["--tools"];
    settings.current = flags["--current"];
    settings.not_downloaded = flags["--not-downloaded"];
    settings.quick_seconds = number("--quick");
    settings.upload_seconds = number("--upload-seconds");
    settings.eviction_seconds = number("--eviction-seconds");
    settings.file_mib = number("--file-mib");
    settings.file_cap_mib = number("--file-cap-mib");
    settings.read_processes = number("--read-processes");
    settings.margins.settle_ms = number("--settle-seconds") * 1000;
    const std::string local_dir = flags["--local-dir"];
    Verdicts verdicts(std::cout);
    int status = 0;
    try {
        Carried carried = read_carried(flags["--facts"], flags["--pending"], flags["--allowed-skip"]);
        ProcessWorld world(settings.helper, settings.tools, local_dir, settings.quick_seconds * 1000);
        Preparing preparing{world, settings, std::cout, verdicts, carried};
        try {
            status = prepared(ScratchFiles(flags["--scratch"]), local_dir + "/measured", preparing) ? 0 : 3;
        } catch (const MacCannotRun& why) {
            std::ofstream reason(local_dir + "/cannot-run", std::ios::trunc);
            reason << why.what() << '\n';
            reason.close();
            if (!reason) throw std::runtime_error("why this Mac cannot run the check could not be written");
            status = 2;
        }
        std::cout << std::flush;
        write_carried(carried, flags["--facts"], flags["--pending"], flags["--allowed-skip"]);
    } catch (const std::exception& fault) {
        std::cout << std::flush;
        std::cerr << "mac_check: " << fault.what() << '\n';
        status = 1;
    }
    if (!counts_written(flags["--counts"], verdicts.counts())) {
        std::cerr << "mac_check: the counts could not be written: " << flags["--counts"] << '\n';
        status = 1;
    }
    return status;
}

}  // namespace mac_check
