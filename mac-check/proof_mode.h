// The recorder's proof: before any case, whether the recorder of orvane's
// platform calls works on this Mac (proof_judgment.h), made by the check's
// run (run_mode.h), and alone, for the self-test's recorder.sh:
//
//   mac_check prove --orvane PATH --helper PATH --recorder LIBS --layer LAYER
//             --local-dir DIR --record-dir DIR --counts FILE [--quick SECONDS]
//
// with the flags of check_options.h. On a local file that it makes in
// --local-dir (plain.txt), each a run of its own, kept in a record folder
// of its own: the helper's reading of it; `orvane --status` on it, with the
// recorder inserted; then, where that read proves it, `orvane
// --request-download` on it. Where both layers recorded (the self-test's
// stand-in beside the recorder), each run's two records must agree: a FAIL
// of `recorder` where they do not, counted in --counts. It prints the
// RECORD line of what it found, and writes what the check goes on with to
// --local-dir's recorder-proof:
//
//   proven | unproven
//   WHY (empty where proven)
//
// Where it is unproven, the check inserts nothing into orvane from then on.
// Status 0 once the proof is made, whatever it found; 1 on a fault of the
// check itself, said on standard error (check_main.cpp, as for the cases).
#pragma once

#include <string>
#include <vector>

#include "check_options.h"
#include "check_runs.h"
#include "proof_judgment.h"
#include "verdicts.h"

namespace mac_check {

// The file in --local-dir that the proof leaves for the check.
inline constexpr const char* recorder_proof_file = "recorder-proof";

// ARGS, the program's arguments, are the proof mode's: its word, then the
// flags of check_options.h.
bool is_proof_mode(const std::vector<std::string>& args);

// The proof that OPTIONS ask for, made through RUNS, its verdicts and
// RECORD lines given to VERDICTS; what it found written for the check, and
// returned. A fault of the check's own (no --recorder given, a file that
// cannot be written, a run that the runner cannot make) throws CheckFault.
RecorderProof make_proof(const CheckOptions& options, CheckRuns& runs, Verdicts& verdicts);

}  // namespace mac_check
