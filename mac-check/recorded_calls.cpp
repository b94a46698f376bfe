#include "recorded_calls.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

struct Call {
    std::string layer;
    std::string kind;
    long long start_ns;
    long long end_ns;
    std::string result;
};

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string calls_on_runner_axis(const std::string& raw, long long origin_ns) {
    std::vector<Call> calls;
    std::istringstream lines(raw);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word) {
            fields.push_back(word);
        }
        if (fields.size() != 6 || !all_digits(fields[3]) || !all_digits(fields[4])) {
            continue;
        }
        calls.push_back({fields[0], fields[2], std::stoll(fields[3]), std::stoll(fields[4]), fields[5]});
    }
    std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
        return a.start_ns != b.start_ns ? a.start_ns < b.start_ns : a.end_ns < b.end_ns;
    });
    std::string text;
    for (const Call& call : calls) {
        text += call.layer + " " + call.kind + " " + std::to_string((call.start_ns - origin_ns) / 1000000) + " " +
                std::to_string((call.end_ns - origin_ns) / 1000000) + " " + call.result + "\n";
    }
    return text;
}
