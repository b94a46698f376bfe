// The judgments of the Mac check over made-up records: for each, records it
// must pass, records it must fail, and its UNDECIDED where it has one.
#include <gtest/gtest.h>

#include <csignal>

#include "judgments.h"
#include "made_up_runs.h"

namespace {

using mac_check::Call;
using mac_check::Ending;
using mac_check::Outcome;
using mac_check::RunRecord;
using mac_check::Streams;
using mac_check::Verdict;
using mac_check::WaitKind;
using mac_check::Wanted;

// Names an outcome so that a failed comparison prints a word. The tests wrap one side in
// std::string, because EXPECT_EQ on two const char pointers would compare addresses and not text.
const char* outcome_name(Outcome outcome) {
    // There is no default, so a compiler that warns of unhandled enumerators can point here when
    // an Outcome is added.
    switch (outcome) {
        case Outcome::pass: return "PASS";
        case Outcome::fail: return "FAIL";
        case Outcome::undecided: return "UNDECIDED";
        case Outcome::skip: return "SKIP";
        case Outcome::allowed_skip: return "allowed SKIP";
    }
    // Reached only by a value outside the enumeration; without it such a value would run off the
    // end of the function, which is undefined.
    return "?";
}

// Every verdict passes, but the one on `aspect`, which is `outcome`: each row
// shows its fault alone. An empty aspect: every verdict passes.
void expect_only(const std::vector<Verdict>& verdicts, const std::string& aspect, Outcome outcome) {
    // An empty aspect has nothing to find, so it counts as seen from the start. With a name given,
    // a judge that gives no verdict on it fails the test, even if all the verdicts it did give
    // pass.
    bool seen = aspect.empty();
    for (const Verdict& verdict : verdicts) {
        // If several verdicts share the aspect, each of them must have the outcome; a judge may
        // not pass one and fail another under the same name.
        const Outcome wanted = verdict.aspect == aspect ? outcome : Outcome::pass;
        seen = seen || verdict.aspect == aspect;
        EXPECT_EQ(outcome_name(verdict.outcome), std::string(outcome_name(wanted))) << verdict.line();
    }
    EXPECT_TRUE(seen) << "no verdict on " << aspect << made_up::listed(verdicts);
}

// --- A wait's record: reads of 10 ms and a wake-up lateness of 10 ms, so a
// read after the first after the request must begin from 1995 to 2210 ms
// after the one before it ended.
struct WaitRow {
    // The row's name goes into SCOPED_TRACE, so a failure says which record it came from.
    const char* name;
    // What orvane called, in order: q is a request and r a read, then begin and end in ms and a
    // letter for the result. So q100-105A is a request from 100 to 105 ms that was accepted, and
    // r106-116N a read that did not find the file current; C is a read that did, R a refused
    // request. A form such as r106x135 makes 135 reads from 106 ms on.
    const char* calls;
    // Moments of the two lines and of the end, on the same clock as the calls, then the processor
    // time used. A moment of -1 means that the line was not written.
    long long accepted_ms, complete_ms, end_ms, cpu_ms;
    // Where a row has a single read after its request and is fresh, the sleep becomes undecided,
    // as in one-read-after-the-request. Rows with one read that are after another fault are
    // therefore of the kind any, or they would show two verdicts that do not pass.
    WaitKind kind;
    const char* aspect;  // the one verdict that is not PASS; "" where none
    Outcome outcome;
};

// The rows stand in pairs about a bound where one can be met exactly. With the first read ending
// at 116 ms, a second read at 2111 has slept 1995 ms and passes, and one at 2110 has slept 1994
// and fails; at the other end 2326 makes 2210 ms and passes, 2327 makes 2211 and fails. The
// acceptance line may come a few ms before its request's end, 100 against 105, but not 10 ms
// before it, 95 against 105.
const WaitRow wait_rows[] = {
    {"complete-after-a-sleep", "q100-105A,r106-116N,r2116-2126C", 106, 2127, 2140, 30, WaitKind::fresh, "",
     Outcome::pass},
    {"a-270-s-wait-of-135-reads", "q100-105A,r106x135", 106, 269466, 269480, 400, WaitKind::fresh, "",
     Outcome::pass},
    {"a-busy-270-s-wait", "q100-105A,r106x135", 106, 269466, 269480, 9000, WaitKind::fresh, "cpu", Outcome::fail},
    {"read-again-after-a-quarter-second", "q100-105A,r106-116N,r366-376C", 106, 377, 390, 30, WaitKind::fresh,
     "sleep", Outcome::fail},
    {"slept-too-long", "q100-105A,r106-116N,r3116-3126C", 106, 3127, 3140, 30, WaitKind::fresh, "sleep",
     Outcome::fail},
    {"slept-just-within-the-floor", "q100-105A,r106-116N,r2111-2121C", 106, 2122, 2140, 30, WaitKind::fresh, "",
     Outcome::pass},
    {"slept-just-short-of-the-floor", "q100-105A,r106-116N,r2110-2120C", 106, 2121, 2140, 30, WaitKind::fresh,
     "sleep", Outcome::fail},
    {"slept-up-to-the-ceiling", "q100-105A,r106-116N,r2326-2336C", 106, 2337, 2350, 30, WaitKind::fresh, "",
     Outcome::pass},
    {"slept-past-the-ceiling", "q100-105A,r106-116N,r2327-2337C", 106, 2338, 2350, 30, WaitKind::fresh, "sleep",
     Outcome::fail},
    {"acceptance-held-back", "q100-105A,r106-116N,r2116-2126C", 2100, 2127, 2140, 30, WaitKind::fresh,
     "acceptance", Outcome::fail},
    {"acceptance-before-its-request", "q100-105A,r106-116N,r2116-2126C", 95, 2127, 2140, 30, WaitKind::fresh,
     "acceptance", Outcome::fail},
    {"acceptance-within-the-clocks-granularity", "q100-105A,r106-116N,r2116-2126C", 100, 2127, 2140, 30,
     WaitKind::fresh, "", Outcome::pass},
    {"completion-held-back", "q100-105A,r106-116N,r2116-2126C", 106, 2500, 2510, 30, WaitKind::fresh,
     "completion", Outcome::fail},
    {"completion-before-its-read", "q100-105A,r106-116N,r2116-2126C", 106, 2110, 2140, 30, WaitKind::fresh,
     "completion", Outcome::fail},
    {"complete-without-a-current-read", "q100-105A,r106-116N", 106, 120, 130, 30, WaitKind::any, "completion",
     Outcome::fail},
    {"first-read-not-at-once", "q100-105A,r2106-2116N,r4116-4126C", 106, 4127, 4140, 30, WaitKind::fresh,
     "first-read", Outcome::fail},
    {"read-after-the-current-one", "q100-105A,r106-116C,r2116-2126C", 106, 117, 2140, 30, WaitKind::any,
     "completion", Outcome::fail},
    {"acceptance-without-a-request", "r106-116N,r2116-2126C", 106, 2127, 2140, 30, WaitKind::fresh, "acceptance",
     Outcome::fail},
    {"a-request-without-its-line", "q100-105A,r106-116C", -1, 117, 130, 30, WaitKind::any, "acceptance",
     Outcome::fail},
    {"two-requests", "q100-105A,q106-108A,r109-119C", 120, 121, 130, 30, WaitKind::any, "acceptance",
     Outcome::fail},
    {"a-refused-request", "q100-105R,r106-116C", 106, 117, 130, 30, WaitKind::any, "acceptance", Outcome::fail},
    {"ended-late-after-completion", "q100-105A,r106-116N,r2116-2126C", 106, 2127, 2600, 30, WaitKind::fresh, "end",
     Outcome::fail},
    {"one-read-after-the-request", "q100-105A,r106-116C", 106, 117, 130, 30, WaitKind::fresh, "sleep",
     Outcome::undecided},
    {"already-current-asks-for-nothing", "r100-110C", -1, 111, 120, 30, WaitKind::any, "", Outcome::pass},
};

// Each row goes through the whole of judge_wait, not one judgment of it, so a change to one bound
// that makes another aspect fail shows up here as well.
TEST(WaitJudgments, EachFaultFailsItsOwnAspect) {
    const mac_check::Judging judging = made_up::judging();
    for (const WaitRow& row : wait_rows) {
        SCOPED_TRACE(row.name);
        // The record is built from the row's figures alone; the stall is left as made_up::wait
        // sets it, and StallJudgments covers what a stall changes.
        const RunRecord record = made_up::wait(row.calls, row.accepted_ms, row.complete_ms, row.end_ms, row.cpu_ms);
        expect_only(mac_check::judge_wait("wait-evicted", record, row.kind, judging), row.aspect, row.outcome);
    }
}

// Reads the text of the sleep's verdict, where the table above reads only its outcome: the count
// of sleeps, the shortest and longest, and the moment of each read that came too soon.
TEST(WaitJudgments, TheSleepIsSaidOnlyWhereJudgedAndSaysWhatItFound) {
    const mac_check::Judging judging = made_up::judging();
    // All three lists of calls get the same moments for the lines and the end. They fit only the
    // first list, so for the others nothing but the verdict on the sleep is looked at.
    const auto judged = [&](const char* calls, WaitKind kind) {
        return mac_check::judge_wait("w", made_up::wait(calls, 106, 2127, 2140, 30), kind, judging);
    };
    // The one sleep is 2116 less 116, so the shortest and the longest are both 2000 ms.
    const std::string line = made_up::on(judged("q100-105A,r106-116N,r2116-2126C", WaitKind::fresh), "sleep").line();
    EXPECT_NE(line.find("1 sleeps between 2 reads after the request, from 2000 ms to 2000 ms"), std::string::npos)
        << line;
    // A wait whose download may be over: one read, and nothing said of a sleep.
    for (const Verdict& verdict : judged("q100-105A,r106-116C", WaitKind::any)) EXPECT_NE(verdict.aspect, "sleep");
    // Many reads too soon: one verdict that names each.
    const std::vector<Verdict> fast = judged("q100-105A,r106-116N,r366-376N,r626-636C", WaitKind::fresh);
    // The reads at 366 and 626 ms each began 250 ms after the one before ended, far below the
    // floor of 1995. A judge that stopped at the first fault would leave out the second moment.
    const std::string fast_line = made_up::on(fast, "sleep").line();
    EXPECT_NE(fast_line.find("at 366 ms"), std::string::npos) << fast_line;
    EXPECT_NE(fast_line.find("at 626 ms"), std::string::npos) << fast_line;
}

// With no proven record, an empty list of calls must not be read as orvane having made none. That
// would fail the acceptance for want of a request, so a single verdict on the calls takes the
// place of those that need them.
TEST(WaitJudgments, WithoutTheRecorderTheCallsAreUndecidedNeverPassedOrFailed) {
    RunRecord record = made_up::wait("", 106, 2127, 2140, 30);
    // The flag, not the emptiness of the list, is what says that nothing can be judged from the
    // calls; why_not is carried into the verdict's text.
    record.calls.proven = false;
    record.calls.why_not = "nothing was recorded";
    const std::vector<Verdict> verdicts = mac_check::judge_wait("wait-evicted", record, WaitKind::fresh,
                                                                made_up::judging());
    // The other verdicts must still be there as passes where they are given: what needs no calls
    // is judged as usual.
    expect_only(verdicts, "calls", Outcome::undecided);
    EXPECT_EQ(made_up::on(verdicts, "calls").line(),
              "UNDECIDED wait-evicted/calls: no record of orvane's calls (nothing was recorded) (neither a pass nor "
              "a failure) [record: runs/made-up]");
}

// A complete wait is judged on its calls, on its output and on the platform's reading after it.
// The same record is judged twice with one field changed between, so the second result can come
// from that field alone.
TEST(WaitJudgments, AWaitThatSaysCompleteWantsThePlatformToReadItCurrent) {
    const mac_check::Judging judging = made_up::judging();
    RunRecord record = made_up::wait("q100-105A,r106-116N,r2116-2126C", 106, 2127, 2140, 30);
    expect_only(mac_check::judge_completed_wait("wait-evicted", record, mac_check::lines::accepted +
                                                mac_check::lines::complete, WaitKind::fresh, judging),
                "", Outcome::pass);
    // The output and the calls still say that the file is current; only the platform's reading
    // afterwards contradicts them, and the fault must fall on platform-current and not on the
    // completion.
    record.after.status = "NotDown";
    expect_only(mac_check::judge_completed_wait("wait-evicted", record, mac_check::lines::accepted +
                                                mac_check::lines::complete, WaitKind::fresh, judging),
                "platform-current", Outcome::fail);
}

// --- A request is judged as a wait's acceptance is.
TEST(RequestJudgments, TheAcceptanceLineComesAfterTheOneRequestReturned) {
    // One request's calls, the moment of its acceptance line and the outcome wanted. There is no
    // aspect here, since judge_acceptance gives one verdict at most.
    struct Row {
        const char* name;
        const char* calls;
        long long accepted_ms;
        Outcome outcome;
    };
    // The held-back line comes at 400 ms, 295 ms after the request ended at 105, past the 200 ms
    // allowed. The line at 100 ms is an error only because the request there runs from 600 to 605;
    // in the wait's table 100 ms passes against a request that ended at 105.
    const Row rows[] = {
        {"after-its-request", "q100-105A", 106, Outcome::pass},
        {"written-before-it-asks", "q600-605A", 100, Outcome::fail},
        {"held-back", "q100-105A", 400, Outcome::fail},
        {"no-request-recorded", "r90-95N", 106, Outcome::fail},
        {"two-requests", "q100-105A,q106-110A", 111, Outcome::fail},
    };
    const mac_check::Judging judging = made_up::judging();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No completion, for a request does not wait; the end follows the acceptance line by 10 ms
        // in each row.
        RunRecord record = made_up::wait(row.calls, row.accepted_ms, -1, row.accepted_ms + 10, 20);
        const std::optional<Verdict> verdict = mac_check::judge_acceptance("request-evicted", record, judging);
        // A fatal check, because the lines below it dereference the optional.
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->name(), "request-evicted/acceptance");
        EXPECT_EQ(outcome_name(verdict->outcome), std::string(outcome_name(row.outcome))) << verdict->line();
    }
    // A refused request that wrote no acceptance line has no acceptance to judge: the result is
    // empty, neither a pass nor a failure. Contrast the wait's row a-refused-request, where the
    // line was written all the same and fails.
    RunRecord refused = made_up::wait("q100-105R", -1, -1, 110, 20);
    EXPECT_FALSE(mac_check::judge_acceptance("request-evicted", refused, judging));
    // The acceptance line is there but the calls are not proven, so nothing says when the request
    // returned, and the verdict is undecided.
    RunRecord unproven = made_up::wait("", 106, -1, 110, 20);
    unproven.calls.proven = false;
    EXPECT_EQ(mac_check::judge_acceptance("request-evicted", unproven, judging)->outcome, Outcome::undecided);
}

// --- A wait that a signal ends. The acceptance line at 106 ms; SIGINT goes
// with it (reads of 10 ms are quicker than its margin), SIGTERM 210 ms after
// it, in the sleep. The lines after the first come just before its end.
RunRecord cancelled(int signal, const char* calls, long long signal_at_ms, Ending ending,
                    const std::string& out_bytes, const std::string& err_bytes, long long end_ms) {
    // Both line moments are passed as -1 because the lines are set below from the bytes given,
    // which lets a row write them wrongly or in the wrong order.
    RunRecord record = made_up::wait(calls, -1, -1, end_ms, 20);
    // With SIGINT both outputs share one pipe, so the rows put the cancellation line in out_bytes
    // after the acceptance line, and their order can be judged. With SIGTERM the streams are apart
    // and that line belongs in err_bytes.
    record.streams = signal == SIGINT ? Streams::one_pipe : Streams::apart;
    record.out = mac_check::lines_of(out_bytes, end_ms - 2);
    // The first line is moved to 106 ms whatever it says, 1 ms after a request that ended at 105;
    // left at the end of the run it could fail the acceptance and hide the fault a row is about.
    // An empty output has no first line to move.
    if (!record.out.empty()) record.out.front().at_ms = 106;
    record.err = mac_check::lines_of(err_bytes, end_ms - 2);
    record.ending = ending;
    // The moment is always filled in here; a test for a wait that ended before the signal went
    // takes it away again afterwards.
    record.signal = mac_check::SignalSent{signal, signal_at_ms};
    return record;
}

// Short names for the tables. The second is called cancelled_line because cancelled is already the
// function that builds the record.
const std::string accepted = mac_check::lines::accepted;
const std::string cancelled_line = mac_check::lines::cancelled;
const std::string complete = mac_check::lines::complete;

// Holds a finished record, not figures for one, since several rows change fields that cancelled
// does not take.
struct CancelRow {
    const char* name;
    RunRecord record;
    const char* aspect;
    Outcome outcome;
};

// What these rows fix: after SIGINT orvane dies of that signal, even when it says complete, with
// its line in the same output after the acceptance. After SIGTERM it exits, with 9 and the line on
// standard error if cancelled or with 0 if it says complete, and never dies of the signal.
std::vector<CancelRow> cancel_rows() {
    const Ending by_sigint = Ending::died_of(SIGINT);
    // The rows where the signal comes during a read keep both endings right, cancelled and
    // complete, because either may win. One has a read of 410 ms under way at the signal: orvane
    // ends 650 ms after the signal, but 244 ms after that read, and passes, so the 250 ms do not
    // run against a read it cannot break off.
    std::vector<CancelRow> rows{
        {"sigint-line-then-death-by-sigint",
         cancelled(SIGINT, "q100-105A,r106-116N", 106, by_sigint, accepted + cancelled_line, "", 130), "",
         Outcome::pass},
        {"sigint-exits-9",
         cancelled(SIGINT, "q100-105A,r106-116N", 106, Ending::exited(9), accepted + cancelled_line, "", 130),
         "output", Outcome::fail},
        {"sigint-death-without-its-line",
         cancelled(SIGINT, "q100-105A,r106-116N", 106, by_sigint, accepted, "", 130), "output", Outcome::fail},
        {"sigint-its-line-on-the-wrong-side-of-the-acceptance",
         cancelled(SIGINT, "q100-105A,r106-116N", 106, by_sigint, cancelled_line + accepted, "", 130), "output",
         Outcome::fail},
        {"sigint-during-a-read-that-found-it-current",
         cancelled(SIGINT, "q100-105A,r106-116C", 108, by_sigint, accepted + complete, "", 130), "", Outcome::pass},
        {"sigint-during-a-read-that-found-it-current-exits-0",
         cancelled(SIGINT, "q100-105A,r106-116C", 108, Ending::exited(0), accepted + complete, "", 130), "output",
         Outcome::fail},
        {"sigterm-in-the-sleep",
         cancelled(SIGTERM, "q100-105A,r106-116N", 316, Ending::exited(9), accepted, cancelled_line, 330), "",
         Outcome::pass},
        {"sigterm-during-a-read-that-found-it-current",
         cancelled(SIGTERM, "q100-105A,r106-116N,r2116-2126C", 2120, Ending::exited(0), accepted + complete, "",
                   2140),
         "", Outcome::pass},
        {"sigterm-during-a-read-that-found-it-current-cancelled",
         cancelled(SIGTERM, "q100-105A,r106-116N,r2116-2126C", 2120, Ending::exited(9), accepted, cancelled_line,
                   2140),
         "", Outcome::pass},
        {"sigint-during-a-read-that-found-it-current-cancelled",
         cancelled(SIGINT, "q100-105A,r106-116C", 108, by_sigint, accepted + cancelled_line, "", 130), "",
         Outcome::pass},
        // Complete is right wherever the read that found it current began
        // before the signal: a signal 5 ms after that read ended, too.
        {"sigterm-5-ms-after-the-read-that-found-it-current",
         cancelled(SIGTERM, "q100-105A,r106-116C", 121, Ending::exited(0), accepted + complete, "", 130), "",
         Outcome::pass},
        {"sigint-5-ms-after-the-read-that-found-it-current",
         cancelled(SIGINT, "q100-105A,r106-116C", 121, by_sigint, accepted + complete, "", 130), "",
         Outcome::pass},
        {"sigint-5-ms-after-the-read-that-found-it-current-exits-0",
         cancelled(SIGINT, "q100-105A,r106-116C", 121, Ending::exited(0), accepted + complete, "", 130), "output",
         Outcome::fail},
        {"sigterm-death-by-sigterm",
         cancelled(SIGTERM, "q100-105A,r106-116N", 316, Ending::died_of(SIGTERM), accepted, "", 330), "output",
         Outcome::fail},
        {"sigterm-late", cancelled(SIGTERM, "q100-105A,r106-116N", 316, Ending::exited(9), accepted,
                                   cancelled_line, 567),
         "signal", Outcome::fail},
        {"sigterm-in-time-within-the-read-under-way",
         cancelled(SIGTERM, "q100-105A,r106-116N,r2116-2526N", 2120, Ending::exited(9), accepted, cancelled_line,
                   2770),
         "", Outcome::pass},
        // Signalled at the end of its sleep, it reads once more, as a wait
        // would, and ends within the signal's margin all the same.
        {"sigterm-reads-once-more-and-still-ends-in-time",
         cancelled(SIGTERM, "q100-105A,r106-116N,r2116-2126N", 2100, Ending::exited(9), accepted, cancelled_line,
                   2140),
         "signal", Outcome::fail},
    };
    // A record with nothing wrong, the same as sigterm-in-the-sleep; the next rows each copy it
    // and spoil one field.
    RunRecord open_pipes = cancelled(SIGTERM, "q100-105A,r106-116N", 316, Ending::exited(9), accepted,
                                     cancelled_line, 330);
    // An empty value means that the end of the pipes was not seen at all, which must fail as a
    // late one does.
    open_pipes.eof_after_end_ms.reset();
    rows.push_back({"pipes-left-open", open_pipes, "eof", Outcome::fail});
    RunRecord late_eof = open_pipes;
    // One past the bound: the next row has 500 ms, and there the eof passes.
    late_eof.eof_after_end_ms = 501;
    rows.push_back({"pipes-closed-late", late_eof, "eof", Outcome::fail});
    RunRecord left = open_pipes;
    // This has to be set again, since the copy was made after the reset; otherwise the row would
    // fail on eof as well as on nothing-left.
    left.eof_after_end_ms = 500;
    left.processes_left = true;
    rows.push_back({"a-process-left", left, "nothing-left", Outcome::fail});
    // An end 1 ms past the signal's bound: within a stall of the runner of
    // 1 ms, this Mac may have held orvane up as long.
    RunRecord late_in_a_stall = cancelled(SIGTERM, "q100-105A,r106-116N", 316, Ending::exited(9), accepted,
                                          cancelled_line, 567);
    // The signal went at 316 ms, so the end is due by 566; at 567 it is missed by 1 ms, just what
    // the stall covers. The row sigterm-late is the same record without the stall, and fails.
    late_in_a_stall.stall_ms = 1;
    rows.push_back({"sigterm-late-within-a-stall", late_in_a_stall, "signal", Outcome::undecided});
    RunRecord unproven = cancelled(SIGTERM, "", 316, Ending::exited(9), accepted, cancelled_line, 330);
    // Without the calls nobody can say whether a read was under way at the signal, so even an end
    // 14 ms after it stays undecided.
    unproven.calls.proven = false;
    rows.push_back({"without-the-recorder", unproven, "signal", Outcome::undecided});
    return rows;
}

// Runs each record through judge_cancelled, which judges the calls and the output as well as the
// signal, the eof and what is left running.
TEST(CancelJudgments, EachFaultFailsItsOwnAspect) {
    const mac_check::Judging judging = made_up::judging();
    for (const CancelRow& row : cancel_rows()) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so that no row can use up the allowance of another.
        mac_check::AllowedSkip allowed;
        std::vector<Verdict> verdicts = mac_check::judge_cancelled("wait-cancelled", row.record, judging, allowed);
        // The unproven row has two verdicts that do not pass, which expect_only does not take. The
        // one on the calls is checked by itself and removed before the rest go on.
        if (!row.record.calls.proven) {
            // The wait's calls are undecided too, by the same want of a record.
            EXPECT_EQ(made_up::on(verdicts, "calls").outcome, Outcome::undecided);
            // The index comes from the address of the verdict found less the start of the vector.
            // This holds only while made_up::on returns a reference into the vector it is given;
            // from a copy the difference would mean nothing.
            verdicts.erase(verdicts.begin() + (&made_up::on(verdicts, "calls") - verdicts.data()));
        }
        expect_only(verdicts, row.aspect, row.outcome);
        // These downloads were not over by the first read, or the signal did go, so the allowed
        // skip has to stay unspent.
        EXPECT_FALSE(allowed.used);
    }
}

// Shows that the text wanted after SIGINT depends on when the signal came: the timeout line is
// right with a signal at 300015 ms and wrong with one at 106, with the same ending both times.
TEST(CancelJudgments, SigintAfterOrvanesDeadlineMayEndWithTheTimeoutText) {
    const mac_check::Judging judging = made_up::judging();
    mac_check::AllowedSkip allowed;
    // The reads between 116 and 300010 ms are left out to keep the record short. That gap is no
    // proper sleep, so only the verdict on the output is asked for.
    const RunRecord timed_out = cancelled(SIGINT, "q100-105A,r106-116N,r300010-300020N", 300015,
                                          Ending::died_of(SIGINT), accepted + mac_check::lines::timeout, "", 300030);
    EXPECT_EQ(made_up::on(mac_check::judge_cancelled("c", timed_out, judging, allowed), "output").outcome,
              Outcome::pass);
    const RunRecord too_soon = cancelled(SIGINT, "q100-105A,r106-116N", 106, Ending::died_of(SIGINT),
                                         accepted + mac_check::lines::timeout, "", 130);
    EXPECT_EQ(made_up::on(mac_check::judge_cancelled("c", too_soon, judging, allowed), "output").outcome,
              Outcome::fail);
}

// Complete is right where a read that began before the signal found the
// file current, and only there; the verdict says whether the signal came
// during that read or just after it.
TEST(CancelJudgments, CompleteWantsAReadBegunBeforeTheSignalToHaveFoundItCurrent) {
    // The signal's moment and the read's result vary, while the output says complete and the exit
    // is 0 in each row, so the outcome turns on the calls alone.
    const mac_check::Judging judging = made_up::judging();
    mac_check::AllowedSkip allowed;
    struct Row {
        const char* calls;
        long long signal_at_ms;
        Outcome outcome;
        // The phrase that a passing verdict must hold; null where the row fails and no phrase is
        // wanted.
        const char* said;
    };
    // The read that ends at 116 ms is still under way at 108 and over at 121, which is what the
    // two phrases tell apart. In the last row the signal at 2100 comes before the read at 2116, so
    // that read cannot excuse a complete.
    const Row rows[] = {
        {"q100-105A,r106-116N", 108, Outcome::fail, nullptr},
        {"q100-105A,r106-116C", 108, Outcome::pass, "the signal arrived during the read that found the file current"},
        {"q100-105A,r106-116C", 121, Outcome::pass, "the signal arrived just after the read that found the file current"},
        // In the sleep: the read that found it current came after the signal.
        {"q100-105A,r106-116N,r2116-2126C", 2100, Outcome::fail, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.calls) + " signalled at " + std::to_string(row.signal_at_ms));
        // The end at 2140 ms is the same for all rows and lies some 2 s after the signals at 108
        // and 121. That is why the output is picked out and the verdict on the signal is not
        // looked at.
        const RunRecord record =
            cancelled(SIGTERM, row.calls, row.signal_at_ms, Ending::exited(0), accepted + complete, "", 2140);
        const Verdict output = made_up::on(mac_check::judge_cancelled("c", record, judging, allowed), "output");
        EXPECT_EQ(outcome_name(output.outcome), std::string(outcome_name(row.outcome)));
        if (row.said) {
            bool said = false;
            // The phrase may stand in any of the details, so their number and order can change
            // without breaking this test.
            for (const std::string& detail : output.details) said = said || detail.find(row.said) != std::string::npos;
            EXPECT_TRUE(said) << row.said;
        }
    }
}

// --- A stall of the runner, as long as `stall_ms`: an upper bound missed by
// no more than it is UNDECIDED, with both figures; by more, a FAIL; a lower
// bound is never excused, and nothing within its bounds is made undecided.
TEST(StallJudgments, AMissWithinTheStallIsUndecidedAndNoEarlyMomentIsExcused) {
    // Unlike the rows for a plain wait, these carry a stall; the record is built first and the
    // stall set in the loop.
    struct Row {
        const char* name;
        RunRecord record;
        long long stall_ms;
        const char* aspect;
        Outcome outcome;
    };
    // The processor time is the same small figure everywhere, so it never adds a fault of its own.
    const auto wait = [](const char* calls, long long accepted_ms, long long complete_ms, long long end_ms) {
        return made_up::wait(calls, accepted_ms, complete_ms, end_ms, 30);
    };
    // The reads of a faultless wait: one sleep of 2000 ms, the request over at 105 and the current
    // read at 2126. Rows that use it move only a line or the end.
    const char* slept = "q100-105A,r106-116N,r2116-2126C";
    // The stalls sit on both sides of the miss. A completion at 2500 ms is 374 after its read and
    // so 174 too late: a stall of 174 makes it undecided, 173 leaves it failed. An end at 2600 is
    // 474 after that read, 24 past its 450. An acceptance at 400 is 295 after its request, 95 too
    // late. The rows that are too early have a stall of 5000 and fail all the same.
    const std::vector<Row> rows{
        // The sleep's ceiling is 2210 ms.
        {"sleep-past-its-ceiling-within-the-stall", wait("q100-105A,r106-116N,r2327-2337C", 106, 2338, 2350), 1,
         "sleep", Outcome::undecided},
        // Missed by 790 ms: excused by a stall of as long, not by one 1 ms
        // shorter.
        {"sleep-past-its-ceiling-by-the-stall", wait("q100-105A,r106-116N,r3116-3126C", 106, 3127, 3140), 790,
         "sleep", Outcome::undecided},
        {"sleep-past-its-ceiling-beyond-the-stall", wait("q100-105A,r106-116N,r3116-3126C", 106, 3127, 3140), 789,
         "sleep", Outcome::fail},
        {"sleep-too-short-is-never-excused", wait("q100-105A,r106-116N,r366-376C", 106, 377, 390), 5000, "sleep",
         Outcome::fail},
        // A line's moment: within 200 ms of its call's end.
        {"completion-late-within-the-stall", wait(slept, 106, 2500, 2510), 174, "completion", Outcome::undecided},
        {"completion-late-beyond-the-stall", wait(slept, 106, 2500, 2510), 173, "completion", Outcome::fail},
        {"acceptance-late-within-the-stall", wait(slept, 400, 2127, 2140), 95, "acceptance", Outcome::undecided},
        {"acceptance-before-its-request-is-never-excused", wait(slept, 95, 2127, 2140), 5000, "acceptance",
         Outcome::fail},
        {"completion-before-its-read-is-never-excused", wait(slept, 106, 2110, 2140), 5000, "completion",
         Outcome::fail},
        // Its first read after its request: within 200 ms of the request's end.
        {"first-read-late-within-the-stall", wait("q100-105A,r306-316N,r2316-2326C", 106, 2327, 2340), 1,
         "first-read", Outcome::undecided},
        // orvane's end after the current read: within 450 ms.
        {"end-late-within-the-stall", wait(slept, 106, 2127, 2600), 24, "end", Outcome::undecided},
        {"end-late-beyond-the-stall", wait(slept, 106, 2127, 2600), 23, "end", Outcome::fail},
        {"in-time-with-a-stall", wait(slept, 106, 2127, 2140), 5000, "", Outcome::pass},
    };
    const mac_check::Judging judging = made_up::judging();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the rows are const and the stall is set on the record.
        RunRecord record = row.record;
        record.stall_ms = row.stall_ms;
        const std::vector<Verdict> verdicts = mac_check::judge_wait("wait-evicted", record, WaitKind::fresh, judging);
        expect_only(verdicts, row.aspect, row.outcome);
        // An undecided verdict has to let the reader weigh it: the text must give how much was
        // missed and, in brackets, how long the stall was.
        if (row.outcome == Outcome::undecided) {
            const std::string line = made_up::on(verdicts, row.aspect).line();
            EXPECT_NE(line.find("missed by "), std::string::npos) << line;
            EXPECT_NE(line.find("(" + std::to_string(row.stall_ms) + " ms)"), std::string::npos) << line;
        }
    }
}

// A signal's end: within 250 ms of it, here missed by 1 ms.
TEST(StallJudgments, ASignalsEndMissedWithinTheStallIsUndecided) {
    // The same late end with a stall of 1 ms and with none: equal to the miss is enough to excuse
    // it, less is not.
    const mac_check::Judging judging = made_up::judging();
    for (const auto& [stall_ms, outcome] : {std::pair{1LL, Outcome::undecided}, std::pair{0LL, Outcome::fail}}) {
        SCOPED_TRACE(stall_ms);
        // The end at 567 is 251 ms after the signal at 316.
        RunRecord late =
            cancelled(SIGTERM, "q100-105A,r106-116N", 316, Ending::exited(9), accepted, cancelled_line, 567);
        late.stall_ms = stall_ms;
        mac_check::AllowedSkip allowed;
        const std::vector<Verdict> verdicts = mac_check::judge_cancelled("wait-cancelled", late, judging, allowed);
        expect_only(verdicts, "signal", outcome);
        if (outcome == Outcome::undecided) {
            const std::string line = made_up::on(verdicts, "signal").line();
            EXPECT_NE(line.find("missed by 1 ms"), std::string::npos) << line;
        }
    }
    // A call after the signal is no lateness: never excused.
    RunRecord read_after = cancelled(SIGTERM, "q100-105A,r106-116N,r2116-2126N", 2100, Ending::exited(9), accepted,
                                     cancelled_line, 2140);
    // The end comes 40 ms after the signal, well in time; what fails is the read at 2116 that
    // began after the signal at 2100. No length of stall can explain a call that should not have
    // been made.
    read_after.stall_ms = 5000;
    mac_check::AllowedSkip allowed;
    EXPECT_EQ(made_up::on(mac_check::judge_cancelled("c", read_after, judging, allowed), "signal").outcome,
              Outcome::fail);
}

// Over before orvane's first read, and so before the signal: the one allowed
// skip, once; a second blocks the run; and where no file lasted long enough,
// undecided.
TEST(CancelJudgments, ADownloadOverByTheFirstReadIsTheOneAllowedSkip) {
    // The request was over at 99 ms and the first read, from 100 to 110, found the file current,
    // so there was no moment at which a signal could have cancelled the wait.
    RunRecord over = cancelled(SIGINT, "q95-99A,r100-110C", 0, Ending::exited(0), accepted + complete, "", 300);
    // An empty moment says that the signal was meant but never sent, because orvane had already
    // ended.
    over.signal->sent_at_ms.reset();
    // Replaces the lines whole: cancelled would have put the completion 2 ms before the end, at
    // 298, while here it must follow the read's end at 110.
    over.out = {{"DOWNLOAD_REQUEST_ACCEPTED", 100, true}, {"DOWNLOAD_COMPLETE", 111, true}};
    // Not const, unlike in the other tests: the length of the download is changed in it at the
    // end.
    mac_check::Judging judging = made_up::judging();
    // Passed to both calls below on purpose. The first spends the allowance and the second, for
    // the other signal, finds it spent and gets a skip that blocks the run.
    mac_check::AllowedSkip allowed;
    const std::vector<Verdict> first = mac_check::judge_cancelled("wait-cancelled-by-SIGINT", over, judging, allowed);
    // The skip stands alone, in place of the verdicts on output, signal and calls. The check is
    // fatal because the next line reads the first element.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].line(),
              "SKIP   wait-cancelled-by-SIGINT: the download finished before orvane's first read (allowed once)");
    const std::vector<Verdict> second = mac_check::judge_cancelled("wait-cancelled-by-SIGTERM", over, judging, allowed);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].outcome, Outcome::skip);
    EXPECT_NE(second[0].line().find("(a skip fails the run)"), std::string::npos);

    // Without a record: complete within the first read's window after the
    // acceptance line.
    RunRecord unrecorded = over;
    // Now only the lines' moments can tell: completion at 111 follows the acceptance at 100 by 11
    // ms, which is soon enough to have been the first read.
    unrecorded.calls.proven = false;
    mac_check::AllowedSkip fresh;
    EXPECT_EQ(mac_check::judge_cancelled("c", unrecorded, judging, fresh)[0].outcome, Outcome::allowed_skip);
    // The window is the read's 10 ms and the margin of 200 after the acceptance at 100, so it
    // closes at 310; this is 1 ms past it.
    unrecorded.out[1].at_ms = 100 + 10 + 200 + 1;
    // A new allowance, not the one spent above: with that one the outcome would differ from an
    // allowed skip whatever the moment was, and the check would prove nothing.
    mac_check::AllowedSkip again;
    EXPECT_NE(mac_check::judge_cancelled("c", unrecorded, judging, again)[0].outcome, Outcome::allowed_skip);

    // The shortest download measured is now 1 ms less than a cancellation needs. Such a run was
    // never fit to show one, so the verdict is undecided and the allowance is kept for a run that
    // was.
    judging.bounds.figures.download_floor_ms = judging.bounds.need_ms - 1;
    mac_check::AllowedSkip unused;
    const std::vector<Verdict> short_download = mac_check::judge_cancelled("c", over, judging, unused);
    EXPECT_EQ(made_up::on(short_download, "signal").outcome, Outcome::undecided);
    EXPECT_FALSE(unused.used);
}

// Marks off the allowed skip from the other side: the signal was not sent here either, but the
// file became current at the second read, so a cancellation had been possible and the skip does
// not apply.
TEST(CancelJudgments, AnEndBeforeTheSignalIsNoCancellation) {
    // Ended before the signal went, complete after two reads: no skip, and
    // the output wanted of a cancelled wait.
    RunRecord early = cancelled(SIGTERM, "q100-105A,r106-116N,r2116-2126C", 0, Ending::exited(0),
                                accepted + complete, "", 2140);
    early.signal->sent_at_ms.reset();
    // Sets the completion 1 ms after the read that ended at 2126.
    early.out[1].at_ms = 2127;
    mac_check::AllowedSkip allowed;
    const std::vector<Verdict> verdicts = mac_check::judge_cancelled("c", early, made_up::judging(), allowed);
    EXPECT_FALSE(allowed.used);
    // Exit 0 with the completion line is right for a plain wait and wrong for one that was to be
    // cancelled, so it is the output that fails.
    expect_only(verdicts, "output", Outcome::fail);
    // With no signal sent there is no moment to measure from, so the aspect must be absent and not
    // passed.
    for (const Verdict& verdict : verdicts) EXPECT_NE(verdict.aspect, "signal");
}

// --- What orvane wrote.
TEST(OutputJudgments, BothStreamsWholeAndTheEnd) {
    struct Row {
        const char* name;
        Ending ending;
        std::string out, err;
        Outcome outcome;
    };
    // The acceptance line may be there or not, but at most once, and the completion must follow it
    // to the end of the output, newline included.
    const mac_check::WantedText wanted =
        mac_check::WantedText().optional("the acceptance line", accepted).literal(complete);
    // Five of the failing rows keep a correct standard output or nearly so, and spoil one thing
    // beside it: the newline, the other stream, the status, a signal, the time limit.
    const Row rows[] = {
        {"with-the-optional-line", Ending::exited(0), accepted + complete, "", Outcome::pass},
        {"without-it", Ending::exited(0), complete, "", Outcome::pass},
        {"without-the-last-newline", Ending::exited(0), "DOWNLOAD_COMPLETE", "", Outcome::fail},
        {"the-line-twice", Ending::exited(0), accepted + accepted + complete, "", Outcome::fail},
        {"something-on-standard-error", Ending::exited(0), complete, "warning\n", Outcome::fail},
        {"another-status", Ending::exited(1), complete, "", Outcome::fail},
        {"a-death-by-a-signal", Ending::died_of(SIGPIPE), complete, "", Outcome::fail},
        {"its-time-limit", Ending::time_limit(), complete, "", Outcome::fail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunRecord record;
        record.folder = "runs/3-wait-after-request";
        record.ending = row.ending;
        record.out = mac_check::lines_of(row.out, 5);
        record.err = mac_check::lines_of(row.err, 5);
        // The wanted results come as a list, each with its ending, standard output and standard
        // error; here the list has one, so all three must match together.
        const Verdict verdict = mac_check::judge_output("wait-after-request", record, {{Ending::exited(0), wanted, ""}});
        EXPECT_EQ(verdict.outcome, row.outcome) << verdict.line();
        EXPECT_EQ(verdict.name(), "wait-after-request/output");
    }
}

// A runner that broke gave no ending: whatever an earlier run left, the case
// fails on a status that no command has.
TEST(OutputJudgments, ARecordTheRunnerNeverFilledInFails) {
    // Empty outputs are wanted and a new record has empty outputs, so the missing ending is the
    // only thing that can fail it.
    const Verdict verdict = mac_check::judge_output("after-a-broken-runner", RunRecord{}, {{Ending::exited(0), "", ""}});
    EXPECT_EQ(verdict.outcome, Outcome::fail);
    // The second detail is what was seen, and it must say that there was no status, not show some
    // number that looks like one.
    EXPECT_EQ(verdict.details[1], "seen:     (the runner gave no status), stdout \"\", stderr \"\"");
}

TEST(OutputJudgments, ANumberReadAtRunTime) {
    // The digits are not known beforehand, so the pattern fixes the text around them. A minus sign
    // is taken as part of the number, while an empty place or a letter is not a number.
    const mac_check::WantedText wanted =
        mac_check::WantedText("MATERIALIZE_DATALESS_FILES process=1 thread=").number("thread").literal(" (0 default)\n");
    EXPECT_TRUE(wanted.matches("MATERIALIZE_DATALESS_FILES process=1 thread=-1 (0 default)\n"));
    EXPECT_TRUE(wanted.matches("MATERIALIZE_DATALESS_FILES process=1 thread=12 (0 default)\n"));
    EXPECT_FALSE(wanted.matches("MATERIALIZE_DATALESS_FILES process=1 thread= (0 default)\n"));
    EXPECT_FALSE(wanted.matches("MATERIALIZE_DATALESS_FILES process=1 thread=x (0 default)\n"));
}

// The platform's own words after orvane's token: one line of them, never
// none, never a second line.
TEST(OutputJudgments, WordsOfOneLineReadAtRunTime) {
    // The final newline is a separate literal, and words stops before it. Hence a second line
    // cannot be swallowed as part of the words, and a text without a newline does not match.
    const mac_check::WantedText wanted = mac_check::WantedText("DOWNLOAD_REQUEST_FAILED: ").words("why").literal("\n");
    EXPECT_TRUE(wanted.matches("DOWNLOAD_REQUEST_FAILED: The operation couldn't be completed.\n"));
    EXPECT_FALSE(wanted.matches("DOWNLOAD_REQUEST_FAILED: \n"));
    EXPECT_FALSE(wanted.matches("DOWNLOAD_REQUEST_FAILED: one\ntwo\n"));
    EXPECT_FALSE(wanted.matches("DOWNLOAD_REQUEST_FAILED: no newline"));
}

TEST(OutputJudgments, StatusAgainstThePlatformsOwnReading) {
    // One record used throughout. Orvane's output says Current all along, and only the platform's
    // readings before and after are changed between the calls.
    RunRecord record;
    record.ending = Ending::exited(0);
    record.out = mac_check::lines_of("ICLOUD_MANAGED=true\nDOWNLOAD_STATUS=Current\n", 5);
    record.before.status = "Current";
    record.after.status = "Current";
    using mac_check::StatusFrom;
    // The last argument is the status the case was set up to have. The platform must have read
    // that one before orvane's words are compared with the reading at all.
    EXPECT_EQ(mac_check::judge_status_output("s", record, StatusFrom::before, std::string("Current")).outcome,
              Outcome::pass);
    // The platform does not read it as the case needs: nothing to judge against.
    const Verdict not_as_needed =
        mac_check::judge_status_output("s", record, StatusFrom::before, std::string("NotDown"));
    // Orvane's answer agrees with the platform here, yet the case fails: it was to look at a file
    // in another state, and the agreement says nothing about that.
    EXPECT_EQ(not_as_needed.outcome, Outcome::fail);
    EXPECT_NE(not_as_needed.line().find("nothing to judge orvane against"), std::string::npos);
    // A download that ended meanwhile: the reading after may stand.
    record.before.status = "NotDown";
    // The reading before is now NotDown and the one after is still Current, as orvane said. So it
    // passes where the later reading counts and fails in the line below, where only the earlier
    // does.
    EXPECT_EQ(mac_check::judge_status_output("s", record, StatusFrom::before_or_after).outcome, Outcome::pass);
    EXPECT_EQ(mac_check::judge_status_output("s", record, StatusFrom::before).outcome, Outcome::fail);
    EXPECT_EQ(mac_check::judge_status_output("s", record, StatusFrom::after).outcome, Outcome::pass);
    // Without a reading before, the later one is not enough even where either may stand.
    record.before.status.reset();
    EXPECT_EQ(mac_check::judge_status_output("s", record, StatusFrom::before_or_after).outcome, Outcome::fail);
}

TEST(OutputJudgments, AMissingFileAgainstThePlatformsOwnDescription) {
    RunRecord record;
    record.ending = Ending::exited(5);
    // Orvane's token and then the platform's own sentence; the judge is given that sentence as the
    // helper read it, so no wording is fixed here and the system's language does not matter.
    record.err = mac_check::lines_of("STATUS_CHECK_FAILED: The file doesn't exist.\n", 5);
    EXPECT_EQ(mac_check::judge_missing_status("missing-status", record, "The file doesn't exist.").outcome,
              Outcome::pass);
    EXPECT_EQ(mac_check::judge_missing_status("missing-status", record, "No such file.").outcome, Outcome::fail);
    // No description leaves nothing to compare with, and the figures must say so, or the reader
    // would look for the fault in orvane's text.
    EXPECT_EQ(mac_check::judge_missing_status("missing-status", record, "").figures,
              "the helper gave no description of the error");
}

// The record is what the process started without fetching printed, and the last argument what
// another process reports. Only a difference between the two, process=1 against process=2, shows
// that starting it that way had an effect.
TEST(OutputJudgments, AProcessThatDoesNotFetchUnlessEveryProcessIsSoAlready) {
    const std::string off = "MATERIALIZE_DATALESS_FILES process=1 thread=-1 (0 default, 1 off, 2 on, -1 not known)\n";
    const std::string on = "MATERIALIZE_DATALESS_FILES process=2 thread=-1 (0 default, 1 off, 2 on, -1 not known)\n";
    RunRecord record;
    record.ending = Ending::exited(0);
    record.out = mac_check::lines_of(off, 5);
    const std::string case_name = "helper-starts-a-process-that-does-not-fetch";
    // The line to compare with may follow others: in the second call a note stands before it and
    // it must still be found. It then says process=1 too, so the record proves nothing either way
    // and the case is undecided.
    EXPECT_EQ(mac_check::judge_process_without_fetching(case_name, record, on).outcome, Outcome::pass);
    EXPECT_EQ(mac_check::judge_process_without_fetching(case_name, record, "note\n" + off).outcome,
              Outcome::undecided);
    // Now the process says process=2, so it was started as any other and the case fails.
    record.out = mac_check::lines_of(on, 5);
    EXPECT_EQ(mac_check::judge_process_without_fetching(case_name, record, on).outcome, Outcome::fail);
}

TEST(OutputJudgments, AClosedReaderIsSaid) {
    RunRecord record;
    record.ending = Ending::exited(0);
    // With the reader gone there is no output to hold against the wanted text, so the verdict must
    // add as its last detail why standard output is empty.
    record.streams = Streams::closed_reader;
    const Verdict verdict = mac_check::judge_output("closed-reader-status", record, {{Ending::exited(0), "", ""}});
    EXPECT_EQ(verdict.outcome, Outcome::pass);
    EXPECT_EQ(verdict.details.back(), "(standard output: a pipe whose reader had gone)");
}

// --- No request, and the two recorders.
TEST(CallJudgments, NoRequestWhereOrvaneMustAskForNothing) {
    // A read alone is no request, whatever it finds, and the record passes.
    RunRecord record = made_up::wait("r10-20N", -1, -1, 30, 5);
    EXPECT_EQ(mac_check::judge_no_request("status-evicted", record).outcome, Outcome::pass);
    record.calls.calls = made_up::calls("r10-20N,q21-25A");
    // The moment in the text is the beginning of the request, 21 ms, not its end.
    const Verdict asked = mac_check::judge_no_request("status-evicted", record);
    EXPECT_EQ(asked.line(), "FAIL   status-evicted/no-request: orvane made a download request (at 21 ms), where it "
                            "must ask for nothing [record: runs/made-up]");
    // The stand-in's own record is not the layer judged.
    record.calls.calls = made_up::calls("q21-25A", "standin");
    EXPECT_EQ(mac_check::judge_no_request("status-evicted", record).outcome, Outcome::pass);
    // The list still holds the standin's request, but an unproven record is undecided before its
    // calls are looked at.
    record.calls.proven = false;
    EXPECT_EQ(mac_check::judge_no_request("status-evicted", record).outcome, Outcome::undecided);
}

TEST(CallJudgments, TheTwoRecordersAgree) {
    // Two lists in the same notation, one for each recorder, and an empty outcome where no verdict
    // is wanted.
    struct Row {
        const char* name;
        const char* recorder;
        const char* standin;
        std::optional<Outcome> outcome;
    };
    // A call seen by the standin lies inside the one orvane's recorder saw, with 1 ms to spare on
    // either side for the clocks: 9 to 21 passes against 10 to 20. A failed read need not have
    // reached the standin, but a refused request must have, and with the same result. With no call
    // from the standin at all there is nothing to compare and no verdict.
    const Row rows[] = {
        {"the-same-calls", "r10-20N,q30-40A,r41-51C", "r11-19N,q31-39A,r42-50C", Outcome::pass},
        {"within-a-millisecond", "r10-20N", "r9-21N", Outcome::pass},
        {"another-result", "r10-20N", "r11-19C", Outcome::fail},
        {"a-failed-read-that-reached-nothing", "r10-20F,r30-40N", "r31-39N", Outcome::pass},
        {"a-read-the-standin-did-not-see", "r10-20N,r30-40N", "r11-19N", Outcome::fail},
        {"a-call-of-the-standins-left-over", "r10-20N", "r11-19N,r30-40N", Outcome::fail},
        {"a-refused-request-seen-refused", "q10-20R,r21-30N", "q11-19R,r22-29N", Outcome::pass},
        {"a-refused-request-the-standin-did-not-see", "q10-20R,r21-30N", "r22-29N", Outcome::fail},
        {"a-refused-request-that-asked", "q10-20R,r21-30N", "q11-19A,r22-29N", Outcome::fail},
        {"only-the-recorder", "r10-20N", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunRecord record = made_up::wait(row.recorder, -1, -1, 60, 5);
        // Both recorders' calls go into the one list, the standin's after the others and out of
        // order in time; they are told apart by the recorder each call carries.
        for (const Call& call : made_up::calls(row.standin, "standin")) record.calls.calls.push_back(call);
        const std::optional<Verdict> verdict = mac_check::judge_recorders_agree("local-status", record);
        // A fatal check, so that the comparison below runs only where both the verdict and the
        // outcome exist.
        ASSERT_EQ(verdict.has_value(), row.outcome.has_value());
        if (verdict) {
            EXPECT_EQ(verdict->outcome, *row.outcome) << verdict->line();
        }
    }
}

// --- The platform's own view.
TEST(PlatformJudgments, ADownloadShownOrNot) {
    struct Row {
        const char* before;
        const char* after;
        bool shows;
    };
    // A download shows only as a change: a request mark going from 0 to 1, a download beginning,
    // or the status turning Current. A request already marked before the run does not count,
    // whether it stays or goes.
    const Row rows[] = {
        {"REQUESTED=0 DOWNLOADING=0 STATUS=NotDown", "REQUESTED=0 DOWNLOADING=0 STATUS=NotDown", false},
        {"REQUESTED=1 DOWNLOADING=0 STATUS=NotDown", "REQUESTED=0 DOWNLOADING=0 STATUS=NotDown", false},
        {"REQUESTED=1 DOWNLOADING=0 STATUS=NotDown", "REQUESTED=1 DOWNLOADING=0 STATUS=NotDown", false},
        {"REQUESTED=0 DOWNLOADING=0 STATUS=NotDown", "REQUESTED=1 DOWNLOADING=0 STATUS=NotDown", true},
        {"REQUESTED=0 DOWNLOADING=0 STATUS=NotDown", "REQUESTED=0 DOWNLOADING=1 STATUS=NotDown", true},
        {"REQUESTED=0 DOWNLOADING=0 STATUS=NotDown", "REQUESTED=0 DOWNLOADING=0 STATUS=Current", true},
    };
    const mac_check::Judging judging = made_up::judging();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.before) + " -> " + row.after);
        RunRecord record;
        record.before.progress = row.before;
        record.after.progress = row.after;
        // The two judges are given the same record and must always disagree: what proves a request
        // for one case is a fault in the other.
        EXPECT_EQ(mac_check::judge_no_download_shown("status-evicted", record, judging).outcome,
                  row.shows ? Outcome::fail : Outcome::pass);
        EXPECT_EQ(mac_check::judge_request_shown("request-evicted", record, judging).outcome,
                  row.shows ? Outcome::pass : Outcome::fail);
    }
}

// The calls below are steps of one story and their order matters, because judge_untouched changes
// the facts it is given. The last two calls for b differ only in the date and have opposite
// outcomes.
TEST(PlatformJudgments, TheFileUntouchedKeptByPathForAnyNumberOfFiles) {
    const mac_check::Judging judging = made_up::judging();
    mac_check::FactsByPath facts;
    // Size, date and digest as first seen, with a digest of its own for each path, so that judging
    // one file against another's facts would fail.
    for (const char* path : {"a", "b", "c"}) facts[path] = {"10", "100", "d-" + std::string(path), false};
    const auto after = [](const char* size, const char* modified, const char* status, const char* digest) {
        RunRecord record;
        record.after.size = size;
        record.after.modified = modified;
        record.after.status = status;
        // The digest stays empty where none is passed, as for the evicted readings, and those must
        // pass without one.
        if (digest) record.after.digest = digest;
        return record;
    };
    // Three files in turn, each judged against itself.
    EXPECT_EQ(mac_check::judge_untouched("x", "a", after("10", "100", "Current", "d-a"), facts, {}, judging).outcome,
              Outcome::pass);
    // This reading has the date and digest first kept for b, although a was judged in between.
    EXPECT_EQ(mac_check::judge_untouched("x", "b", after("10", "100", "Current", "d-b"), facts, {}, judging).outcome,
              Outcome::pass);
    EXPECT_EQ(mac_check::judge_untouched("x", "c", after("10", "100", "Current", "d-x"), facts, {}, judging).outcome,
              Outcome::fail);
    EXPECT_EQ(mac_check::judge_untouched("y", "a", after("11", "100", "Current", "d-a"), facts, {}, judging).outcome,
              Outcome::fail);
    // Evicted, then a new date while a download may be under way: recorded,
    // not failed; once current, the date across the download is recorded.
    EXPECT_EQ(mac_check::judge_untouched("z", "b", after("10", "100", "NotDown", nullptr), facts, {}, judging).outcome,
              Outcome::pass);
    // The set names the files whose download may be under way; with b in it the date may move from
    // 100 to 200. In the next call the set is empty, and a date of 300 on a file that is still not
    // down fails.
    EXPECT_EQ(mac_check::judge_untouched("z2", "b", after("10", "200", "NotDown", nullptr), facts, {"b"}, judging)
                  .outcome,
              Outcome::pass);
    EXPECT_EQ(mac_check::judge_untouched("z3", "b", after("10", "300", "NotDown", nullptr), facts, {}, judging).outcome,
              Outcome::fail);
    // After the evicted readings b is Current again with its first digest, so the new date is put
    // down to the download. From here it counts as a copy that is here, and the next change of
    // date fails.
    EXPECT_EQ(mac_check::judge_untouched("z4", "b", after("10", "400", "Current", "d-b"), facts, {}, judging).outcome,
              Outcome::pass);
    // A copy here all along must keep its date.
    EXPECT_EQ(mac_check::judge_untouched("z5", "b", after("10", "500", "Current", "d-b"), facts, {}, judging).outcome,
              Outcome::fail);
}

// --- Start-up.
mac_check::Timings timings(std::vector<long long> first_calls, std::vector<long long> helper_ms) {
    // The number of runs is taken from orvane's list, so the lists above need not be of equal
    // length.
    mac_check::Timings made{static_cast<int>(first_calls.size()), 60, {}, {}};
    for (long long first : first_calls) {
        // A negative figure makes a run that recorded no call; otherwise the one read begins at
        // the figure and ends 5 ms later.
        RunRecord run = made_up::wait(first < 0 ? "" : "r" + std::to_string(first) + "-" + std::to_string(first + 5) + "X",
                                      -1, -1, first + 20, 5);
        made.orvane.push_back(run);
    }
    for (long long ms : helper_ms) {
        RunRecord run;
        // For the helper only the end counts, since its whole run is the measure of what starting
        // a process costs on this Mac.
        run.end_ms = ms;
        made.helper.push_back(run);
    }
    return made;
}

TEST(StartupJudgment, TheFirstCallWithinTheHelpersStartAndTheMargin) {
    // Medians are compared, so one slow run does not decide. In the first case 610 lies over the
    // bound of 600 and the median, 600, just meets it; in the second the median is 601 and fails.
    const mac_check::Judging judging = made_up::judging();
    // The helper's median start 100 ms: the bound is 600 ms.
    EXPECT_EQ(mac_check::judge_startup("start-up", timings({590, 600, 610}, {90, 100, 110}), judging).outcome,
              Outcome::pass);
    EXPECT_EQ(mac_check::judge_startup("start-up", timings({600, 601, 610}, {90, 100, 110}), judging).outcome,
              Outcome::fail);
    // The median of an even number: the mean of the two in the middle.
    EXPECT_EQ(mac_check::judge_startup("start-up", timings({500, 598, 601, 700}, {100, 100, 100, 100}), judging)
                  .outcome,
              Outcome::pass);
    // The middle two are 600 and 603, with a mean of 601.5, over the bound; above they are 598 and
    // 601, with 599.5. Taking the lower of the two would pass both, and taking the upper would
    // fail both.
    EXPECT_EQ(mac_check::judge_startup("start-up", timings({500, 600, 603, 700}, {100, 100, 100, 100}), judging)
                  .outcome,
              Outcome::fail);
    mac_check::Timings unfinished = timings({10, 10, 10}, {90, 100, 110});
    // One run that hit its time limit fails the whole, although the three first calls at 10 ms are
    // far inside the bound.
    unfinished.orvane.back().ending = Ending::time_limit();
    EXPECT_EQ(mac_check::judge_startup("start-up", unfinished, judging).outcome, Outcome::fail);
    // One run without a recorded call leaves the median unknown, which is undecided and not a
    // failure, and the other two runs do not stand for it.
    EXPECT_EQ(mac_check::judge_startup("start-up", timings({10, -1, 10}, {90, 100, 110}), judging).outcome,
              Outcome::undecided);
    mac_check::Timings unproven = timings({10, 10, 10}, {90, 100, 110});
    // The recorder missing from all the runs gives the same undecided, even though the figures
    // left in the records would pass.
    for (RunRecord& run : unproven.orvane) run.calls.proven = false;
    EXPECT_EQ(mac_check::judge_startup("start-up", unproven, judging).outcome, Outcome::undecided);
}

}  // namespace
