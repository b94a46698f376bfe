// One command the check runs for itself (the helper, the tools, dd, ioreg,
// pmset, mkdir, rm, du), a child process under a time limit kept from
// outside it by the runner (runner.h): its status as a shell sees it (142
// at the limit, 128 + a signal that ended it), and both streams as they came.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mac_check {

struct CommandRan {
    int status = 0;
    std::string out;
    std::string err;    // empty where it went to OUT_FILE with the output
    bool died = false;  // of a signal
};

// COMMAND, found on PATH, under LIMIT_MS; its standard output kept in
// OUT_FILE, its standard error in ERR_FILE (or, where ERR_FILE is OUT_FILE,
// in the same pipe as the output, in order). Throws std::runtime_error where
// the runner cannot run it at all (a pipe, a file it must write).
CommandRan command_ran(const std::vector<std::string>& command, long long limit_ms, const std::string& out_file,
                       const std::string& err_file);

// The same, its streams kept as DIR/NAME-out and DIR/NAME-err.
CommandRan quick_command(const std::vector<std::string>& command, long long limit_ms, const std::string& dir,
                         const std::string& name);

// A RECORD of what a command answered, judging nothing: TITLE, its standard
// output, its standard error after it, and its status, each line set in.
void print_answer(const std::string& title, const CommandRan& answer, std::ostream& out);

}  // namespace mac_check
