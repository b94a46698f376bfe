// The Mac check's own program (mac_check): runs the cases that need no
// iCloud Drive (cases_without_icloud.h), or, in its second mode, every case
// in iCloud Drive, each one's precondition made by one loop over their table
// (icloud_cases_mode.h), or, in its eviction modes, an eviction
// (eviction_mode.h), or, in its scratch modes, the scratch folder made or
// removed (scratch_mode.h), or the files written there and the platform
// measured (prepare_mode.h), or the recorder's proof (proof_mode.h);
// each command in-process through the runner, each run kept as a record
// folder, every verdict through the one emitter, flushed as it is judged.
// scripts/check-on-mac.sh runs it with the flags of check_options.h and adds
// its counts (--counts) to its own. Status 0 once it has run the cases,
// whatever they found; 1 on a fault of the check itself, saying why on
// standard error. `mac_check case-names` lists the cases of both;
// `mac_check bounds` prints the bounds made from the figures given;
// `mac_check prove` makes the recorder's proof (proof_mode.h);
// `mac_check clock` names the clock of every stamp (check_clock.h).
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bounds.h"
#include "carried.h"
#include "case_selection.h"
#include "cases_in_icloud.h"
#include "cases_without_icloud.h"
#include "check_options.h"
#include "check_clock.h"
#include "check_runs.h"
#include "eviction_mode.h"
#include "icloud_cases_mode.h"
#include "judgments.h"
#include "scratch_mode.h"
#include "proof_mode.h"
#include "prepare_mode.h"
#include "verdicts.h"

namespace {

bool counts_written(const std::string& path, const mac_check::Verdicts::Counts& counts) {
    std::ofstream file(path, std::ios::trunc);
    file << counts.passed << ' ' << counts.failed << ' ' << counts.skipped << ' ' << counts.blocking_skips << ' '
         << counts.undecided << '\n';
    file.close();
    return static_cast<bool>(file);
}

void run_without_icloud(const mac_check::CheckOptions& options, mac_check::CheckRuns& runs,
                        mac_check::Verdicts& verdicts) {
    using namespace mac_check;
    make_case_files(options.local_dir);
    Judging judging;
    judging.bounds = derive_bounds(Figures{});
    CaseContext context{runs, verdicts, std::cout, judging};
    run_cases(rows_named(cases_without_icloud(options.local_request), options.only), context);
}

// Every case's name, one a line, after the table it is in: what a partial
// run may name.
void print_case_names() {
    using namespace mac_check;
    for (const CaseRow& row : cases_without_icloud("")) std::cout << "without-icloud " << row.name << '\n';
    for (const IcloudCaseRow& row : cases_in_icloud()) {
        if (!row.name.empty()) std::cout << "icloud " << row.name << '\n';
    }
}

// The bounds made from the figures given, as the record shows them, once
// they are measured: the same that each case is judged against.
int print_bounds(const std::vector<std::string>& args) {
    using namespace mac_check;
    std::string error;
    const std::optional<BoundsOptions> options = parse_bounds_options(args, error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    for (const std::string& line : derive_bounds(options->figures, options->margins).described(options->clock)) {
        std::cout << line << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mac_check;
    if (argc == 2 && std::string(argv[1]) == "case-names") {
        print_case_names();
        return std::cout.flush() ? 0 : 1;
    }
    if (argc >= 2 && std::string(argv[1]) == "bounds") return print_bounds({argv + 2, argv + argc});
    if (argc == 2 && std::string(argv[1]) == "clock") return std::cout << CHECK_CLOCK_NAME << '\n' << std::flush ? 0 : 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (is_eviction_mode(args)) return run_eviction_mode(args);
    if (is_scratch_mode(args)) return run_scratch_mode(args);
    if (is_prepare_mode(args)) return run_prepare_mode(args);
    const bool proving = is_proof_mode(args);
    std::string error;
    const std::optional<CheckOptions> options =
        parse_check_options(proving ? std::vector<std::string>(args.begin() + 1, args.end()) : args, error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    const char* home = std::getenv("HOME");
    Verdicts verdicts(std::cout);
    int status = 0;
    try {
        CheckRuns runs(*options, home == nullptr ? "" : home);
        if (proving) {
            make_proof(*options, runs, verdicts);
        } else if (options->icloud_cases) {
            run_icloud_cases(*options, home == nullptr ? "" : home, runs, verdicts);
        } else {
            run_without_icloud(*options, runs, verdicts);
        }
    } catch (const std::exception& fault) {
        std::cout << std::flush;
        std::cerr << "mac_check: " << fault.what() << '\n';
        status = 1;
    }
    if (!counts_written(options->counts, verdicts.counts())) {
        std::cerr << "mac_check: the counts could not be written: " << options->counts << '\n';
        status = 1;
    }
    return status;
}
