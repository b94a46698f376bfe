#include "run_mode.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "case_selection.h"
#include "cases_in_icloud.h"
#include "cases_without_icloud.h"
#include "check_clock.h"
#include "check_options.h"
#include "check_runs.h"
#include "icloud_cases_mode.h"
#include "judgments.h"
#include "prepare_mode.h"
#include "proof_mode.h"
#include "run_sequence.h"
#include "scratch_mode.h"

namespace mac_check {

namespace {

// Every flag that takes a value, each given once; those that may be empty.
const std::set<std::string> text_flags{"--orvane", "--helper", "--recorder", "--layer", "--tools", "--local-dir",
                                       "--record", "--record-dir", "--local-request", "--drive", "--run-pid",
                                       "--orvane-without-opt-in"};
const std::set<std::string> number_flags{"--quick",          "--timing-limit",     "--timed-runs",
                                         "--upload-seconds", "--settle-seconds",   "--eviction-seconds",
                                         "--file-mib",       "--file-cap-mib",     "--read-processes",
                                         "--wait-limit",     "--request-seconds",  "--record-limit",
                                         "--consent-limit"};
const std::set<std::string> may_be_empty{"--local-request", "--orvane-without-opt-in"};

}  // namespace

std::optional<RunFlags> parse_run_flags(const std::vector<std::string>& args, std::string& error) {
    RunFlags flags;
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string& name = args[at];
        if (name == "--without-icloud") {
            flags.without_icloud = true;
            continue;
        }
        if (text_flags.count(name) == 0 && number_flags.count(name) == 0 && name != "--only") {
            error = "wrong option " + name;
            return std::nullopt;
        }
        if (at + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++at];
        if (name == "--only") {
            flags.only.push_back(value);
        } else if (flags.texts.count(name) != 0 || flags.numbers.count(name) != 0) {
            error = name + " given twice";
            return std::nullopt;
        } else if (text_flags.count(name) != 0) {
            flags.texts[name] = value;
        } else if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) {
            error = name + " needs a whole number, not " + value;
            return std::nullopt;
        } else {
            flags.numbers[name] = std::stoll(value);
        }
    }
    for (const std::string& name : text_flags) {
        const bool icloud_only = name == "--drive" || name == "--run-pid";
        if (icloud_only && flags.without_icloud) continue;
        if (flags.texts.count(name) == 0 || (flags.texts[name].empty() && may_be_empty.count(name) == 0)) {
            error = "run needs " + name;
            return std::nullopt;
        }
    }
    for (const std::string& name : number_flags) {
        if (flags.numbers.count(name) == 0) {
            error = "run needs " + name;
            return std::nullopt;
        }
    }
    const std::string& local_request = flags.texts["--local-request"];
    if (!local_request.empty() && local_request != "refused" && local_request != "accepted") {
        error = "--local-request is refused or accepted, not " + local_request;
        return std::nullopt;
    }
    return flags;
}

namespace {

// This Mac as it is: each step in-process, each command a child process
// under its limit, each run of orvane kept in a record folder.
class ProcessRunWorld : public RunWorld {
public:
    explicit ProcessRunWorld(RunFlags& flags) : flags_(flags) {
        const char* home = std::getenv("HOME");
        home_ = home == nullptr ? "" : home;
        base_.orvane = text("--orvane");
        base_.helper = text("--helper");
        base_.local_dir = text("--local-dir");
        base_.record_dir = text("--record-dir");
        base_.recorder = text("--recorder");
        base_.layer = text("--layer");
        base_.local_request = text("--local-request");
        base_.quick_seconds = number("--quick");
        base_.timing_limit_seconds = number("--timing-limit");
        base_.timed_runs = static_cast<int>(number("--timed-runs"));
    }

    CommandRan constants() override {
        return quick_command({base_.helper, "constants"}, base_.quick_seconds * 1000, base_.local_dir, "constants");
    }

    void status_values(const std::string& current, const std::string& not_downloaded) override {
        current_ = current;
        not_downloaded_ = not_downloaded;
    }

    RecorderProof proof(Verdicts& verdicts) override {
        CheckRuns runs(base_, home_);
        return make_proof(base_, runs, verdicts);
    }

    bool scratch_made(Verdicts& verdicts) override {
        return scratch_made_for_run(text("--drive"), text("--run-pid"), text("--tools"), base_.local_dir,
                                    base_.quick_seconds, verdicts);
    }

    Prepared prepared(Verdicts& verdicts) override {
        PrepareSettings settings;
        settings.helper = base_.helper;
        settings.tools = text("--tools");
        settings.current = current_;
        settings.not_downloaded = not_downloaded_;
        settings.quick_seconds = base_.quick_seconds;
        settings.upload_seconds = number("--upload-seconds");
        settings.eviction_seconds = number("--eviction-seconds");
        settings.file_mib = number("--file-mib");
        settings.file_cap_mib = number("--file-cap-mib");
        settings.read_processes = number("--read-processes");
        settings.margins.settle_ms = number("--settle-seconds") * 1000;
        return prepare_in_icloud(settings, scratch(), base_.local_dir, carried_files(), verdicts);
    }

    void icloud_cases(const Prepared& prepared, const std::vector<std::string>& only, const RecorderProof& proof,
                      Verdicts& verdicts) override {
        CheckOptions options = recording(proof);
        options.only = only;
        options.scratch = scratch();
        options.waited_for = prepared.waited_for;
        options.figures = prepared.figures;
        options.tools = text("--tools");
        options.current = current_;
        options.not_downloaded = not_downloaded_;
        const CarriedFiles carried = carried_files();
        options.facts = carried.facts;
        options.pending = carried.pending;
        options.allowed_skip = carried.allowed_skip;
        options.orvane_without_opt_in = text("--orvane-without-opt-in");
        options.wait_limit_seconds = number("--wait-limit");
        options.request_seconds = number("--request-seconds");
        options.record_limit_seconds = number("--record-limit");
        options.consent_limit_seconds = number("--consent-limit");
        options.settle_seconds = number("--settle-seconds");
        options.eviction_seconds = number("--eviction-seconds");
        CheckRuns runs(options, home_);
        run_icloud_cases(options, home_, runs, verdicts);
    }

    void cases_without_icloud(const std::vector<std::string>& only, const RecorderProof& proof,
                              Verdicts& verdicts) override {
        const CheckOptions options = recording(proof);
        CheckRuns runs(options, home_);
        make_case_files(options.local_dir);
        Judging judging;
        judging.bounds = derive_bounds(Figures{});
        CaseContext context{runs, verdicts, std::cout, judging};
        run_cases(rows_named(mac_check::cases_without_icloud(options.local_request), only), context);
    }

    void scratch_removed() override {
        const std::string folder = scratch();
        if (folder.empty()) return;
        remove_scratch_folder(folder, text("--tools"), base_.local_dir, base_.quick_seconds);
        // Removed: the script's EXIT trap has nothing left to remove.
        std::remove((base_.local_dir + "/" + scratch_folder_file).c_str());
    }

    bool exists(const std::string& path) override {
        struct stat facts {};
        return stat(path.c_str(), &facts) == 0;
    }

private:
    std::string text(const char* name) { return flags_.texts[name]; }
    long long number(const char* name) { return flags_.numbers[name]; }

    // The scratch folder, as far as it was made; empty where none is there.
    std::string scratch() const {
        std::ifstream file(base_.local_dir + "/" + scratch_folder_file);
        std::string path;
        std::getline(file, path);
        return path;
    }

    CarriedFiles carried_files() const {
        return {base_.local_dir + "/facts", base_.local_dir + "/pending", base_.local_dir + "/allowed-skip"};
    }

    // The options of the cases: the recorder inserted where PROOF proved
    // it; where not, nothing is, and why is told.
    CheckOptions recording(const RecorderProof& proof) const {
        CheckOptions options = base_;
        if (!proof.proven) {
            options.recorder.reset();
            options.recorder_why = proof.why_not;
        }
        return options;
    }

    RunFlags& flags_;
    std::string home_;
    CheckOptions base_;
    std::string current_;
    std::string not_downloaded_;
};

std::vector<std::string> names_of_cases_without_icloud() {
    std::vector<std::string> names;
    for (const CaseRow& row : cases_without_icloud("")) names.push_back(row.name);
    return names;
}

std::vector<std::string> names_of_cases_in_icloud() {
    std::vector<std::string> names;
    for (const IcloudCaseRow& row : cases_in_icloud()) {
        if (!row.name.empty()) names.push_back(row.name);
    }
    return names;
}

}  // namespace

bool is_run_mode(const std::vector<std::string>& args) { return !args.empty() && args[0] == "run"; }

int run_mode(const std::vector<std::string>& args) {
    std::string error;
    std::optional<RunFlags> flags = parse_run_flags(args, error);
    if (!flags) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    RunSettings settings;
    settings.with_icloud = !flags->without_icloud;
    settings.only = flags->only;
    settings.icloud_names = names_of_cases_in_icloud();
    settings.without_icloud_names = names_of_cases_without_icloud();
    settings.clock = CHECK_CLOCK_NAME;
    settings.record = flags->texts["--record"];
    settings.record_runs = flags->texts["--record-dir"];
    ProcessRunWorld world(*flags);
    return run_check(settings, world, std::cout, std::cerr);
}

}  // namespace mac_check
