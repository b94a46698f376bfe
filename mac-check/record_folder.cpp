#include "record_folder.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "record_filter.h"
#include "wanted_text.h"

namespace mac_check {

namespace {

std::string filtered(const std::string& text, const std::string& home) {
    std::string kept;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t newline = text.find('\n', from);
        if (newline == std::string::npos) newline = text.size();
        kept += filtered_line(text.substr(from, newline - from), home) + "\n";
        from = newline + 1;
    }
    return kept;
}

// Each line's own text is filtered, before its moment is set before it: a
// long listing's owner is found at the start of the line.
std::string lines_text(const std::vector<Line>& lines, const std::string& home) {
    std::string text;
    for (const Line& line : lines) {
        text += std::to_string(line.at_ms) + " " + quoted(filtered_line(line.text, home) + (line.newline ? "\n" : "")) +
                "\n";
    }
    return text;
}

std::string ending_text(const RunRecord& record) {
    std::string text = record.ending.shown() + "\n";
    text += "ended at " + std::to_string(record.end_ms) + " ms\n";
    text += "cpu " + std::to_string(record.cpu_ms) + " ms\n";
    text += record.eof_after_end_ms ? "end-of-file " + std::to_string(*record.eof_after_end_ms) + " ms after its end\n"
                                    : std::string("its pipes still open when the runner stopped looking\n");
    text += record.processes_left ? "a process of its group outlived it\n" : "nothing of its group outlived it\n";
    text += "the runner's longest stall " + std::to_string(record.stall_ms) + " ms\n";
    switch (record.streams) {
        case Streams::apart: text += "its streams apart, a pipe each\n"; break;
        case Streams::one_pipe: text += "its streams in one pipe\n"; break;
        case Streams::closed_reader: text += "its standard output a pipe whose reader had gone\n"; break;
    }
    if (record.signal) {
        text += signal_name(record.signal->number) +
                (record.signal->sent_at_ms ? " sent at " + std::to_string(*record.signal->sent_at_ms) + " ms\n"
                                           : std::string(" not sent: it had ended\n"));
    }
    return text;
}

std::string calls_text(const CallRecord& calls) {
    std::string text = calls.proven ? "the recorder proven here; judged by layer " + calls.layer + "\n"
                                    : "the recorder not proven here: " + calls.why_not + "\n";
    for (const Call& call : calls.calls) {
        text += call.layer + (call.kind == Call::Kind::read ? " read " : " request ") + std::to_string(call.start_ms) +
                "-" + std::to_string(call.end_ms) + " " + call.result + "\n";
    }
    return text;
}

std::string reading_text(const PlatformReading& reading) {
    std::string text;
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"status", &reading.status}, {"progress", &reading.progress}, {"size", &reading.size},
        {"modified", &reading.modified}, {"digest", &reading.digest}};
    for (const auto& field : fields) {
        if (*field.second) text += std::string(field.first) + " " + **field.second + "\n";
    }
    return text;
}

}  // namespace

std::vector<RecordFile> record_files(const RunRecord& record, const std::vector<RecordFile>& readings,
                                     const std::string& home) {
    std::string command;
    for (const std::string& word : record.command) command += word + "\n";
    std::vector<RecordFile> files{{"command", command}, {"ending", ending_text(record)}};
    files.push_back({"calls", calls_text(record.calls)});
    for (const auto& reading : {RecordFile{"before", reading_text(record.before)},
                                RecordFile{"after", reading_text(record.after)}}) {
        if (!reading.second.empty()) files.push_back(reading);
    }
    files.insert(files.end(), readings.begin(), readings.end());
    for (RecordFile& file : files) file.second = filtered(file.second, home);
    files.push_back({"stdout", lines_text(record.out, home)});
    if (record.streams != Streams::one_pipe) files.push_back({"stderr", lines_text(record.err, home)});
    return files;
}

namespace {
bool made(const std::string& folder) {
    std::size_t at = 0;
    while ((at = folder.find('/', at + 1)) != std::string::npos) {
        if (mkdir(folder.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}
}  // namespace

bool write_record_folder(const std::string& folder, const std::vector<RecordFile>& files, std::string& error) {
    if (!made(folder)) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    for (const RecordFile& file : files) {
        std::ofstream out(folder + "/" + file.first, std::ios::binary | std::ios::trunc);
        out << file.second;
        out.close();
        if (!out) {
            error = folder + "/" + file.first + ": cannot be written";
            return false;
        }
    }
    return true;
}

}  // namespace mac_check
