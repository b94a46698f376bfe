// Writes rows of the outcome table through the writers.
#pragma once

#include <string_view>

#include "outcome/outcome.h"
#include "outcome/writers.h"

namespace orvane {

class Report {
public:
    explicit Report(Writers& writers) : writers_(writers) {}

    // Writes a row after which the command goes on working.
    void progress(ProgressRow row, std::string_view detail = {});

    // Writes the command's final row and returns its exit status.
    int finish(FinalRow row, std::string_view detail = {});

private:
    void write(const Line& line, std::string_view detail);

    Writers& writers_;
};

}  // namespace orvane
