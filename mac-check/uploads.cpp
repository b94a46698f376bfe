#include "uploads.h"

#include <optional>
#include <sstream>

namespace mac_check {

namespace {

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// A line of dd's summary: "N+M records in", "N+M records out", "N bytes
// transferred …".
bool summary_line(const std::string& line) {
    const std::size_t plus = line.find_first_not_of("0123456789");
    if (plus != 0 && plus != std::string::npos && line[plus] == '+') {
        const std::size_t after = line.find_first_not_of("0123456789", plus + 1);
        if (after != plus + 1 && after != std::string::npos &&
            (line.substr(after) == " records in" || line.substr(after) == " records out")) {
            return true;
        }
    }
    return plus != 0 && plus != std::string::npos && starts_with(line.substr(plus), " bytes transferred ");
}

bool has_line(const std::string& text, const std::string& wanted) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == wanted) return true;
    }
    return false;
}

}  // namespace

bool written(const std::string& path, long long block, long long count, Preparing& preparing) {
    const PrepareWorld::Ran dd = preparing.world.run(
        {"dd", "if=/dev/urandom", "of=" + path, "bs=" + std::to_string(block), "count=" + std::to_string(count)},
        preparing.quick_ms());
    if (dd.status == 0) return true;
    std::istringstream lines(dd.err);
    std::string line, no_room;
    std::optional<std::string> why;
    while (std::getline(lines, line)) {
        const bool full = line.find("No space left on device") != std::string::npos ||
                          line.find("Quota exceeded") != std::string::npos ||
                          line.find("quota exceeded") != std::string::npos;
        if (full && no_room.empty()) no_room = line;
        if (!summary_line(line) && !why) why = line;
    }
    if (!no_room.empty()) {
        throw MacCannotRun("no room on this Mac for " + name_of(path) + ", " + std::to_string(block * count / 1024) +
                           " KiB (" + no_room + "): free some disk space, then run the check again");
    }
    preparing.fail("setup", name_of(path) + " could not be written in iCloud Drive: " +
                                (why && !why->empty() ? *why : "dd gave no reason"));
    return false;
}

bool written_text(const std::string& path, const std::string& text, Preparing& preparing) {
    const PrepareWorld::Ran write = preparing.world.run({preparing.settings.tools, "write", path, text}, preparing.quick_ms());
    if (write.status == 0) return true;
    std::string why = without_trailing_newlines(write.out + write.err);
    if (write.status == 142) why = "not within " + std::to_string(preparing.settings.quick_seconds) + " s";
    preparing.fail("setup", name_of(path) + " could not be written in iCloud Drive: " +
                                (why.empty() ? "no reason given" : why));
    return false;
}

void upload_ended(const std::string& path, long long seconds, Preparing& preparing) {
    std::string answer;
    const bool over = until_true(seconds, preparing.world, [&] {
        answer = without_trailing_newlines(preparing.world.run({preparing.settings.helper, "uploaded", path},
                                                               preparing.quick_ms()).out);
        return answer == "UPLOADED=1" || has_line(answer, over_quota);
    });
    if (over && answer == "UPLOADED=1") return;
    if (has_line(answer, over_quota)) {
        throw MacCannotRun("iCloud refused to upload " + name_of(path) + " (" + over_quota +
                           ": over this account's quota): free some iCloud storage (the README says how much the "
                           "check needs), then run the check again");
    }
    std::string shown = answer.empty() ? "none" : answer;
    for (char& c : shown) {
        if (c == '\n') c = ' ';
    }
    throw MacCannotRun("the platform did not read " + name_of(path) + " as uploaded within " + std::to_string(seconds) +
                       " s (its last answer: " + shown + "): run the check again on a network that uploads "
                       "faster, or once iCloud Drive uploads again");
}

bool reads_current_within(const std::string& path, long long seconds, Preparing& preparing) {
    return until_true(seconds, preparing.world, [&] {
        const std::string status = preparing.world.helper({"status", path}, false).text;
        return status.substr(0, status.find('\n')) == preparing.settings.current;
    });
}

void remember(const std::string& path, Preparing& preparing) {
    const std::string facts = preparing.world.facts(path);
    const std::size_t space = facts.rfind(' ');
    KeptFacts kept;
    kept.size = facts.substr(0, space);
    kept.modified = space == std::string::npos ? facts : facts.substr(space + 1);
    const PrepareWorld::Ran digest = preparing.world.run({preparing.settings.tools, "digest", path}, preparing.quick_ms());
    kept.digest = digest.status == 0 ? without_trailing_newlines(digest.out) : "(unreadable)";
    preparing.carried.facts[path] = kept;
}

}  // namespace mac_check
