// The argument vector that posix_spawn takes, over WORDS, which must outlive
// it: each word's characters, then a null pointer.
#ifndef ORVANE_MAC_CHECK_SPAWN_ARGV_H
#define ORVANE_MAC_CHECK_SPAWN_ARGV_H

#include <string>
#include <vector>

inline std::vector<char*> spawn_argv(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

#endif
