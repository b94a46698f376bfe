// The recorder's proof over made-up records of its runs: what proves the
// recorder, each way it fails, and the words it says where it fails.
#include <gtest/gtest.h>

#include <csignal>

#include "made_up_runs.h"
#include "proof_judgment.h"

namespace {

using mac_check::Call;
using mac_check::RunRecord;

// The helper's run on the file: READING its first line ("" for none).
RunRecord helper_run(const std::string& reading, const std::string& err = "") {
    RunRecord run = made_up::wait("", -1, -1, 5, 1);
    run.command = {"helper", "status", "/tmp/plain.txt"};
    run.out = mac_check::lines_of(reading.empty() ? "" : reading + "\n", 3);
    run.err = mac_check::lines_of(err, 3);
    return run;
}

// A run of orvane of 30 ms with the calls written short (made_up::calls),
// and one stamped before its start where EARLY is set.
RunRecord orvane_run(const std::string& calls, bool early = false) {
    RunRecord run = made_up::wait(calls, -1, -1, 30, 5);
    if (early) run.calls.calls.insert(run.calls.calls.begin(), Call{"objc", Call::Kind::read, -3, 2, "absent"});
    return run;
}

// The proof's runs: the helper's reading, the status's calls, the request's
// ("-": not run), and the start of why it is not proven ("": it is).
TEST(RecorderProofJudgment, ProvenByOneReadAsTheHelperReadsAndOneRequestWithin) {
    struct Row {
        const char* name;
        const char* reading;
        const char* status_calls;
        bool status_early;
        const char* request_calls;
        const char* why;
    };
    const Row rows[] = {
        {"one-read-of-no-status", "(absent)", "r10-20X", false, "q10-12R", ""},
        {"a-request-the-platform-accepts", "(absent)", "r10-20X", false, "q10-12A", ""},
        {"a-read-as-the-helper-reads-a-status", "Current", "r10-20C", false, "q10-12R", ""},
        {"nothing-recorded", "(absent)", "", false, "-",
         "orvane --status on a local file (exit 0): nothing was recorded (a binary that refuses inserted libraries"},
        {"a-read-stamped-before-the-start", "(absent)", "", true, "-",
         "orvane --status on a local file (exit 0): 1 of the 1 calls recorded were stamped before orvane started, "
         "or unreadable"},
        {"a-read-before-the-start-beside-one-within", "(absent)", "r10-20X", true, "-",
         "orvane --status on a local file (exit 0): 1 of the 2 calls recorded were stamped before orvane started"},
        {"two-reads", "(absent)", "r10-12X,r14-20X", false, "-",
         "orvane --status on a local file (exit 0): it recorded a read (absent), a read (absent) where one read and "
         "nothing else was expected"},
        {"a-read-whose-answer-is-not-the-helpers", "(absent)", "r10-20C", false, "-",
         "orvane --status on a local file (exit 0): its one read returned \"Current\", where the helper reads "
         "\"absent\""},
        {"a-read-and-a-request", "(absent)", "r10-20X,q21-22A", false, "-",
         "orvane --status on a local file (exit 0): it recorded a read (absent), a request (accepted) where one read"},
        {"no-reading-of-the-helper", "", "r10-20X", false, "-",
         "orvane --status on a local file (exit 0): the helper could not read /tmp/plain.txt, so no read of "
         "orvane's could be set against it"},
        {"a-read-that-ends-after-the-run", "(absent)", "r10-40X", false, "-",
         "orvane --status on a local file (exit 0): its one read is stamped 10-40 ms, outside orvane's run (0-30 ms)"},
        {"a-read-that-ends-before-it-starts", "(absent)", "r20-10X", false, "-",
         "orvane --status on a local file (exit 0): its one read is stamped 20-10 ms, outside orvane's run"},
        {"no-request-recorded", "(absent)", "r10-20X", false, "",
         "orvane --request-download on a local file (exit 0): it recorded nothing where one request and nothing "
         "else was expected"},
        {"a-request-that-also-read", "(absent)", "r10-20X", false, "r5-8X,q10-12R",
         "orvane --request-download on a local file (exit 0): it recorded a read (absent), a request (refused)"},
        {"a-request-after-the-run", "(absent)", "r10-20X", false, "q25-31A",
         "orvane --request-download on a local file (exit 0): its one request is stamped 25-31 ms, outside"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunRecord reading = helper_run(row.reading);
        const RunRecord status_run = orvane_run(row.status_calls, row.status_early);
        const bool requested = row.request_calls[0] != '-';
        const RunRecord request_run = orvane_run(requested ? row.request_calls : "");
        // The request runs only once the read has proven the recorder.
        EXPECT_EQ(mac_check::status_proof_fault(reading, status_run, "/tmp/plain.txt").empty(), requested);
        const mac_check::RecorderProof proof =
            mac_check::prove_recorder(reading, status_run, requested ? &request_run : nullptr, "/tmp/plain.txt");
        EXPECT_EQ(proof.proven, std::string(row.why).empty()) << proof.line;
        EXPECT_EQ(proof.why_not.rfind(row.why, 0), 0u) << proof.why_not;
        if (!proof.proven) {
            EXPECT_EQ(proof.line, "RECORD the recorder of orvane's platform calls does not work here: " +
                                      proof.why_not +
                                      "; nothing is inserted into orvane from here on, and every judgment that "
                                      "needs the record says UNDECIDED");
        }
    }
}

// Its RECORD line where it works: both calls' stamps, the reading, the
// platform's answer to the request.
TEST(RecorderProofJudgment, SaysWhatProvedIt) {
    const RunRecord request_run = orvane_run("q11-13R");
    const mac_check::RecorderProof proof =
        mac_check::prove_recorder(helper_run("(absent)"), orvane_run("r10-20X"), &request_run, "/tmp/plain.txt");
    EXPECT_EQ(proof.line,
              "RECORD the recorder of orvane's platform calls works: orvane --status on a local file made one status "
              "read (10-20 ms after its start), which returned \"absent\" as the helper reads it, and nothing else; "
              "orvane --request-download on it one request (11-13 ms, refused), and nothing else");
    EXPECT_TRUE(proof.notes.empty());
}

// Where the loader stops orvane, the proof says its words, and the
// helper's; an empty first line is shown as written.
TEST(RecorderProofJudgment, AProofThatFailsSaysTheFirstLineOnStandardError) {
    RunRecord stopped = orvane_run("");
    stopped.ending = mac_check::Ending::died_of(SIGABRT);
    stopped.err = mac_check::lines_of("dyld[41]: terminating because inserted dylib 'r.dylib' could not be loaded\n"
                                      "second line\n",
                                      3);
    const mac_check::RecorderProof proof =
        mac_check::prove_recorder(helper_run("(absent)"), stopped, nullptr, "/tmp/plain.txt");
    EXPECT_FALSE(proof.proven);
    EXPECT_EQ(proof.why_not.rfind("orvane --status on a local file (exit 134): nothing was recorded", 0), 0u)
        << proof.why_not;
    ASSERT_EQ(proof.notes.size(), 1u);
    EXPECT_EQ(proof.notes[0], "(orvane's first line on standard error: \"dyld[41]: terminating because inserted dylib "
                              "'r.dylib' could not be loaded\")");
    const mac_check::RecorderProof unread =
        mac_check::prove_recorder(helper_run("", "\nREAD_FAILED x\n"), stopped, nullptr, "/tmp/plain.txt");
    EXPECT_EQ(unread.notes.back(), "(the helper's first line on standard error: \"\")");
}

}  // namespace
