// A word of a case's command with its named holes ({orvane}, {path}, …)
// filled: each hole's first place in the word.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mac_check {

using Holes = std::vector<std::pair<std::string, std::string>>;

inline std::string with_holes_filled(std::string word, const Holes& holes) {
    for (const auto& [hole, value] : holes) {
        const std::size_t at = word.find(hole);
        if (at != std::string::npos) word.replace(at, hole.size(), value);
    }
    return word;
}

}  // namespace mac_check
