// Every text the tool writes, with its channel and exit status.
#pragma once

#include <optional>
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

// One row of the outcome table. A row without an exit status is a line after
// which the command goes on working.
struct Outcome {
    Channel channel;
    std::string_view text;  // exact; a standard-output line without its newline
    Detail detail;
    std::optional<int> exit_status;
};

enum class Row {
    Usage,
    IcloudManaged,
    DownloadStatus,
    StatusCheckFailed,
    MissingFileRequest,
    DownloadRequestAccepted,
    DownloadRequestFailed,
    FileNotFoundOrInaccessible,
    NotIcloudManaged,
    DownloadComplete,
    DownloadTimeout,
    DownloadFailed,
    DownloadCancelled,
};

const Outcome& outcome(Row row);

// The row's whole text with `detail` inserted, exactly as it is written.
std::string compose(const Outcome& outcome, std::string_view detail);

}  // namespace orvane
