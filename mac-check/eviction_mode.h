// The program's eviction modes (eviction.h), one eviction a run, as the
// self-test's plumbing plays one against a made-up helper (the check itself
// evicts in-process, in its measuring and its loop over the cases):
//
//   mac_check evict FILE | evict-folder FOLDER FILE | settle
//             --helper PATH --tools PATH --local-dir DIR --quick SECONDS
//             --current RAW --not-downloaded RAW --facts FILE --pending FILE
//             --allowed-skip FILE --settle-seconds SECONDS --eviction-seconds SECONDS
//             --works true|false
//
//   --helper, --tools, --local-dir, --quick, --current, --not-downloaded
//                       as check_options.h gives them; each helper call and
//                       the facts' read a child process under --quick
//   --facts, --pending, --allowed-skip
//                       what carries over from case to case (carried.h):
//                       read, then written back as the eviction leaves it
//   --settle-seconds    how long each request left running has to end
//   --eviction-seconds  how long the eviction is retried
//   --works             false once eviction (of files, or of folders, as the
//                       mode is) has failed for the whole time: not tried again
//
// Status 0: evicted (settled, for settle); 3: not; 4: not, the eviction
// failed for the whole time; 1: a fault of the check itself, said on
// standard error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "eviction.h"

namespace mac_check {

// The platform and time as they are, for an eviction made in-process: each
// helper call, and each read of a file's facts by TOOLS, a child process of
// its own under QUICK_MS, its output in LOCAL_DIR.
std::unique_ptr<EvictionWorld> process_eviction_world(const std::string& helper, const std::string& tools,
                                                      const std::string& local_dir, long long quick_ms);

// ARGS, the program's arguments, are an eviction mode's.
bool is_eviction_mode(const std::vector<std::string>& args);

// The eviction ARGS ask for, made; its status as above.
int run_eviction_mode(const std::vector<std::string>& args);

}  // namespace mac_check
