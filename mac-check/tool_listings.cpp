// The check's listings of folders, each read with lstat alone (no link is
// followed):
//
// listing top|all DIR: DIR's items (top) or every item below it (all), in
//   the records of listing.h, sorted by path, for the check's program, which
//   lists iCloud Drive's top level and a scratch folder it could not remove
//   through this, a child process under its time limit; status 1 where DIR
//   cannot be listed. A folder below it that cannot be listed is listed as
//   empty. On macOS nothing dataless is fetched (the process's policy on
//   dataless files off): a folder that is not on this Mac fails at once
//   (EDEADLK) where a listing would fetch it from the cloud, so that the
//   listing says what is on this Mac within its limit, rather than being
//   killed at it waiting on the network, and starts no fetch that outlives
//   it.
// names KIND DIR: the names of DIR's folders (KIND "folders") or regular
//   files ("files"), sorted, those that start with "." left out, each
//   followed by a NUL; status 1 where DIR cannot be listed.
#include "listing.h"
#include "tools.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#ifdef __APPLE__
#include <sys/resource.h>
#endif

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

char kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return 'd';
    if (S_ISREG(mode)) return 'f';
    return S_ISLNK(mode) ? 'l' : '-';
}

// The items of TOP/BELOW (TOP itself where BELOW is empty), and with ALL
// those below its folders, added to ITEMS; false where it cannot be listed.
bool list_into(const std::string& top, const std::string& below, bool all, long long now,
               std::vector<mac_check::ListedItem>& items) {
    std::vector<std::string> names;
    if (!names_in(below.empty() ? top : top + "/" + below, names)) {
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = below.empty() ? name : below + "/" + name;
        struct stat facts {};
        if (lstat((top + "/" + path).c_str(), &facts) != 0) {
            continue;
        }
        items.push_back({kind_of(facts.st_mode), static_cast<long long>(facts.st_size),
                         now - static_cast<long long>(facts.st_mtime), path});
        if (all && S_ISDIR(facts.st_mode)) {
            (void)list_into(top, path, all, now, items);
        }
    }
    return true;
}

}  // namespace

int tool_listing(const ToolArgs& args) {
    if (args.size() != 2 || (args[0] != "top" && args[0] != "all")) {
        std::fprintf(stderr, "mac_check_tools listing: usage: listing top|all DIR\n");
        return 2;
    }
#ifdef __APPLE__
    (void)setiopolicy_np(IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES, IOPOL_SCOPE_PROCESS,
                         IOPOL_MATERIALIZE_DATALESS_FILES_OFF);
#endif
    std::vector<mac_check::ListedItem> items;
    if (!list_into(args[1], "", args[0] == "all", static_cast<long long>(std::time(nullptr)), items)) {
        return 1;
    }
    std::sort(items.begin(), items.end(),
              [](const mac_check::ListedItem& a, const mac_check::ListedItem& b) { return a.path < b.path; });
    for (const mac_check::ListedItem& item : items) {
        const std::string record = mac_check::listing_record(item);
        std::fwrite(record.data(), 1, record.size(), stdout);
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
