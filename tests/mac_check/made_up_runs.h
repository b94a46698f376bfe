// Made-up records of runs, for the judgments' tests.
#pragma once

#include <string>
#include <vector>

#include "judgments.h"

namespace made_up {

// Calls written short: "q100-105A" a request from 100 to 105 ms, accepted
// (R refused); "r106-116N" a read, not current (C current, X absent, F
// failed); "r106x135" 135 reads of 10 ms from 106 ms, 2010 ms apart, the last
// current. Comma-separated.
std::vector<mac_check::Call> calls(const std::string& written, const std::string& layer = "objc");

// What the check measured, as the self-test's made-up Mac: reads of 10 ms
// and 2 ms of CPU, a start of 40 ms of CPU, a wake-up lateness of 10 ms, a
// download of 1 MiB that lasts 1 s, long enough for
// the waits and the signals (860 ms); the platform's current status is
// "Current".
mac_check::Judging judging();

// A wait: the calls; the acceptance line at accepted_ms and the completion
// line at complete_ms (none where negative); its end and CPU. Standard
// streams apart, status 0, the recorder proven.
mac_check::RunRecord wait(const std::string& written_calls, long long accepted_ms, long long complete_ms,
                          long long end_ms, long long cpu_ms);

// The verdict on ASPECT among `verdicts`; throws where there is none.
const mac_check::Verdict& on(const std::vector<mac_check::Verdict>& verdicts, const std::string& aspect);

// Each verdict as "ASPECT OUTCOME", for messages.
std::string listed(const std::vector<mac_check::Verdict>& verdicts);

}  // namespace made_up
