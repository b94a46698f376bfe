#include "eviction.h"

namespace mac_check {

namespace {

std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The platform's own status of PATH: the first line the helper wrote, empty
// where it wrote none.
std::string status_of(const std::string& path, EvictionWorld& world) {
    return first_line(world.helper({"status", path}, false).text);
}

bool dataless(const std::string& folder, EvictionWorld& world) {
    return without_trailing_newlines(world.helper({"dataless", folder}, false).text) == "DATALESS=1";
}

// ATTEMPT, an eviction that leaves its last answer in `answer`, until it
// succeeds, while eviction works; 3 s between attempts, as it can fail for
// a while just after an upload or a download.
Evicted retrying(const EvictionSettings& settings, EvictionWorld& world, std::ostream& out,
                 const std::function<bool(std::string& answer)>& attempt) {
    if (!settings.works) return Evicted::no;
    const long long deadline = world.now_ms() + settings.eviction_seconds * 1000;
    std::string answer;
    while (!attempt(answer)) {
        if (world.now_ms() >= deadline) {
            out << "       eviction failed for " << settings.eviction_seconds
                << " s; its last answer: " << without_trailing_newlines(answer) << '\n' << std::flush;
            return Evicted::given_up;
        }
        world.sleep_ms(3000);
    }
    return Evicted::yes;
}

}  // namespace

bool settle(PendingRequests& pending, const EvictionSettings& settings, EvictionWorld& world, std::ostream& out) {
    bool settled_all = true;
    for (const std::string& file : pending) {
        std::string progress;
        const bool settled = until_true(settings.settle_seconds, world, [&] {
            progress = first_line(world.helper({"progress", file}, false).text);
            if (progress.find("DOWNLOADING=1") != std::string::npos) return false;
            const std::string done = "STATUS=" + settings.current;
            return progress.size() >= done.size() && progress.compare(progress.size() - done.size(), done.size(), done) == 0;
        });
        if (settled) continue;
        out << "       a download asked for earlier had not ended after " << settings.settle_seconds << " s: " << file
            << ", " << progress << '\n' << std::flush;
        settled_all = false;
    }
    pending.clear();
    return settled_all;
}

Evicted evict_file(const std::string& path, FactsByPath& facts, PendingRequests& pending,
                   const EvictionSettings& settings, EvictionWorld& world, std::ostream& out) {
    if (!settle(pending, settings, world, out)) return Evicted::no;
    KeptFacts& kept = facts[path];
    // A download that ended since the last look may have dated the copy anew.
    if (kept.copy_was_away) {
        const std::string read = world.facts(path);
        const std::size_t space = read.find(' ');
        const std::string modified = space == std::string::npos ? read : read.substr(space + 1);
        if (modified != kept.modified) {
            out << "RECORD the file's modification date across a download: " << kept.modified << " before, "
                << modified << " after\n" << std::flush;
        }
        kept.modified = modified;
    }
    kept.copy_was_away = true;
    // A file that reads as evicted already is left as it is: whether a Mac
    // accepts evicting an evicted file is unknown, and a refusal would cost
    // the retries.
    if (status_of(path, world) == settings.not_downloaded) return Evicted::yes;
    return retrying(settings, world, out, [&](std::string& answer) {
        const EvictionWorld::Answer evicted = world.helper({"evict", path}, true);
        answer = evicted.text;
        return evicted.ok &&
               until_true(20, world, [&] { return status_of(path, world) == settings.not_downloaded; });
    });
}

Evicted evict_folder(const std::string& folder, const std::string& file, PendingRequests& pending,
                     const EvictionSettings& settings, EvictionWorld& world, std::ostream& out) {
    if (!settle(pending, settings, world, out)) return Evicted::no;
    if (dataless(folder, world)) return Evicted::yes;
    if (!settings.works) return Evicted::no;
    // Whether a Mac evicts a folder whose files are all evicted already is
    // unknown: its file is brought in first.
    if (status_of(file, world) != settings.current) {
        world.helper({"request", file}, false);
        pending.insert(file);
        if (!settle(pending, settings, world, out)) return Evicted::no;
    }
    return retrying(settings, world, out, [&](std::string& answer) {
        const EvictionWorld::Answer evicted = world.helper({"evict", folder}, true);
        answer = evicted.text;
        if (!evicted.ok) return false;
        if (until_true(20, world, [&] { return dataless(folder, world); })) return true;
        answer += "the listing is not dataless: " +
                  without_trailing_newlines(world.helper({"dataless", folder}, false).text) + "\n";
        return false;
    });
}

}  // namespace mac_check
