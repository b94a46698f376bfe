/*
 * Runs commands one after another under a time limit, turns each result into a record and writes
 * that record, filtered, into a folder. Most runs go through run, which is ran followed by keep; a
 * caller that must change a record first calls those two itself. The short readings of a file's
 * state take another path, first_line_of, which keeps no record and gives an empty value on
 * failure where the recorded runs throw CheckFault. Both paths write to fixed file names in the
 * local folder, so two runs must not overlap.
 */
#include "check_runs.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>

#include <dirent.h>

#include "check_clock.h"
#include "record_filter.h"
#include "run_to_record.h"
#include "runner.h"

namespace mac_check {

// The proof's verdict is set once here and handed to record_of for every later run, so a record
// made without the recorder still carries the reason.
CheckRuns::CheckRuns(const CheckOptions& options, const std::string& home) : options_(options), home_(home) {
    proof_.proven = options.recorder.has_value();
    proof_.why_not = options.recorder_why;
    proof_.layer = options.layer;
    // Each case in iCloud Drive is a run of its own of the program, and the
    // cases without it one more, after them: each run's folders follow
    // those of the runs before it.
    if (DIR* folder = opendir(options.record_dir.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            // Entries are counted, not read for their numbers: three folders there make the next
            // one 04. Folders must therefore stay in place between runs. Where the record folder
            // does not exist yet, numbering starts at 01.
            if (entry->d_name[0] != '.') ++next_;
        }
        closedir(folder);
    }
}

std::string CheckRuns::next_folder(const std::string& label) {
    // Sixteen characters hold any int with its dash. The padding is a minimum: 7 gives "07-" and
    // 100 gives "100-". Each call uses up a number, even if no folder is then written.
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", next_++);
    return options_.record_dir + "/" + number + label;
}

std::string CheckRuns::shown(const std::string& folder) const { return filtered_line(folder, home_); }

namespace {
// A file that is missing or cannot be opened reads as empty text, not as an error.
std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
}  // namespace

RunRecord CheckRuns::run(const std::string& folder, const std::vector<std::string>& command, const RunHow& how,
                         const std::vector<RecordFile>& readings) {
    RunRecord record = ran(command, how);
    // Set before keep, so that the record written and the record returned name the same folder.
    record.folder = shown(folder);
    keep(folder, record, readings);
    return record;
}

RunRecord CheckRuns::ran(const std::vector<std::string>& command, const RunHow& how) {
    // The runner's files, in the check's own folder: what is kept is the
    // record folder, filtered.
    RunOptions options;
    options.command = command;
    options.limit_ms = how.limit_ms.value_or(options_.quick_seconds * 1000);
    options.out = options_.local_dir + "/program-out";
    options.err = how.streams == Streams::one_pipe ? options.out : options_.local_dir + "/program-err";
    options.closed_reader = how.streams == Streams::closed_reader;
    options.signal = how.signal;
    options.signal_after_ms = how.signal_after_ms;
    options.cwd = how.cwd;
    // Both the caller's wish and a proven recorder are needed. Otherwise `calls` stays unset and
    // the record is made from empty call text.
    if (how.recorded && options_.recorder) {
        options.recorder = options_.recorder;
        options.calls = options_.local_dir + "/program-calls";
    }
    RunResult result;
    std::string error;
    // Only a failure of the runner itself throws. A command that ends badly or reaches its limit
    // is a result, found in the record's ending.
    if (!run_command(options, result, error)) throw CheckFault("the runner could not run " + command[0] + ": " + error);
    return record_of(options, result, options.calls ? text_of(*options.calls) : "", proof_);
}

void CheckRuns::keep(const std::string& folder, const RunRecord& record, const std::vector<RecordFile>& readings) {
    std::string error;
    if (!write_record_folder(folder, record_files(record, readings, home_), error)) {
        throw CheckFault("the record folder could not be written: " + error);
    }
}

namespace {

// The first line of what COMMAND wrote on standard output, where it ended
// with status 0 within LIMIT_MS; its complaints on standard error are never
// taken for a value.
std::optional<std::string> first_line_of(const std::vector<std::string>& command, long long limit_ms,
                                         const std::string& local_dir) {
    RunOptions options;
    options.command = command;
    options.limit_ms = limit_ms;
    options.out = local_dir + "/reading";
    options.err = local_dir + "/reading-err";
    RunResult result;
    std::string error;
    if (!run_command(options, result, error) || result.died_of || result.status != 0) return std::nullopt;
    std::string text;
    // The chunks are joined before the cut, because a line may be split between them: "ab" and
    // "c\nd" give "abc". Success with no output gives an empty string, which differs from no
    // value.
    for (const StreamChunk& chunk : result.out_chunks) text += chunk.bytes;
    return text.substr(0, text.find('\n'));
}

}  // namespace

// The status is read first because it decides whether the digest may be taken; a status that could
// not be read equals no string, so the digest is then left out too.
PlatformReading CheckRuns::reading(const std::string& path, const std::string& current) {
    const long long limit_ms = options_.quick_seconds * 1000;
    PlatformReading reading;
    reading.status = first_line_of({options_.helper, "status", path}, limit_ms, options_.local_dir);
    reading.progress = first_line_of({options_.helper, "progress", path}, limit_ms, options_.local_dir);
    if (const std::optional<std::string> facts =
            first_line_of({options_.tools, "facts", path}, limit_ms, options_.local_dir)) {
        // Split at the first space only, so "1234 A B" gives size "1234" and modified "A B".
        // Without a space both stay empty.
        const std::size_t space = facts->find(' ');
        if (space != std::string::npos) {
            reading.size = facts->substr(0, space);
            reading.modified = facts->substr(space + 1);
        }
    }
    // Its content only where the platform reads it as current: the read then
    // fetches nothing.
    if (reading.status == current) {
        reading.digest = first_line_of({options_.tools, "digest", path}, limit_ms, options_.local_dir);
    }
    return reading;
}

Timings CheckRuns::timings(const std::string& folder, const std::vector<std::string>& command) {
    Timings timings;
    timings.runs_wanted = options_.timed_runs;
    timings.limit_seconds = options_.timing_limit_seconds;
    // One deadline for all the runs together, not for each. With a limit of 60 s and 45 s used,
    // the next run gets 15,000 ms.
    const long long deadline = check_clock_ns() / 1000000 + options_.timing_limit_seconds * 1000;
    const auto ran_in_time = [&](const RunRecord& record) { return record.ending.kind != Ending::Kind::time_limit; };
    for (int run = 1; run <= options_.timed_runs; ++run) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", run);
        for (bool is_orvane : {true, false}) {
            const long long left = deadline - check_clock_ns() / 1000000;
            if (left <= 0) return timings;
            RunHow how;
            how.recorded = is_orvane;
            how.limit_ms = left;
            const std::string name = std::string(is_orvane ? "orvane-" : "helper-") + number;
            const RunRecord record = is_orvane ? this->run(folder + "/" + name, command, how)
                                               : this->run(folder + "/" + name, {options_.helper, "constants"}, how);
            (is_orvane ? timings.orvane : timings.helper).push_back(record);
            // Checked after the record is added, so a run cut off by the limit is the last one in
            // its list, and orvane's list can be one longer than the helper's. The caller can see
            // a shortfall by comparing with runs_wanted.
            if (!ran_in_time(record)) return timings;
        }
    }
    return timings;
}

namespace {
void indented(const std::string& text, std::ostream& out) {
    for (const Line& line : lines_of(text, 0)) out << "         " << line.text << '\n';
}
}  // namespace

std::string CheckRuns::note(const std::string& label, const std::string& title,
                            const std::vector<std::string>& command, std::ostream& out) {
    RunHow how;
    // A note judges nothing, so the recorder is left out; the quick limit and separate streams
    // still apply.
    how.recorded = false;
    const RunRecord record = run(next_folder(label), command, how);
    print_note(title, record, out);
    return record.out_text();
}

void print_note(const std::string& title, const RunRecord& record, std::ostream& out) {
    out << "RECORD " << title << '\n';
    indented(record.out_text(), out);
    if (!record.err.empty()) {
        out << "         (on standard error:)\n";
        indented(record.err_text(), out);
    }
    out << "         (exit status " << record.ending.shell_status() << ")\n" << std::flush;
}

std::optional<std::string> CheckRuns::progress(const std::string& path) {
    return first_line_of({options_.helper, "progress", path}, options_.quick_seconds * 1000, options_.local_dir);
}

}  // namespace mac_check
