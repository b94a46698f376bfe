// The platform operations over Foundation. Manual retain/release: the same
// file builds with Apple clang (-fno-objc-arc) and with GCC's Objective-C++
// against GNUstep base, which has neither ARC nor @autoreleasepool.
//
// Foundation must never raise here: g++-built Objective-C++ cannot catch its
// exceptions. Every input is checked for nil and emptiness first.
#import <Foundation/Foundation.h>

#include <cstdlib>
#include <string>

#include "platform/cancellation_signals.h"
#include "platform/cloud_files.h"

#ifndef __APPLE__
#include "platform/gnustep/ubiquity_standin.h"
#endif

namespace orvane {
namespace {

// What Foundation says of a missing file when no file name is known.
NSString* const kNoSuchFileDescription = @"The file couldn’t be opened because it doesn’t exist.";
NSString* const kUnknownErrorDescription = @"The operation couldn’t be completed.";

// Drains what the enclosed calls autoreleased when the scope ends.
class AutoreleasePool {
public:
    AutoreleasePool() : pool_([[NSAutoreleasePool alloc] init]) {}
    ~AutoreleasePool() { [pool_ drain]; }
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    NSAutoreleasePool* pool_;
};

std::string to_std_string(NSString* string) {
    const char* utf8 = string == nil ? nullptr : [string UTF8String];
    return utf8 == nullptr ? std::string() : std::string(utf8);
}

PlatformError error_from(NSError* error) {
    NSString* description = error == nil ? nil : [error localizedDescription];
    if (description == nil || [description length] == 0) {
        description = kUnknownErrorDescription;
    }
    return PlatformError{to_std_string(description)};
}

class FoundationLocation final : public FileLocation {
public:
    explicit FoundationLocation(NSURL* url) : url_([url retain]) {}
    ~FoundationLocation() override { [url_ release]; }
    FoundationLocation(const FoundationLocation&) = delete;
    FoundationLocation& operator=(const FoundationLocation&) = delete;

    // nil when the path can name no file.
    NSURL* url() const { return url_; }

private:
    NSURL* url_;
};

NSURL* url_of(const FileLocation& location) {
    return static_cast<const FoundationLocation&>(location).url();
}

// The file that the path names, with every symbolic link resolved (a final
// link, a chain, relative links, links in folders), or the path as given when
// it does not resolve: missing, a dangling link, a folder that can't be
// searched. Resource values describe a final link itself, not the file it
// names, so a link outside iCloud Drive to an iCloud file would otherwise
// read as an ordinary local file.
std::string resolve_links(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string file(resolved);
    std::free(resolved);
    return file;
}

class FoundationCloudFiles final : public CloudFiles {
public:
    std::unique_ptr<FileLocation> locate(const std::string& given) override {
        AutoreleasePool pool;
        const std::string path = resolve_links(given);
        NSURL* url = nil;
        // The empty path names no file here, although fileURLWithPath: would
        // make it the working directory. Bytes that are not UTF-8 cannot
        // become a path string and name no file either.
        if (!path.empty()) {
            NSString* string = [[[NSString alloc] initWithBytes:path.data()
                                                         length:path.size()
                                                       encoding:NSUTF8StringEncoding] autorelease];
            if (string != nil) {
                url = [NSURL fileURLWithPath:string];
            }
        }
        return std::make_unique<FoundationLocation>(url);
    }

    bool file_exists(const FileLocation& location) override {
        AutoreleasePool pool;
        NSURL* url = url_of(location);
        NSString* path = url == nil ? nil : [url path];
        if (path == nil) {
            return false;
        }
        return [[NSFileManager defaultManager] fileExistsAtPath:path];
    }

    Result<ItemAttributes> read_attributes(const FileLocation& location,
                                           AttributeKeys keys) override {
        AutoreleasePool pool;
        NSURL* url = url_of(location);
        if (url == nil) {
            return PlatformError{to_std_string(kNoSuchFileDescription)};
        }
        const bool with_flag = keys == AttributeKeys::ManagedAndStatus;
        NSArray* key_list =
            with_flag ? [NSArray arrayWithObjects:NSURLIsUbiquitousItemKey,
                                                  NSURLUbiquitousItemDownloadingStatusKey, nil]
                      : [NSArray arrayWithObject:NSURLUbiquitousItemDownloadingStatusKey];

        // Resource values are cached on the NSURL object, and the platform
        // empties that cache only between run-loop passes, which this tool
        // never runs. Without this, every poll would see the first status.
        [url removeAllCachedResourceValues];
        NSError* error = nil;
        NSDictionary* values = [url resourceValuesForKeys:key_list error:&error];
        if (values == nil) {
            return error_from(error);
        }

        ItemAttributes attributes;
        id flag = with_flag ? [values objectForKey:NSURLIsUbiquitousItemKey] : nil;
        if (flag != nil && [flag isKindOfClass:[NSNumber class]]) {
            attributes.is_cloud_managed = [flag boolValue] ? true : false;
        }
        id status = [values objectForKey:NSURLUbiquitousItemDownloadingStatusKey];
        if (status != nil && [status isKindOfClass:[NSString class]]) {
            const bool current =
                [status isEqualToString:NSURLUbiquitousItemDownloadingStatusCurrent] ? true : false;
            attributes.download_status = DownloadStatus{to_std_string(status), current};
        }
        return attributes;
    }

    Result<Accepted> start_download(const FileLocation& location) override {
        AutoreleasePool pool;
        NSURL* url = url_of(location);
        if (url == nil) {
            return PlatformError{to_std_string(kNoSuchFileDescription)};
        }
        NSError* error = nil;
        if ([[NSFileManager defaultManager] startDownloadingUbiquitousItemAtURL:url error:&error]) {
            return Accepted{};
        }
        return error_from(error);
    }

    WallClockDate now() override {
        AutoreleasePool pool;
        return WallClockDate{[[NSDate date] timeIntervalSinceReferenceDate]};
    }

    // Not +[NSThread sleepForTimeInterval:]: it sleeps on after a signal
    // handler has run, so a cancellation would wait out the whole interval.
    void sleep(double seconds) override { sleep_unless_cancelled(seconds); }

    void watch_for_cancellation() override { cancel_on_interrupt_or_terminate(); }

    bool is_cancelled() override { return cancellation_requested(); }

private:
    // Catches whatever the run autoreleases outside the calls' own pools.
    AutoreleasePool run_pool_;
};

}  // namespace

std::unique_ptr<CloudFiles> make_platform_cloud_files() {
    return std::make_unique<FoundationCloudFiles>();
}

}  // namespace orvane
