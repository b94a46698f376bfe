// A run's record folder: what the judgments of the run were made from, kept
// with the check's output so that a FAIL or UNDECIDED line can be traced to
// it. Each file is text, a line a fact, and passes the record's filter
// (record_filter.h), as the output does: nothing in it names the owner.
//
//   command   its words, one a line
//   ending    the status or signal, its end, its CPU, its pipes' end-of-file,
//             what of it was left, the runner's longest stall, where its
//             streams went, the signal it was sent
//   stdout    each line as MS "TEXT\n", MS the moment it reached the pipe
//   stderr    (in stdout where both streams went to one pipe)
//   calls     whether the recorder is proven here, then each call recorded,
//             LAYER KIND START_MS-END_MS RESULT
//   before, after
//             the platform's readings of the file, where taken
//   and any reading of the helper's that the case judged orvane against.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "run_record.h"

namespace mac_check {

// A file of the folder: its name and its text.
using RecordFile = std::pair<std::string, std::string>;

// The files of RECORD's folder, with `readings` (a name and its text each)
// after them, every line filtered for HOME.
std::vector<RecordFile> record_files(const RunRecord& record, const std::vector<RecordFile>& readings,
                                     const std::string& home);

// Makes FOLDER (and the folders above it) and writes FILES there; false,
// with why in `error`, where it cannot.
bool write_record_folder(const std::string& folder, const std::vector<RecordFile>& files, std::string& error);

}  // namespace mac_check
