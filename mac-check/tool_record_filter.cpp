// record-filter HOME: standard input as the record keeps it, line by line
// (each written as soon as it is read, so that the output is shown as it
// comes): the home folder as ~ and a long listing's owner and group left
// out (filtered_line, record_filter.h), so that it names no one.
#include "record_filter.h"
#include "tools.h"

#include <cstdio>

int tool_record_filter(const ToolArgs& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "mac_check_tools record-filter: usage: record-filter HOME\n");
        return 2;
    }
    std::string line;
    for (int c = std::getchar();; c = std::getchar()) {
        if (c != EOF) {
            line += static_cast<char>(c);
        }
        if ((c == '\n' || c == EOF) && !line.empty()) {
            const std::string kept = filtered_line(line, args[0]);
            std::fwrite(kept.data(), 1, kept.size(), stdout);
            std::fflush(stdout);
            line.clear();
        }
        if (c == EOF) {
            return 0;
        }
    }
}
