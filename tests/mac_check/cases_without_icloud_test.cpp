// The table of the cases that need no iCloud Drive, against made-up runs:
// what each row judges, where leaving a judgment out would go unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cases_without_icloud.h"
#include "made_up_runs.h"

namespace {

using mac_check::CaseRow;
using mac_check::Ending;
using mac_check::Outcome;
using mac_check::RunRecord;

const CaseRow& row_named(const std::vector<CaseRow>& rows, const std::string& name) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const CaseRow& row) { return row.name == name; });
    if (found == rows.end()) throw std::invalid_argument("no row " + name);
    return *found;
}

RunRecord made_up_run(int status, const std::string& out, const std::string& err, const std::string& calls) {
    RunRecord record;
    record.folder = "record-1/09-case";
    record.ending = Ending::exited(status);
    record.out = mac_check::lines_of(out, 9);
    record.err = mac_check::lines_of(err, 9);
    record.calls.proven = true;
    record.calls.calls = made_up::calls(calls);
    return record;
}

// Every status and missing-file case must ask for nothing: an orvane that
// asks, and answers right, fails CASE/no-request and nothing else.
TEST(CasesWithoutIcloud, EveryStatusAndMissingFileCaseJudgesNoRequest) {
    const std::vector<CaseRow> rows = mac_check::cases_without_icloud("refused");
    const std::string local = "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n";
    struct Case {
        std::string name;
        RunRecord run;
    };
    const Case cases[] = {
        {"local-status", made_up_run(0, local, "", "r5-6X,q7-8R")},
        {"closed-reader-status", made_up_run(0, "", "", "r5-6X,q7-8R")},
        {"dangling-link-status", made_up_run(0, local, "", "r5-6X,q7-8R")},
        {"unmaterialized-local-status", made_up_run(0, local, "", "r5-6X,q7-8R")},
        {"missing-status", made_up_run(5, "", "STATUS_CHECK_FAILED: gone\n", "r5-6F,q7-8R")},
        {"missing-request", made_up_run(3, "", "ERROR: File does not exist or is inaccessible.\n", "q7-8R")},
        {"missing-wait", made_up_run(3, "", "FILE_NOT_FOUND_OR_INACCESSIBLE\n", "q7-8R")},
    };
    for (const Case& c : cases) {
        CaseRow row = row_named(rows, c.name);
        if (c.name == "missing-status") row.wanted = {{Ending::exited(5), "", "STATUS_CHECK_FAILED: gone\n"}};
        const std::vector<mac_check::Verdict> verdicts = mac_check::judge_row(row, c.run);
        EXPECT_EQ(made_up::on(verdicts, "no-request").outcome, Outcome::fail) << c.name << made_up::listed(verdicts);
        EXPECT_EQ(made_up::on(verdicts, "output").outcome, Outcome::pass) << c.name << made_up::listed(verdicts);
    }
}

// A row's wanted streams are whole: one more line on standard error fails
// CASE/output, and so does a command line taken for another.
TEST(CasesWithoutIcloud, TheWantedStreamsAreWhole) {
    const std::vector<CaseRow> rows = mac_check::cases_without_icloud("");
    const std::string usage = "Usage: orvane --request-download <file-path>\n";
    struct Case {
        std::string name;
        RunRecord run;
        Outcome outcome;
    };
    const Case cases[] = {
        {"usage-prefix", made_up_run(2, "", usage, ""), Outcome::pass},
        {"usage-prefix", made_up_run(2, "", usage + "debug: argv\n", ""), Outcome::fail},
        {"usage-prefix", made_up_run(0, "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n", "", ""), Outcome::fail},
        {"local-wait", made_up_run(6, "", "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.",
                                   "r5-6X"),
         Outcome::fail},
    };
    for (const Case& c : cases) {
        const std::vector<mac_check::Verdict> verdicts = mac_check::judge_row(row_named(rows, c.name), c.run);
        EXPECT_EQ(made_up::on(verdicts, "output").outcome, c.outcome) << c.name << made_up::listed(verdicts);
    }
    // Where the platform's answer to a local request is not known, it is
    // recorded, never judged.
    EXPECT_NE(row_named(rows, "local-request").step, nullptr);
}

// Each CASE/ASPECT is judged once: a name that two rows share would stop
// the check's program on the second (its emitter throws), so a Mac would
// run none of the cases after it.
TEST(CasesWithoutIcloud, EachCaseIsJudgedOnce) {
    for (const std::string local_request : {"refused", "accepted", ""}) {
        std::ostringstream out;
        mac_check::Verdicts verdicts(out);
        std::set<std::string> names;
        for (const CaseRow& row : mac_check::cases_without_icloud(local_request)) {
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
            if (!row.step) {
                EXPECT_NO_THROW(verdicts.emit(mac_check::judge_row(row, made_up_run(0, "", "", "r5-6X"))));
            }
        }
    }
}

}  // namespace
