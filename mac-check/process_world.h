// The platform, the commands and time as they are, for the program's modes
// that act before a case (eviction_mode.h, prepare_mode.h): each helper call,
// each read of a file's facts and each command a child process of its own,
// started by the runner (runner.h) under its limit; the helper's and the
// facts' under the quick one. What each wrote goes through files of the
// check's local folder.
#pragma once

#include <string>
#include <vector>

#include "prepare_world.h"

namespace mac_check {

class ProcessWorld : public PrepareWorld {
public:
    ProcessWorld(std::string helper, std::string tools, std::string local_dir, long long quick_ms);

    Answer helper(const std::vector<std::string>& args, bool with_errors) override;
    std::string facts(const std::string& path) override;
    long long now_ms() override;
    void sleep_ms(long long ms) override;
    Ran run(const std::vector<std::string>& command, long long limit_ms) override;

private:
    Ran ran(const std::vector<std::string>& command, long long limit_ms, bool with_errors);

    std::string helper_;
    std::string tools_;
    std::string local_dir_;
    long long quick_ms_;
};

}  // namespace mac_check
