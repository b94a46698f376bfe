#include "cases_without_icloud.h"

namespace mac_check {

namespace {

// orvane's answers, byte for byte.
const std::string local_item = "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n";
const std::string not_managed = "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n";
const std::string usage = "Usage: orvane --request-download <file-path>\n";
const std::string missing_request = "ERROR: File does not exist or is inaccessible.\n";
const std::string missing_wait = "FILE_NOT_FOUND_OR_INACCESSIBLE\n";

Wanted exits(int status, const WantedText& out, const WantedText& err) { return {Ending::exited(status), out, err}; }

using Words = std::vector<std::string>;

// A case judged on its run: its name, command, file, the one outcome it
// wants, what is judged of it, and where its streams go.
CaseRow judged(const std::string& name, const Words& command, const std::string& path, const Wanted& wanted,
               Judged what = Judged::output, Streams streams = Streams::apart) {
    CaseRow row;
    row.name = name;
    row.command = command;
    row.path = path;
    row.streams = streams;
    row.wanted = {wanted};
    row.judged = what;
    return row;
}

// A case with steps of its own, and the title of what it records.
CaseRow stepped(const std::string& name, const Words& command, const std::string& path, CaseStep step,
                const std::string& title = "", Judged what = Judged::output) {
    CaseRow row;
    row.name = name;
    row.command = command;
    row.path = path;
    row.step = step;
    row.title = title;
    row.judged = what;
    return row;
}

// The local request: accepted or refused, as the platform decides; orvane
// passes its answer on.
CaseRow local_request_row(const std::string& local_request) {
    const Words command{"{orvane}", "--request-download", "{path}"};
    if (local_request == "refused") {
        return judged("local-request", command, "plain",
                      exits(4, "", WantedText("DOWNLOAD_REQUEST_FAILED: ").words("the platform's words").literal("\n")));
    }
    if (local_request == "accepted") return judged("local-request", command, "plain", exits(0, lines::accepted, ""));
    return stepped("local-request", command, "plain", record_only_step, "--request-download of a local file in /tmp");
}

}  // namespace

std::vector<CaseRow> cases_without_icloud(const std::string& local_request) {
    const Judged asking_nothing = Judged::asking_nothing;
    const Wanted usage_text = exits(2, "", usage);
    return {
        // The median of many runs, so that a first launch of a new binary,
        // which macOS may take longer over, counts once; against the
        // helper's start.
        stepped("start-up", {"{orvane}", "--status", "{path}"}, "plain", judge_startup_step,
                "start-up, --status on a local file"),
        stepped("start-up-usage-path", {"{orvane}", "--help"}, "", record_timing_step, "start-up, the usage path"),

        // Exactly two arguments, the command matched whole.
        judged("usage", {"{orvane}", "--help"}, "", usage_text),
        judged("usage-one-argument", {"{orvane}", "--status"}, "", usage_text),
        judged("usage-three-arguments", {"{orvane}", "--status", "{path}", "{path}"}, "plain", usage_text),
        judged("usage-prefix", {"{orvane}", "--stat", "{path}"}, "plain", usage_text),
        judged("usage-equals-form", {"{orvane}", "--status={path}"}, "plain", usage_text),
        judged("usage-letter-case", {"{orvane}", "--Status", "{path}"}, "plain", usage_text),

        // A local file, a dangling link, a missing file.
        judged("local-status", {"{orvane}", "--status", "{path}"}, "plain", exits(0, local_item, ""), asking_nothing),
        judged("local-wait", {"{orvane}", "--download-and-wait", "{path}"}, "plain", exits(6, "", not_managed),
               asking_nothing),
        local_request_row(local_request),
        // SIGPIPE would make it 141.
        judged("closed-reader-status", {"{orvane}", "--status", "{path}"}, "plain", exits(0, "", ""), asking_nothing,
               Streams::closed_reader),

        stepped("dangling-link-values", {"{helper}", "values", "{path}"}, "dangling", record_only_step,
                "the platform's own values of a dangling link"),
        // Inferred from the documented semantics: the link itself, an
        // ordinary local item.
        judged("dangling-link-status", {"{orvane}", "--status", "{path}"}, "dangling", exits(0, local_item, ""),
               asking_nothing),
        judged("dangling-link-request", {"{orvane}", "--request-download", "{path}"}, "dangling",
               exits(3, "", missing_request), asking_nothing),
        judged("dangling-link-wait", {"{orvane}", "--download-and-wait", "{path}"}, "dangling",
               exits(3, "", missing_wait), asking_nothing),

        // The description after the prefix is the platform's own, as the
        // helper reads it.
        stepped("missing-status", {"{orvane}", "--status", "{path}"}, "missing", missing_status_step, "",
                asking_nothing),
        judged("missing-request", {"{orvane}", "--request-download", "{path}"}, "missing",
               exits(3, "", missing_request), asking_nothing),
        judged("missing-wait", {"{orvane}", "--download-and-wait", "{path}"}, "missing", exits(3, "", missing_wait),
               asking_nothing),

        // A process that does not fetch dataless folders, as a launchd job
        // or an agent runner may be: the helper must be able to start one
        // (else the cases in iCloud Drive that use it judge nothing), and
        // orvane answers from it as from anywhere.
        stepped("helper-starts-a-process-that-does-not-fetch", {"{helper}", "unmaterialized", "{helper}", "policy"},
                "", process_without_fetching_step),
        judged("unmaterialized-local-status", {"{helper}", "unmaterialized", "{orvane}", "--status", "{path}"}, "plain",
               exits(0, local_item, ""), asking_nothing),
    };
}

std::vector<Verdict> judge_row(const CaseRow& row, const RunRecord& record) {
    if (row.judged == Judged::asking_nothing) return judge_asking_nothing(row.name, record, row.wanted);
    return {judge_output(row.name, record, row.wanted)};
}

void run_cases(const std::vector<CaseRow>& rows, CaseContext& context) {
    for (const CaseRow& row : rows) {
        if (row.step) {
            row.step(row, context);
        } else {
            context.verdicts.emit(judge_row(row, context.run(row)));
        }
    }
}

}  // namespace mac_check
