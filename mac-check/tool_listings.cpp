// names KIND DIR: the names of DIR's folders (KIND "folders") or regular
// files ("files"), sorted, those that start with "." left out, each
// followed by a NUL; status 1 where DIR cannot be listed. Read with lstat
// alone: no link is followed.
#include "tools.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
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

}  // namespace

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
