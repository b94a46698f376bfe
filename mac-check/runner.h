// Runs one command for scripts/check-on-mac.sh and says how it ran: what it
// wrote on each stream, and when; its status, wall and CPU time; and, once it
// has ended, whether its pipes closed and whether anything of it is left.
//
// The command is started with posix_spawn in a process group of its own, with
// SIGINT, SIGTERM, SIGPIPE and SIGALRM at their default actions, no signal
// blocked, and standard input from /dev/null. With a recorder, its
// environment alone gets ORVANE_CHECK_CALLS (a raw file, FILE.raw, emptied
// first) and the variable that loads the recorder: DYLD_INSERT_LIBRARIES on
// macOS (which removes every DYLD_ variable when it starts a protected
// program, such as sh, so that only the environment handed to the command
// itself can carry it), LD_PRELOAD elsewhere, the recorder before any library
// already preloaded. Every stamp is on the check's clock (check_clock.h),
// in whole ms since the runner's start, truncated.
#ifndef ORVANE_MAC_CHECK_RUNNER_H
#define ORVANE_MAC_CHECK_RUNNER_H

#include "run_options.h"

#include <optional>
#include <string>
#include <vector>

// Bytes of one stream as one read gave them, stamped as they were read (ms
// since the runner's start).
struct StreamChunk {
    std::string bytes;
    long long at_ms = 0;
};

struct RunResult {
    // The exit status, or 128 + the signal that ended it; 142 for its limit.
    int status = 0;
    // The signal that ended it, if one did: what tells an end by SIGINT
    // (which a shell takes as an interrupt, and stops its loop or script for)
    // from exit(130) (which it takes as an interrupt the command dealt with).
    std::optional<int> died_of;
    long long ms = 0;
    // User and system time of the command and of what it waited for.
    long long cpu_ms = 0;
    // When its first and last line of standard output (or of the one pipe)
    // arrived, each stamped as it was read.
    std::optional<long long> first_ms;
    std::optional<long long> last_ms;
    // It had ended before the signal could go (or no signal went).
    bool ended_first = false;
    // From the signal to its end, and when the signal went.
    std::optional<long long> signal_ms;
    std::optional<long long> signal_at_ms;
    // From its end until every pipe reached end-of-file; none when they had
    // not within 2 s.
    std::optional<long long> eof_ms;
    // A process of its process group outlived it (and was then killed).
    bool left = false;
    // The longest stretch of the run in which the runner itself was not
    // scheduled: the longest gap between two of its wake-ups (every 2 ms)
    // beyond what it asked for. Every moment above may be that much late.
    long long stall_ms = 0;
    // Each stream as it came, read by read: what the check's program makes
    // its lines and their moments from. Standard error's is empty where both
    // streams went to one pipe.
    std::vector<StreamChunk> out_chunks;
    std::vector<StreamChunk> err_chunks;
};

// Runs OPTIONS.command; writes --out, --err and --calls once it has ended.
// Fails (false, with why in `error`) only where the runner itself cannot go
// on: a pipe, a file it must write. A command that cannot be started ends
// with status 127 and the reason on its standard error.
bool run_command(const RunOptions& options, RunResult& result, std::string& error);

// The one line the runner prints, of KEY=VALUE words:
//   status ms cpu_ms first_ms last_ms ended_first signal_ms eof_ms left signal_at_ms
//   died_of stall_ms
// ("-" for a moment that did not come, eof_ms "open"; died_of the signal's
// name without SIG, such as INT, or its number where it has no name here,
// "-" for an exit).
std::string summary_line(const RunResult& result);

#endif
