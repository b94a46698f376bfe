// --download-and-wait: request the download, then poll until the local copy
// is current, the deadline passes or the run is cancelled.
#include "commands/commands.h"

#include <cstddef>
#include <string_view>

namespace orvane {
namespace {

constexpr double kDeadlineSeconds = 300.0;
constexpr double kPollIntervalSeconds = 2.0;

// Whether `text` says "within N seconds" with N equal to `seconds`.
constexpr bool names_seconds(std::string_view text, double seconds) {
    constexpr std::string_view kBefore = "within ";
    constexpr std::string_view kAfter = " seconds";
    std::size_t at = text.find(kBefore);
    if (at == std::string_view::npos) {
        return false;
    }
    at += kBefore.size();
    const std::size_t first_digit = at;
    double named = 0.0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        named = named * 10.0 + (text[at] - '0');
        ++at;
    }
    return at > first_digit && text.substr(at, kAfter.size()) == kAfter && named == seconds;
}

// The timeout text tells the caller how long the wait lasted: a change of the
// deadline that leaves the text behind stops the build.
static_assert(names_seconds(outcome(FinalRow::DownloadTimeout).line.text, kDeadlineSeconds),
              "the timeout text does not name the deadline");

bool is_current(const ItemAttributes& attributes) {
    return attributes.download_status && attributes.download_status->is_current;
}

}  // namespace

int run_download_and_wait(const std::string& path, CloudFiles& platform, Report& report) {
    platform.watch_for_cancellation();
    const auto location = platform.locate(path);
    if (!platform.file_exists(*location)) {
        return report.finish(FinalRow::FileNotFoundOrInaccessible);
    }
    // Fixed before the first read, so the read and the request count against it.
    const WallClockDate deadline = platform.now().plus(kDeadlineSeconds);

    const auto first = platform.read_attributes(*location, AttributeKeys::ManagedAndStatus);
    if (!first) {
        return report.finish(FinalRow::DownloadFailed, first.error().description);
    }
    if (first.value().is_cloud_managed != true) {
        return report.finish(FinalRow::NotIcloudManaged);
    }
    if (is_current(first.value())) {
        return report.finish(FinalRow::DownloadComplete);
    }

    const auto request = platform.start_download(*location);
    if (!request) {
        return report.finish(FinalRow::DownloadFailed, request.error().description);
    }
    report.progress(ProgressRow::DownloadRequestAccepted);

    // The deadline is tested only at the top of a cycle; a cycle once begun
    // runs its read and its sleep to the end. So when both are due, the
    // timeout wins over cancellation.
    for (;;) {
        if (!platform.now().is_earlier_than(deadline)) {
            return report.finish(FinalRow::DownloadTimeout);
        }
        if (platform.is_cancelled()) {
            return report.finish(FinalRow::DownloadCancelled);
        }
        const auto poll = platform.read_attributes(*location, AttributeKeys::StatusOnly);
        if (!poll) {
            return report.finish(FinalRow::DownloadFailed, poll.error().description);
        }
        if (is_current(poll.value())) {
            return report.finish(FinalRow::DownloadComplete);
        }
        platform.sleep(kPollIntervalSeconds);
    }
}

}  // namespace orvane
