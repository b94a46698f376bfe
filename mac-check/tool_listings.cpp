// The check's listings of folders, each read with lstat alone (no link is
// followed, nothing dataless is fetched):
//
// left TOP: what is left in TOP, a scratch folder that could not be
//   removed: "COUNT BYTES" (its items, the bytes of its regular files), then
//   the first 20 of its items' paths below TOP, sorted, a folder's with a
//   trailing "/", and "and N more" where there are more.
// names KIND DIR: the names of DIR's folders (KIND "folders") or regular
//   files ("files"), sorted, those that start with "." left out, each
//   followed by a NUL; status 1 where DIR cannot be listed.
// leftovers DRIVE TOKEN: the check's scratch folders in DRIVE (named
//   orvane-check-DATE-TIME-MAC-PID, or by an earlier version without MAC),
//   sorted, each as VERDICT NUL NAME NUL AGE NUL (leftover_verdict,
//   tools_logic.h), where TOKEN is this Mac's; status 1 where DRIVE cannot
//   be listed.
#include "tools.h"
#include "tools_logic.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

// DIR's names but "." and "..", sorted; false where it cannot be listed.
bool names_in(const std::string& dir, std::vector<std::string>& names) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return true;
}

struct Left {
    long long count = 0;
    long long bytes = 0;
    std::vector<std::string> paths;
};

void gather_left(const std::string& top, const std::string& below, Left& left) {
    std::vector<std::string> names;
    if (!names_in(below.empty() ? top : top + "/" + below, names)) {
        return;
    }
    for (const std::string& name : names) {
        const std::string path = below.empty() ? name : below + "/" + name;
        struct stat facts {};
        if (lstat((top + "/" + path).c_str(), &facts) != 0) {
            continue;
        }
        ++left.count;
        if (S_ISREG(facts.st_mode)) {
            left.bytes += facts.st_size;
        }
        left.paths.push_back(S_ISDIR(facts.st_mode) ? path + "/" : path);
        if (S_ISDIR(facts.st_mode)) {
            gather_left(top, path, left);
        }
    }
}

bool all_digits(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A process with that id runs (one of another user's included).
bool process_runs(const std::string& pid) {
    const long long number = std::strtoll(pid.c_str(), nullptr, 10);
    if (number <= 0 || number > 0x7fffffff) {
        return false;
    }
    return kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<ScratchName> scratch_name_of(const std::string& name) {
    static const std::string start = "orvane-check-";
    // orvane-check- DATE(8) - TIME(6) - [TOKEN(8) -] PID
    const std::size_t date = start.size();
    if (name.compare(0, start.size(), start) != 0 || !all_digits(name, date, 8) || name.size() <= date + 8 ||
        name[date + 8] != '-' || !all_digits(name, date + 9, 6) || name.size() <= date + 15 ||
        name[date + 15] != '-') {
        return std::nullopt;
    }
    const std::string rest = name.substr(date + 16);
    const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (!rest.empty() && all_digits(rest, 0, rest.size())) {
        return ScratchName{"", rest};
    }
    if (rest.size() > 9 && std::all_of(rest.begin(), rest.begin() + 8, is_hex) && rest[8] == '-' &&
        all_digits(rest, 9, rest.size() - 9)) {
        return ScratchName{rest.substr(0, 8), rest.substr(9)};
    }
    return std::nullopt;
}

std::string age_text(long long seconds) {
    return seconds >= 7200 ? std::to_string(seconds / 3600) + " h" : std::to_string(seconds / 60) + " min";
}

std::string leftover_verdict(const ScratchName& name, const std::string& own_token, long long seconds,
                             bool its_process_runs) {
    if (!name.token.empty() && name.token == own_token) {
        return its_process_runs ? "going" : "over";
    }
    return std::string(name.token.empty() ? "untokened-" : "other-") + (seconds > 86400 ? "old" : "young");
}

int tool_left(const ToolArgs& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "mac_check_tools left: usage: left TOP\n");
        return 2;
    }
    Left left;
    gather_left(args[0], "", left);
    std::sort(left.paths.begin(), left.paths.end());
    std::printf("%lld %lld\n", left.count, left.bytes);
    for (std::size_t i = 0; i < left.paths.size() && i < 20; ++i) {
        std::printf("%s\n", left.paths[i].c_str());
    }
    if (left.paths.size() > 20) {
        std::printf("and %zu more\n", left.paths.size() - 20);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int tool_names(const ToolArgs& args) {
    if (args.size() != 2 || (args[0] != "folders" && args[0] != "files")) {
        std::fprintf(stderr, "mac_check_tools names: usage: names folders|files DIR\n");
        return 2;
    }
    std::vector<std::string> names;
    if (!names_in(args[1], names)) {
        return 1;
    }
    for (const std::string& name : names) {
        struct stat facts {};
        if (name[0] == '.' || lstat((args[1] + "/" + name).c_str(), &facts) != 0) {
            continue;
        }
        if (args[0] == "folders" ? S_ISDIR(facts.st_mode) : S_ISREG(facts.st_mode)) {
            std::fwrite(name.c_str(), 1, name.size() + 1, stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int tool_leftovers(const ToolArgs& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "mac_check_tools leftovers: usage: leftovers DRIVE TOKEN\n");
        return 2;
    }
    std::vector<std::string> names;
    if (!names_in(args[0], names)) {
        return 1;
    }
    for (const std::string& name : names) {
        const std::optional<ScratchName> scratch = scratch_name_of(name);
        struct stat facts {};
        if (!scratch || lstat((args[0] + "/" + name).c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) {
            continue;
        }
        // The folder's age against its modification date: both on this
        // Mac's wall clock, the file system's own.
        const long long seconds = static_cast<long long>(std::time(nullptr)) - facts.st_mtime;
        const std::string verdict = leftover_verdict(*scratch, args[1], seconds, process_runs(scratch->pid));
        const std::string age = age_text(seconds);
        for (const std::string& field : {verdict, name, age}) {
            std::fwrite(field.c_str(), 1, field.size() + 1, stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
