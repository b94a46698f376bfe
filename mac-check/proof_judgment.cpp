/*
 * Decides from finished runs whether the recorder can be relied on, and words the result. The
 * helper's reading comes first, as the answer that the status run's one read must match; the
 * request's run is judged only once the status run has passed. Both go through proof_fault, where
 * an empty string means no fault, and prove_recorder turns the first fault found into the RECORD
 * line and its notes. Nothing here starts a process or keeps state.
 */
#include "proof_judgment.h"

#include "verdict_making.h"
#include "wanted_text.h"

namespace mac_check {

namespace {

std::string kind_name(Call::Kind kind) { return kind == Call::Kind::read ? "read" : "request"; }

std::string stamps(const Call& call) {
    return std::to_string(call.start_ms) + "-" + std::to_string(call.end_ms) + " ms";
}

// Why the calls of one run of the proof do not prove the recorder: exactly
// one call, a `kind`, of `result` where one is given, within the run; empty
// where they do. Nothing at all in the first run (the read) is the loader's
// doing, or orvane's.
std::string proof_fault(const RunRecord& run, Call::Kind kind, const std::string& result) {
    const std::vector<Call> written = run.calls.judged();
    std::vector<Call> calls;
    for (const Call& call : written) {
        // A call with either stamp below 0 is left out here, and the difference in size between
        // the two lists is what reports it below.
        if (call.start_ms >= 0 && call.end_ms >= 0) calls.push_back(call);
    }
    std::vector<std::string> seen;
    for (const Call& call : calls) seen.push_back("a " + kind_name(call.kind) + " (" + call.result + ")");
    // Only the read's run gets this explanation. An empty request run falls through to the count
    // below and is reported as having recorded "nothing", since the read before it showed that the
    // recorder loads.
    if (written.empty() && kind == Call::Kind::read) {
        return "nothing was recorded (a binary that refuses inserted libraries, a macOS that no longer loads them, "
               "or a library that the loader cannot load)";
    }
    // One bad stamp fails the whole run, even where the calls left would pass: with 3 calls
    // written and one starting at -40, the fault says 1 of the 3.
    if (written.size() != calls.size()) {
        return std::to_string(written.size() - calls.size()) + " of the " + std::to_string(written.size()) +
               " calls recorded were stamped before orvane started, or unreadable";
    }
    if (calls.size() != 1 || calls[0].kind != kind) {
        return "it recorded " + (seen.empty() ? std::string("nothing") : joined(seen, ", ")) + " where one " +
               kind_name(kind) + " and nothing else was expected";
    }
    // An empty `result` means that the platform's answer is not judged, as for the request;
    // otherwise the two texts must be identical.
    if (!result.empty() && calls[0].result != result) {
        return "its one " + kind_name(kind) + " returned " + quoted(calls[0].result) + ", where the helper reads " +
               quoted(result);
    }
    // Ending exactly with the run is still within it: in a run of 130 ms, a read stamped 120-130
    // passes and one stamped 120-131 does not.
    if (calls[0].start_ms > calls[0].end_ms || calls[0].end_ms > run.end_ms) {
        return "its one " + kind_name(kind) + " is stamped " + stamps(calls[0]) + ", outside orvane's run (0-" +
               std::to_string(run.end_ms) + " ms)";
    }
    return "";
}

std::string on_local_file(const std::string& command, const RunRecord& run, const std::string& fault) {
    return "orvane " + command + " on a local file (exit " + std::to_string(run.ending.shell_status()) + "): " + fault;
}

}  // namespace

std::string helper_reading(const RunRecord& helper_run) {
    if (helper_run.out.empty()) return "";
    const std::string& line = helper_run.out[0].text;
    // Reworded because proof_fault compares this text with the recorded result exactly.
    return line == "(absent)" ? "absent" : line;
}

std::string status_proof_fault(const RunRecord& helper_run, const RunRecord& status_run, const std::string& file) {
    const std::string reading = helper_reading(helper_run);
    // This must come before proof_fault: an empty reading passed on as `result` would switch off
    // the comparison, and a read with any answer would then pass.
    if (reading.empty()) {
        return "the helper could not read " + file + ", so no read of orvane's could be set against it";
    }
    return proof_fault(status_run, Call::Kind::read, reading);
}

RecorderProof prove_recorder(const RunRecord& helper_run, const RunRecord& status_run, const RunRecord* request_run,
                             const std::string& file) {
    RecorderProof proof;
    // The run whose standard error is quoted if the proof fails: the status run, until it has
    // passed and the request's run is the one in question.
    const RunRecord* failed_run = &status_run;
    const std::string status_fault = status_proof_fault(helper_run, status_run, file);
    if (!status_fault.empty()) {
        // A fault in the status run settles the matter, so request_run is not looked at here and
        // may be null.
        proof.why_not = on_local_file("--status", status_run, status_fault);
    } else if (request_run == nullptr) {
        proof.why_not = "orvane --request-download on a local file was not run";
    } else {
        failed_run = request_run;
        const std::string request_fault = proof_fault(*request_run, Call::Kind::request, "");
        if (request_fault.empty()) {
            // Index 0 exists in both: an empty fault means that each run's judged calls are
            // exactly one, with none dropped for its stamps.
            const Call read = status_run.calls.judged()[0];
            const Call request = request_run->calls.judged()[0];
            proof.proven = true;
            proof.line = "RECORD the recorder of orvane's platform calls works: orvane --status on a local file made "
                         "one status read (" + stamps(read) + " after its start), which returned " +
                         quoted(helper_reading(helper_run)) +
                         " as the helper reads it, and nothing else; orvane --request-download on it one request (" +
                         stamps(request) + ", " + request.result + "), and nothing else";
            return proof;
        }
        proof.why_not = on_local_file("--request-download", *request_run, request_fault);
    }
    proof.line = "RECORD the recorder of orvane's platform calls does not work here: " + proof.why_not +
                 "; nothing is inserted into orvane from here on, and every judgment that needs the record says "
                 "UNDECIDED";
    // The first line on standard error, as it was written (an empty first
    // line shown as ""): the loader's words, where it stopped orvane.
    const std::pair<const RunRecord*, const char*> writers[] = {{failed_run, "orvane's"},
                                                               {&helper_run, "the helper's"}};
    // The helper's words are added whichever run failed; a run that wrote nothing on standard
    // error adds no note.
    for (const auto& [run, whose] : writers) {
        if (!run->err.empty()) {
            proof.notes.push_back(std::string("(") + whose + " first line on standard error: " +
                                  quoted(run->err[0].text) + ")");
        }
    }
    return proof;
}

}  // namespace mac_check
