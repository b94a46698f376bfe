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
    void progress(Row row, std::string_view detail = {});

    // Writes the command's final row and returns its exit status.
    int finish(Row row, std::string_view detail = {});

private:
    Writers& writers_;
};

}  // namespace orvane
