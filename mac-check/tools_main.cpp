// mac_check_tools SUBCOMMAND [ARG...]: the Mac check's small tools
// (tools.h), one table of them. Status 2 where the subcommand is not one.
#include "tools.h"

#include <cstdio>
#include <cstring>

namespace {

struct Tool {
    const char* name;
    int (*run)(const ToolArgs& args);
    const char* what;
};

constexpr Tool tools[] = {
    {"bounded", tool_bounded, "SECONDS COMMAND [ARG...]: COMMAND, killed after SECONDS (status 142)"},
    {"digest", tool_digest, "FILE: its SHA-256"},
    {"facts", tool_facts, "FILE: its size and modification date (lstat)"},
    {"idle-sleep", tool_idle_sleep, "SECONDS DIR: what the system says of idle sleep (pmset)"},
    {"listing", tool_listing, "top|all DIR: DIR's items, or all below it, with their kind, size and age"},
    {"names", tool_names, "folders|files DIR: the names of DIR's folders or files"},
    {"relative", tool_relative, "/TARGET /BASE: TARGET relative to BASE"},
    {"read-sampler", tool_read_sampler, "HELPER FILE PROCESSES READS: the time and CPU of reads"},
    {"recorders-agree", tool_recorders_agree, "FILE: whether the two records of orvane's calls agree"},
    {"record-filter", tool_record_filter, "HOME: standard input as the record keeps it"},
    {"wakeups", tool_wakeups, "MS SLEEPS: how late a sleep of MS ms wakes, the latest of SLEEPS"},
    {"write", tool_write, "FILE TEXT: FILE holds TEXT and a newline"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        for (const Tool& tool : tools) {
            if (std::strcmp(argv[1], tool.name) == 0) {
                return tool.run(ToolArgs(argv + 2, argv + argc));
            }
        }
    }
    std::fprintf(stderr, "usage: mac_check_tools SUBCOMMAND [ARG...], where SUBCOMMAND is one of:\n");
    for (const Tool& tool : tools) {
        std::fprintf(stderr, "  %s %s\n", tool.name, tool.what);
    }
    return 2;
}
