// --status: a read-only report; no existence test, no request, no wait.
#include "commands/commands.h"

namespace orvane {

int run_status_report(const std::string& path, CloudFiles& platform, Report& report) {
    const auto location = platform.locate(path);
    const auto read = platform.read_attributes(*location, AttributeKeys::ManagedAndStatus);
    if (!read) {
        return report.finish(FinalRow::StatusCheckFailed, read.error().description);
    }
    const ItemAttributes& attributes = read.value();
    const bool managed = attributes.is_cloud_managed.value_or(false);
    const std::string status =
        attributes.download_status ? attributes.download_status->raw : "Unavailable";
    report.progress(ProgressRow::IcloudManaged, managed ? "true" : "false");
    return report.finish(FinalRow::DownloadStatus, status);
}

}  // namespace orvane
