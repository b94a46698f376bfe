// The time limits of what the check's program waits for on the platform
// between its runs of orvane, beyond those an owner may set (the upload's,
// the eviction's, the settling's, a request's: ORVANE_CHECK_*_SECONDS), each
// named once: the check's README works out its longest run from these and
// from the settings (tests/mac/README.md).
#pragma once

namespace mac_check::limits {

// A file just uploaded reads as current.
constexpr long long reads_current_seconds = 60;
// The package reads as uploaded before its case (it may never: the case
// records what it finds).
constexpr long long package_upload_seconds = 120;
// The helper's timed download, beyond the longest download it times.
constexpr long long download_margin_seconds = 30;
// The file reads as current after a request only recorded: on the link
// itself, and on a package or a folder.
constexpr long long link_request_seconds = 60;
constexpr long long container_request_seconds = 30;

}  // namespace mac_check::limits
