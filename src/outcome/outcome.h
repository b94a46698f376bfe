// The outcome table: every text the tool writes, with its channel and exit
// status, and the only place that holds what callers read.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

enum class Channel { StandardOutput, StandardError };

// What a row inserts into its text.
enum class Detail {
    None,              // the text stands as it is
    Value,             // "KEY=" followed by a value, on standard output
    ErrorDescription,  // "TOKEN: " followed by the platform's error description and "\n"
};

// What one row writes.
struct Line {
    Channel channel;
    std::string_view text;  // exact; a standard-output line without its newline
    Detail detail;
};

// A row that ends a command, and the exit status the command returns.
struct Outcome {
    Line line;
    int exit_status;
};

// Rows after which the command goes on working. They carry no exit status,
// so that no command can end on one.
enum class ProgressRow {
    IcloudManaged,
    DownloadRequestAccepted,  // in the wait, which polls on after it
};

// Rows that end a command.
enum class FinalRow {
    Usage,
    DownloadStatus,
    StatusCheckFailed,
    MissingFileRequest,
    DownloadRequestAccepted,  // in the download request, which ends on it
    DownloadRequestFailed,
    FileNotFoundOrInaccessible,
    NotIcloudManaged,
    DownloadComplete,
    DownloadTimeout,
    DownloadFailed,
    DownloadCancelled,
};

namespace table {

constexpr Channel kOut = Channel::StandardOutput;
constexpr Channel kErr = Channel::StandardError;
constexpr std::string_view kDownloadRequestAccepted = "DOWNLOAD_REQUEST_ACCEPTED";

template <typename Row, typename Value>
struct Entry {
    Row row;
    Value value;
};

constexpr std::array kProgress = {
    Entry<ProgressRow, Line>{ProgressRow::IcloudManaged, {kOut, "ICLOUD_MANAGED=", Detail::Value}},
    Entry<ProgressRow, Line>{ProgressRow::DownloadRequestAccepted,
                             {kOut, kDownloadRequestAccepted, Detail::None}},
};

using Final = Entry<FinalRow, Outcome>;

// Exit status 1 is never used, so that a caller can tell every outcome of the
// tool apart from a process that died some other way.
constexpr std::array kFinal = {
    Final{FinalRow::Usage,
          {{kErr, "Usage: orvane --request-download <file-path>\n", Detail::None}, 2}},
    Final{FinalRow::DownloadStatus, {{kOut, "DOWNLOAD_STATUS=", Detail::Value}, 0}},
    Final{FinalRow::StatusCheckFailed,
          {{kErr, "STATUS_CHECK_FAILED: ", Detail::ErrorDescription}, 5}},
    Final{FinalRow::MissingFileRequest,
          {{kErr, "ERROR: File does not exist or is inaccessible.\n", Detail::None}, 3}},
    Final{FinalRow::DownloadRequestAccepted, {{kOut, kDownloadRequestAccepted, Detail::None}, 0}},
    Final{FinalRow::DownloadRequestFailed,
          {{kErr, "DOWNLOAD_REQUEST_FAILED: ", Detail::ErrorDescription}, 4}},
    Final{FinalRow::FileNotFoundOrInaccessible,
          {{kErr, "FILE_NOT_FOUND_OR_INACCESSIBLE\n", Detail::None}, 3}},
    Final{FinalRow::NotIcloudManaged,
          {{kErr, "NOT_ICLOUD_MANAGED: Use normal file access or a provider-specific handler.\n",
            Detail::None},
           6}},
    Final{FinalRow::DownloadComplete, {{kOut, "DOWNLOAD_COMPLETE", Detail::None}, 0}},
    Final{FinalRow::DownloadTimeout,
          {{kErr, "DOWNLOAD_TIMEOUT: File did not become current within 300 seconds.\n",
            Detail::None},
           7}},
    Final{FinalRow::DownloadFailed, {{kErr, "DOWNLOAD_FAILED: ", Detail::ErrorDescription}, 8}},
    Final{FinalRow::DownloadCancelled, {{kErr, "DOWNLOAD_CANCELLED\n", Detail::None}, 9}},
};

// Each table is indexed by its enum: keep both in the same order.
template <typename Table>
constexpr bool in_enum_order(const Table& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<std::size_t>(entries[i].row) != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_enum_order(kProgress), "progress rows out of order");
static_assert(in_enum_order(kFinal), "final rows out of order");

}  // namespace table

constexpr const Line& line(ProgressRow row) {
    return table::kProgress[static_cast<std::size_t>(row)].value;
}

constexpr const Outcome& outcome(FinalRow row) {
    return table::kFinal[static_cast<std::size_t>(row)].value;
}

// The row's whole text with `detail` inserted, exactly as it is written.
std::string compose(const Line& line, std::string_view detail);

}  // namespace orvane
