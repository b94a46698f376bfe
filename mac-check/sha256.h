// SHA-256 (FIPS 180-4), so that the Mac check computes its digests itself:
// the digest of a file the platform reads as current, and the token of a Mac.
#ifndef ORVANE_MAC_CHECK_SHA256_H
#define ORVANE_MAC_CHECK_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void add(const unsigned char* bytes, std::size_t count);
    void add(const std::string& bytes) { add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()); }
    // The digest in lowercase hex; the object is spent.
    std::string hex_digest();

private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;  // bytes added
};

// The hex digest of BYTES.
std::string sha256_hex(const std::string& bytes);

// The hex digest of the file at PATH, read whole; false where it cannot be
// opened or read.
bool sha256_of_file(const std::string& path, std::string& digest);

#endif
