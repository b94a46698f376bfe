// A helper for scripts/check-on-mac.sh, built by that script on a Mac only:
// it asks the platform directly what orvane never asks (is the file uploaded;
// is a download requested or under way; evict it) and records the platform's
// raw answers for a path as given, with no link resolved, so the check can
// judge orvane against what the platform itself says.
//
//   check_helper evict PATH     evicts the local copy (a file or a folder) -> EVICTED
//   check_helper uploaded FILE  is the copy in the cloud?    -> UPLOADED=1|0
//   check_helper status FILE    the raw download status      -> its string | (absent)
//   check_helper progress FILE  the request and the download -> REQUESTED=… DOWNLOADING=… STATUS=…
//   check_helper values FILE    the item's own values        -> KEY=VALUE lines
//   check_helper describe FILE  the description of the error that reading the item's
//                               iCloud values gives (as orvane reads them)
//   check_helper request FILE   a download request as given  -> ACCEPTED | REFUSED ...
//   check_helper watch FILE     for each line read, the raw download status, at once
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
// Exit 0 when the platform answered, 1 when a call failed (the error on
// standard error), 2 for a wrong command line. Manual retain/release.
#import <Foundation/Foundation.h>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The item's values for `keys`, read afresh (the URL caches resource values):
// the values read, or nil with *error set.
NSDictionary* read_afresh(NSURL* url, NSArray* keys, NSError** error) {
    [url removeAllCachedResourceValues];
    return [url resourceValuesForKeys:keys error:error];
}

NSDictionary* read_afresh(NSURL* url, NSString* key, NSError** error) {
    return read_afresh(url, [NSArray arrayWithObject:key], error);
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

// Answers at once, as often as asked, so that the check can read the platform
// the moment orvane writes a line, without a process start in between.
int watch(NSURL* url) {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        NSError* error = nil;
        NSDictionary* found = read_afresh(url, NSURLUbiquitousItemDownloadingStatusKey, &error);
        std::printf("%s\n", found == nil ? "(read failed)"
                                         : text([found objectForKey:
                                                           NSURLUbiquitousItemDownloadingStatusKey]));
        std::fflush(stdout);
        [pool drain];
    }
    return 0;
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
    if (argc != 3 || argv[2][0] == '\0') {
        std::fprintf(stderr,
                     "usage: check_helper evict|uploaded|status|progress|values|describe|request|"
                     "watch|dataless PATH\n"
                     "       check_helper constants | policy | unmaterialized COMMAND [ARG...]\n");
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
    } else if (std::strcmp(argv[1], "progress") == 0) {
        result = progress(url);
    } else if (std::strcmp(argv[1], "values") == 0) {
        result = values(url);
    } else if (std::strcmp(argv[1], "describe") == 0) {
        result = describe(url);
    } else if (std::strcmp(argv[1], "request") == 0) {
        result = request(url);
    } else if (std::strcmp(argv[1], "watch") == 0) {
        result = watch(url);
    } else {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
    }
    [pool drain];
    return result;
}
