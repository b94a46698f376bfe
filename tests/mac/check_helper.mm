// A helper for scripts/check-on-mac.sh, built by that script on a Mac only:
// it asks the platform directly what orvane never asks (is the file uploaded;
// evict it) and records the platform's raw answers for a path as given, with
// no link resolved, so the check can set down what the platform really does.
//
//   check_helper evict PATH     evicts the local copy (a file or a folder) -> EVICTED
//   check_helper uploaded FILE  is the copy in the cloud?    -> UPLOADED=1|0
//   check_helper status FILE    the raw download status      -> its string | (absent)
//   check_helper values FILE    the item's own values        -> KEY=VALUE lines
//   check_helper request FILE   a download request as given  -> ACCEPTED | REFUSED ...
//   check_helper constants      the raw strings of the three status values
//
// The check waits on `status`, the platform's own reading, and judges
// orvane's output against it, never against orvane's own answers.
//
// Exit 0 when the platform answered, 1 when a call failed (the error on
// standard error), 2 for a wrong command line. Manual retain/release.
#import <Foundation/Foundation.h>

#include <cstdio>
#include <cstring>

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

int evict(NSURL* url) {
    NSError* error = nil;
    if (![[NSFileManager defaultManager] evictUbiquitousItemAtURL:url error:&error]) {
        return failed("EVICT_FAILED", error);
    }
    std::printf("EVICTED\n");
    return 0;
}

// The item's value for one key, read afresh (the URL caches resource values):
// the values read, or nil with *error set.
NSDictionary* read_afresh(NSURL* url, NSString* key, NSError** error) {
    [url removeAllCachedResourceValues];
    return [url resourceValuesForKeys:[NSArray arrayWithObject:key] error:error];
}

int uploaded(NSURL* url) {
    NSError* error = nil;
    NSDictionary* found = read_afresh(url, NSURLUbiquitousItemIsUploadedKey, &error);
    if (found == nil) {
        return failed("READ_FAILED", error);
    }
    std::printf("UPLOADED=%d\n",
                [[found objectForKey:NSURLUbiquitousItemIsUploadedKey] boolValue] ? 1 : 0);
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

int constants() {
    std::printf("CURRENT=%s\nDOWNLOADED=%s\nNOT_DOWNLOADED=%s\n",
                text(NSURLUbiquitousItemDownloadingStatusCurrent),
                text(NSURLUbiquitousItemDownloadingStatusDownloaded),
                text(NSURLUbiquitousItemDownloadingStatusNotDownloaded));
    return 0;
}

int values(NSURL* url) {
    NSError* error = nil;
    NSArray* keys = [NSArray arrayWithObjects:NSURLIsSymbolicLinkKey, NSURLIsUbiquitousItemKey,
                                              NSURLUbiquitousItemDownloadingStatusKey, nil];
    NSDictionary* found = [url resourceValuesForKeys:keys error:&error];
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

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "constants") == 0) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        const int result = constants();
        [pool drain];
        return result;
    }
    if (argc != 3 || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: check_helper evict|uploaded|status|values|request PATH\n"
                             "       check_helper constants\n");
        return 2;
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
    } else if (std::strcmp(argv[1], "values") == 0) {
        result = values(url);
    } else if (std::strcmp(argv[1], "request") == 0) {
        result = request(url);
    } else {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
    }
    [pool drain];
    return result;
}
