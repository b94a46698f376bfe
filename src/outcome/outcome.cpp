// The outcome table: the only place that holds what callers read.
#include "outcome/outcome.h"

#include <array>
#include <cstddef>

namespace orvane {
namespace {

constexpr Channel kOut = Channel::StandardOutput;
constexpr Channel kErr = Channel::StandardError;

struct TableRow {
    Row row;
    Outcome outcome;
};

// Exit status 1 is never used, so that a caller can tell every outcome of the
// tool apart from a process that died some other way.
constexpr std::array kTable = {
    TableRow{Row::Usage,
             {kErr, "Usage: orvane --request-download <file-path>\n", Detail::None, 2}},
    TableRow{Row::IcloudManaged, {kOut, "ICLOUD_MANAGED=", Detail::Value, std::nullopt}},
    TableRow{Row::DownloadStatus, {kOut, "DOWNLOAD_STATUS=", Detail::Value, 0}},
    TableRow{Row::StatusCheckFailed,
             {kErr, "STATUS_CHECK_FAILED: ", Detail::ErrorDescription, 5}},
    TableRow{Row::MissingFileRequest,
             {kErr, "ERROR: File does not exist or is inaccessible.\n", Detail::None, 3}},
    // Final in the download request; the wait writes it and goes on polling.
    TableRow{Row::DownloadRequestAccepted, {kOut, "DOWNLOAD_REQUEST_ACCEPTED", Detail::None, 0}},
    TableRow{Row::DownloadRequestFailed,
             {kErr, "DOWNLOAD_REQUEST_FAILED: ", Detail::ErrorDescription, 4}},
    TableRow{Row::FileNotFoundOrInaccessible,
             {kErr, "FILE_NOT_FOUND_OR_INACCESSIBLE\n", Detail::None, 3}},
    TableRow{Row::NotIcloudManaged,
             {kErr, "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n",
              Detail::None, 6}},
    TableRow{Row::DownloadComplete, {kOut, "DOWNLOAD_COMPLETE", Detail::None, 0}},
    TableRow{Row::DownloadTimeout,
             {kErr, "DOWNLOAD_TIMEOUT: File did not become current within 300 seconds.\n",
              Detail::None, 7}},
    TableRow{Row::DownloadFailed, {kErr, "DOWNLOAD_FAILED: ", Detail::ErrorDescription, 8}},
    TableRow{Row::DownloadCancelled, {kErr, "DOWNLOAD_CANCELLED\n", Detail::None, 9}},
};

// The table is indexed by the enum: keep both in the same order.
constexpr bool table_in_enum_order() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].row) != i) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_enum_order(), "outcome rows out of order");

}  // namespace

const Outcome& outcome(Row row) {
    return kTable[static_cast<std::size_t>(row)].outcome;
}

std::string compose(const Outcome& outcome, std::string_view detail) {
    std::string text(outcome.text);
    switch (outcome.detail) {
        case Detail::None:
            break;
        case Detail::Value:
            text.append(detail);
            break;
        case Detail::ErrorDescription:
            text.append(detail);
            text.push_back('\n');
            break;
    }
    return text;
}

}  // namespace orvane
