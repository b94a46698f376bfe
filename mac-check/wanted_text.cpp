// Wanted streams, matched whole.
#include "wanted_text.h"

namespace mac_check {

WantedText& WantedText::literal(const std::string& bytes) {
    if (!bytes.empty()) pieces_.push_back({Piece::Kind::literal, "", bytes});
    return *this;
}

WantedText& WantedText::optional(const std::string& name, const std::string& bytes) {
    pieces_.push_back({Piece::Kind::optional, name, bytes});
    return *this;
}

WantedText& WantedText::number(const std::string& name) {
    pieces_.push_back({Piece::Kind::number, name, ""});
    return *this;
}

WantedText& WantedText::words(const std::string& name) {
    pieces_.push_back({Piece::Kind::words, name, ""});
    return *this;
}

bool WantedText::matches(const std::string& bytes) const { return matches_from(0, bytes, 0); }

bool WantedText::matches_from(std::size_t piece, const std::string& bytes, std::size_t at) const {
    if (piece == pieces_.size()) return at == bytes.size();
    const Piece& p = pieces_[piece];
    const bool here = bytes.compare(at, p.bytes.size(), p.bytes) == 0;
    switch (p.kind) {
        case Piece::Kind::literal:
            return here && matches_from(piece + 1, bytes, at + p.bytes.size());
        case Piece::Kind::optional:
            return (here && matches_from(piece + 1, bytes, at + p.bytes.size())) ||
                   matches_from(piece + 1, bytes, at);
        case Piece::Kind::number: {
            std::size_t end = at;
            while (end < bytes.size() && (bytes[end] == '-' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
                ++end;
                if (matches_from(piece + 1, bytes, end)) return true;
            }
            return false;
        }
        case Piece::Kind::words: {
            std::size_t end = at;
            while (end < bytes.size() && bytes[end] != '\n') {
                ++end;
                if (matches_from(piece + 1, bytes, end)) return true;
            }
            return false;
        }
    }
    return false;
}

namespace {
std::string escaped(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    return text;
}
}  // namespace

std::string quoted(const std::string& bytes) { return "\"" + escaped(bytes) + "\""; }

std::string WantedText::shown() const {
    std::string text = "\"";
    for (const Piece& p : pieces_) {
        switch (p.kind) {
            case Piece::Kind::literal: text += escaped(p.bytes); break;
            case Piece::Kind::optional: text += "[" + p.name + ", or nothing: " + escaped(p.bytes) + "]"; break;
            case Piece::Kind::number: text += "[" + p.name + ": a number]"; break;
            case Piece::Kind::words: text += "[" + p.name + ": text]"; break;
        }
    }
    return text + "\"";
}

}  // namespace mac_check
