// The platform operations through which the commands reach cloud storage.
// No platform type crosses this interface: the commands see only these
// values, so the same logic runs against Foundation, the Linux stand-in and
// the scripted fake of the unit tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace orvane {

// A download status as the platform reports it.
struct DownloadStatus {
    std::string raw;  // the platform's own string, reported as it stands
    bool is_current;  // equal to the platform's "current" value
};

// What one attribute read yields. Either part may be absent.
struct ItemAttributes {
    std::optional<bool> is_cloud_managed;
    std::optional<DownloadStatus> download_status;
};

// Which resource values one read asks for.
enum class AttributeKeys {
    ManagedAndStatus,  // the cloud-managed flag and the download status, in one read
    StatusOnly,        // the download status alone; the flag is then left absent
};

// A wall-clock date, in seconds from a fixed reference. Follows the system
// clock: a change of the clock moves every date taken afterwards.
struct WallClockDate {
    double seconds = 0.0;

    WallClockDate plus(double interval) const { return WallClockDate{seconds + interval}; }
    bool is_earlier_than(WallClockDate other) const { return seconds < other.seconds; }
};

// A file location made from a path; each implementation keeps its own form.
class FileLocation {
public:
    virtual ~FileLocation() = default;
};

// Accepted download request. Acceptance says only that the request was taken.
struct Accepted {};

class CloudFiles {
public:
    virtual ~CloudFiles() = default;

    // The location of the file that the path names: symbolic links are
    // resolved first, as any reader of the file resolves them. A path that
    // does not resolve (missing, a dangling link) is taken as given. Never
    // fails; a path that can name no file (the empty path, bytes the platform
    // cannot take as a file name) gives a location at which nothing exists
    // and every read fails.
    virtual std::unique_ptr<FileLocation> locate(const std::string& path) = 0;

    // Whether a file exists at the location's path. No covers both a missing
    // and an unreachable file.
    virtual bool file_exists(const FileLocation& location) = 0;

    // The location's resource values for `keys`. Every call asks the platform
    // anew; nothing is answered from an earlier read. Fails with the
    // platform's error, e.g. for a missing file.
    virtual Result<ItemAttributes> read_attributes(const FileLocation& location,
                                                   AttributeKeys keys) = 0;

    // Asks the platform to start downloading the item. Accepted, or refused
    // with the platform's error.
    virtual Result<Accepted> start_download(const FileLocation& location) = 0;

    // The current wall-clock date.
    virtual WallClockDate now() = 0;

    // Blocks for `seconds`. Ends early once cancellation has been requested.
    virtual void sleep(double seconds) = 0;

    // From now on, the process may be asked to cancel (in the real tool: by
    // SIGINT or SIGTERM, and a run that answered SIGINT then ends by it once
    // the command has returned); is_cancelled() then answers yes.
    virtual void watch_for_cancellation() = 0;

    // Whether the current run has been asked to cancel.
    virtual bool is_cancelled() = 0;
};

// The platform's own implementation: Foundation (on Linux, GNUstep base with
// the tool's stand-in for the iCloud calls).
std::unique_ptr<CloudFiles> make_platform_cloud_files();

}  // namespace orvane
