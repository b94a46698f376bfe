/*
 * Runs each command as a child process and hands back its status and output. Helper calls, reads
 * of facts and plain commands all pass through ran, which sends their streams to files in the
 * local folder; time comes from RealClock.
 */
#include "process_world.h"

#include "polling.h"
#include "quick_command.h"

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
    // Only the first line counts; a read that fails or reaches its limit gives two placeholder
    // words instead.
    return read.status == 0 ? read.out.substr(0, read.out.find('\n')) : "(unreadable) (unreadable)";
}

long long ProcessWorld::now_ms() { return RealClock().now_ms(); }

void ProcessWorld::sleep_ms(long long ms) { RealClock().sleep_ms(ms); }

PrepareWorld::Ran ProcessWorld::run(const std::vector<std::string>& command, long long limit_ms) {
    return ran(command, limit_ms, false);
}

PrepareWorld::Ran ProcessWorld::ran(const std::vector<std::string>& command, long long limit_ms, bool with_errors) {
    const std::string out = local_dir_ + "/child-out";
    // The paths are the same for every command, so two at once in one folder would collide; with
    // errors wanted, both streams get one file.
    const CommandRan child = command_ran(command, limit_ms, out, with_errors ? out : local_dir_ + "/child-err");
    Ran ran;
    ran.status = child.status;
    ran.out = child.out;
    ran.err = child.err;
    return ran;
}

}  // namespace mac_check
