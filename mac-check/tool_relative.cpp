// relative TARGET BASE: TARGET as a path relative to BASE, both absolute
// (tools_logic.h), for a link whose target is relative to its own folder.
#include "tools.h"
#include "tools_logic.h"

#include <cstdio>

namespace {

// PATH's names, with "." and empty ones left out.
std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos) {
            to = path.size();
        }
        const std::string name = path.substr(from, to - from);
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        from = to + 1;
    }
    return names;
}

}  // namespace

std::string relative_path(const std::string& target, const std::string& base) {
    const std::vector<std::string> to = names_of(target);
    const std::vector<std::string> from = names_of(base);
    std::size_t shared = 0;
    while (shared < to.size() && shared < from.size() && to[shared] == from[shared]) {
        ++shared;
    }
    std::string relative;
    for (std::size_t i = shared; i < from.size(); ++i) {
        relative += relative.empty() ? ".." : "/..";
    }
    for (std::size_t i = shared; i < to.size(); ++i) {
        relative += (relative.empty() ? "" : "/") + to[i];
    }
    return relative.empty() ? "." : relative;
}

int tool_relative(const ToolArgs& args) {
    if (args.size() != 2 || args[0].empty() || args[0][0] != '/' || args[1].empty() || args[1][0] != '/') {
        std::fprintf(stderr, "mac_check_tools relative: usage: relative /TARGET /BASE\n");
        return 2;
    }
    std::printf("%s", relative_path(args[0], args[1]).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
