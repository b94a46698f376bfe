// The check's whole run after its builds (run_sequence.h) over a made-up
// world: the order of its steps, what each step's outcome leaves out, the
// summary's lines and the status, whole and partial.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "run_sequence.h"

namespace {

using mac_check::Outcome;
using mac_check::Prepared;
using mac_check::RecorderProof;
using mac_check::Verdict;
using mac_check::Verdicts;

Verdict verdict(Outcome outcome, const std::string& name) {
    Verdict made;
    made.outcome = outcome;
    made.case_name = name;
    return made;
}

// Each step says it ran in `steps`, gives what it is set to give, and
// emits the verdicts set for it; the step named in `faulty` throws.
class MadeUpRun : public mac_check::RunWorld {
public:
    std::string constants_out = "CURRENT=Current\nNOT_DOWNLOADED=NotDownloaded\n";
    RecorderProof proven{true, "", "RECORD the recorder works", {}};
    bool made = true;
    Prepared prepare_gives;
    std::vector<Verdict> in_icloud{verdict(Outcome::pass, "status-evicted")};
    std::vector<Verdict> without_icloud{verdict(Outcome::pass, "status-local")};
    std::string faulty;
    std::vector<std::string> steps;

    MadeUpRun() { prepare_gives.outcome = Prepared::Outcome::measured; }

    mac_check::CommandRan constants() override {
        step("constants");
        return {0, constants_out, "", false};
    }
    void status_values(const std::string& current, const std::string& not_downloaded) override {
        steps.push_back("values " + current + " " + not_downloaded);
    }
    RecorderProof proof(Verdicts& verdicts) override {
        step("proof");
        verdicts.note(proven.line);
        return proven;
    }
    bool scratch_made(Verdicts&) override {
        step("scratch");
        return made;
    }
    Prepared prepared(Verdicts&) override {
        step("prepare");
        return prepare_gives;
    }
    void icloud_cases(const Prepared&, const std::vector<std::string>& only, const RecorderProof& proof,
                      Verdicts& verdicts) override {
        step("icloud" + listed(only) + (proof.proven ? "" : " unrecorded"));
        verdicts.emit(in_icloud);
    }
    void cases_without_icloud(const std::vector<std::string>& only, const RecorderProof& proof,
                              Verdicts& verdicts) override {
        step("without" + listed(only) + (proof.proven ? "" : " unrecorded"));
        verdicts.emit(without_icloud);
    }
    void scratch_removed() override { step("removed"); }
    bool exists(const std::string& path) override { return path == "/r/record"; }

private:
    void step(const std::string& name) {
        steps.push_back(name);
        if (name.compare(0, faulty.size(), faulty) == 0 && !faulty.empty()) throw std::runtime_error("no " + name);
    }
    static std::string listed(const std::vector<std::string>& only) {
        std::string text;
        for (const std::string& name : only) text += " " + name;
        return text;
    }
};

mac_check::RunSettings settings_of(bool with_icloud, std::vector<std::string> only = {}) {
    mac_check::RunSettings settings;
    settings.with_icloud = with_icloud;
    settings.only = std::move(only);
    settings.icloud_names = {"status-evicted", "wait-evicted"};
    settings.without_icloud_names = {"status-local", "usage"};
    settings.clock = "CLOCK_MONOTONIC";
    settings.record = "/r/record.txt";
    settings.record_runs = "/r/record";
    return settings;
}

struct Ran {
    int status;
    std::string out;
    std::string err;
};

Ran ran(const mac_check::RunSettings& settings, MadeUpRun& world) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = mac_check::run_check(settings, world, out, err);
    return {status, out.str(), err.str()};
}

// The lines of TEXT from its first empty one: the summary.
std::string summary_of(const std::string& text) {
    const std::size_t blank = text.find("\n\n");
    return blank == std::string::npos ? "(no summary)" : text.substr(blank + 2);
}

const char* const kept = "(kept in /r/record.txt)\n(the record of each of its program's runs in /r/record/)\n";

// A whole run with iCloud Drive, step by step in its order, the clock and
// the helper's values before the proof.
TEST(RunSequence, AWholeRunTakesEveryStepInOrder) {
    MadeUpRun world;
    const Ran run = ran(settings_of(true), world);
    EXPECT_EQ(world.steps, (std::vector<std::string>{"constants", "values Current NotDownloaded", "proof", "scratch",
                                                    "prepare", "icloud", "without", "removed"}));
    EXPECT_EQ(run.out.substr(0, run.out.find("PASS")),
              "every moment and duration below is on CLOCK_MONOTONIC\n"
              "RECORD the raw strings of the download status values\n"
              "         CURRENT=Current\n         NOT_DOWNLOADED=NotDownloaded\n         (exit status 0)\n"
              "RECORD the recorder works\n");
    EXPECT_EQ(summary_of(run.out), std::string("2 passed, 0 failed, 0 skipped\n") + kept);
    EXPECT_EQ(run.status, 0);
}

// What each outcome of the run makes of its summary, its last line and
// its status.
TEST(RunSequence, TheSummaryAndTheStatusAsTheRunFoundIt) {
    const std::string unproven_line =
        "check-on-mac.sh: this Mac cannot run the check: not whole, as the recorder of orvane's platform calls "
        "does not work here (nothing was recorded), so nothing was inserted into orvane after its proof, and every "
        "judgment that needs the record of orvane's calls said UNDECIDED; what ran: the cases above, judged by "
        "orvane's output and the platform's own readings alone\n";
    const struct {
        const char* name;
        void (*set)(MadeUpRun&);
        std::vector<std::string> steps;
        std::string summary;
        int status;
    } rows[] = {
        {"a-failure", [](MadeUpRun& w) { w.without_icloud.push_back(verdict(Outcome::fail, "usage")); },
         {}, std::string("2 passed, 1 failed, 0 skipped\n") + kept, 1},
        {"a-blocking-skip", [](MadeUpRun& w) { w.in_icloud.push_back(verdict(Outcome::skip, "wait-evicted")); },
         {},
         std::string("1 cases that judge orvane did not run, which fails the run (SKIP above)\n"
                     "2 passed, 0 failed, 1 skipped\n") + kept, 1},
        {"the-allowed-skip", [](MadeUpRun& w) { w.in_icloud.push_back(verdict(Outcome::allowed_skip, "cancel")); },
         {}, std::string("2 passed, 0 failed, 1 skipped\n") + kept, 0},
        {"this-mac-cannot-run-it",
         [](MadeUpRun& w) {
             w.prepare_gives.outcome = Prepared::Outcome::cannot_run;
             w.prepare_gives.cannot_run_why = "the upload did not end";
         },
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "removed"},
         std::string("0 passed, 0 failed, 0 skipped\n") + kept +
             "check-on-mac.sh: this Mac cannot run the check: the upload did not end\n", 2},
        {"the-recorder-unproven-and-nothing-failed",
         [](MadeUpRun& w) {
             w.proven = {false, "nothing was recorded", "RECORD the recorder does not work", {}};
             w.without_icloud.push_back(verdict(Outcome::undecided, "status-local/no-request"));
         },
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "icloud unrecorded",
          "without unrecorded", "removed"},
         std::string("1 judgments could not tell right from wrong on this Mac (UNDECIDED above)\n"
                     "2 passed, 0 failed, 0 skipped\n") + kept + unproven_line, 2},
        {"the-recorder-unproven-and-a-failure",
         [](MadeUpRun& w) {
             w.proven = {false, "nothing was recorded", "RECORD the recorder does not work", {}};
             w.in_icloud.push_back(verdict(Outcome::fail, "wait-evicted"));
         },
         {}, std::string("2 passed, 1 failed, 0 skipped\n") + kept, 1},
        {"no-status-values", [](MadeUpRun& w) { w.constants_out = "CURRENT=Current\n"; },
         {"constants", "removed"}, std::string("0 passed, 1 failed, 0 skipped\n") + kept, 1},
        {"no-scratch-folder", [](MadeUpRun& w) { w.made = false; },
         {"constants", "values Current NotDownloaded", "proof", "scratch", "without", "removed"},
         std::string("1 passed, 0 failed, 0 skipped\n") + kept, 0},
        {"the-setup-failed-in-icloud-drive",
         [](MadeUpRun& w) { w.prepare_gives.outcome = Prepared::Outcome::failed; },
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "without", "removed"},
         std::string("1 passed, 0 failed, 0 skipped\n") + kept, 0},
        // A fault of the check's own in one step: a FAIL, and the rest runs.
        {"a-fault-in-the-cases-in-icloud-drive", [](MadeUpRun& w) { w.faulty = "icloud"; },
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "icloud", "without",
          "removed"},
         std::string("1 passed, 1 failed, 0 skipped\n") + kept, 1},
        // A proof that never came is no proof: the cases run unrecorded.
        {"a-fault-in-the-proof", [](MadeUpRun& w) { w.faulty = "proof"; },
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "icloud unrecorded",
          "without unrecorded", "removed"},
         std::string("2 passed, 1 failed, 0 skipped\n") + kept, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MadeUpRun world;
        row.set(world);
        const Ran run = ran(settings_of(true), world);
        if (!row.steps.empty()) {
            EXPECT_EQ(world.steps, row.steps);
        }
        EXPECT_EQ(summary_of(run.out), row.summary);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err.empty(), std::string(row.name).find("fault") == std::string::npos) << run.err;
    }
}

TEST(RunSequence, AFaultIsSaidAndFailsItsStep) {
    MadeUpRun world;
    world.faulty = "icloud";
    const Ran run = ran(settings_of(true), world);
    EXPECT_EQ(run.err, "mac_check: no icloud\n");
    EXPECT_NE(run.out.find("\nFAIL   program/icloud-cases: the check's program stopped here (it said why above)\n"),
              std::string::npos) << run.out;
}

// --without-icloud: no step in iCloud Drive, and the summary says so.
TEST(RunSequence, WithoutIcloudDriveItsCasesAreSaidNotToHaveRun) {
    MadeUpRun world;
    const Ran run = ran(settings_of(false), world);
    EXPECT_EQ(world.steps,
              (std::vector<std::string>{"constants", "values Current NotDownloaded", "proof", "without", "removed"}));
    EXPECT_EQ(summary_of(run.out), std::string("The cases that need iCloud Drive did not run (--without-icloud).\n"
                                               "1 passed, 0 failed, 0 skipped\n") + kept);
    EXPECT_EQ(run.status, 0);
}

// A partial run: the names refused before any step where one is none of
// the check's, or in iCloud Drive in a run without it; else each table's
// cases named run, a table none is named in not at all, and the summary
// is never the full one.
TEST(RunSequence, APartialRunRunsOnlyTheCasesNamed) {
    const struct {
        const char* name;
        bool with_icloud;
        std::vector<std::string> only;
        std::vector<std::string> steps;
        std::string out;  // whole, or from the summary on
        int status;
    } rows[] = {
        {"a-name-of-no-case", true, {"usage", "nonesuch", "other"}, {},
         "check-on-mac.sh: --only names no case of the check: nonesuch other (tests/mac/README.md lists the cases)\n",
         2},
        {"a-case-in-icloud-drive-without-it", false, {"wait-evicted", "usage"}, {},
         "check-on-mac.sh: --only names cases in iCloud Drive, which --without-icloud does not run: wait-evicted\n",
         2},
        {"a-case-without-icloud-drive-only", true, {"usage"},
         {"constants", "values Current NotDownloaded", "proof", "without usage", "removed"},
         std::string("A partial run: only the cases named ran (--only usage), so it is no verdict on orvane as a "
                     "whole.\nOf the cases named: 1 passed, 0 failed, 0 skipped\n") + kept, 0},
        {"a-case-in-each", true, {"wait-evicted", "usage", "wait-evicted"},
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "icloud wait-evicted wait-evicted",
          "without usage", "removed"},
         std::string("A partial run: only the cases named ran (--only wait-evicted usage wait-evicted), so it is no "
                     "verdict on orvane as a whole.\nOf the cases named: 2 passed, 0 failed, 0 skipped\n") + kept, 0},
        {"a-case-in-icloud-drive-only", true, {"wait-evicted"},
         {"constants", "values Current NotDownloaded", "proof", "scratch", "prepare", "icloud wait-evicted", "removed"},
         std::string("A partial run: only the cases named ran (--only wait-evicted), so it is no verdict on orvane "
                     "as a whole.\nOf the cases named: 1 passed, 0 failed, 0 skipped\n") + kept, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MadeUpRun world;
        const Ran run = ran(settings_of(row.with_icloud, row.only), world);
        EXPECT_EQ(world.steps, row.steps);
        EXPECT_EQ(row.steps.empty() ? run.out : summary_of(run.out), row.out);
        EXPECT_EQ(run.status, row.status);
    }
}

}  // namespace
