// The check's whole run after its builds, as scripts/check-on-mac.sh runs
// it, in one process (the sequence in run_sequence.h):
//
//   mac_check run --orvane PATH --helper PATH --recorder LIBS --layer LAYER --tools PATH
//             --local-dir DIR --record FILE --record-dir DIR --quick SECONDS
//             --local-request refused|accepted|'' --timing-limit SECONDS --timed-runs N
//             (--without-icloud | --drive DIR --run-pid PID) --upload-seconds SECONDS
//             --settle-seconds SECONDS --eviction-seconds SECONDS --file-mib MIB
//             --file-cap-mib MIB --read-processes N --wait-limit SECONDS
//             --request-seconds SECONDS --orvane-without-opt-in PATH|''
//             --record-limit SECONDS --consent-limit SECONDS [--only CASE]...
//
//   --recorder, --layer  the recorder of orvane's calls, inserted for its
//                        proof, and after it where the proof found it works
//   --local-dir          a folder of the check's own outside iCloud Drive,
//                        where the program makes its files (the scratch
//                        folder's path among them, scratch_mode.h)
//   --record             the record of the whole output, which the summary names
//   --record-dir         where each run's record folder goes
//   --without-icloud     the cases that need no iCloud Drive only; else
//   --drive, --run-pid   iCloud Drive's top level, and the id of a process
//                        that lives as long as the run (the scratch folder's
//                        name carries it)
//   --only CASE          a case's name, for a partial run (one --only a case)
//   the others           as check_options.h and prepare_world.h name them
//
// Its status: 0 where nothing failed and no case that judges orvane was
// skipped, 1 where not, 2 where this Mac cannot run the check (said in its
// last line) or a case named is none of the check's; 1 too where the
// flags are wrong, said on standard error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mac_check {

// The run's flags as given: each flag with a value once, the numbers whole.
struct RunFlags {
    std::map<std::string, std::string> texts;
    std::map<std::string, long long> numbers;
    bool without_icloud = false;
    std::vector<std::string> only;
};

// The flags of ARGS (from the mode word on), or the reason they are wrong,
// in `error`: each one needed given, only --local-request and
// --orvane-without-opt-in empty.
std::optional<RunFlags> parse_run_flags(const std::vector<std::string>& args, std::string& error);

bool is_run_mode(const std::vector<std::string>& args);
int run_mode(const std::vector<std::string>& args);

}  // namespace mac_check
