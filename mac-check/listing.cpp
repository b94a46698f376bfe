// The listing's records (listing.h), written and read.
#include "listing.h"

#include <cstring>

namespace mac_check {

namespace {

// The whole number at TEXT[AT], a minus sign allowed (a date in the
// future), up to the space that ends it, which AT is moved past; nothing
// where there is none.
std::optional<long long> number_at(const std::string& text, std::size_t& at) {
    const std::size_t space = text.find(' ', at);
    if (space == std::string::npos) return std::nullopt;
    const std::string digits = text.substr(at, space - at);
    const std::size_t from = !digits.empty() && digits[0] == '-' ? 1 : 0;
    if (digits.size() == from || digits.size() > 18 ||
        digits.find_first_not_of("0123456789", from) != std::string::npos) {
        return std::nullopt;
    }
    at = space + 1;
    return std::stoll(digits);
}

}  // namespace

std::string listing_record(const ListedItem& item) {
    std::string record = std::string(1, item.kind) + ' ' + std::to_string(item.bytes) + ' ' +
                         std::to_string(item.seconds_unchanged) + ' ' + item.path;
    record.push_back('\0');
    return record;
}

std::optional<std::vector<ListedItem>> listed_items(const std::string& output) {
    std::vector<ListedItem> items;
    for (std::size_t from = 0; from < output.size();) {
        const std::size_t end = output.find('\0', from);
        if (end == std::string::npos) return std::nullopt;
        const std::string record = output.substr(from, end - from);
        from = end + 1;
        if (record.size() < 2 || std::strchr("dfl-", record[0]) == nullptr || record[1] != ' ') return std::nullopt;
        ListedItem item;
        item.kind = record[0];
        std::size_t at = 2;
        const std::optional<long long> bytes = number_at(record, at);
        const std::optional<long long> age = bytes ? number_at(record, at) : std::nullopt;
        if (!age || *bytes < 0 || at == record.size()) return std::nullopt;
        item.bytes = *bytes;
        item.seconds_unchanged = *age;
        item.path = record.substr(at);
        items.push_back(item);
    }
    return items;
}

}  // namespace mac_check
