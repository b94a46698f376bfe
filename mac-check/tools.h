// The Mac check's small tools (mac_check_tools SUBCOMMAND ARG...), what
// scripts/check-on-mac.sh and tests/mac/check_*.sh need beyond bash 3.2 and
// BSD tools: each a function of its arguments that returns the program's
// exit status, one file each (tool_*.cpp), chosen from the table in
// tools_main.cpp. Their logic, where it is more than a line, is in
// tools_logic.h, for the unit tests.
#ifndef ORVANE_MAC_CHECK_TOOLS_H
#define ORVANE_MAC_CHECK_TOOLS_H

#include <string>
#include <vector>

using ToolArgs = std::vector<std::string>;

int tool_bounded(const ToolArgs& args);
int tool_digest(const ToolArgs& args);
int tool_facts(const ToolArgs& args);
int tool_idle_sleep(const ToolArgs& args);
int tool_listing(const ToolArgs& args);
int tool_names(const ToolArgs& args);
int tool_read_sampler(const ToolArgs& args);
int tool_relative(const ToolArgs& args);
int tool_record_filter(const ToolArgs& args);
int tool_recorders_agree(const ToolArgs& args);
int tool_wakeups(const ToolArgs& args);
int tool_write(const ToolArgs& args);

#endif
