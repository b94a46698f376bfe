// The record of one run of a command (orvane, or the helper where it is
// timed): everything a judgment may know of that run, as plain data; the
// judgments read nothing else of the run. The check's program makes one of
// each run (run_to_record.h) and keeps it in a folder of its own
// (record_folder.h); the unit tests make them up (tests/mac_check/).
//
// Every moment is in whole milliseconds on the runner's axis: from the
// moment the runner started the command, on the one clock that the runner,
// the recorder and the helper share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mac_check {

// How the run ended: the status it exited with, or the signal it died of.
// The runner's own time limit ends it too, and is told apart: it is the
// limit's status (142) a shell would see, not orvane's. A record that the
// runner never filled in has no ending, which no case wants: a runner that
// breaks leaves nothing of an earlier run to be judged again.
struct Ending {
    enum class Kind { none, exited, died_of_signal, time_limit };
    Kind kind = Kind::none;
    int number = 0;  // the exit status, or the signal

    static Ending exited(int status) { return {Kind::exited, status}; }
    static Ending died_of(int signal) { return {Kind::died_of_signal, signal}; }
    static Ending time_limit() { return {Kind::time_limit, 0}; }

    // What a shell's $? would say: the status, 128 + the signal, or 142; -1
    // for none.
    int shell_status() const;
    // "status 9", "death by SIGINT", "its time limit (status 142)".
    std::string shown() const;
    bool operator==(const Ending& other) const { return kind == other.kind && number == other.number; }
    bool operator!=(const Ending& other) const { return !(*this == other); }
};

// One line of a stream, as the runner read it: its text without the
// newline, when it arrived, and whether it ended in a newline (only a
// stream's last line may not).
struct Line {
    std::string text;
    long long at_ms = 0;
    bool newline = true;
};

// Where the command's standard streams went.
enum class Streams {
    apart,          // a pipe each
    one_pipe,       // both in one pipe, in the order written (all in `out`)
    closed_reader,  // standard output a pipe whose reader had gone
};

// One call of orvane's to the platform, as a recorder saw it.
struct Call {
    enum class Kind { read, request };
    std::string layer;  // "objc", the recorder; "standin", the Linux stand-in's own record
    Kind kind = Kind::read;
    long long start_ms = 0;
    long long end_ms = 0;
    // A read: the raw status, "absent" or "failed"; a request: "accepted" or
    // "refused".
    std::string result;
};

// The calls recorded in the run, and whether the recorder was proven, before
// any case, to record orvane's calls on this Mac. A judgment never passes or
// fails on calls that an unproven recorder did not record.
struct CallRecord {
    bool proven = false;
    std::string why_not;  // where not proven: why
    std::string layer = "objc";  // the layer that judges
    std::vector<Call> calls;     // every layer's, by start

    // The judged layer's calls, by start.
    std::vector<Call> judged() const;
};

// The platform's readings of the file, as the helper reports them; each
// empty where the helper gave none.
struct PlatformReading {
    std::optional<std::string> status;    // the raw download status, or (absent)
    std::optional<std::string> progress;  // "REQUESTED=… DOWNLOADING=… STATUS=…"
    std::optional<std::string> size;      // of the file itself, never fetching it
    std::optional<std::string> modified;  // whole seconds
    std::optional<std::string> digest;    // SHA-256, read only where current
};

// The signal the run was to get, and when it went.
struct SignalSent {
    int number = 0;
    // Empty where the command had ended before the signal could go.
    std::optional<long long> sent_at_ms;
};

struct RunRecord {
    std::string folder;  // the record's folder, as a FAIL line names it
    std::vector<std::string> command;
    Ending ending;
    Streams streams = Streams::apart;
    std::vector<Line> out;  // standard output, or the one pipe
    std::vector<Line> err;
    long long end_ms = 0;
    long long cpu_ms = 0;  // user and system, of the command and what it waited for
    // From its end until every pipe reached end-of-file; empty where they
    // were still open when the runner stopped looking.
    std::optional<long long> eof_after_end_ms;
    bool processes_left = false;  // a process of its group outlived it
    // The longest stretch of the run in which the runner was not scheduled:
    // what it saw of the Mac's stalls. Any moment it stamped, and any of
    // orvane's, may be late by that much.
    long long stall_ms = 0;
    std::optional<SignalSent> signal;
    CallRecord calls;
    PlatformReading before;
    PlatformReading after;

    // A stream's bytes, whole, newlines included.
    std::string out_text() const;
    std::string err_text() const;
    // Whether standard output (or the one pipe) holds the line, whole.
    bool has_line(const std::string& text) const;
    // The first and last lines' moments; empty where there are none.
    std::optional<long long> first_line_ms() const;
    std::optional<long long> last_line_ms() const;
    // The signal's moment, where it went before the command ended.
    std::optional<long long> signal_at_ms() const;
    bool ended_before_signal() const { return signal && !signal->sent_at_ms; }
};

// "SIGINT", "SIGTERM", …; "signal N" for one without a name here.
std::string signal_name(int signal);

// Lines as the runner reads them out of a stream's bytes, all at one moment
// (for records made up from bytes).
std::vector<Line> lines_of(const std::string& bytes, long long at_ms);

}  // namespace mac_check
