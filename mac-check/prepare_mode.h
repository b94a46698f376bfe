// The program's mode that comes before the cases in iCloud Drive, for
// scripts/check-on-mac.sh: the files written in the scratch folder
// (scratch_files.h), their uploads waited for, the two that the cases judge
// read as current and remembered (uploads.h), the platform measured and the
// file waited for sized (measuring.h), then the bounds printed, made from
// what was measured (bounds.h):
//
//   mac_check prepare --scratch DIR --helper PATH --tools PATH --local-dir DIR
//             --quick SECONDS --current RAW --not-downloaded RAW
//             --facts FILE --pending FILE --allowed-skip FILE --counts FILE
//             --upload-seconds SECONDS --settle-seconds SECONDS
//             --eviction-seconds SECONDS --file-mib MIB --file-cap-mib MIB
//             --read-processes N
//
//   --facts, --pending, --allowed-skip
//                       what carries over to the cases (carried.h): read, then
//                       written back with the files remembered and the
//                       requests that may still run
//   --counts            its FAIL lines counted, as the other modes count theirs
//
// Status 0: measured; DIR/measured (in --local-dir) then holds, a NAME VALUE
// line each, what the script still needs of it: the file waited for, its
// size, the time a request left running has to end, the figures that each
// case is handed, and the sleep and the noise that the sleep's ceiling is
// made from (empty for a figure not measured). 2: this Mac cannot run the
// check, the reason in DIR/cannot-run. 3: the setup failed, said in a FAIL
// line. 1: a fault of the check itself, said on standard error.
#pragma once

#include <string>
#include <vector>

namespace mac_check {

bool is_prepare_mode(const std::vector<std::string>& args);
int run_prepare_mode(const std::vector<std::string>& args);

}  // namespace mac_check
