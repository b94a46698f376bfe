// A wanted stream: literal bytes with named holes, such as a line that may or
// may not come (the acceptance line of a wait on a file whose download may
// already be over) or a number read only at run time.
#pragma once

#include <string>
#include <vector>

namespace mac_check {

class WantedText {
public:
    WantedText() = default;
    // Exactly these bytes.
    WantedText(const std::string& bytes) { literal(bytes); }  // NOLINT: a text is wanted as itself
    WantedText(const char* bytes) { literal(bytes); }          // NOLINT

    WantedText& literal(const std::string& bytes);
    // NAME: these bytes, or nothing.
    WantedText& optional(const std::string& name, const std::string& bytes);
    // NAME: one or more digits or minus signs.
    WantedText& number(const std::string& name);
    // NAME: one or more bytes of one line (no newline), such as the
    // platform's own words.
    WantedText& words(const std::string& name);

    bool matches(const std::string& bytes) const;
    // In double quotes, each newline as \n, each hole as [NAME: …].
    std::string shown() const;

private:
    struct Piece {
        enum class Kind { literal, optional, number, words };
        Kind kind;
        std::string name;
        std::string bytes;
    };
    bool matches_from(std::size_t piece, const std::string& bytes, std::size_t at) const;
    std::vector<Piece> pieces_;
};

// Bytes in double quotes, each newline shown as \n.
std::string quoted(const std::string& bytes);

}  // namespace mac_check
