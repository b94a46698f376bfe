#include "cli/dispatch.h"

#include <string>
#include <string_view>

#include "commands/commands.h"
#include "outcome/report.h"

namespace orvane {
namespace {

using CommandFunction = int (*)(const std::string& path, CloudFiles&, Report&);

struct Command {
    std::string_view selector;
    CommandFunction run;
};

// Matched in this order, whole and case-sensitive: no prefixes, no
// "--selector=value" forms, no help option.
constexpr Command kCommands[] = {
    {"--status", run_status_report},
    {"--download-and-wait", run_download_and_wait},
    {"--request-download", run_download_request},
};

}  // namespace

int dispatch(int argc, const char* const argv[], CloudFiles& platform, Writers& writers) {
    Report report(writers);
    if (argc == 3) {
        const std::string_view selector(argv[1]);
        for (const Command& command : kCommands) {
            if (selector == command.selector) {
                return command.run(argv[2], platform, report);
            }
        }
    }
    return report.finish(FinalRow::Usage);
}

}  // namespace orvane
