/*
 * Answers the commands' platform calls from fields a test fills in, and logs each call by name
 * before answering. Reads step through the script and, like sleeps, move the shared clock that
 * now() reports, so a test of hundreds of seconds runs without waiting.
 */
#include "fake_cloud_files.h"

#include <algorithm>
#include <cassert>
#include <sstream>

namespace orvane::testing {
namespace {

class FakeLocation final : public FileLocation {};

}  // namespace

std::unique_ptr<FileLocation> FakeCloudFiles::locate(const std::string& path) {
    calls.push_back("locate " + path);
    return std::make_unique<FakeLocation>();
}

bool FakeCloudFiles::file_exists(const FileLocation&) {
    calls.push_back("file_exists");
    return exists;
}

Result<ItemAttributes> FakeCloudFiles::read_attributes(const FileLocation&, AttributeKeys keys) {
    calls.push_back(keys == AttributeKeys::ManagedAndStatus ? "read managed+status"
                                                            : "read status");
    // Logged before the clock moves, so the entry is the time the read began.
    read_times.push_back(clock);
    clock += seconds_per_read;
    assert(!reads.empty() && "the test set no answer for a read");
    // With two answers, reads one, two and three use indexes 0, 1 and 1. An empty script has no
    // last answer to repeat, so a test that reads must fill it.
    const Result<ItemAttributes>& answer = reads[std::min(next_read_, reads.size() - 1)];
    ++next_read_;
    if (answer && keys == AttributeKeys::StatusOnly) {
        // A status-only read yields no flag, whatever the script says.
        return ItemAttributes{std::nullopt, answer.value().download_status};
    }
    return answer;
}

Result<Accepted> FakeCloudFiles::start_download(const FileLocation&) {
    calls.push_back("start_download");
    return download;
}

WallClockDate FakeCloudFiles::now() {
    calls.push_back("now");
    return WallClockDate{clock};
}

void FakeCloudFiles::sleep(double seconds) {
    // A stream prints 2.0 as "2", which the expected logs rely on; std::to_string would give
    // "2.000000".
    std::ostringstream call;
    call << "sleep " << seconds;
    calls.push_back(call.str());
    clock += seconds;
    if (after_sleep) {
        after_sleep(*this);
    }
}

void FakeCloudFiles::watch_for_cancellation() {
    calls.push_back("watch_for_cancellation");
}

bool FakeCloudFiles::is_cancelled() {
    calls.push_back("is_cancelled");
    return cancelled;
}

}  // namespace orvane::testing
