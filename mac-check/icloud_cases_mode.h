// The cases in iCloud Drive, in the check's run (run_mode.h), with the
// options of check_options.h: what carries over read once (carried.h), the
// links outside iCloud Drive that rows run through made, every row of the
// table run by the loop (icloud_loop.h) on the platform and orvane as they
// are, then what carries over written back once. Each helper call, each
// tool and each run of orvane a child process with its limit.
#pragma once

#include <string>

#include "check_options.h"
#include "check_runs.h"
#include "verdicts.h"

namespace mac_check {

// The cases in iCloud Drive as OPTIONS ask, HOME the home folder; a fault
// of the check's own throws.
void run_icloud_cases(const CheckOptions& options, const std::string& home, CheckRuns& runs, Verdicts& verdicts);

}  // namespace mac_check
