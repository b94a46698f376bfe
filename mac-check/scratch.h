// The check's scratch folder in iCloud Drive's top level, over a world that
// runs its commands, the listings of its folders among them (scratch_mode.h
// gives the real one): this Mac's token, what earlier runs left there, the
// folder made for this run, and its removal, each said as the record shows
// it.
//
// iCloud Drive is shared by every Mac of the account, and another Mac's run
// is no process here: the folder's name, orvane-check-DATE-TIME-MAC-PID,
// carries this Mac's token (MAC) beside its run's id (PID, the check
// script's own), so that the next run tells its own Mac's folders, whose run
// is over once no process has that id, from another Mac's, which may still
// be going there.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quick_command.h"
#include "verdicts.h"

namespace mac_check {

// The hardware UUID in ioreg's listing of IOPlatformExpertDevice: the value
// of its line `"IOPlatformUUID" = "…"`, if there is one.
std::optional<std::string> platform_uuid_in(const std::string& listing);

// A Mac's token: 8 hex digits, the start of the SHA-256 of
// "orvane-check UUID", so that it names no one and means nothing elsewhere.
std::string mac_token_of(const std::string& uuid);

// A name that the check gives its scratch folders: TOKEN is its Mac's, and
// empty for a name without one (an earlier version's); PID its run's.
struct ScratchName {
    std::string token;
    std::string pid;
};
std::optional<ScratchName> scratch_name_of(const std::string& name);

// How long ago, in a word: whole hours from two hours on, else whole minutes.
std::string age_text(long long seconds);

// What becomes of a scratch folder left behind, unchanged for SECONDS:
// this Mac's (its token OWN_TOKEN) "going" while a process with its run's
// id runs, else "over"; another Mac's "other-", one without a token
// "untokened-", then "old" after a day, else "young".
std::string leftover_verdict(const ScratchName& name, const std::string& own_token, long long seconds,
                             bool its_process_runs);

class ScratchWorld {
public:
    virtual ~ScratchWorld() = default;
    // COMMAND, a child process under the quick limit (quick_command.h).
    virtual CommandRan run(const std::vector<std::string>& command) = 0;
    // The tools' listing of DIR (listing.h): its items, or with ALL every
    // item below it, a child process under the quick limit as a command is.
    virtual CommandRan listing(const std::string& dir, bool all) = 0;
    // A process with that id runs (one of another user's included).
    virtual bool process_runs(const std::string& pid) = 0;
    virtual bool exists(const std::string& path) = 0;
    // 8 random hex digits.
    virtual std::string random_token() = 0;
    // Now, on this Mac's wall clock in its time zone, as DATE-TIME
    // (YYYYMMDD-HHMMSS).
    virtual std::string date_time() = 0;
};

// This Mac's token, from ioreg's listing; where it gives none, a random
// one, said in a RECORD line on OUT, and every folder left behind is then
// another Mac's.
std::string this_macs_token(ScratchWorld& world, std::ostream& out);

// Each scratch folder in DRIVE that an earlier run left, in the order of
// their names, said on OUT and, where its run is over, removed (rm -rf);
// none where DRIVE's listing fails or is cut short at its limit. A folder's
// age is how long ago it last changed (its modification date, which every
// file its run adds or removes renews, on this Mac's clock, the file
// system's own). QUICK_SECONDS is the limit that the removals' line names.
void remove_leftover_scratch(const std::string& drive, const std::string& token, long long quick_seconds,
                             ScratchWorld& world, std::ostream& out);

// This run's scratch folder in DRIVE, named by TOKEN and RUN_PID, and
// whether mkdir made it with its folders deep and Note.rtfd
// (scratch_files.h). Where it did not, the folder may still be there, in
// part, to be removed as the whole would be.
struct MadeScratch {
    std::string folder;
    bool made = false;
};
MadeScratch made_scratch(const std::string& drive, const std::string& token, const std::string& run_pid,
                         ScratchWorld& world);

// The scratch folder of this run, as the check's run makes it: this Mac's
// token, what earlier runs left in DRIVE said and removed, then the folder
// made; where it is not, a FAIL through VERDICTS. Gives the folder's path
// wherever the folder is, made whole or in part, so that the run removes
// it as it removes a whole one, and whether it was made.
struct ScratchForRun {
    std::optional<std::string> to_remove;
    bool made = false;
};
ScratchForRun scratch_for_run(const std::string& drive, const std::string& run_pid, long long quick_seconds,
                              ScratchWorld& world, Verdicts& verdicts, std::ostream& out);

// FOLDER removed (rm -rf); where it is not, what is left said on OUT: rm's
// reason, how much is left in iCloud Drive (its items, the bytes of its
// regular files) and of that on this Mac (du -sk), and the first 20 of its
// items' paths below it, a folder's with a trailing "/". Where its listing
// fails or is cut short, its items and bytes are "?" and no path is said;
// where du does, its KiB are "?".
void remove_scratch(const std::string& folder, long long quick_seconds, ScratchWorld& world, std::ostream& out);

}  // namespace mac_check
