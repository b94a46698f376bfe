#include "quick_command.h"

#include <algorithm>
#include <stdexcept>

#include "runner.h"

namespace mac_check {

CommandRan command_ran(const std::vector<std::string>& command, long long limit_ms, const std::string& out_file,
                       const std::string& err_file) {
    RunOptions options;
    options.command = command;
    options.limit_ms = limit_ms;
    options.out = out_file;
    options.err = err_file;
    RunResult result;
    std::string error;
    if (!run_command(options, result, error)) {
        throw std::runtime_error("the runner could not run " + command[0] + ": " + error);
    }
    CommandRan ran;
    ran.status = result.status;
    ran.died = result.died_of.has_value();
    for (const StreamChunk& chunk : result.out_chunks) ran.out += chunk.bytes;
    for (const StreamChunk& chunk : result.err_chunks) ran.err += chunk.bytes;
    return ran;
}

CommandRan quick_command(const std::vector<std::string>& command, long long limit_ms, const std::string& dir,
                         const std::string& name) {
    return command_ran(command, limit_ms, dir + "/" + name + "-out", dir + "/" + name + "-err");
}

namespace {

void indented(const std::string& text, std::ostream& out) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t to = std::min(text.find('\n', from), text.size());
        out << "         " << text.substr(from, to - from) << '\n';
        from = to + 1;
    }
}

}  // namespace

void print_answer(const std::string& title, const CommandRan& answer, std::ostream& out) {
    out << "RECORD " << title << '\n';
    indented(answer.out, out);
    if (!answer.err.empty()) {
        out << "         (on standard error:)\n";
        indented(answer.err, out);
    }
    out << "         (exit status " << answer.status << ")\n" << std::flush;
}

}  // namespace mac_check
