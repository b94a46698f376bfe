// A scripted stand-in for the platform: answers as data, a virtual wall
// clock that only sleeps and reads move, and a log of every call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/cloud_files.h"

namespace orvane::testing {

class FakeCloudFiles final : public CloudFiles {
public:
    // --- Set up by the test.
    bool exists = true;
    // Answers to the attribute reads in order; the last one repeats.
    std::vector<Result<ItemAttributes>> reads;
    Result<Accepted> download = Accepted{};
    double clock = 1000.0;         // virtual wall clock, in seconds
    double seconds_per_read = 0.0;  // how far each read moves the clock
    bool cancelled = false;
    // Runs after each sleep has moved the clock: a test's way to change the
    // world while the command waits (cancel, jump the clock, ...).
    std::function<void(FakeCloudFiles&)> after_sleep;

    // --- Seen by the test.
    std::vector<std::string> calls;
    std::vector<double> read_times;  // the clock at each read

    std::unique_ptr<FileLocation> locate(const std::string& path) override;
    bool file_exists(const FileLocation& location) override;
    Result<ItemAttributes> read_attributes(const FileLocation& location,
                                           AttributeKeys keys) override;
    Result<Accepted> start_download(const FileLocation& location) override;
    WallClockDate now() override;
    void sleep(double seconds) override;
    void watch_for_cancellation() override;
    bool is_cancelled() override;

private:
    std::size_t next_read_ = 0;
};

// Attribute values as the platform gives them.
inline const DownloadStatus kCurrent{"NSURLUbiquitousItemDownloadingStatusCurrent", true};
inline const DownloadStatus kDownloaded{"NSURLUbiquitousItemDownloadingStatusDownloaded", false};
inline const DownloadStatus kNotDownloaded{"NSURLUbiquitousItemDownloadingStatusNotDownloaded",
                                           false};

}  // namespace orvane::testing
