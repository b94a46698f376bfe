// The cases of a partial run (--only CASE...): the rows of a table that are
// named, in the table's order, whatever the order they were named in; every
// row where none is named.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace mac_check {

template <class Row>
std::vector<Row> rows_named(const std::vector<Row>& rows, const std::vector<std::string>& only) {
    if (only.empty()) return rows;
    std::vector<Row> named;
    for (const Row& row : rows) {
        if (std::find(only.begin(), only.end(), row.name) != only.end()) named.push_back(row);
    }
    return named;
}

}  // namespace mac_check
