#include "cases_in_icloud.h"

#include <csignal>
#include <stdexcept>
#include <utility>

#include "cases_without_icloud.h"
#include "holes.h"

namespace mac_check {

namespace {

using Words = std::vector<std::string>;

IcloudCaseRow status_row(const std::string& name, const Words& command, const std::string& cwd,
                         std::optional<StatusFrom> from, Streams streams = Streams::apart, bool untouched = false) {
    IcloudCaseRow row;
    row.name = name;
    row.step = status_step;
    row.command = command;
    row.cwd = cwd;
    row.status_from = from;
    row.streams = streams;
    row.untouched = untouched;
    return row;
}

// ROW on the file evicted: the platform must read it as not downloaded
// before the run.
IcloudCaseRow on_evicted(IcloudCaseRow row) {
    row.required = &Judging::not_downloaded;
    return row;
}

IcloudCaseRow startup_row(const std::string& name, const Words& command, const std::string& title) {
    IcloudCaseRow row;
    row.name = name;
    row.step = startup_step;
    row.command = command;
    row.title = title;
    return row;
}

IcloudCaseRow cancel_row(const std::string& name, int signal, Streams streams, long long Bounds::*sent_after) {
    IcloudCaseRow row;
    row.name = name;
    row.step = cancelled_wait_step;
    row.signal = signal;
    row.streams = streams;
    row.sent_after = sent_after;
    return row;
}

// A case only recorded: its step runs and records it, judging nothing.
IcloudCaseRow recorded_row(const std::string& name, IcloudStep step) {
    IcloudCaseRow row;
    row.name = name;
    row.step = step;
    return row;
}

}  // namespace

IcloudCaseRow in_evicted_folder(IcloudCaseRow row) {
    row.command.insert(row.command.begin(), {"{helper}", "unmaterialized"});
    row.orvane_looks_first = true;
    return row;
}

std::string filled(std::string word, const IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    const std::string& file = options.file;
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string way = options.way.empty() ? file : options.way;
    return with_holes_filled(std::move(word), {{"{orvane}", options.orvane},
                                               {"{helper}", options.helper},
                                               {"{file}", file},
                                               {"{name}", name},
                                               {"{dir}", dir},
                                               {"{way}", way},
                                               {"{local}", options.local_dir}});
}

namespace {

std::vector<std::string> filled(const Words& words, const IcloudContext& context) {
    std::vector<std::string> command;
    for (const std::string& word : words) command.push_back(filled(word, context));
    return command;
}

// The loop's columns of a row (cases_in_icloud.h), each set by one of these.
IcloudCaseRow on(std::string CaseFiles::*file, IcloudCaseRow row) {
    row.file = file;
    return row;
}

IcloudCaseRow after(Precondition precondition, const std::string& skip_why, IcloudCaseRow row) {
    row.precondition = precondition;
    row.skip_why = skip_why;
    return row;
}

// ROW as the row before it left its file; skipped, saying SKIP_WHY (none:
// silently), where that row's precondition could not be made.
IcloudCaseRow as_left(const std::string& skip_why, IcloudCaseRow row) {
    return after(Precondition::as_left, skip_why, std::move(row));
}

// A wait whose 2 s sleep is judged: the wake-up lateness measured again just
// before it.
IcloudCaseRow waking_again(IcloudCaseRow row) {
    row.wakeups_again = true;
    return row;
}

const std::string not_evicted = "the file could not be evicted";
const std::string not_evicted_again = "the file could not be evicted again";
const std::string folder_not_evicted = "the folder could not be evicted";

}  // namespace

std::vector<IcloudCaseRow> cases_in_icloud() {
    const Words status_of_file{"{orvane}", "--status", "{file}"};
    const Words status_by_link{"{orvane}", "--status", "{local}/link.bin"};
    std::vector<IcloudCaseRow> waits = waits_and_requests_in_icloud();
    const auto wait = [&waits](const std::string& name) {
        for (const IcloudCaseRow& row : waits) {
            if (row.name == name) return row;
        }
        throw std::logic_error("no row of the waits and requests is named " + name);
    };
    // The file evicted: a status that must ask for nothing, which the
    // platform's own values show too, the file untouched.
    IcloudCaseRow status_evicted = on_evicted(status_row("status-evicted", status_of_file, "", StatusFrom::before,
                                                         Streams::apart, true));
    status_evicted.no_download_shown = true;
    status_evicted = after(Precondition::small_evicted, not_evicted, status_evicted);
    status_evicted.precondition_note = HelperNote{"the platform's own values of an evicted file", "values",
                                                  &CaseFiles::small};
    IcloudCaseRow request_current = wait("request-current");
    request_current.note_after = HelperNote{"the platform's values after a request on a current file", "progress",
                                            &CaseFiles::small};
    IcloudCaseRow non_ascii_decomposed =
        on(&CaseFiles::accented, status_row("non-ascii-decomposed", {"{orvane}", "--status", "{way}"}, "",
                                            StatusFrom::before));
    non_ascii_decomposed.way = &CaseFiles::decomposed;
    // The request may already have brought the copy in; either way the wait
    // ends complete.
    IcloudCaseRow wait_after_request = waking_again(as_left(not_evicted, wait("wait-after-request")));
    wait_after_request.note_before = HelperNote{"the platform's values a second after that request", "progress",
                                                &CaseFiles::small, 1000};
    // A link outside iCloud Drive (made by the loop) to the small file,
    // which is judged: evicted, then just after a wait.
    IcloudCaseRow link_status_evicted = after(Precondition::small_evicted, not_evicted_again,
                                              on_evicted(status_row("link-status-evicted", status_by_link, "",
                                                                    StatusFrom::before)));
    link_status_evicted.precondition_note =
        HelperNote{"the platform's own values of the link itself (orvane resolves it first)", "values",
                   &CaseFiles::link};
    // Only recorded, and not in a partial run: a download request on the
    // link itself, the file evicted, and the file's status once it reads
    // current, or a minute on.
    IcloudCaseRow link_request_recorded;
    link_request_recorded.choreography = link_itself_requested;
    link_request_recorded.precondition = Precondition::small_evicted;
    // A file in a folder evicted whole (dataless), from a process that
    // does not fetch listings, as a launchd job or an agent runner may
    // be: by its path, and by a link outside iCloud Drive (made by the
    // loop). Each row evicts the folder first, and nothing looks inside it
    // before orvane does: its status is the platform's reading after.
    const auto in_deep_folder = [](const std::string& skip_why, IcloudCaseRow row) {
        return on(&CaseFiles::deep_file, after(Precondition::folder_evicted, skip_why, std::move(row)));
    };
    return {
        // The current small file, --status by each way a caller may name
        // it, its start-up timing, the wait that finds it current and the
        // requests on it.
        status_row("status-current", status_of_file, "", StatusFrom::before, Streams::apart, true),
        wait("wait-already-current"),
        request_current,
        // The file as the platform reads it now: the system may have evicted
        // it on its own (Optimize Mac Storage).
        status_row("relative-path-status", {"{orvane}", "--status", "{name}"}, "{dir}", StatusFrom::before_or_after),
        // SIGPIPE would make it 141.
        status_row("closed-reader-icloud-status", status_of_file, "", std::nullopt, Streams::closed_reader),
        wait("closed-reader-request"),
        // A name beyond ASCII: é as one code point, then as e and a
        // combining accent, the file of the first read either way.
        on(&CaseFiles::accented, status_row("non-ascii-precomposed", status_of_file, "", StatusFrom::before)),
        non_ascii_decomposed,
        // A link (made by the loop) whose target is relative to the link's
        // own folder, run from another folder, deeper than the link's: read
        // from there, the target's ".." cannot reach the file by way of the
        // root, as it would from a folder as deep as the link's (a checkout
        // in ~/src/orvane, say).
        status_row("relative-link-status", {"{orvane}", "--status", "{local}/links/relative.bin"},
                   "{local}/links/elsewhere/deeper", StatusFrom::before_or_after),
        startup_row("start-up-in-icloud-drive", status_of_file, "start-up, --status on a current file in iCloud Drive"),
        // Evicted: a status that asks for nothing, a request the platform
        // shows, and waits that complete.
        status_evicted,
        as_left(not_evicted, wait("request-evicted")),
        wait_after_request,
        waking_again(on(&CaseFiles::waited_for,
                        after(Precondition::waited_for_evicted, not_evicted_again, wait("wait-evicted")))),
        // On the file waited for, just after its wait.
        on(&CaseFiles::waited_for, as_left("", status_row("status-after-wait", status_of_file, "", StatusFrom::before))),
        link_status_evicted,
        waking_again(as_left(not_evicted_again, wait("link-wait-evicted"))),
        as_left("", status_row("link-status-after-wait", status_by_link, "", StatusFrom::before)),
        after(Precondition::small_evicted, not_evicted_again, wait("link-request-evicted")),
        link_request_recorded,
        // Signals during a wait, each when its bounds say: SIGINT with both
        // streams in one pipe, so that their order counts; SIGTERM in
        // orvane's first 2 s sleep, the streams apart.
        on(&CaseFiles::waited_for,
           after(Precondition::waited_for_evicted, not_evicted_again,
                 cancel_row("wait-cancelled-by-SIGINT", SIGINT, Streams::one_pipe, &Bounds::sigint_after_ms))),
        on(&CaseFiles::waited_for,
           after(Precondition::waited_for_evicted, not_evicted_again,
                 cancel_row("wait-cancelled-by-SIGTERM", SIGTERM, Streams::apart, &Bounds::sigterm_after_ms))),
        // Only recorded: the folder's values, the policy and listings from
        // such a process, and --status there by an orvane without its
        // opt-in, where there is one.
        in_deep_folder("", recorded_row("evicted-folder-recorded", evicted_folder_recorded_step)),
        in_deep_folder(folder_not_evicted, in_evicted_folder(status_row("unmaterialized-status-by-file",
                                                                        status_of_file, "", StatusFrom::after))),
        in_deep_folder(folder_not_evicted,
                       in_evicted_folder(status_row("unmaterialized-status-by-link",
                                                    {"{orvane}", "--status", "{local}/deep-note.txt"}, "",
                                                    StatusFrom::after))),
        in_deep_folder(folder_not_evicted, wait("unmaterialized-request")),
        waking_again(in_deep_folder(folder_not_evicted, wait("unmaterialized-wait"))),
        in_deep_folder("", recorded_row("evicted-folder-own-status-recorded", own_process_status_recorded_step)),
        // What only a Mac can answer, judged nowhere: a package and a folder
        // under the three commands; a *.nosync file; and the places that
        // other File Providers or the owner's consent hold. Whether a
        // package reads as uploaded, and can be evicted, is itself unknown:
        // one try each, recorded.
        on(&CaseFiles::package_member,
           after(Precondition::package_uploaded, "", recorded_row("package-recorded", package_recorded_step))),
        in_deep_folder("", recorded_row("folder-commands-recorded", folder_commands_recorded_step)),
        on(&CaseFiles::nosync,
           after(Precondition::nosync_written, "", recorded_row("nosync-recorded", nosync_recorded_step))),
        on(&CaseFiles::home, recorded_row("private-places-recorded", private_places_recorded_step)),
    };
}

const IcloudCaseRow* icloud_case_named(const std::string& name) {
    static const std::vector<IcloudCaseRow> rows = cases_in_icloud();
    for (const IcloudCaseRow& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

RunRecord run_with_readings(const IcloudCaseRow& row, IcloudContext& context, RunHow how) {
    const std::string& file = context.runs.options().file;
    if (!row.cwd.empty()) how.cwd = filled(row.cwd, context);
    const PlatformReading before =
        row.orvane_looks_first ? PlatformReading{} : context.runs.reading(file, context.judging.current);
    const std::string folder = context.runs.next_folder(row.name);
    RunRecord record = context.runs.run(folder, filled(row.command, context), how);
    record.before = before;
    record.after = context.runs.reading(file, context.judging.current);
    if (row.request_shown) read_until_request_shown(record, context);
    context.runs.keep(folder, record);
    return record;
}

void status_step(const IcloudCaseRow& row, IcloudContext& context) {
    const std::string& file = context.runs.options().file;
    RunHow how;
    how.streams = row.streams;
    const RunRecord record = run_with_readings(row, context, how);
    if (row.status_from) {
        const std::optional<std::string> required = *row.status_from == StatusFrom::before
                                                        ? std::optional<std::string>(context.judging.*row.required)
                                                        : std::nullopt;
        context.verdicts.emit(judge_status_output(row.name, record, *row.status_from, required));
        context.verdicts.emit(judge_no_request(row.name, record));
        if (auto agree = judge_recorders_agree(row.name, record)) context.verdicts.emit(*agree);
    } else {
        context.verdicts.emit(judge_asking_nothing(row.name, record, {{Ending::exited(0), "", ""}}));
    }
    if (row.no_download_shown) context.verdicts.emit(judge_no_download_shown(row.name, record, context.judging));
    if (row.untouched) {
        context.verdicts.emit(judge_untouched(row.name, file, record, context.carried.facts, context.carried.pending,
                                              context.judging));
    }
}

void startup_step(const IcloudCaseRow& row, IcloudContext& context) {
    judge_startup_timing(row.name, row.title, filled(row.command, context), context.runs, context.verdicts,
                         context.judging);
}

void cancelled_wait_step(const IcloudCaseRow& row, IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    RunHow how;
    how.streams = row.streams;
    how.limit_ms = options.wait_limit_seconds * 1000;
    how.signal = row.signal;
    how.signal_after_ms = context.judging.bounds.*row.sent_after;
    const Bounds& bounds = context.judging.bounds;
    context.verdicts.note("RECORD " + signal_name(row.signal) + " goes " + std::to_string(how.signal_after_ms) +
                          " ms after the acceptance line (SIGTERM once the slowest read, " +
                          std::to_string(bounds.figures.slowest_read_ms) + " ms, and " +
                          std::to_string(bounds.margins.line_after_call_ms) +
                          " ms are over; SIGINT with the line where reads are quicker than " +
                          std::to_string(bounds.margins.sigint_in_read_below_ms) + " ms, else as SIGTERM)");
    const std::string folder = context.runs.next_folder(row.name);
    RunRecord record = context.runs.run(folder, {options.orvane, "--download-and-wait", options.file}, how);
    record.after = context.runs.reading(options.file, context.judging.current);
    context.runs.keep(folder, record);
    if (record.has_line("DOWNLOAD_REQUEST_ACCEPTED")) context.carried.pending.insert(options.file);
    context.verdicts.emit(judge_cancelled(row.name, record, context.judging, context.carried.allowed));
    context.verdicts.emit(
        judge_untouched(row.name, options.file, record, context.carried.facts, context.carried.pending,
                        context.judging));
}

}  // namespace mac_check
