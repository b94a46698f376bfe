// The Mac check's own program (mac_check): runs the cases that need no
// iCloud Drive (cases_without_icloud.h), each command in-process through
// the runner, each run kept as a record folder, every verdict through the
// one emitter, flushed as it is judged. scripts/check-on-mac.sh runs it
// with the flags of check_options.h and adds its counts (--counts) to its
// own. Status 0 once it has run the cases, whatever they found; 1 on a
// fault of the check itself, saying why on standard error.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bounds.h"
#include "cases_without_icloud.h"
#include "check_options.h"
#include "check_runs.h"
#include "judgments.h"
#include "verdicts.h"

namespace {

bool counts_written(const std::string& path, const mac_check::Verdicts::Counts& counts) {
    std::ofstream file(path, std::ios::trunc);
    file << counts.passed << ' ' << counts.failed << ' ' << counts.skipped << ' ' << counts.blocking_skips << ' '
         << counts.undecided << '\n';
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mac_check;
    std::string error;
    const std::optional<CheckOptions> options =
        parse_check_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "mac_check: " << error << '\n';
        return 1;
    }
    const char* home = std::getenv("HOME");
    Verdicts verdicts(std::cout);
    int status = 0;
    try {
        make_case_files(options->local_dir);
        CheckRuns runs(*options, home == nullptr ? "" : home);
        Judging judging;
        judging.bounds = derive_bounds(Figures{});
        CaseContext context{runs, verdicts, std::cout, judging};
        run_cases(cases_without_icloud(options->local_request), context);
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
