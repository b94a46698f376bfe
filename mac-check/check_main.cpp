// The Mac check's own program (mac_check). Its run (run_mode.h) is the
// whole check after the builds, as scripts/check-on-mac.sh runs it: the
// recorder's proof, the scratch folder in iCloud Drive, the files written
// there and the platform measured, every case there in one loop over their
// table, the cases that need no iCloud Drive, the summary and the status;
// each command in-process through the runner, each run kept as a record
// folder, every verdict through the one emitter, flushed as it is judged.
// Its other modes, each for the one that still calls it: an eviction
// (eviction_mode.h, for the self-test's plumbing), the scratch folder
// removed (scratch_mode.h, for the script's EXIT trap where a run was
// killed), the recorder's proof alone (proof_mode.h, for the self-test's
// recorder.sh), and `mac_check bounds`, which prints the bounds made from
// the figures given.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bounds.h"
#include "check_options.h"
#include "check_runs.h"
#include "eviction_mode.h"
#include "proof_mode.h"
#include "run_mode.h"
#include "scratch_mode.h"
#include "verdicts.h"

namespace {

bool counts_written(const std::string& path, const mac_check::Verdicts::Counts& counts) {
    std::ofstream file(path, std::ios::trunc);
    file << counts.passed << ' ' << counts.failed << ' ' << counts.skipped << ' ' << counts.blocking_skips << ' '
         << counts.undecided << '\n';
    file.close();
    return static_cast<bool>(file);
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

// The recorder's proof alone, with the flags of check_options.h, its counts
// written to --counts.
int prove_alone(const std::vector<std::string>& args) {
    using namespace mac_check;
    std::string error;
    const std::optional<CheckOptions> options = parse_check_options(args, error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    const char* home = std::getenv("HOME");
    Verdicts verdicts(std::cout);
    int status = 0;
    try {
        CheckRuns runs(*options, home == nullptr ? "" : home);
        make_proof(*options, runs, verdicts);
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

}  // namespace

int main(int argc, char** argv) {
    using namespace mac_check;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (is_run_mode(args)) return run_mode(args);
    if (!args.empty() && args[0] == "bounds") return print_bounds({args.begin() + 1, args.end()});
    if (is_eviction_mode(args)) return run_eviction_mode(args);
    if (is_scratch_mode(args)) return run_scratch_mode(args);
    if (is_proof_mode(args)) return prove_alone({args.begin() + 1, args.end()});
    std::cerr << "mac_check: usage: mac_check run|prove|evict|evict-folder|remove-scratch|bounds …\n";
    return 1;
}
