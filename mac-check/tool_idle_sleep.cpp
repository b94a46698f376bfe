// idle-sleep SECONDS DIR: the record of idle sleep (idle_sleep.h), pmset a
// child process under SECONDS, its streams kept in DIR. A tool, not a mode
// of the check's program: its lines come before anything is built but the
// tools.
#include "idle_sleep.h"
#include "quick_command.h"
#include "tools.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

int tool_idle_sleep(const ToolArgs& args) {
    char* end = nullptr;
    const long long seconds = args.size() == 2 ? std::strtoll(args[0].c_str(), &end, 10) : -1;
    if (args.size() != 2 || end == args[0].c_str() || *end != '\0' || seconds < 1 || seconds > 99999) {
        std::fprintf(stderr, "mac_check_tools idle-sleep: usage: idle-sleep SECONDS DIR\n");
        return 2;
    }
    try {
        mac_check::record_idle_sleep(
            [&] { return mac_check::quick_command({"pmset", "-g", "assertions"}, seconds * 1000, args[1], "pmset").out; },
            std::cout);
    } catch (const std::exception& fault) {
        std::cout << std::flush;
        std::fprintf(stderr, "mac_check_tools idle-sleep: %s\n", fault.what());
        return 1;
    }
    return std::cout.flush() ? 0 : 1;
}
