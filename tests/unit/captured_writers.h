// Writers that keep every call, so tests see exact bytes, channels and order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outcome/writers.h"

namespace orvane::testing {

struct CapturedWriters final : Writers {
    std::string out;                  // standard output, newlines included
    std::string err;                  // standard error
    std::vector<std::string> writes;  // every call in order: "out:TEXT" or "err:TEXT"

    void line(std::string_view text) override {
        out.append(text).push_back('\n');
        writes.push_back("out:" + std::string(text));
    }
    void error(std::string_view text) override {
        err.append(text);
        writes.push_back("err:" + std::string(text));
    }
};

}  // namespace orvane::testing
