// A helper for scripts/check-on-mac.sh, built by CMake on a Mac only:
// it asks the platform directly what orvane never asks (is the file uploaded;
// is a download requested or under way; evict it) and records the platform's
// raw answers for a path as given, with no link resolved, so the check can
// judge orvane against what the platform itself says.
//
//   check_helper evict PATH     evicts the local copy (a file or a folder) -> EVICTED
//   check_helper uploaded FILE  is the copy in the cloud?    -> UPLOADED=1|0, and when 0,
//                               the platform's reason if it gives one:
//                               UPLOAD_ERROR=<domain> <code>
//   check_helper status FILE    the raw download status      -> its string | (absent)
//   check_helper progress FILE  the request and the download -> REQUESTED=… DOWNLOADING=… STATUS=…
//   check_helper values FILE    the item's own values        -> KEY=VALUE lines
//   check_helper describe FILE  the description of the error that reading the item's
//                               iCloud values gives (as orvane reads them)
//   check_helper request FILE   one download request as given, and no read
//                                                            -> ACCEPTED |
//                                  REFUSED <domain> <code> <description>
//                               (exit 0 either way: a refusal is the platform's
//                               answer, not a failure of the helper)
//   check_helper reads FILE N   N reads, back to back, of the two values orvane
//                               reads, each timed -> N lines READ <wall_us> <cpu_us>
//   check_helper download FILE SECONDS
//                               a download request, then status reads 100 ms apart
//                               until one reads current or SECONDS have passed
//                               -> DOWNLOADED <not_current_us> <current_us> <reads>
//                                  <slowest_read_us> <next_slowest_read_us> |
//                                  NOT_CURRENT <not_current_us> <reads> <slowest_read_us>
//                                  | REFUSED ...
//   check_helper dataless PATH  is the item itself dataless (a folder: its listing
//                               not here)? read from the item, never through it
//                                                            -> DATALESS=1|0
//   check_helper constants      the raw strings of the three status values
//   check_helper policy         this process's policy for dataless files
//   check_helper unmaterialized COMMAND [ARG...]
//                               runs COMMAND in this process with the fetching of
//                               dataless files and folders turned off, as a launchd
//                               job or an agent runner may start it
//
// Every read is afresh: the URL's cached resource values are cleared first.
// Times are whole microseconds: wall time on the check's clock
// (check_clock.h: CLOCK_UPTIME_RAW on macOS, which no clock change
// or adjustment moves), CPU time as this process's user + system time.
// Exit 0 when the platform answered (a refused `request` included), 1 when a
// call failed (the error on standard error), `describe` found no error, the
// request of `download` was refused or its download did not end in time, 2
// for a wrong command line.
// Manual retain/release.
#import <Foundation/Foundation.h>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "check_clock.h"

namespace {

const char* text(id value) {
    if (value == nil) {
        return "(absent)";
    }
    const char* utf8 = [[value description] UTF8String];
    return utf8 == nullptr ? "(not UTF-8)" : utf8;
}

int failed(const char* what, NSError* error) {
    std::fprintf(stderr, "%s: %s %ld %s\n", what, text([error domain]),
                 static_cast<long>([error code]), text([error localizedDescription]));
    return 1;
}

// This process's CPU time in nanoseconds.
long long cpu_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A moment on both clocks: the wall (the check's clock) and this process's CPU time.
struct Moment {
    long long wall_ns;
    long long cpu_ns;
};

Moment now() {
    return {check_clock_ns(), cpu_nanoseconds()};
}

long long microseconds(long long ns) {
    return ns / 1000;
}

int evict(NSURL* url) {
    NSError* error = nil;
    if (![[NSFileManager defaultManager] evictUbiquitousItemAtURL:url error:&error]) {
        return failed("EVICT_FAILED", error);
    }
    std::printf("EVICTED\n");
    return 0;
}

// The item's values for `keys`, read afresh (the URL caches resource values):
// the values read, or nil with *error set.
NSDictionary* read_afresh(NSURL* url, NSArray* keys, NSError** error) {
    [url removeAllCachedResourceValues];
    return [url resourceValuesForKeys:keys error:error];
}

NSDictionary* read_afresh(NSURL* url, NSString* key, NSError** error) {
    return read_afresh(url, [NSArray arrayWithObject:key], error);
}

// Not uploaded yet, the item may carry why: the account over its quota
// (NSUbiquitousFileNotUploadedDueToQuotaError) or the servers out of reach.
int uploaded(NSURL* url) {
    NSError* error = nil;
    NSDictionary* found = read_afresh(
        url,
        [NSArray arrayWithObjects:NSURLUbiquitousItemIsUploadedKey,
                                  NSURLUbiquitousItemUploadingErrorKey, nil],
        &error);
    if (found == nil) {
        return failed("READ_FAILED", error);
    }
    const bool done = [[found objectForKey:NSURLUbiquitousItemIsUploadedKey] boolValue];
    std::printf("UPLOADED=%d\n", done ? 1 : 0);
    NSError* why = [found objectForKey:NSURLUbiquitousItemUploadingErrorKey];
    if (!done && why != nil) {
        std::printf("UPLOAD_ERROR=%s %ld\n", text([why domain]), static_cast<long>([why code]));
    }
    return 0;
}

int status(NSURL* url) {
    NSError* error = nil;
    NSDictionary* found = read_afresh(url, NSURLUbiquitousItemDownloadingStatusKey, &error);
    if (found == nil) {
        return failed("READ_FAILED", error);
    }
    std::printf("%s\n", text([found objectForKey:NSURLUbiquitousItemDownloadingStatusKey]));
    return 0;
}

// A boolean value as 1 or 0, or (absent).
const char* flag(NSDictionary* values, NSString* key) {
    id value = [values objectForKey:key];
    return value == nil ? "(absent)" : [value boolValue] ? "1" : "0";
}

int progress(NSURL* url) {
    NSError* error = nil;
    NSArray* keys = [NSArray arrayWithObjects:NSURLUbiquitousItemDownloadRequestedKey,
                                              NSURLUbiquitousItemIsDownloadingKey,
                                              NSURLUbiquitousItemDownloadingStatusKey, nil];
    NSDictionary* found = read_afresh(url, keys, &error);
    if (found == nil) {
        return failed("READ_FAILED", error);
    }
    std::printf("REQUESTED=%s DOWNLOADING=%s STATUS=%s\n",
                flag(found, NSURLUbiquitousItemDownloadRequestedKey),
                flag(found, NSURLUbiquitousItemIsDownloadingKey),
                text([found objectForKey:NSURLUbiquitousItemDownloadingStatusKey]));
    return 0;
}

int constants() {
    std::printf("CURRENT=%s\nDOWNLOADED=%s\nNOT_DOWNLOADED=%s\n",
                text(NSURLUbiquitousItemDownloadingStatusCurrent),
                text(NSURLUbiquitousItemDownloadingStatusDownloaded),
                text(NSURLUbiquitousItemDownloadingStatusNotDownloaded));
    return 0;
}

int values(NSURL* url) {
    NSError* error = nil;
    NSArray* keys = [NSArray
        arrayWithObjects:NSURLIsSymbolicLinkKey, NSURLIsDirectoryKey, NSURLIsPackageKey,
                         NSURLIsUbiquitousItemKey, NSURLUbiquitousItemDownloadingStatusKey,
                         NSURLUbiquitousItemDownloadRequestedKey,
                         NSURLUbiquitousItemIsDownloadingKey, NSURLUbiquitousItemIsUploadedKey,
                         nil];
    NSDictionary* found = read_afresh(url, keys, &error);
    const BOOL exists = [[NSFileManager defaultManager] fileExistsAtPath:[url path]];
    std::printf("FILE_EXISTS_AT_PATH=%d\n", exists ? 1 : 0);
    if (found == nil) {
        return failed("READ_FAILED", error);
    }
    for (NSUInteger i = 0; i < [keys count]; ++i) {
        NSString* key = [keys objectAtIndex:i];
        std::printf("%s=%s\n", text(key), text([found objectForKey:key]));
    }
    return 0;
}

// The description orvane would put after its failure prefix: the error of
// one read of the two values orvane reads.
int describe(NSURL* url) {
    NSError* error = nil;
    NSArray* keys = [NSArray arrayWithObjects:NSURLIsUbiquitousItemKey,
                                              NSURLUbiquitousItemDownloadingStatusKey, nil];
    if (read_afresh(url, keys, &error) != nil) {
        std::fprintf(stderr, "the read succeeded: no error to describe\n");
        return 1;
    }
    std::printf("%s\n", text([error localizedDescription]));
    return 0;
}

int request(NSURL* url) {
    NSError* error = nil;
    if ([[NSFileManager defaultManager] startDownloadingUbiquitousItemAtURL:url error:&error]) {
        std::printf("ACCEPTED\n");
        return 0;
    }
    std::printf("REFUSED %s %ld %s\n", text([error domain]), static_cast<long>([error code]),
                text([error localizedDescription]));
    return 0;
}

// How long the platform takes to answer orvane's own read, here: the check
// makes its bounds from these times. Each read is timed alone, the printing
// left out. The first read is this process's first of the platform, so it is
// cold (the frameworks load what they load lazily, the connection to the
// sync service is made): the check's read-sampler (mac-check/tool_measure.cpp)
// records it apart from the warm ones that follow, and its bounds take the
// slowest read of either kind.
int reads(NSURL* url, long count) {
    NSArray* keys = [NSArray arrayWithObjects:NSURLIsUbiquitousItemKey,
                                              NSURLUbiquitousItemDownloadingStatusKey, nil];
    for (long i = 0; i < count; ++i) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        NSError* error = nil;
        const Moment start = now();
        NSDictionary* found = read_afresh(url, keys, &error);
        const Moment end = now();
        if (found == nil) {
            failed("READ_FAILED", error);  // before the drain, which frees the error
            [pool drain];
            return 1;
        }
        std::printf("READ %lld %lld\n", microseconds(end.wall_ns - start.wall_ns),
                    microseconds(end.cpu_ns - start.cpu_ns));
        std::fflush(stdout);
        [pool drain];
    }
    return 0;
}

// The pause between two reads of `download`: a tenth of a second. Back to back,
// the reads would load the sync service for as long as the download lasts and
// could slow the very download they time; this far apart they cost it little,
// and the bracket they give (one pause and one read wide) still fits well
// inside the 2 s between two of orvane's reads, where the check needs it.
const long kDownloadPaceNs = 100000000L;

// How long a download takes here, bracketed by reads 100 ms apart, so that the
// check can make its bounds on orvane's wait from it. All times are from the
// moment the request call returned: the download had surely not ended when the
// last read that found the file not current began, and surely had when the
// first read that found it current ended. The two slowest reads are given, so
// that the check can leave one outlier out.
int download(NSURL* url, long seconds) {
    NSError* error = nil;
    if (![[NSFileManager defaultManager] startDownloadingUbiquitousItemAtURL:url error:&error]) {
        std::printf("REFUSED %s %ld %s\n", text([error domain]), static_cast<long>([error code]),
                    text([error localizedDescription]));
        return 1;
    }
    const long long asked = check_clock_ns();
    const long long deadline = asked + seconds * 1000000000LL;
    long long not_current = 0;
    long long slowest = 0;
    long long next_slowest = 0;
    long reads_made = 0;
    for (;;) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        const long long start = check_clock_ns();
        NSDictionary* found = read_afresh(url, NSURLUbiquitousItemDownloadingStatusKey, &error);
        const long long end = check_clock_ns();
        if (found == nil) {
            failed("READ_FAILED", error);  // before the drain, which frees the error
            [pool drain];
            return 1;
        }
        const BOOL current = [[found objectForKey:NSURLUbiquitousItemDownloadingStatusKey]
            isEqual:NSURLUbiquitousItemDownloadingStatusCurrent];
        [pool drain];
        ++reads_made;
        if (end - start > slowest) {
            next_slowest = slowest;
            slowest = end - start;
        } else if (end - start > next_slowest) {
            next_slowest = end - start;
        }
        if (current) {
            std::printf("DOWNLOADED %lld %lld %ld %lld %lld\n", microseconds(not_current),
                        microseconds(end - asked), reads_made, microseconds(slowest),
                        microseconds(next_slowest));
            return 0;
        }
        not_current = start - asked;
        if (end >= deadline) {
            std::printf("NOT_CURRENT %lld %ld %lld\n", microseconds(not_current), reads_made,
                        microseconds(slowest));
            return 1;
        }
        const timespec pause{0, kDownloadPaceNs};
        nanosleep(&pause, nullptr);
    }
}

// The item's own flags, from lstat: a lookup of its name in its folder, never
// of anything inside it, so that a dataless folder stays dataless.
int dataless(const char* path) {
    struct stat item;
    if (lstat(path, &item) != 0) {
        std::perror(path);
        return 1;
    }
    std::printf("DATALESS=%d\n", (item.st_flags & SF_DATALESS) != 0 ? 1 : 0);
    return 0;
}

int policy() {
    const int process = getiopolicy_np(IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES, IOPOL_SCOPE_PROCESS);
    const int thread = getiopolicy_np(IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES, IOPOL_SCOPE_THREAD);
    std::printf("MATERIALIZE_DATALESS_FILES process=%d thread=%d "
                "(0 default, 1 off, 2 on, -1 not known)\n",
                process, thread);
    return 0;
}

int unmaterialized(char* command[]) {
    if (setiopolicy_np(IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES, IOPOL_SCOPE_PROCESS,
                       IOPOL_MATERIALIZE_DATALESS_FILES_OFF) != 0) {
        std::perror("setiopolicy_np");
        return 1;
    }
    execvp(command[0], command);
    std::perror(command[0]);
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: check_helper evict|uploaded|status|progress|values|describe|request|"
                 "dataless PATH\n"
                 "       check_helper reads FILE N (1..1000) | download FILE SECONDS (1..3600)\n"
                 "       check_helper constants | policy | unmaterialized COMMAND [ARG...]\n");
    return 2;
}

// A whole number from low to high, digits only, into *value.
bool whole_number(const char* text, long low, long high, long* value) {
    long number = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9' || number > high) {
            return false;
        }
        number = number * 10 + (*text - '0');
    }
    *value = number;
    return number >= low && number <= high;
}

// The commands that take a FILE and a number: reads, download.
int timed(char* argv[]) {
    const bool reading = std::strcmp(argv[1], "reads") == 0;
    long number = 0;
    if ((!reading && std::strcmp(argv[1], "download") != 0) || argv[2][0] == '\0' ||
        !whole_number(argv[3], 1, reading ? 1000 : 3600, &number)) {
        return usage();
    }
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSString* path = [NSString stringWithUTF8String:argv[2]];
    int result = 2;
    if (path == nil) {
        std::fprintf(stderr, "not a UTF-8 path\n");
    } else if (reading) {
        result = reads([NSURL fileURLWithPath:path], number);
    } else {
        result = download([NSURL fileURLWithPath:path], number);
    }
    [pool drain];
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 3 && std::strcmp(argv[1], "unmaterialized") == 0) {
        return unmaterialized(argv + 2);
    }
    if (argc == 3 && std::strcmp(argv[1], "dataless") == 0) {
        return dataless(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "policy") == 0) {
        return policy();
    }
    if (argc == 2 && std::strcmp(argv[1], "constants") == 0) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        const int result = constants();
        [pool drain];
        return result;
    }
    if (argc == 4) {
        return timed(argv);
    }
    if (argc != 3 || argv[2][0] == '\0') {
        return usage();
    }
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSString* path = [NSString stringWithUTF8String:argv[2]];
    NSURL* url = path == nil ? nil : [NSURL fileURLWithPath:path];
    int result = 2;
    if (url == nil) {
        std::fprintf(stderr, "not a UTF-8 path\n");
    } else if (std::strcmp(argv[1], "evict") == 0) {
        result = evict(url);
    } else if (std::strcmp(argv[1], "uploaded") == 0) {
        result = uploaded(url);
    } else if (std::strcmp(argv[1], "status") == 0) {
        result = status(url);
    } else if (std::strcmp(argv[1], "progress") == 0) {
        result = progress(url);
    } else if (std::strcmp(argv[1], "values") == 0) {
        result = values(url);
    } else if (std::strcmp(argv[1], "describe") == 0) {
        result = describe(url);
    } else if (std::strcmp(argv[1], "request") == 0) {
        result = request(url);
    } else {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
    }
    [pool drain];
    return result;
}
