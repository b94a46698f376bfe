#include "run_to_record.h"

#include <csignal>
#include <sstream>

namespace mac_check {

std::vector<Line> lines_of_chunks(const std::vector<StreamChunk>& chunks) {
    std::vector<Line> lines;
    std::string pending;
    long long last_at = 0;
    for (const StreamChunk& chunk : chunks) {
        for (char c : chunk.bytes) {
            if (c == '\n') {
                lines.push_back({pending, chunk.at_ms, true});
                pending.clear();
            } else {
                pending += c;
            }
        }
        last_at = chunk.at_ms;
    }
    if (!pending.empty()) lines.push_back({pending, last_at, false});
    return lines;
}

std::vector<Call> calls_in(const std::string& text) {
    std::vector<Call> calls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Call call;
        std::string kind, extra;
        if (!(words >> call.layer >> kind >> call.start_ms >> call.end_ms >> call.result) || (words >> extra)) continue;
        if (kind != "read" && kind != "request") continue;
        call.kind = kind == "read" ? Call::Kind::read : Call::Kind::request;
        calls.push_back(call);
    }
    return calls;
}

namespace {

// SIGALRM is the runner's own limit: it sends it, and takes a command that
// outlives it as ended by it.
Ending ending_of(const RunResult& result) {
    if (result.died_of && *result.died_of == SIGALRM) return Ending::time_limit();
    if (result.died_of) return Ending::died_of(*result.died_of);
    return Ending::exited(result.status);
}

}  // namespace

RunRecord record_of(const RunOptions& options, const RunResult& result, const std::string& calls_text,
                    const CallRecord& proof) {
    RunRecord record;
    record.command = options.command;
    record.ending = ending_of(result);
    record.streams = options.closed_reader ? Streams::closed_reader
                     : options.one_pipe()  ? Streams::one_pipe
                                           : Streams::apart;
    record.out = lines_of_chunks(result.out_chunks);
    record.err = lines_of_chunks(result.err_chunks);
    record.end_ms = result.ms;
    record.cpu_ms = result.cpu_ms;
    record.eof_after_end_ms = result.eof_ms;
    record.processes_left = result.left;
    record.stall_ms = result.stall_ms;
    if (options.signal) {
        record.signal = SignalSent{*options.signal, result.ended_first ? std::nullopt : result.signal_at_ms};
    }
    record.calls = proof;
    record.calls.calls = calls_in(calls_text);
    return record;
}

}  // namespace mac_check
