// --download-and-wait: request the download, then poll until the local copy
// is current, the deadline passes or the run is cancelled.
#include "commands/commands.h"

namespace orvane {
namespace {

constexpr double kDeadlineSeconds = 300.0;  // the timeout text names the same figure
constexpr double kPollIntervalSeconds = 2.0;

bool is_current(const ItemAttributes& attributes) {
    return attributes.download_status && attributes.download_status->is_current;
}

}  // namespace

int run_download_and_wait(const std::string& path, CloudFiles& platform, Report& report) {
    platform.watch_for_cancellation();
    const auto location = platform.locate(path);
    if (!platform.file_exists(*location)) {
        return report.finish(Row::FileNotFoundOrInaccessible);
    }
    // Fixed before the first read, so the read and the request count against it.
    const WallClockDate deadline = platform.now().plus(kDeadlineSeconds);

    const auto first = platform.read_attributes(*location, AttributeKeys::ManagedAndStatus);
    if (!first) {
        return report.finish(Row::DownloadFailed, first.error().description);
    }
    if (first.value().is_cloud_managed != true) {
        return report.finish(Row::NotIcloudManaged);
    }
    if (is_current(first.value())) {
        return report.finish(Row::DownloadComplete);
    }

    const auto request = platform.start_download(*location);
    if (!request) {
        return report.finish(Row::DownloadFailed, request.error().description);
    }
    report.progress(Row::DownloadRequestAccepted);

    // The deadline is tested only at the top of a cycle; a cycle once begun
    // runs its read and its sleep to the end. So when both are due, the
    // timeout wins over cancellation.
    for (;;) {
        if (!platform.now().is_earlier_than(deadline)) {
            return report.finish(Row::DownloadTimeout);
        }
        if (platform.is_cancelled()) {
            return report.finish(Row::DownloadCancelled);
        }
        const auto poll = platform.read_attributes(*location, AttributeKeys::StatusOnly);
        if (!poll) {
            return report.finish(Row::DownloadFailed, poll.error().description);
        }
        if (is_current(poll.value())) {
            return report.finish(Row::DownloadComplete);
        }
        platform.sleep(kPollIntervalSeconds);
    }
}

}  // namespace orvane
