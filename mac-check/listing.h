// The tools' listing of a folder (mac_check_tools listing), as the tool
// writes it and the check's program reads it back: each item read with
// lstat alone (no link is followed), one record each, KIND SIZE AGE PATH and
// a NUL, where KIND is d (a folder), f (a regular file), l (a link) or -
// (anything else), SIZE its lstat size in bytes, AGE the seconds since it
// last changed (its modification date, on this Mac's clock, the file
// system's own) and PATH its path below the folder listed, which may hold
// any byte but NUL.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mac_check {

struct ListedItem {
    char kind = '-';
    long long bytes = 0;
    long long seconds_unchanged = 0;
    std::string path;
};

// ITEM as its record.
std::string listing_record(const ListedItem& item);

// The items of OUTPUT, a listing's records; nothing where OUTPUT is not
// whole records, as a listing cut short is not.
std::optional<std::vector<ListedItem>> listed_items(const std::string& output);

}  // namespace mac_check
