// Verdicts and the one emitter that prints and counts them.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace mac_check {

enum class Outcome {
    pass,
    fail,
    undecided,     // what this Mac's figures or record cannot tell right from wrong
    skip,          // a case that judges orvane did not run: the run fails
    allowed_skip,  // the one skip allowed, once
};

// One verdict on one aspect of one case: CASE/ASPECT, with the figures that
// made it.
struct Verdict {
    Outcome outcome = Outcome::pass;
    std::string case_name;
    std::string aspect;
    std::string figures;          // on the verdict's own line
    std::vector<std::string> details;  // lines after it: what was expected, what was seen
    std::string folder;           // the run's record folder

    std::string name() const { return aspect.empty() ? case_name : case_name + "/" + aspect; }
    // Its line, as the emitter prints it.
    std::string line() const;
};

// Prints each verdict as it is given, flushed, with its details; counts
// them; gives the closing lines. Each CASE/ASPECT is judged once: a second
// verdict on one is the check's own fault, and throws std::logic_error.
class Verdicts {
public:
    explicit Verdicts(std::ostream& out) : out_(out) {}

    void emit(const Verdict& verdict);
    void emit(const std::vector<Verdict>& verdicts);
    // A line that judges nothing (a RECORD, a note under a verdict).
    void note(const std::string& line);

    // The closing lines: the undecided and the blocking skips where there
    // are any, then "N passed, N failed, N skipped".
    std::vector<std::string> closing() const;
    // Whether the run passes: nothing failed and no blocking skip.
    bool passed() const { return failed_ == 0 && blocking_skips_ == 0; }
    int undecided() const { return undecided_; }

    // What was counted, for a caller that adds it to counts of its own.
    struct Counts {
        int passed, failed, skipped, blocking_skips, undecided;
    };
    Counts counts() const { return {passed_, failed_, skipped_, blocking_skips_, undecided_}; }

private:
    std::ostream& out_;
    std::set<std::string> judged_;
    int passed_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    int blocking_skips_ = 0;
    int undecided_ = 0;
};

}  // namespace mac_check
