// A run of the runner (runner.h) as the record that the judgments read
// (run_record.h): its lines with their moments, made from the streams as
// they came; how it ended; the calls recorded, of every layer, with what the
// recorder's proof found.
#pragma once

#include <string>
#include <vector>

#include "run_options.h"
#include "run_record.h"
#include "runner.h"

namespace mac_check {

// The lines of a stream, from its chunks as they were read: each line's
// moment is that of the read that brought its newline; a last line without
// one has the moment of the read that brought its last byte.
std::vector<Line> lines_of_chunks(const std::vector<StreamChunk>& chunks);

// The calls in the runner's file of calls (LAYER KIND START_MS END_MS
// RESULT, a line a call, recorded_calls.h); a line of another form is left
// out.
std::vector<Call> calls_in(const std::string& text);

// The record of the run that OPTIONS asked for and RESULT tells, with
// CALLS_TEXT, the runner's file of calls ("" where nothing recorded), and
// `proof`, what the recorder's proof found (its calls are the run's own).
RunRecord record_of(const RunOptions& options, const RunResult& result, const std::string& calls_text,
                    const CallRecord& proof);

}  // namespace mac_check
