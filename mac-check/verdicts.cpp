// The emitter of verdicts.
#include "verdicts.h"

#include <stdexcept>

namespace mac_check {

std::string Verdict::line() const {
    std::string text;
    switch (outcome) {
        case Outcome::pass: text = "PASS   "; break;
        case Outcome::fail: text = "FAIL   "; break;
        case Outcome::undecided: text = "UNDECIDED "; break;
        case Outcome::skip:
        case Outcome::allowed_skip: text = "SKIP   "; break;
    }
    text += name();
    if (!figures.empty()) text += ": " + figures;
    switch (outcome) {
        case Outcome::undecided: text += " (neither a pass nor a failure)"; break;
        case Outcome::skip: text += " (a skip fails the run)"; break;
        case Outcome::allowed_skip: text += " (allowed once)"; break;
        default: break;
    }
    if ((outcome == Outcome::fail || outcome == Outcome::undecided) && !folder.empty()) {
        text += " [record: " + folder + "]";
    }
    return text;
}

void Verdicts::emit(const Verdict& verdict) {
    if (!judged_.insert(verdict.name()).second) {
        throw std::logic_error("judged twice: " + verdict.name());
    }
    switch (verdict.outcome) {
        case Outcome::pass: ++passed_; break;
        case Outcome::fail: ++failed_; break;
        case Outcome::undecided: ++undecided_; break;
        case Outcome::skip:
            ++skipped_;
            ++blocking_skips_;
            break;
        case Outcome::allowed_skip:
            ++skipped_;
            break;
    }
    out_ << verdict.line() << '\n';
    for (const std::string& detail : verdict.details) out_ << "       " << detail << '\n';
    out_.flush();
}

void Verdicts::emit(const std::vector<Verdict>& verdicts) {
    for (const Verdict& verdict : verdicts) emit(verdict);
}

void Verdicts::note(const std::string& line) { out_ << line << '\n' << std::flush; }

std::vector<std::string> Verdicts::closing() const {
    std::vector<std::string> lines;
    if (undecided_ != 0) {
        lines.push_back(std::to_string(undecided_) +
                        " judgments could not tell right from wrong on this Mac (UNDECIDED above)");
    }
    if (blocking_skips_ != 0) {
        lines.push_back(std::to_string(blocking_skips_) +
                        " cases that judge orvane did not run, which fails the run (SKIP above)");
    }
    lines.push_back(std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed, " +
                    std::to_string(skipped_) + " skipped");
    return lines;
}

}  // namespace mac_check
