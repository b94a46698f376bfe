// The runs of the check's program: each command run in-process by the
// runner (runner.h), made into its record (run_to_record.h) and kept in a
// record folder of its own (record_folder.h), numbered in the order run.
// A run that the runner cannot make, or a folder that cannot be written, is
// the check's own fault: CheckFault.
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check_options.h"
#include "judgments.h"
#include "record_folder.h"
#include "run_record.h"

namespace mac_check {

struct CheckFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a command is run.
struct RunHow {
    Streams streams = Streams::apart;
    // With the recorder inserted, where it is proven here.
    bool recorded = true;
    // Its limit; the check's quick one where none is given.
    std::optional<long long> limit_ms;
    // A signal sent that long after its first line (the runner's --signal).
    std::optional<int> signal;
    long long signal_after_ms = 0;
    // Where it runs; the check's own working folder where none is given.
    std::optional<std::string> cwd;
};

class CheckRuns {
public:
    // HOME: the home folder, which nothing kept may name.
    CheckRuns(const CheckOptions& options, const std::string& home);

    // The record folder of the next case or note, LABEL: NN-LABEL in the
    // record folder, numbered on from what an earlier run of the program
    // left there.
    std::string next_folder(const std::string& label);

    // COMMAND, run as HOW says; its record, kept in FOLDER with READINGS
    // (the helper's, which the case judges orvane against). The record names
    // its folder as the filtered output shows it.
    RunRecord run(const std::string& folder, const std::vector<std::string>& command, const RunHow& how = {},
                  const std::vector<RecordFile>& readings = {});
    // COMMAND, run as HOW says, and its record, kept nowhere yet: for a run
    // whose record must be changed before it is kept (the names of a place
    // that may name the owner left out). Its folder is the caller's to set.
    RunRecord ran(const std::vector<std::string>& command, const RunHow& how = {});
    // RECORD kept in FOLDER again, with what was added to it since (the
    // readings after the run).
    void keep(const std::string& folder, const RunRecord& record, const std::vector<RecordFile>& readings = {});

    // The platform's reading of PATH, by the helper (its raw status, and its
    // request, download and status in one line), and the
    // file's own facts by the check's tools (size and date, and its digest
    // where the platform reads it as CURRENT), each under the quick limit;
    // each empty where it could not be read.
    PlatformReading reading(const std::string& path, const std::string& current);

    // The runs of a start-up timing, each in a folder of its own in FOLDER:
    // COMMAND, recorded, each followed by the helper's `constants` (a
    // Foundation tool's start and nothing more), until every run is made or
    // the timing's limit is reached (the run under way then ended by it).
    Timings timings(const std::string& folder, const std::vector<std::string>& command);

    // A RECORD of COMMAND, judging nothing: its standard output, its
    // standard error after it, and its status, under TITLE. Its record is
    // kept as any run's; its standard output is returned.
    std::string note(const std::string& label, const std::string& title, const std::vector<std::string>& command,
                     std::ostream& out);

    // The platform's request, download and status of PATH in one line, by
    // the helper's `progress` (REQUESTED=… DOWNLOADING=… STATUS=…), under
    // the quick limit; empty where it could not be read.
    std::optional<std::string> progress(const std::string& path);

    const CheckOptions& options() const { return options_; }
    // The home folder, which nothing kept may name.
    const std::string& home() const { return home_; }
    // What the recorder's proof found, for every record.
    const CallRecord& proof() const { return proof_; }
    // FOLDER as the filtered output shows it.
    std::string shown(const std::string& folder) const;

private:
    CheckOptions options_;
    std::string home_;
    CallRecord proof_;
    int next_ = 1;
};

// RECORD's lines as a note shows them (CheckRuns::note): TITLE, its
// standard output, its standard error after it, and its status.
void print_note(const std::string& title, const RunRecord& record, std::ostream& out);

}  // namespace mac_check
