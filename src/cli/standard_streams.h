// The process's own standard output and standard error.
#pragma once

#include <string_view>

#include "outcome/writers.h"

namespace orvane {

// Unbuffered writers over file descriptors 1 and 2. A failed write is
// ignored: the exit status is always the command's own.
class StandardStreams final : public Writers {
public:
    void line(std::string_view text) override;
    void error(std::string_view text) override;
};

}  // namespace orvane
