#include "outcome/report.h"

#include <cassert>

namespace orvane {

void Report::progress(Row row, std::string_view detail) {
    const Outcome& row_outcome = outcome(row);
    const std::string text = compose(row_outcome, detail);
    if (row_outcome.channel == Channel::StandardOutput) {
        writers_.line(text);
    } else {
        writers_.error(text);
    }
}

int Report::finish(Row row, std::string_view detail) {
    assert(outcome(row).exit_status.has_value());
    progress(row, detail);
    return outcome(row).exit_status.value_or(0);
}

}  // namespace orvane
