// The recorder's proof, judged from its runs' records: before any case, the
// recorder inserted into orvane must record both of orvane's calls on a
// local file, or it is set aside (proof_mode.h makes the runs).
#pragma once

#include <string>
#include <vector>

#include "run_record.h"

namespace mac_check {

struct RecorderProof {
    bool proven = false;
    std::string why_not;
    std::string line;  // the RECORD line that says which
    // Where it is not proven: the first line that orvane, and the helper,
    // wrote on standard error (the loader's words, where it stopped orvane),
    // each set in under the RECORD line.
    std::vector<std::string> notes;
};

// The helper's reading of the file in its run `helper_run` (`helper status
// FILE`): its first line, "absent" for "(absent)"; empty where it wrote none.
std::string helper_reading(const RunRecord& helper_run);

// Why `orvane --status FILE` (`status_run`) does not prove the recorder:
// its judged layer must hold exactly one call, a read, whose answer is the
// helper's reading of FILE (`helper_run`), stamped within the run; empty
// where it does. Only then is the request's run made.
std::string status_proof_fault(const RunRecord& helper_run, const RunRecord& status_run, const std::string& file);

// The proof from its runs on FILE: the status run as above; then `orvane
// --request-download FILE` (`request_run`, nullptr where the status run
// failed the proof), whatever the platform answers, exactly one request
// and nothing else, within the run. A stamp before orvane's start is one
// that the runner's axis puts below 0. Where it is not proven, nothing more
// is inserted into orvane, and each judgment that needs the record is
// UNDECIDED.
RecorderProof prove_recorder(const RunRecord& helper_run, const RunRecord& status_run, const RunRecord* request_run,
                             const std::string& file);

}  // namespace mac_check
