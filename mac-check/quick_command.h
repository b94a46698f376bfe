// One command the check runs for itself (ioreg, pmset, mkdir, rm, du), a
// child process under a time limit kept from outside it by the runner
// (runner.h): its status, 142 at the limit, and both streams as they came.
#pragma once

#include <string>
#include <vector>

namespace mac_check {

struct CommandRan {
    int status = 0;
    std::string out;
    std::string err;
};

// COMMAND, found on PATH, under LIMIT_MS; its streams also kept as
// DIR/NAME-out and DIR/NAME-err. Throws std::runtime_error where the runner
// cannot run it at all (a pipe, a file it must write).
CommandRan quick_command(const std::vector<std::string>& command, long long limit_ms, const std::string& dir,
                         const std::string& name);

}  // namespace mac_check
