// mac-token: on standard input, ioreg's listing of IOPlatformExpertDevice
// (ioreg -rd1 -c IOPlatformExpertDevice); prints this Mac's token (8 hex
// digits, tools_logic.h), and nothing, with status 1, where the listing
// holds no hardware UUID. The UUID itself is never printed.
// random-token: 8 random hex digits, for a Mac whose ioreg gave none.
#include "sha256.h"
#include "tools.h"
#include "tools_logic.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <random>

std::optional<std::string> platform_uuid_in(const std::string& listing) {
    static const std::string key = "\"IOPlatformUUID\" = \"";
    const std::size_t at = listing.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t from = at + key.size();
    const std::size_t to = listing.find_first_of("\"\n", from);
    if (to == std::string::npos || to == from || listing[to] != '"') {
        return std::nullopt;
    }
    return listing.substr(from, to - from);
}

std::string mac_token_of(const std::string& uuid) { return sha256_hex("orvane-check " + uuid).substr(0, 8); }

int tool_mac_token(const ToolArgs& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "mac_check_tools mac-token: usage: mac-token <LISTING\n");
        return 2;
    }
    const std::string listing{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const std::optional<std::string> uuid = platform_uuid_in(listing);
    if (!uuid) {
        return 1;
    }
    std::printf("%s", mac_token_of(*uuid).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int tool_random_token(const ToolArgs& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "mac_check_tools random-token: usage: random-token\n");
        return 2;
    }
    std::random_device source;
    std::printf("%08x", static_cast<unsigned>(source()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
