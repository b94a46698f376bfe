/*
 * Turns the state handed from one run to the next into text and back. Each kind has a parser and a
 * formatter that must change together, as the text written by one run is the input of the next.
 * Reading loads each file whole and parses it strictly, so a malformed line throws before a caller
 * gets any of the state; writing formats each part and replaces its file.
 */
#include "carried.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "check_runs.h"

namespace mac_check {

namespace {

// "-" stands for a fact not known yet: bash reads a line into its words, and
// an empty one would not be a word.
std::string word_of(const std::string& fact) { return fact.empty() ? "-" : fact; }
// Undoes word_of, so "-" can't itself be the value of a fact.
std::string fact_of(const std::string& word) { return word == "-" ? "" : word; }

// A file that can't be opened yields empty text, which the parsers take as no facts, nothing
// pending and the skip not used.
std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test, because buffered text may fail to reach the file only when it is
    // flushed.
    file.close();
    if (!file) throw CheckFault("what carries over to the next case could not be written: " + path);
}

}  // namespace

FactsByPath facts_of(const std::string& text) {
    FactsByPath facts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string size, modified, digest, away, path;
        words >> size >> modified >> digest >> away;
        // Takes the one space after AWAY, so that the rest of the line is the path exactly, with
        // any spaces of its own.
        words.get();
        std::getline(words, path);
        // A line with too few words ends up here too, as its missing parts stay empty.
        if (path.empty() || (away != "away" && away != "here")) {
            throw std::invalid_argument("a line of the facts kept is not SIZE MODIFIED DIGEST AWAY PATH: " + line);
        }
        // A later line for the same path replaces the earlier one.
        facts[path] = {fact_of(size), fact_of(modified), fact_of(digest), away == "away"};
    }
    return facts;
}

// The path goes last because it may hold spaces; it must hold no newline, which ends the entry.
std::string facts_text(const FactsByPath& facts) {
    std::string text;
    for (const auto& [path, kept] : facts) {
        text += word_of(kept.size) + " " + word_of(kept.modified) + " " + word_of(kept.digest) + " " +
                (kept.copy_was_away ? "away" : "here") + " " + path + "\n";
    }
    return text;
}

PendingRequests pending_of(const std::string& text) {
    PendingRequests pending;
    std::istringstream lines(text);
    std::string path;
    while (std::getline(lines, path)) {
        if (!path.empty()) pending.insert(path);
    }
    return pending;
}

std::string pending_text(const PendingRequests& pending) {
    std::string text;
    for (const std::string& path : pending) text += path + "\n";
    return text;
}

AllowedSkip allowed_skip_of(const std::string& text) {
    // The match is exact: "used" without its newline is refused.
    if (text != "" && text != "used\n") throw std::invalid_argument("the allowed skip is \"used\" or nothing: " + text);
    return {text == "used\n"};
}

std::string allowed_skip_text(const AllowedSkip& allowed) { return allowed.used ? "used\n" : ""; }

Carried read_carried(const std::string& facts, const std::string& pending, const std::string& allowed_skip) {
    return {facts_of(text_of(facts)), pending_of(text_of(pending)), allowed_skip_of(text_of(allowed_skip))};
}

// Written in turn: if one fails, the exception leaves the files after it untouched and those
// before it already replaced.
void write_carried(const Carried& carried, const std::string& facts, const std::string& pending,
                   const std::string& allowed_skip) {
    write_text(facts, facts_text(carried.facts));
    write_text(pending, pending_text(carried.pending));
    write_text(allowed_skip, allowed_skip_text(carried.allowed));
}

}  // namespace mac_check
