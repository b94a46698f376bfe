// The cases in iCloud Drive that the program runs, all in one run of it
// (icloud_cases_mode.h, in the check's run), as a table in the order
// they run, one row a case, each naming its precondition, which the loop
// over the table makes (icloud_loop.h), the file it acts on, and its step.
// The `--status` cases on the current
// small file, by the ways a caller may name it, and its start-up timing;
// the wait and the requests on it, on the small file evicted and on the
// file waited for, directly and through a link, and the request and the
// wait on a file in a folder evicted whole (cases_icloud_waits.cpp);
// the `--status` cases on the small file evicted, directly and through a
// link, and after a wait, on it and on the file waited for; those on a
// file in a folder evicted whole, from a process that does not fetch; and
// the signals during a wait, on the file waited for just evicted: SIGINT
// with both streams in one pipe, so that their order counts; SIGTERM in
// orvane's first 2 s sleep, the streams apart; each at the moment the
// bounds set for it. And what only a Mac can answer, recorded and judged
// nowhere (cases_icloud_recorded.cpp). To add a case, add a row.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bounds.h"
#include "carried.h"
#include "check_runs.h"
#include "judgments.h"
#include "scratch_files.h"
#include "verdicts.h"

namespace mac_check {

struct IcloudCaseRow;
struct IcloudLoop;

// The files a row may act on: those of the scratch folder in iCloud Drive
// (scratch_files.h), the file waited for there as the measuring sized it,
// the link to the small file outside iCloud Drive that the loop makes, and
// the home folder.
struct CaseFiles : ScratchFiles {
    CaseFiles(const std::string& scratch, std::string waited_for, std::string link, std::string home)
        : ScratchFiles(scratch), waited_for(std::move(waited_for)), link(std::move(link)), home(std::move(home)) {}

    std::string waited_for;
    std::string link;
    std::string home;
};

// What the loop makes before a row (icloud_loop.h).
enum class Precondition {
    current,             // nothing: the file as it is
    small_evicted,       // the small file evicted
    waited_for_evicted,  // the file waited for evicted
    folder_evicted,      // the deep file's folder evicted whole
    // As the row before left it, on the same file: run where the
    // precondition of the row that began its group was made, else skipped.
    as_left,
    // Requests left running let end, then the package read as uploaded
    // (one wait, its outcome recorded by the case, not judged).
    package_uploaded,
    // The *.nosync file written; where it cannot be, the setup fails and
    // no row after it runs.
    nosync_written,
};

// A RECORD of the helper's VERB on one of the files, judging nothing,
// SLEEP_MS after the moment it is due.
struct HelperNote {
    std::string title;
    std::string verb;
    std::string CaseFiles::*path = nullptr;
    long long sleep_ms = 0;
};

// A row with a choreography of its own, run by the loop itself in place of
// a step.
using LoopStep = void (*)(const IcloudCaseRow& row, IcloudLoop& loop);

// What a case in iCloud Drive runs with: the file it acts on, and what
// carries over from the cases before it, which it leaves as the case does.
struct IcloudContext {
    CheckRuns& runs;
    Verdicts& verdicts;
    Judging judging;
    Carried& carried;
};

using IcloudStep = void (*)(const IcloudCaseRow& row, IcloudContext& context);

struct IcloudCaseRow {
    // Its name; none for a choreography that is no case (only recorded,
    // and never in a partial run).
    std::string name;
    IcloudStep step = nullptr;
    LoopStep choreography = nullptr;
    // The loop's columns: the file it acts on (and another way to it, where
    // the row gives orvane one), its precondition, and its SKIP text where
    // that cannot be made (none: no SKIP line, for a row that judges
    // nothing of orvane, or that follows a wait whose skip said it); a
    // note once the precondition is made, a note before the row and one
    // after it, and whether the wake-up lateness is measured again before
    // it (a wait whose 2 s sleep is judged): these run with the row's
    // group, in a partial run where the row itself is not named too.
    std::string CaseFiles::*file = &CaseFiles::small;
    std::string CaseFiles::*way = nullptr;
    Precondition precondition = Precondition::current;
    std::string skip_why;
    std::optional<HelperNote> precondition_note;
    std::optional<HelperNote> note_before;
    std::optional<HelperNote> note_after;
    bool wakeups_again = false;
    // A `--status` case: its words and the folder it runs in (none: the
    // check's own), each with holes: {orvane}, {helper}; {file}, {name} and
    // {dir} for the file, its name and its folder; {way} for the way to it
    // given; {local} for the check's local folder. Its status from the
    // platform's readings (`status_from`; before: which must read it as
    // `required`, current or not downloaded; after: for a row in a folder
    // evicted whole, which nothing reads before orvane does), or none: status 0 and nothing written. The file
    // untouched, and the platform's values showing no download, where
    // judged.
    std::vector<std::string> command;
    std::string cwd;
    std::optional<StatusFrom> status_from;
    std::string Judging::*required = &Judging::current;
    bool untouched = false;
    bool no_download_shown = false;
    // A start-up timing of the command: the title of its RECORD line.
    std::string title;
    // A wait cancelled: the signal, where its streams go, and when it goes
    // after the acceptance line (which of the bounds).
    int signal = 0;
    Streams streams = Streams::apart;  // for a `--status` case too
    long long Bounds::*sent_after = nullptr;
    // A wait that must end complete, or a request: its standard output
    // (status 0, nothing on standard error) and, for a wait, what it is for
    // the judgment of its sleep. A request's calls are judged where
    // `calls_judged` (its acceptance against its one request, the two
    // recorders agreeing); not where its reader has gone, as before.
    WantedText out;
    WaitKind wait_kind = WaitKind::any;
    bool calls_judged = false;
    // A request on a file evicted, which the platform must show: its
    // request and download values before the run, and after it until they
    // show the request or the time a request has to show is over.
    bool request_shown = false;
    // A case in a folder evicted whole, from a process that does not fetch
    // listings: orvane must be the first to look, so nothing reads the file
    // before the run (a read from the check's own process would fetch the
    // folder's listing).
    bool orvane_looks_first = false;
};

// ROW run from the helper's process that does not fetch listings
// (`unmaterialized`), on a file in a folder evicted whole, which nothing
// reads before orvane does.
IcloudCaseRow in_evicted_folder(IcloudCaseRow row);

// The table, in the order the rows run.
std::vector<IcloudCaseRow> cases_in_icloud();
// The rows of the waits and the requests (cases_icloud_waits.cpp), each
// with its step and what it judges; the table places them.
std::vector<IcloudCaseRow> waits_and_requests_in_icloud();
// The row named NAME; none where there is no such case.
const IcloudCaseRow* icloud_case_named(const std::string& name);

// A `--status` case, which must ask for nothing: the platform's reading
// before (none where its status is taken after), the run, the reading
// after; then CASE/output, CASE/no-request, CASE/recorders-agree, and
// CASE/no-download-shown and CASE/untouched where the row judges them.
void status_step(const IcloudCaseRow& row, IcloudContext& context);

// The start-up timing of the row's command, judged as the local file's is
// (judge_startup_timing).
void startup_step(const IcloudCaseRow& row, IcloudContext& context);

// WORD of a row with its holes filled ({orvane}, {file}, {name}, {dir},
// {way}, {local}).
std::string filled(std::string word, const IcloudContext& context);
// The row's command and the platform's readings of the file before and
// after it (its request and download values too, where the row wants the
// request shown), kept in a record folder of its own.
RunRecord run_with_readings(const IcloudCaseRow& row, IcloudContext& context, RunHow how);

// The platform's request and download values of the file after the run,
// read four times a second, then every second, until they show the
// request (as judge_request_shown sees it) or the time a request has to
// show is over: the run's after-reading.
void read_until_request_shown(RunRecord& record, IcloudContext& context);

// A wait that must end complete (judge_completed_wait), then the file
// untouched where the row judges it. A wait that said
// DOWNLOAD_REQUEST_ACCEPTED leaves a request that may still run.
void completed_wait_step(const IcloudCaseRow& row, IcloudContext& context);

// A `--request-download` with status 0, the row's standard output and
// nothing on standard error (CASE/output), its acceptance from the record
// (CASE/acceptance) and the two recorders agreeing where the row judges its
// calls, the platform showing the request (CASE/request-shown) where the row
// wants it, then the file untouched where the row judges it. Whatever it
// said, a request it may have made may still run: the file is among the
// pending requests after it.
void request_step(const IcloudCaseRow& row, IcloudContext& context);

// A wait on the file, just evicted, sent the row's signal: judged as a
// cancelled wait (judge_cancelled), then the file untouched
// (judge_untouched). A wait that said DOWNLOAD_REQUEST_ACCEPTED leaves a
// request that may still run.
void cancelled_wait_step(const IcloudCaseRow& row, IcloudContext& context);

// What only a Mac can answer, each run kept in a record folder of its own
// and shown in RECORD lines, judged nowhere (cases_icloud_recorded.cpp).
// The file is the one a folder of the scratch holds, evicted with it
// where the loop evicted the folder:
// - the folder's own values, the policy for dataless files, `ls -l` of the
//   file and `ls` of the folder from a process that does not fetch them,
//   and `--status` there by an orvane without its opt-in, where one is given;
void evicted_folder_recorded_step(const IcloudCaseRow& row, IcloudContext& context);
// - `--status` on the file from the check's own process;
void own_process_status_recorded_step(const IcloudCaseRow& row, IcloudContext& context);
// - the three commands on the folder (record_container), the file a member
//   of a package (whose values, one eviction, and its values after it, are
//   recorded first) or of a folder just evicted;
void package_recorded_step(const IcloudCaseRow& row, IcloudContext& context);
void folder_commands_recorded_step(const IcloudCaseRow& row, IcloudContext& context);
// - the values of a *.nosync file and the three commands on it;
void nosync_recorded_step(const IcloudCaseRow& row, IcloudContext& context);
// - `--status` of Desktop, Documents and each folder of
//   ~/Library/CloudStorage, and of one file in each, every name read there
//   left out of the output and of the record folders (no file here).
void private_places_recorded_step(const IcloudCaseRow& row, IcloudContext& context);

// Only recorded, with a choreography of its own (icloud_loop.cpp): a
// download request on the link itself, the small file evicted, and, where
// the platform accepted it, the file's status once it reads current, or a
// minute on.
void link_itself_requested(const IcloudCaseRow& row, IcloudLoop& loop);

// What is left out of a line that a run in a private place wrote: PATH
// (the place) shown as SHOWN_AS, its NAME as SHOWN_AS's last part, and
// FILE, the name of the file read there, where there is one, as "…".
struct HiddenPlace {
    std::string path;
    std::string name;
    std::string shown_as;
    std::string file;
};
// WORD (a word of the command) with the place's names left out.
std::string hidden_in(std::string word, const HiddenPlace& place);
// LINE with nothing from the place: orvane's tokens and KEY=VALUE lines as
// they are; of any other line, the words before its first ": " (a token
// such as STATUS_CHECK_FAILED), the rest as "…". The platform's texts
// there may name a file or the account in a form of their own (a display
// name, a hidden extension, a localized folder), which no replacement of
// the names read could catch; the names read are left out all the same.
std::string unnamed(const std::string& line, const HiddenPlace& place);

}  // namespace mac_check
