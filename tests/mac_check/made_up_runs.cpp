// Made-up records of runs.
#include "made_up_runs.h"

#include <sstream>
#include <stdexcept>

namespace made_up {

using mac_check::Call;

std::vector<Call> calls(const std::string& written, const std::string& layer) {
    std::vector<Call> made;
    std::stringstream items(written);
    std::string item;
    while (std::getline(items, item, ',')) {
        const Call::Kind kind = item[0] == 'q' ? Call::Kind::request : Call::Kind::read;
        const std::size_t x = item.find('x');
        if (x != std::string::npos) {
            const long long from = std::stoll(item.substr(1, x - 1));
            const int count = std::stoi(item.substr(x + 1));
            for (int i = 0; i < count; ++i) {
                made.push_back({layer, kind, from + 2010LL * i, from + 2010LL * i + 10,
                                i == count - 1 ? "Current" : "NotDown"});
            }
            continue;
        }
        const std::size_t dash = item.find('-');
        const long long start = std::stoll(item.substr(1, dash - 1));
        const long long end = std::stoll(item.substr(dash + 1, item.size() - dash - 2));
        static const std::string results = "ARNCXF";
        static const char* names[] = {"accepted", "refused", "NotDown", "Current", "absent", "failed"};
        const std::size_t result = results.find(item.back());
        if (result == std::string::npos) throw std::invalid_argument("made-up call: " + item);
        made.push_back({layer, kind, start, end, names[result]});
    }
    return made;
}

mac_check::Judging judging() {
    mac_check::Figures figures;
    figures.slowest_read_ms = 10;
    figures.read_cpu_ms = 2;
    figures.start_cpu_ms = 40;
    figures.wake_late_ms = 10;
    figures.download_floor_ms = 1000;
    figures.file_kib = 1024;
    return {mac_check::derive_bounds(figures), "Current", "NotDown", 60};
}

mac_check::RunRecord wait(const std::string& written_calls, long long accepted_ms, long long complete_ms,
                          long long end_ms, long long cpu_ms) {
    mac_check::RunRecord record;
    record.folder = "runs/made-up";
    record.command = {"orvane", "--download-and-wait", "file.bin"};
    if (accepted_ms >= 0) record.out.push_back({"DOWNLOAD_REQUEST_ACCEPTED", accepted_ms, true});
    if (complete_ms >= 0) record.out.push_back({"DOWNLOAD_COMPLETE", complete_ms, true});
    record.ending = mac_check::Ending::exited(0);
    record.end_ms = end_ms;
    record.cpu_ms = cpu_ms;
    record.eof_after_end_ms = 1;
    record.calls.proven = true;
    record.calls.calls = calls(written_calls);
    record.after.status = "Current";
    return record;
}

const mac_check::Verdict& on(const std::vector<mac_check::Verdict>& verdicts, const std::string& aspect) {
    for (const mac_check::Verdict& verdict : verdicts) {
        if (verdict.aspect == aspect) return verdict;
    }
    throw std::out_of_range("no verdict on " + aspect + " among: " + listed(verdicts));
}

std::string listed(const std::vector<mac_check::Verdict>& verdicts) {
    std::string text;
    for (const mac_check::Verdict& verdict : verdicts) text += "\n  " + verdict.line();
    return text;
}

}  // namespace made_up
