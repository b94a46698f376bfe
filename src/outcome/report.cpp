#include "outcome/report.h"

namespace orvane {

void Report::write(const Line& line, std::string_view detail) {
    const std::string text = compose(line, detail);
    if (line.channel == Channel::StandardOutput) {
        writers_.line(text);
    } else {
        writers_.error(text);
    }
}

void Report::progress(ProgressRow row, std::string_view detail) {
    write(line(row), detail);
}

int Report::finish(FinalRow row, std::string_view detail) {
    const Outcome& final_row = outcome(row);
    write(final_row.line, detail);
    return final_row.exit_status;
}

}  // namespace orvane
