#include "process_world.h"

#include <stdexcept>

#include <time.h>

#include "check_clock.h"
#include "runner.h"

namespace mac_check {

ProcessWorld::ProcessWorld(std::string helper, std::string tools, std::string local_dir, long long quick_ms)
    : helper_(std::move(helper)), tools_(std::move(tools)), local_dir_(std::move(local_dir)), quick_ms_(quick_ms) {}

EvictionWorld::Answer ProcessWorld::helper(const std::vector<std::string>& args, bool with_errors) {
    std::vector<std::string> command{helper_};
    command.insert(command.end(), args.begin(), args.end());
    const Ran answer = ran(command, quick_ms_, with_errors);
    return {answer.status == 0, answer.out};
}

std::string ProcessWorld::facts(const std::string& path) {
    const Ran read = ran({tools_, "facts", path}, quick_ms_, false);
    return read.status == 0 ? read.out.substr(0, read.out.find('\n')) : "(unreadable) (unreadable)";
}

long long ProcessWorld::now_ms() { return check_clock_ns() / 1000000; }

void ProcessWorld::sleep_ms(long long ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

PrepareWorld::Ran ProcessWorld::run(const std::vector<std::string>& command, long long limit_ms) {
    return ran(command, limit_ms, false);
}

PrepareWorld::Ran ProcessWorld::ran(const std::vector<std::string>& command, long long limit_ms, bool with_errors) {
    RunOptions options;
    options.command = command;
    options.limit_ms = limit_ms;
    options.out = local_dir_ + "/child-out";
    options.err = with_errors ? options.out : local_dir_ + "/child-err";
    RunResult result;
    std::string error;
    if (!run_command(options, result, error)) {
        throw std::runtime_error("the runner could not run " + command[0] + ": " + error);
    }
    Ran ran;
    ran.status = result.status;
    for (const StreamChunk& chunk : result.out_chunks) ran.out += chunk.bytes;
    for (const StreamChunk& chunk : result.err_chunks) ran.err += chunk.bytes;
    return ran;
}

}  // namespace mac_check
