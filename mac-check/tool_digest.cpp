// digest FILE: FILE's SHA-256, in hex, read whole (the check runs it under
// `bounded`, so that a read stalled in iCloud Drive ends at a limit); status
// 1 where it cannot be read.
#include "sha256.h"
#include "tools.h"

#include <cstdio>

int tool_digest(const ToolArgs& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "mac_check_tools digest: usage: digest FILE\n");
        return 2;
    }
    std::string digest;
    if (!sha256_of_file(args[0], digest)) {
        return 1;
    }
    std::printf("%s", digest.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
