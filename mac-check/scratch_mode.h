// The scratch folder's life (scratch.h) on this Mac as it is, each command
// a child process under the quick limit: made by the check's run
// (run_mode.h), and removed by it, or by scripts/check-on-mac.sh's EXIT
// trap where the run was killed before it could remove it:
//
//   mac_check remove-scratch FOLDER --tools FILE --local-dir DIR --quick SECONDS
//
//   --tools      the check's tools (mac_check_tools), whose listing (listing.h)
//                lists iCloud Drive's top level and a folder not removed
//   --local-dir  a folder of the check's own outside iCloud Drive: where
//                each command's streams go
//   --quick      the limit of each command: ioreg, each rm, mkdir, du, each
//                listing
//
// remove-scratch removes FOLDER, saying what is left where it cannot:
// status 0; 1 on a fault of the check itself, said on standard error.
#pragma once

#include <string>
#include <vector>

#include "verdicts.h"

namespace mac_check {

// The file in the run's local folder that names the scratch folder as soon
// as it is there, made in part included, so that a run killed before its
// end has it removed (scripts/check-on-mac.sh's EXIT trap).
inline constexpr const char* scratch_folder_file = "scratch-folder";

// This Mac's token found, what earlier runs left said and removed, and
// this run's folder made in DRIVE, its folders deep and Note.rtfd (each
// listing by TOOLS, listing.h), named with RUN_PID, the id of a process that lives as long as the run (the
// next run looks for it); its path then in LOCAL_DIR's scratch_folder_file
// (absent where none is there). False where it was not made, said in a
// FAIL line to VERDICTS. A fault of the check itself throws.
bool scratch_made_for_run(const std::string& drive, const std::string& run_pid, const std::string& tools,
                          const std::string& local_dir, long long quick_seconds, Verdicts& verdicts);

// FOLDER removed; where it is not, what is left said (scratch.h).
void remove_scratch_folder(const std::string& folder, const std::string& tools, const std::string& local_dir,
                           long long quick_seconds);

// ARGS, the program's arguments, are the scratch mode's.
bool is_scratch_mode(const std::vector<std::string>& args);

// The scratch mode ARGS ask for, run; its status as above.
int run_scratch_mode(const std::vector<std::string>& args);

}  // namespace mac_check
