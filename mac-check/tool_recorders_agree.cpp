// recorders-agree FILE: whether the two records of orvane's calls in FILE
// agree (recorders_verdict, tools_logic.h): prints its verdict, or nothing
// where FILE cannot be read or lacks a layer (on a Mac, always).
#include "tools.h"
#include "tools_logic.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

// One call as recorded: its moments as written, and its result.
struct Call {
    std::string began;
    std::string ended;
    std::string result;
    double from() const { return std::strtod(began.c_str(), nullptr); }
    double to() const { return std::strtod(ended.c_str(), nullptr); }
};

// INNER lies within OUTER, SLACK ms either side.
bool holds(const Call* outer, const Call* inner, double slack) {
    return outer != nullptr && inner != nullptr && inner->from() >= outer->from() - slack &&
           inner->to() <= outer->to() + slack;
}

const std::string standin = "the stand-in's";

std::string within_none(const std::string& kind, const Call& call) {
    return standin + " " + kind + " at " + call.began + "-" + call.ended + " ms (" + call.result +
           ") is within none of the recorder's";
}

}  // namespace

std::string recorders_verdict(const std::string& calls) {
    // By layer, then kind: the calls in the order they were written, which
    // is the order they began.
    std::map<std::string, std::map<std::string, std::vector<Call>>> by_layer;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (fields.size() == 5) {
            by_layer[fields[0]][fields[1]].push_back({fields[2], fields[3], fields[4]});
        }
    }
    if (by_layer.count("objc") == 0 || by_layer.count("standin") == 0) {
        return "";
    }
    std::vector<std::string> why;
    for (const std::string kind : {"read", "request"}) {
        std::deque<Call> inner(by_layer["standin"][kind].begin(), by_layer["standin"][kind].end());
        const std::vector<Call>& outer = by_layer["objc"][kind];
        for (std::size_t n = 0; n < outer.size(); ++n) {
            const Call& call = outer[n];
            const Call* next = n + 1 < outer.size() ? &outer[n + 1] : nullptr;
            const std::string what =
                kind + " " + std::to_string(n + 1) + " (" + call.began + "-" + call.ended + " ms, " + call.result + ")";
            // One that ended before this call began is within none.
            while (!inner.empty() && inner.front().to() < call.from() - 1) {
                why.push_back(within_none(kind, inner.front()));
                inner.pop_front();
            }
            const Call* first = inner.empty() ? nullptr : &inner.front();
            // Within 1 ms only where the next call does not hold it whole.
            const bool held = holds(&call, first, 0) || (holds(&call, first, 1) && !holds(next, first, 0));
            const std::string held_result = held ? first->result : "";
            if (held) {
                inner.pop_front();
            }
            if (kind == "read" && held && held_result != call.result) {
                why.push_back(what + ": the stand-in read " + held_result);
            } else if (kind == "read" && !held && call.result != "failed") {
                why.push_back(what + " holds no read of " + standin);
            } else if (kind == "request" && !held) {
                why.push_back(what + " holds none of " + standin + " requests");
            } else if (kind == "request" && held_result != call.result) {
                why.push_back(what + ": the stand-in's request was " + held_result);
            }
        }
        for (const Call& left : inner) {
            why.push_back(within_none(kind, left));
        }
    }
    if (!why.empty()) {
        std::string joined;
        for (const std::string& reason : why) {
            joined += (joined.empty() ? "" : "; ") + reason;
        }
        return "disagree " + joined;
    }
    return "agree " + std::to_string(by_layer["objc"]["read"].size()) + " " +
           std::to_string(by_layer["objc"]["request"].size());
}

int tool_recorders_agree(const ToolArgs& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "mac_check_tools recorders-agree: usage: recorders-agree FILE\n");
        return 2;
    }
    std::ifstream file(args[0]);
    if (!file) {
        return 0;
    }
    const std::string calls{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string line = recorders_verdict(calls);
    if (!line.empty()) {
        std::printf("%s\n", line.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
