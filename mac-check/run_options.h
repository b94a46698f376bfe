// What the runner is asked to do, read from its command line:
//
//   mac_check_runner [OPTIONS] -- COMMAND [ARG...]
//     --limit SECONDS   the command gets SIGALRM from the runner after that long
//                       (status 142); one that outlives it by 2 s is killed
//                       with its process group, and the runner goes on without
//                       waiting for it (default 60)
//     --out FILE        its standard output, whole
//     --err FILE        its standard error, whole; the same FILE as --out puts
//                       both streams in one pipe, in the order they were written
//     --cwd DIR         where it runs
//     --closed-reader   its standard output is a pipe whose reader has gone
//     --signal NAME     sends NAME (INT, TERM, ...) as soon as the first line
//                       arrives, or after 30 s without one
//     --signal-after MS sends it that long after the first line instead
//     --recorder LIBS   with --calls: the libraries (colon-separated) that
//     --calls FILE      record the command's platform calls
//                       (mac-check/check_recorder.mm), loaded into the command
//                       alone; FILE, an absolute path, then holds its calls
//   mac_check_runner --clock
//                       prints the name of the clock it stamps on
#ifndef ORVANE_MAC_CHECK_RUN_OPTIONS_H
#define ORVANE_MAC_CHECK_RUN_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
    long long limit_ms = 60000;
    std::string out;
    std::string err;
    std::optional<std::string> cwd;
    bool closed_reader = false;
    std::optional<int> signal;
    long long signal_after_ms = 0;
    std::optional<std::string> recorder;
    std::optional<std::string> calls;
    std::vector<std::string> command;

    // --out and --err name one file: both streams go to one pipe.
    bool one_pipe() const { return out == err; }
};

// The options of ARGS (the arguments after the program's name), or the
// reason they are wrong, in `error`.
std::optional<RunOptions> parse_run_options(const std::vector<std::string>& args, std::string& error);

// The number of a signal named as kill(1) names it (INT or SIGINT), if known.
std::optional<int> signal_named(const std::string& name);

#endif
