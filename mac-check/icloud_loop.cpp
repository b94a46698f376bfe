/*
 * Walks the table once, keeping for the current group whether it runs and whether its precondition
 * was made. The row that opens a group decides both, and the rows after it follow. A row that runs
 * goes through its first note, its wake-up measurement, its step and its last note, in that order;
 * one whose precondition failed gets a skip at most. The IcloudLoop passed around carries what
 * earlier groups left behind: pending requests, the bounds in force, and which kind of eviction
 * has given up.
 */
#include "icloud_loop.h"

#include <algorithm>

#include "check_limits.h"

namespace mac_check {

namespace {

std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// An empty list names each row, so a full run needs no test of its own.
bool named(const IcloudCaseRow& row, const std::vector<std::string>& only) {
    return only.empty() || std::find(only.begin(), only.end(), row.name) != only.end();
}

// Sleeps first where the note asks for it, so that the helper looks at the file that much later.
// The note holds a pointer to a member of CaseFiles, which lets the table choose a file without
// knowing its path.
void noted(const HelperNote& note, IcloudLoop& loop) {
    if (note.sleep_ms > 0) loop.world.platform().sleep_ms(note.sleep_ms);
    loop.world.note(note.title, {note.verb, loop.settings.files.*note.path});
}

// The file evicted, while eviction of files works; once it has failed for
// the whole time, it is not tried again.
bool evicted_file(const std::string& path, IcloudLoop& loop) {
    // A copy, because the loop's settings are const and `works` has to carry the state of files
    // alone.
    EvictionSettings settings = loop.settings.eviction;
    settings.works = loop.files_evict;
    const Evicted evicted = evict_file(path, loop.carried.facts, loop.carried.pending, settings,
                                       loop.world.platform(), loop.out);
    // Only given_up turns the flag off. Another failure costs this group its rows and leaves the
    // next group free to try.
    if (evicted == Evicted::given_up) loop.files_evict = false;
    return evicted == Evicted::yes;
}

// The same for the folder, with a flag of its own: files are still evicted after folders have
// given up, and the other way round.
bool evicted_folder(IcloudLoop& loop) {
    const CaseFiles& files = loop.settings.files;
    EvictionSettings settings = loop.settings.eviction;
    settings.works = loop.folders_evict;
    const Evicted evicted = evict_folder(files.deep_folder, files.deep_file, loop.carried.pending, settings,
                                         loop.world.platform(), loop.out);
    if (evicted == Evicted::given_up) loop.folders_evict = false;
    return evicted == Evicted::yes;
}

// The package read as uploaded, once every request left running has ended:
// a minute or two, and whatever came of it, the case records what it finds.
void package_uploaded(IcloudLoop& loop) {
    EvictionWorld& platform = loop.world.platform();
    settle(loop.carried.pending, loop.settings.eviction, platform, loop.out);
    until_true(limits::package_upload_seconds, platform, [&] {
        // The whole answer is compared, less its trailing newlines, so a longer text that merely
        // holds UPLOADED=1 keeps the wait going.
        return without_trailing_newlines(platform.helper({"uploaded", loop.settings.files.package}, false).text) ==
               "UPLOADED=1";
    });
}

// The *.nosync file written; where it cannot be, the setup fails, and the
// loop ends.
bool nosync_written(IcloudLoop& loop) {
    const std::string& path = loop.settings.files.nosync;
    const std::optional<std::string> why = loop.world.write_failure(path, "local");
    if (!why) return true;
    Verdict failed;
    failed.outcome = Outcome::fail;
    failed.case_name = "setup";
    // The file's name alone is shown: in "/a/b/x.nosync" the last slash is at 4, and the text from
    // 5 is "x.nosync". Without a slash, npos + 1 wraps to 0 and the path stays whole.
    failed.figures = path.substr(path.rfind('/') + 1) + " could not be written in iCloud Drive: " + *why;
    loop.verdicts.emit(failed);
    // The false returned would by itself only skip this group; the flag is what stops the rest of
    // the table.
    loop.ended = true;
    return false;
}

bool made(const IcloudCaseRow& row, IcloudLoop& loop) {
    const CaseFiles& files = loop.settings.files;
    switch (row.precondition) {
        case Precondition::current: return true;
        case Precondition::small_evicted: return evicted_file(files.small, loop);
        case Precondition::waited_for_evicted: return evicted_file(files.waited_for, loop);
        case Precondition::folder_evicted: return evicted_folder(loop);
        case Precondition::package_uploaded: package_uploaded(loop); return true;
        case Precondition::nosync_written: return nosync_written(loop);
        // The loop calls this only for a row that begins a group, so as_left does not come here
        // from it.
        case Precondition::as_left: break;
    }
    return true;
}

// The wake-up lateness measured again before ROW: the sleep's ceiling made
// from the larger figure, said with the figure used.
void wakeups_again(const IcloudCaseRow& row, IcloudLoop& loop) {
    const long long sleep_ms = loop.judging.bounds.margins.sleep_ms;
    const std::string measuring = "RECORD how late this Mac wakes a process from a sleep of " +
                                  std::to_string(sleep_ms) + " ms, again before " + row.name + ": ";
    const std::optional<long long> late_ms = loop.world.wake_late_ms(sleep_ms);
    if (!late_ms) {
        loop.verdicts.note(measuring + "not measured; the sleep's ceiling stays " +
                           std::to_string(loop.judging.bounds.sleep_ceiling_ms) + " ms");
        return;
    }
    // The shared judging is changed in place, so the cases from here on are judged by the new
    // bounds. The note is made afterwards and gives both figures: with 60 ms known and 40 ms
    // measured now, it says 40 ms first and 60 ms as the lateness used.
    loop.judging.bounds = loop.judging.bounds.with_wake_late_again(*late_ms);
    loop.verdicts.note(measuring + std::to_string(*late_ms) + " ms; the sleep's ceiling is " +
                       std::to_string(loop.judging.bounds.sleep_ceiling_ms) +
                       " ms (this Mac's wake-up lateness, the larger measured, " +
                       std::to_string(loop.judging.bounds.wake_late_ms) + " ms)");
}

void skipped(const IcloudCaseRow& row, IcloudLoop& loop) {
    // A row without a reason to skip is passed over in silence.
    if (row.skip_why.empty()) return;
    Verdict skip;
    skip.outcome = Outcome::skip;
    skip.case_name = row.name;
    skip.figures = row.skip_why;
    loop.verdicts.emit(skip);
}

// ROW in a group whose precondition was made: its notes and its wake-ups
// measured again, which are its group's, and its step where it is named.
void ran(const IcloudCaseRow& row, bool is_named, IcloudLoop& loop) {
    if (row.note_before) noted(*row.note_before, loop);
    if (row.wakeups_again) wakeups_again(row, loop);
    if (is_named && row.choreography) {
        // A choreography takes the place of the step: run_case is not called for such a row.
        row.choreography(row, loop);
    } else if (is_named) {
        const CaseFiles& files = loop.settings.files;
        loop.world.run_case(row, files.*row.file, row.way ? files.*row.way : "", loop.judging, loop.carried,
                            loop.verdicts);
    }
    if (row.note_after) noted(*row.note_after, loop);
}

}  // namespace

// Makes the request on the link and then watches the file it points to, leaving notes and no
// verdict. The reply is searched with a newline put at each end, so that ACCEPTED counts only as a
// whole line, be it the first or the last; NOT_ACCEPTED does not match.
void link_itself_requested(const IcloudCaseRow&, IcloudLoop& loop) {
    const CaseFiles& files = loop.settings.files;
    const std::string said =
        loop.world.note("a download request on the link itself, the file evicted", {"request", files.link});
    // Until the platform answers: a refused request leaves nothing to wait for.
    if (("\n" + said + "\n").find("\nACCEPTED\n") == std::string::npos) return;
    // Entered before the wait: should the download outlast it, later evictions and the judgment of
    // the file's date still know that it may be under way.
    loop.carried.pending.insert(files.small);
    EvictionWorld& platform = loop.world.platform();
    const long long asked_ms = platform.now_ms();
    std::string status;
    until_true(limits::link_request_seconds, platform, [&] {
        const std::string text = platform.helper({"status", files.small}, false).text;
        // Kept outside the lambda, so that the note has the last status read even when the time
        // runs out. A text without a newline is taken whole.
        status = text.substr(0, text.find('\n'));
        return status == loop.settings.eviction.current;
    });
    // Whole seconds, cut off and not rounded: 2999 ms is told as 2 s.
    loop.verdicts.note("RECORD the file's status " + std::to_string((platform.now_ms() - asked_ms) / 1000) +
                       " s after that request: " + status);
}

void run_icloud_loop(const std::vector<IcloudCaseRow>& rows, const IcloudLoopSettings& settings, Judging& judging,
                     Carried& carried, IcloudLoopWorld& world, Verdicts& verdicts, std::ostream& out) {
    IcloudLoop loop{settings, judging, carried, world, verdicts, out};
    const bool partial = !settings.only.empty();
    // Of the group the row is in: whether it runs, and whether its
    // precondition was made.
    bool group_runs = false;
    bool group_made = false;
    for (std::size_t at = 0; at < rows.size() && !loop.ended; ++at) {
        const IcloudCaseRow& row = rows[at];
        if (row.precondition != Precondition::as_left) {
            group_runs = !partial;
            // Looks ahead to the next row with a precondition of its own; one named row before it
            // is enough. Take A (small_evicted), B (as_left) and C (current) with only B named:
            // A's group runs, A giving its notes and B its step, and C's group is passed over.
            for (std::size_t in = at; partial && in < rows.size(); ++in) {
                if (in > at && rows[in].precondition != Precondition::as_left) break;
                group_runs = group_runs || named(rows[in], settings.only);
            }
            // Left before made() is called, so that no eviction or upload wait is spent on a group
            // in which nothing is named.
            if (!group_runs) continue;
            group_made = made(row, loop);
            if (loop.ended) break;
            if (group_made && row.precondition_note) noted(*row.precondition_note, loop);
        }
        // Passes over the as_left rows of a group that does not run, and those before the first
        // group, since the flag starts as false.
        if (!group_runs) continue;
        if (group_made) {
            ran(row, named(row, settings.only), loop);
        } else if (named(row, settings.only)) {
            skipped(row, loop);
        }
    }
}

}  // namespace mac_check
