// The record's filter: what the check keeps of its output, and of each run's
// record folder, names no one (record_filter.h).
#include "record_filter.h"

#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '.' || c == '-';
}
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(const std::string& text, std::size_t at, const std::string& word) {
    if (at + word.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (folded(text[at + i]) != folded(word[i])) {
            return false;
        }
    }
    return true;
}

std::string without_home(const std::string& line, std::string home) {
    while (!home.empty() && home.back() == '/') {
        home.pop_back();
    }
    if (home.size() <= 1) {
        return line;
    }
    std::string kept;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t after = at + home.size();
        if (same_folded(line, at, home) &&
            (after == line.size() || line[after] == '/' || !is_name_char(line[after]))) {
            kept += '~';
            at = after;
        } else {
            kept += line[at++];
        }
    }
    return kept;
}

// The end of a long listing's mode and link count (spaces, a type, nine
// permissions, an optional @, + or ., spaces, digits), where LINE starts
// with them; npos otherwise.
std::size_t end_of_mode_and_links(const std::string& line) {
    std::size_t at = 0;
    while (at < line.size() && is_space(line[at])) {
        ++at;
    }
    if (at >= line.size() || std::strchr("-bcdlps", line[at]) == nullptr) {
        return std::string::npos;
    }
    ++at;
    for (int i = 0; i < 9; ++i, ++at) {
        if (at >= line.size() || std::strchr("-rwxsStT", line[at]) == nullptr) {
            return std::string::npos;
        }
    }
    if (at < line.size() && std::strchr("@+.", line[at]) != nullptr) {
        ++at;
    }
    const std::size_t spaces = at;
    while (at < line.size() && is_space(line[at])) {
        ++at;
    }
    const std::size_t digits = at;
    while (at < line.size() && is_digit(line[at])) {
        ++at;
    }
    return at == spaces || digits == spaces || at == digits ? std::string::npos : at;
}

// From AT: spaces and then a word; the end of the word, or npos.
std::size_t after_spaces_and_word(const std::string& line, std::size_t at) {
    const std::size_t from = at;
    while (at < line.size() && is_space(line[at])) {
        ++at;
    }
    const std::size_t word = at;
    while (at < line.size() && !is_space(line[at])) {
        ++at;
    }
    return at == from || word == from || at == word ? std::string::npos : at;
}

std::string without_owner(const std::string& line) {
    const std::size_t links = end_of_mode_and_links(line);
    if (links == std::string::npos) {
        return line;
    }
    const std::size_t owner = after_spaces_and_word(line, links);
    const std::size_t group = owner == std::string::npos ? owner : after_spaces_and_word(line, owner);
    if (group == std::string::npos || group >= line.size() || !is_space(line[group])) {
        return line;
    }
    return line.substr(0, links) + line.substr(group);
}

}  // namespace

std::string filtered_line(const std::string& line, const std::string& home) {
    return without_owner(without_home(line, home));
}

