// The record of one run: what it says of itself.
#include "run_record.h"

#include <csignal>

namespace mac_check {

std::string signal_name(int signal) {
    struct Named {
        int number;
        const char* name;
    };
    static const Named names[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGKILL, "SIGKILL"},
                                  {SIGALRM, "SIGALRM"}, {SIGPIPE, "SIGPIPE"}, {SIGABRT, "SIGABRT"},
                                  {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGHUP, "SIGHUP"},
                                  {SIGQUIT, "SIGQUIT"}};
    for (const Named& named : names) {
        if (named.number == signal) return named.name;
    }
    return "signal " + std::to_string(signal);
}

int Ending::shell_status() const {
    switch (kind) {
        case Kind::none: return -1;
        case Kind::exited: return number;
        case Kind::died_of_signal: return 128 + number;
        case Kind::time_limit: return 142;
    }
    return -1;
}

std::string Ending::shown() const {
    switch (kind) {
        case Kind::none: return "(the runner gave no status)";
        case Kind::exited: return "status " + std::to_string(number);
        case Kind::died_of_signal: return "death by " + signal_name(number);
        case Kind::time_limit: return "its time limit (status 142)";
    }
    return "";
}

std::vector<Call> CallRecord::judged() const {
    std::vector<Call> mine;
    for (const Call& call : calls) {
        if (call.layer == layer) mine.push_back(call);
    }
    return mine;
}

namespace {
std::string text_of(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
        text += line.text;
        if (line.newline) text += '\n';
    }
    return text;
}
}  // namespace

std::string RunRecord::out_text() const { return text_of(out); }
std::string RunRecord::err_text() const { return text_of(err); }

bool RunRecord::has_line(const std::string& text) const {
    for (const Line& line : out) {
        if (line.text == text) return true;
    }
    return false;
}

// A line counts from its newline on, as the runner stamps it.
std::optional<long long> RunRecord::first_line_ms() const {
    for (const Line& line : out) {
        if (line.newline) return line.at_ms;
    }
    return std::nullopt;
}

std::optional<long long> RunRecord::last_line_ms() const {
    for (auto line = out.rbegin(); line != out.rend(); ++line) {
        if (line->newline) return line->at_ms;
    }
    return std::nullopt;
}

std::optional<long long> RunRecord::signal_at_ms() const {
    if (!signal) return std::nullopt;
    return signal->sent_at_ms;
}

std::vector<Line> lines_of(const std::string& bytes, long long at_ms) {
    std::vector<Line> lines;
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t newline = bytes.find('\n', from);
        if (newline == std::string::npos) {
            lines.push_back({bytes.substr(from), at_ms, false});
            break;
        }
        lines.push_back({bytes.substr(from, newline - from), at_ms, true});
        from = newline + 1;
    }
    return lines;
}

}  // namespace mac_check
