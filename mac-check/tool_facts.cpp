// facts FILE: "SIZE MODIFIED", FILE's size in bytes and its modification
// date in whole seconds since the epoch, from lstat, which never fetches a
// dataless file's content (and reads a link itself); status 1 where lstat
// fails.
#include "tools.h"

#include <cstdio>
#include <sys/stat.h>

int tool_facts(const ToolArgs& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "mac_check_tools facts: usage: facts FILE\n");
        return 2;
    }
    struct stat facts {};
    if (lstat(args[0].c_str(), &facts) != 0) {
        return 1;
    }
    std::printf("%lld %lld", static_cast<long long>(facts.st_size), static_cast<long long>(facts.st_mtime));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
