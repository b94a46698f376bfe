// What carries over from case to case by design, kept in small files of the
// check's local folder, so that each run of the program (the measuring,
// the loop over the cases in iCloud Drive, an eviction) hands it on to the
// next: the facts kept by path, the files with a download request that may
// still run, and the one allowed skip. The program reads them before it
// acts, and writes them back as it leaves them; the run names them
// (run_mode.h), in its local folder.
//
//   facts         a line a file: SIZE MODIFIED DIGEST AWAY PATH, "-" for a
//                 fact not known yet, AWAY "away" where the copy was away at
//                 the last look, else "here"; PATH the rest of the line
//   pending       a path a line
//   allowed-skip  "used" once the one allowed skip is taken, else empty
#pragma once

#include <string>

#include "judgments.h"

namespace mac_check {

struct Carried {
    FactsByPath facts;
    PendingRequests pending;
    AllowedSkip allowed;
};

// Each file's text as the program reads it, and as it writes it back; a
// line of another form is the check's own fault (std::invalid_argument).
FactsByPath facts_of(const std::string& text);
std::string facts_text(const FactsByPath& facts);
PendingRequests pending_of(const std::string& text);
std::string pending_text(const PendingRequests& pending);
AllowedSkip allowed_skip_of(const std::string& text);
std::string allowed_skip_text(const AllowedSkip& allowed);

// The three files, read (a missing one is empty) and written back; a file
// that cannot be written is the check's own fault (CheckFault).
Carried read_carried(const std::string& facts, const std::string& pending, const std::string& allowed_skip);
void write_carried(const Carried& carried, const std::string& facts, const std::string& pending,
                   const std::string& allowed_skip);

}  // namespace mac_check
