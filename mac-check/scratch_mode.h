// The program's scratch modes (scratch.h), for scripts/check-on-mac.sh's
// cases in iCloud Drive and its end:
//
//   mac_check make-scratch --drive DIR --run-pid PID --tools FILE --local-dir DIR --quick SECONDS
//                          --counts FILE
//   mac_check remove-scratch FOLDER --tools FILE --local-dir DIR --quick SECONDS
//
//   --drive      iCloud Drive's top level, where the folder is made
//   --run-pid    the id of the script's own process, which lives as long as
//                the run: the folder's name carries it, and the next run
//                looks for a process with it
//   --tools      the check's tools (mac_check_tools), whose listing (listing.h)
//                lists iCloud Drive's top level and a folder not removed
//   --local-dir  a folder of the check's own outside iCloud Drive: where
//                each command's streams go, and make-scratch's answer, the
//                folder's path, in the file scratch-folder (absent where
//                none was made)
//   --quick      the limit of each command: ioreg, each rm, mkdir, du, each
//                listing
//   --counts     as check_options.h gives it: the verdicts, written at the
//                end (a FAIL where no folder was made)
//
// make-scratch finds this Mac's token, says and removes what earlier runs
// left, and makes the folder with its folders deep and Note.rtfd: status 0
// where it is made, 3 where not (said as a FAIL). remove-scratch removes
// FOLDER, saying what is left where it cannot: status 0. Either: 1 on a
// fault of the check itself, said on standard error.
#pragma once

#include <string>
#include <vector>

namespace mac_check {

// ARGS, the program's arguments, are a scratch mode's.
bool is_scratch_mode(const std::vector<std::string>& args);

// The scratch mode ARGS ask for, run; its status as above.
int run_scratch_mode(const std::vector<std::string>& args);

}  // namespace mac_check
