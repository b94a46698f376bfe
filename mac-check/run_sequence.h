// The check's whole run after its builds, in its order (mac_check run,
// run_mode.h): the clock named; the helper's status values, read from its
// `constants`; the recorder's proof; where the run has iCloud Drive (and a
// partial run names a case there), the scratch folder made, the files
// written and the platform measured, the cases there; then the cases that
// need none; the scratch folder removed; the summary. One Verdicts counts
// the whole run. Each step acts through RunWorld, so that the summary's
// lines and the status can be followed over a made-up world in unit tests.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bounds.h"
#include "proof_judgment.h"
#include "quick_command.h"
#include "verdicts.h"

namespace mac_check {

struct RunSettings {
    bool with_icloud = true;
    // The cases named (--only), each a case's name; none: every case.
    std::vector<std::string> only;
    // Every case's name, after the table it is in.
    std::vector<std::string> icloud_names;
    std::vector<std::string> without_icloud_names;
    std::string clock;        // the clock of every stamp, by name
    std::string record;       // the record of the whole output
    std::string record_runs;  // the record folder of each run
};

// What the files written and the measuring in iCloud Drive came to.
struct Prepared {
    enum class Outcome { measured, failed, cannot_run } outcome = Outcome::failed;
    std::string cannot_run_why;
    std::string waited_for;  // the file waited for, as the measuring sized it
    Figures figures;
};

// Each step of the run. Where one throws, it is the check's own fault: said
// on standard error, and a FAIL of `program`; the run goes on as it would
// where the step failed.
class RunWorld {
public:
    virtual ~RunWorld() = default;
    // The helper's `constants`, under the quick limit.
    virtual CommandRan constants() = 0;
    // The platform's raw statuses of a current file and of an evicted one,
    // as read from them, for every step after.
    virtual void status_values(const std::string& current, const std::string& not_downloaded) = 0;
    // The recorder's proof, its lines given to VERDICTS.
    virtual RecorderProof proof(Verdicts& verdicts) = 0;
    // The scratch folder made (what earlier runs left removed first); false
    // where none was made, said in a FAIL line.
    virtual bool scratch_made(Verdicts& verdicts) = 0;
    virtual Prepared prepared(Verdicts& verdicts) = 0;
    // The cases in iCloud Drive, those of ONLY (none: all), on the files
    // and figures of PREPARED; the recorder inserted where PROOF proved it.
    virtual void icloud_cases(const Prepared& prepared, const std::vector<std::string>& only,
                              const RecorderProof& proof, Verdicts& verdicts) = 0;
    virtual void cases_without_icloud(const std::vector<std::string>& only, const RecorderProof& proof,
                                      Verdicts& verdicts) = 0;
    // The scratch folder removed, where one was made in part or whole.
    virtual void scratch_removed() = 0;
    virtual bool exists(const std::string& path) = 0;
};

// The run as SETTINGS ask, its lines on OUT and a fault of the check's own
// on ERR; its status: 0 where nothing failed and no case that judges orvane
// was skipped, 1 where not, 2 where this Mac cannot run the check (or a
// case named is none of the check's, said before any case).
int run_check(const RunSettings& settings, RunWorld& world, std::ostream& out, std::ostream& err);

}  // namespace mac_check
