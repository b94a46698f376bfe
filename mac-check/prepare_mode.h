// What comes before the cases in iCloud Drive in the check's run
// (run_mode.h): the files written in the scratch folder (scratch_files.h),
// their uploads waited for, the two that the cases judge read as current
// and remembered (uploads.h), the platform measured and the file waited
// for sized (measuring.h), then the bounds printed, made from what was
// measured (bounds.h); each command a child process under its limit.
#pragma once

#include <string>

#include "prepare_world.h"
#include "run_sequence.h"
#include "verdicts.h"

namespace mac_check {

// The files in which what carries over to the cases is kept (carried.h):
// read, then written back with the files remembered and the requests that
// may still run.
struct CarriedFiles {
    std::string facts;
    std::string pending;
    std::string allowed_skip;
};

// The files written in SCRATCH and the platform measured, as SETTINGS ask,
// each command's streams in LOCAL_DIR, FAIL lines to VERDICTS: measured,
// with the file waited for and the figures that each case is handed;
// failed, said in a FAIL line; or cannot_run, saying why (an upload not over
// in time, an account over its quota, a disk too full, a network too slow).
// A fault of the check itself throws.
Prepared prepare_in_icloud(const PrepareSettings& settings, const std::string& scratch, const std::string& local_dir,
                           const CarriedFiles& carried_files, Verdicts& verdicts);

}  // namespace mac_check
