// The scratch folder's life (scratch.h): what is said and run, over the
// world given.
#include "scratch.h"

#include <algorithm>

#include "listing.h"
#include "scratch_files.h"
#include "sha256.h"

namespace mac_check {

namespace {

bool all_digits(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// What each verdict of leftover_verdict's says of the folder, and whether
// it goes: the words after "a scratch folder".
struct LeftoverWords {
    std::string said;
    bool removed;
};

LeftoverWords words_of(const std::string& verdict, const std::string& age) {
    if (verdict == "going") {
        return {"of another run on this Mac, left alone (a process with its run's id is running)", false};
    }
    if (verdict == "over") return {"that an earlier run on this Mac left behind, ended before its end", true};
    const std::string whose = verdict.compare(0, 6, "other-") == 0
                                  ? "of another Mac's run"
                                  : "named without a Mac's token (an earlier version's run, on this Mac or another)";
    if (verdict.size() > 6 && verdict.compare(verdict.size() - 6, 6, "-young") == 0) {
        return {whose + ", changed " + age + " ago, left alone (its run may still be going; it is removed once "
                    "unchanged for a day)",
                false};
    }
    return {whose + ", unchanged for " + age + " (over a day: its run is over)", true};
}

// The items of DIR, or every item below it, by the tools' listing; nothing
// where it failed, or was cut short at its limit.
std::optional<std::vector<ListedItem>> items_listed(const std::string& dir, bool all, ScratchWorld& world) {
    const CommandRan listing = world.listing(dir, all);
    if (listing.status != 0) return std::nullopt;
    return listed_items(listing.out);
}

}  // namespace

std::optional<std::string> platform_uuid_in(const std::string& listing) {
    static const std::string key = "\"IOPlatformUUID\" = \"";
    const std::size_t at = listing.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    const std::size_t to = listing.find_first_of("\"\n", from);
    if (to == std::string::npos || to == from || listing[to] != '"') return std::nullopt;
    return listing.substr(from, to - from);
}

std::string mac_token_of(const std::string& uuid) { return sha256_hex("orvane-check " + uuid).substr(0, 8); }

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
    if (!rest.empty() && all_digits(rest, 0, rest.size())) return ScratchName{"", rest};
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
    if (!name.token.empty() && name.token == own_token) return its_process_runs ? "going" : "over";
    return std::string(name.token.empty() ? "untokened-" : "other-") + (seconds > 86400 ? "old" : "young");
}

std::string this_macs_token(ScratchWorld& world, std::ostream& out) {
    // What ioreg wrote counts, whatever its status: the listing is all that
    // is read of it.
    const CommandRan ioreg = world.run({"ioreg", "-rd1", "-c", "IOPlatformExpertDevice"});
    if (const std::optional<std::string> uuid = platform_uuid_in(ioreg.out)) return mac_token_of(*uuid);
    out << "RECORD ioreg gave no hardware UUID of this Mac: its scratch folder has a token of its own, and every "
           "folder left behind is treated as another Mac's\n"
        << std::flush;
    return world.random_token();
}

void remove_leftover_scratch(const std::string& drive, const std::string& token, long long quick_seconds,
                             ScratchWorld& world, std::ostream& out) {
    std::vector<ListedItem> items = items_listed(drive, false, world).value_or(std::vector<ListedItem>{});
    std::sort(items.begin(), items.end(),
              [](const ListedItem& a, const ListedItem& b) { return a.path < b.path; });
    for (const ListedItem& folder : items) {
        const std::optional<ScratchName> name = scratch_name_of(folder.path);
        if (folder.kind != 'd' || !name) continue;
        const std::string verdict =
            leftover_verdict(*name, token, folder.seconds_unchanged, world.process_runs(name->pid));
        const LeftoverWords words = words_of(verdict, age_text(folder.seconds_unchanged));
        std::string line = "RECORD a scratch folder " + words.said + ": " + folder.path;
        if (words.removed) {
            line += world.run({"rm", "-rf", drive + "/" + folder.path}).status == 0
                        ? ", removed"
                        : ", not removed (rm failed, or took over " + std::to_string(quick_seconds) + " s)";
        }
        out << line << '\n' << std::flush;
    }
}

MadeScratch made_scratch(const std::string& drive, const std::string& token, const std::string& run_pid,
                         ScratchWorld& world) {
    const ScratchFiles files(drive + "/orvane-check-" + world.date_time() + "-" + token + "-" + run_pid);
    return {files.folder, world.run({"mkdir", files.folder, files.deep_folder, files.package}).status == 0};
}

ScratchForRun scratch_for_run(const std::string& drive, const std::string& run_pid, long long quick_seconds,
                              ScratchWorld& world, Verdicts& verdicts, std::ostream& out) {
    const std::string token = this_macs_token(world, out);
    remove_leftover_scratch(drive, token, quick_seconds, world, out);
    const MadeScratch scratch = made_scratch(drive, token, run_pid, world);
    ScratchForRun run;
    run.made = scratch.made;
    if (scratch.made || world.exists(scratch.folder)) run.to_remove = scratch.folder;
    if (!scratch.made) verdicts.emit(Verdict{Outcome::fail, "setup", "", "no scratch folder in iCloud Drive", {}, ""});
    return run;
}

void remove_scratch(const std::string& folder, long long quick_seconds, ScratchWorld& world, std::ostream& out) {
    const CommandRan rm = world.run({"rm", "-rf", folder});
    if (!world.exists(folder)) return;
    std::optional<std::vector<ListedItem>> left = items_listed(folder, true, world);
    std::string count = "?";
    std::string bytes = "?";
    std::vector<std::string> paths;
    if (left) {
        long long in_files = 0;
        for (const ListedItem& item : *left) {
            if (item.kind == 'f') in_files += item.bytes;
            paths.push_back(item.kind == 'd' ? item.path + "/" : item.path);
        }
        std::sort(paths.begin(), paths.end());
        count = std::to_string(left->size());
        bytes = std::to_string(in_files);
    }
    std::string why;
    if (rm.status == 142) {
        why = "not within " + std::to_string(quick_seconds) + " s";
    } else {
        const std::string said = first_line(rm.err);
        why = "rm: exit " + std::to_string(rm.status) + (said.empty() ? "" : ", " + said);
    }
    const std::string du = first_line(world.run({"du", "-sk", folder}).out);
    const std::string kib = du.substr(0, du.find('\t'));
    out << "RECORD the scratch folder was not removed (" << why << "): " << folder << '\n'
        << "         " << count << " items are left in iCloud Drive, " << bytes << " bytes of files in all, "
        << (kib.empty() ? "?" : kib)
        << " KiB of them on this Mac; remove the folder, or run the check again on this Mac, which removes it:\n";
    const std::size_t shown = std::min<std::size_t>(paths.size(), 20);
    for (std::size_t i = 0; i < shown; ++i) out << "         " << paths[i] << '\n';
    if (paths.size() > shown) out << "         and " << paths.size() - shown << " more\n";
    out << std::flush;
}

}  // namespace mac_check
