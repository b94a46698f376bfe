// The two writers through which every text leaves the tool.
#pragma once

#include <string_view>

namespace orvane {

class Writers {
public:
    virtual ~Writers() = default;

    // Writes `text` and one newline to standard output.
    virtual void line(std::string_view text) = 0;

    // Writes `text` to standard error as it stands, adding nothing.
    virtual void error(std::string_view text) = 0;
};

}  // namespace orvane
