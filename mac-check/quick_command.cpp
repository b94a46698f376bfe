#include "quick_command.h"

#include <stdexcept>

#include "runner.h"

namespace mac_check {

CommandRan quick_command(const std::vector<std::string>& command, long long limit_ms, const std::string& dir,
                         const std::string& name) {
    RunOptions options;
    options.command = command;
    options.limit_ms = limit_ms;
    options.out = dir + "/" + name + "-out";
    options.err = dir + "/" + name + "-err";
    RunResult result;
    std::string error;
    if (!run_command(options, result, error)) {
        throw std::runtime_error("the runner could not run " + command[0] + ": " + error);
    }
    CommandRan ran;
    ran.status = result.status;
    for (const StreamChunk& chunk : result.out_chunks) ran.out += chunk.bytes;
    for (const StreamChunk& chunk : result.err_chunks) ran.err += chunk.bytes;
    return ran;
}

}  // namespace mac_check
