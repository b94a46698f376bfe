/*
 * Makes the runs that test the recorder and leaves the result for the rest of the check. A local
 * file is written, the helper reads it without the recorder, then orvane is run on it with the
 * recorder inserted, first for its status and, if that passes, for a download request. Each run is
 * kept in its own folder and each orvane run's two records are compared, while prove_recorder
 * gives the judgment. The result is printed and written to a file in the local folder.
 */
#include "proof_mode.h"

#include <fstream>
#include <optional>

#include "proof_judgment.h"
#include "tools_logic.h"

namespace mac_check {

namespace {

// The calls of RECORD, every layer's, as the runner writes them, for the
// tools' comparison of the two records (recorders_verdict).
std::string calls_text(const RunRecord& record) {
    std::string text;
    for (const Call& call : record.calls.calls) {
        // One call a line: layer, kind, start, end, result, as in "LAYER read 12 15 RESULT".
        text += call.layer + (call.kind == Call::Kind::read ? " read " : " request ") +
                std::to_string(call.start_ms) + " " + std::to_string(call.end_ms) + " " + call.result + "\n";
    }
    return text;
}

class Proof {
public:
    Proof(CheckRuns& runs, Verdicts& verdicts) : runs_(runs), verdicts_(verdicts) {}

    // COMMAND, with the recorder inserted where RECORDED, kept in a folder
    // LABEL; its record says that the recorder is under its proof there.
    RunRecord run(const std::string& label, const std::vector<std::string>& command, bool recorded) {
        RunHow how;
        how.recorded = recorded;
        const std::string folder = runs_.next_folder(label);
        RunRecord record = runs_.ran(command, how);
        record.folder = runs_.shown(folder);
        // Set before keep, so that the record on disk carries the same words as the one returned.
        record.calls.proven = false;
        record.calls.why_not = "not yet: this is one of the runs of its proof";
        runs_.keep(folder, record);
        return record;
    }

    // Where RECORD holds both layers, that they agree: said, or a FAIL of
    // `recorder`, once (a later disagreement is said under it).
    void agree(const RunRecord& record) {
        // A verdict that starts with neither word is passed over in silence. "agree 1 0" leaves "1
        // 0", split at the space into 1 reads and 0 requests.
        const std::string verdict = recorders_verdict(calls_text(record));
        const std::string agreed = "agree ";
        const std::string disagreed = "disagree ";
        if (verdict.compare(0, agreed.size(), agreed) == 0) {
            const std::string counts = verdict.substr(agreed.size());
            const std::size_t space = counts.find(' ');
            verdicts_.note("       (the two recorders agree: " + counts.substr(0, space) + " reads, " +
                           counts.substr(space + 1) + " requests)");
        } else if (verdict.compare(0, disagreed.size(), disagreed) == 0) {
            const std::string why = "the two recorders disagree: " + verdict.substr(disagreed.size());
            // One FAIL at most for the whole proof, so a disagreement in both runs is not counted
            // twice.
            if (failed_) {
                verdicts_.note("         (and in the next run: " + why + ")");
                return;
            }
            failed_ = true;
            Verdict fail;
            fail.outcome = Outcome::fail;
            fail.case_name = "recorder";
            fail.figures = why;
            verdicts_.emit(fail);
        }
    }

private:
    CheckRuns& runs_;
    Verdicts& verdicts_;
    bool failed_ = false;
};

bool left_for_the_check(const std::string& path, const RecorderProof& proof) {
    std::ofstream file(path, std::ios::trunc);
    file << (proof.proven ? "proven" : "unproven") << '\n' << proof.why_not << '\n';
    // Closed before the stream is tested, so that a write that fails only when the buffer is
    // flushed still returns false.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

bool is_proof_mode(const std::vector<std::string>& args) { return !args.empty() && args[0] == "prove"; }

RecorderProof make_proof(const CheckOptions& options, CheckRuns& runs, Verdicts& verdicts) {
    if (!options.recorder) throw CheckFault("prove needs --recorder");
    Proof proof(runs, verdicts);
    const std::string file = options.local_dir + "/plain.txt";
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the helper starts.
    std::ofstream(file, std::ios::trunc) << "content\n";
    const RunRecord reading = proof.run("proof-reading", {options.helper, "status", file}, false);
    const RunRecord status_run = proof.run("proof-status", {options.orvane, "--status", file}, true);
    proof.agree(status_run);
    std::optional<RunRecord> request_run;
    // The same test that prove_recorder repeats below, so request_run is empty there exactly when
    // the status run has failed.
    if (status_proof_fault(reading, status_run, file).empty()) {
        request_run = proof.run("proof-request", {options.orvane, "--request-download", file}, true);
        proof.agree(*request_run);
    }
    const RecorderProof found = prove_recorder(reading, status_run, request_run ? &*request_run : nullptr, file);
    verdicts.note(found.line);
    for (const std::string& note : found.notes) verdicts.note("         " + note);
    // Comes after the notes, so the finding is still reported when it cannot be written.
    if (!left_for_the_check(options.local_dir + "/" + recorder_proof_file, found)) {
        throw CheckFault("what the proof found could not be written in " + options.local_dir);
    }
    return found;
}

}  // namespace mac_check
