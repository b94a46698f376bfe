// The cases in iCloud Drive as one loop over their table
// (cases_in_icloud.h), in the table's order. A row whose precondition is
// its own begins a group, with the rows after it that take the file as it
// left it: the loop makes that precondition (an eviction through
// eviction.h, the package's upload, the *.nosync file) once for the group,
// or gives each row of it its SKIP where it cannot. Eviction that has
// failed for the whole time is not tried again, of files or of folders,
// apart. Before a wait whose 2 s sleep is judged, the wake-up lateness is
// measured again: the sleep's ceiling, for the rest of the loop, is made
// from the larger figure (it only ever rises). A partial run (--only) runs
// the groups that hold a row named, and of them the steps of the rows
// named only (a group's notes and wake-ups measured again run with it),
// says a skip only of a row named, and leaves out the rows that are no case.
// Everything it asks of the platform, of time and of orvane goes through
// IcloudLoopWorld, so that it can be followed on a made-up world.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "carried.h"
#include "cases_in_icloud.h"
#include "eviction.h"
#include "judgments.h"
#include "verdicts.h"

namespace mac_check {

class IcloudLoopWorld {
public:
    virtual ~IcloudLoopWorld() = default;
    // The helper, the file's facts and time, as eviction asks for them.
    virtual EvictionWorld& platform() = 0;
    // ROW's step, on FILE (and WAY, where the row gives orvane another way
    // to it), judged against JUDGING, with what carries over as the case
    // leaves it.
    virtual void run_case(const IcloudCaseRow& row, const std::string& file, const std::string& way,
                          const Judging& judging, Carried& carried, Verdicts& verdicts) = 0;
    // A RECORD of the helper's ARGS under TITLE, judging nothing: its
    // standard output, its standard error after it, and its status. Its
    // standard output is returned.
    virtual std::string note(const std::string& title, const std::vector<std::string>& args) = 0;
    // How late a sleep of SLEEP_MS (orvane's between its reads) wakes now,
    // in one sleep; none where it could not be measured.
    virtual std::optional<long long> wake_late_ms(long long sleep_ms) = 0;
    // PATH, in iCloud Drive, written with TEXT and a newline; why not, where
    // it could not be.
    virtual std::optional<std::string> write_failure(const std::string& path, const std::string& text) = 0;
};

struct IcloudLoopSettings {
    explicit IcloudLoopSettings(CaseFiles files) : files(std::move(files)) {}

    CaseFiles files;
    // The statuses, the settle time and the eviction's (its `works` is the
    // loop's, for files and for folders apart).
    EvictionSettings eviction;
    // The cases named; none: every row.
    std::vector<std::string> only;
};

// The loop as it goes: what a choreography of its own works with.
struct IcloudLoop {
    const IcloudLoopSettings& settings;
    Judging& judging;
    Carried& carried;
    IcloudLoopWorld& world;
    Verdicts& verdicts;
    std::ostream& out;
    bool files_evict = true;
    bool folders_evict = true;
    bool ended = false;  // the setup failed: no row after runs
};

// ROWS run in order, as above; the bounds in JUDGING are those of the
// wake-ups measured again once it is over.
void run_icloud_loop(const std::vector<IcloudCaseRow>& rows, const IcloudLoopSettings& settings, Judging& judging,
                     Carried& carried, IcloudLoopWorld& world, Verdicts& verdicts, std::ostream& out);

}  // namespace mac_check
