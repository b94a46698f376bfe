// Stand-in for the iCloud resource values and download request on GNUstep,
// backed by extended attributes (see the header for the contract). Every
// call acts on the item itself and never follows a final symbolic link.
#include "platform/gnustep/ubiquity_standin.h"

#include <cerrno>
#include <map>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

const char* const kUbiquitousAttribute = "user.orvane.ubiquitous";
const char* const kStatusAttribute = "user.orvane.downloading-status";
const char* const kRefusalAttribute = "user.orvane.download-refusal";
const char* const kRequestedAttribute = "user.orvane.download-requested";

// Error codes of NSCocoaErrorDomain, as the platform uses them.
enum CocoaErrorCode : NSInteger {
    kNoSuchFile = 4,
    kReadUnknown = 256,
    kReadNoPermission = 257,
    kReadNoSuchFile = 260,
    kUbiquitousFileUnavailable = 4353,
};

// An attribute as read: present with its bytes, absent, or unreadable.
struct AttributeRead {
    enum class State { Present, Absent, Unsupported, Failed } state;
    std::string bytes;
    int error_number;
};

AttributeRead failed_read(int error_number) {
    switch (error_number) {
        case ENODATA:
            return {AttributeRead::State::Absent, {}, error_number};
        case ENOTSUP:
            return {AttributeRead::State::Unsupported, {}, error_number};
        default:
            return {AttributeRead::State::Failed, {}, error_number};
    }
}

AttributeRead read_attribute(const char* path, const char* name) {
    for (;;) {
        const ssize_t size = ::lgetxattr(path, name, nullptr, 0);
        if (size < 0) {
            return failed_read(errno);
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::lgetxattr(path, name, bytes.data(), bytes.size());
        if (read >= 0) {
            bytes.resize(static_cast<std::size_t>(read));
            return {AttributeRead::State::Present, bytes, 0};
        }
        if (errno != ERANGE) {
            return failed_read(errno);
        }
        // The value grew between the two calls: ask for its size again.
    }
}

// Text from a file name or an attribute, fit for a one-line description:
// bytes that are not UTF-8 are taken as Latin-1, control characters become "?".
NSString* one_line(const std::string& bytes) {
    NSString* text = [[[NSString alloc] initWithBytes:bytes.data()
                                               length:bytes.size()
                                             encoding:NSUTF8StringEncoding] autorelease];
    if (text == nil) {
        text = [[[NSString alloc] initWithBytes:bytes.data()
                                         length:bytes.size()
                                       encoding:NSISOLatin1StringEncoding] autorelease];
    }
    if (text == nil) {
        return @"";
    }
    NSArray* parts = [text componentsSeparatedByCharactersInSet:[NSCharacterSet controlCharacterSet]];
    return [parts componentsJoinedByString:@"?"];
}

NSError* cocoa_error(NSInteger code, NSString* description) {
    NSDictionary* info = [NSDictionary dictionaryWithObject:description
                                                     forKey:NSLocalizedDescriptionKey];
    return [NSError errorWithDomain:NSCocoaErrorDomain code:code userInfo:info];
}

void set_error(NSError** out, NSInteger code, NSString* description) {
    if (out != NULL) {
        *out = cocoa_error(code, description);
    }
}

NSString* display_name(NSURL* url) {
    const char* name = [[[url path] lastPathComponent] UTF8String];
    return one_line(name == nullptr ? std::string() : std::string(name));
}

// The platform's wording for a file that cannot be read.
NSError* read_error(NSURL* url, int error_number) {
    NSString* name = display_name(url);
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return cocoa_error(kReadNoSuchFile,
                               [NSString stringWithFormat:@"The file “%@” couldn’t be opened because "
                                                          @"there is no such file.",
                                                          name]);
        case EACCES:
        case EPERM:
            return cocoa_error(kReadNoPermission,
                               [NSString stringWithFormat:@"The file “%@” couldn’t be opened because "
                                                          @"you don’t have permission to view it.",
                                                          name]);
        default:
            return cocoa_error(kReadUnknown,
                               [NSString stringWithFormat:@"The file “%@” couldn’t be opened.", name]);
    }
}

NSError* malformed_error(NSURL* url, const char* attribute, NSString* expected) {
    return cocoa_error(kReadUnknown,
                       [NSString stringWithFormat:@"The attribute %s of “%@” is not %@.", attribute,
                                                  display_name(url), expected]);
}

// A resource value as the stand-in answers it: an object, NSNull for an
// absent value, or nil with *error set.
id ubiquitous_flag(NSURL* url, const char* path, NSError** error) {
    const AttributeRead read = read_attribute(path, kUbiquitousAttribute);
    switch (read.state) {
        case AttributeRead::State::Absent:
            return [NSNull null];
        case AttributeRead::State::Unsupported:
            return [NSNumber numberWithBool:NO];
        case AttributeRead::State::Failed:
            *error = read_error(url, read.error_number);
            return nil;
        case AttributeRead::State::Present:
            break;
    }
    if (read.bytes == "1" || read.bytes == "0") {
        return [NSNumber numberWithBool:read.bytes == "1" ? YES : NO];
    }
    *error = malformed_error(url, kUbiquitousAttribute, @"0 or 1");
    return nil;
}

id downloading_status(NSURL* url, const char* path, NSError** error) {
    const AttributeRead read = read_attribute(path, kStatusAttribute);
    switch (read.state) {
        case AttributeRead::State::Absent:
        case AttributeRead::State::Unsupported:
            return [NSNull null];
        case AttributeRead::State::Failed:
            *error = read_error(url, read.error_number);
            return nil;
        case AttributeRead::State::Present:
            break;
    }
    if (read.bytes == "not-downloaded") {
        return NSURLUbiquitousItemDownloadingStatusNotDownloaded;
    }
    if (read.bytes == "downloaded") {
        return NSURLUbiquitousItemDownloadingStatusDownloaded;
    }
    if (read.bytes == "current") {
        return NSURLUbiquitousItemDownloadingStatusCurrent;
    }
    *error = malformed_error(url, kStatusAttribute, @"not-downloaded, downloaded or current");
    return nil;
}

// Cached resource values, one dictionary per NSURL object. The URL is
// retained while it has a cache, so its address cannot be reused by another.
std::map<NSURL*, NSMutableDictionary*>& caches() {
    static std::map<NSURL*, NSMutableDictionary*> by_url;
    return by_url;
}

NSMutableDictionary* cache_of(NSURL* url) {
    auto& by_url = caches();
    auto found = by_url.find(url);
    if (found != by_url.end()) {
        return found->second;
    }
    NSMutableDictionary* cache = [[NSMutableDictionary alloc] init];
    by_url.emplace([url retain], cache);
    return cache;
}

// The item's path in the file system's bytes, or an empty string for a URL
// that names no local file.
std::string file_path(NSURL* url) {
    if (url == nil || ![url isFileURL] || [url path] == nil) {
        return {};
    }
    const char* utf8 = [[url path] UTF8String];
    return utf8 == nullptr ? std::string() : std::string(utf8);
}

}  // namespace

@implementation NSURL (OrvaneUbiquityStandIn)

- (NSDictionary*)resourceValuesForKeys:(NSArray*)keys error:(NSError**)error {
    const std::string path = file_path(self);
    NSMutableDictionary* cache = cache_of(self);
    NSMutableDictionary* values = [NSMutableDictionary dictionary];
    NSError* failure = nil;
    NSEnumerator* keys_enumerator = [keys objectEnumerator];
    NSString* key = nil;
    while ((key = [keys_enumerator nextObject]) != nil) {
        id value = [cache objectForKey:key];
        if (value == nil) {
            struct stat info;
            if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
                failure = read_error(self, path.empty() ? ENOENT : errno);
            } else if ([key isEqualToString:NSURLIsUbiquitousItemKey]) {
                value = ubiquitous_flag(self, path.c_str(), &failure);
            } else if ([key isEqualToString:NSURLUbiquitousItemDownloadingStatusKey]) {
                value = downloading_status(self, path.c_str(), &failure);
            } else {
                value = [NSNull null];
            }
            if (value == nil) {
                if (error != NULL) {
                    *error = failure;
                }
                return nil;
            }
            [cache setObject:value forKey:key];
        }
        if (value != [NSNull null]) {
            [values setObject:value forKey:key];
        }
    }
    return values;
}

- (void)removeAllCachedResourceValues {
    auto& by_url = caches();
    auto found = by_url.find(self);
    if (found != by_url.end()) {
        NSURL* url = found->first;
        NSMutableDictionary* cache = found->second;
        by_url.erase(found);
        [cache release];
        [url release];
    }
}

- (void)removeCachedResourceValueForKey:(NSString*)key {
    auto& by_url = caches();
    auto found = by_url.find(self);
    if (found != by_url.end()) {
        [found->second removeObjectForKey:key];
    }
}

@end

@implementation NSFileManager (OrvaneUbiquityStandIn)

- (BOOL)startDownloadingUbiquitousItemAtURL:(NSURL*)url error:(NSError**)error {
    const std::string path = file_path(url);
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        const int error_number = path.empty() ? ENOENT : errno;
        if (error_number == ENOENT || error_number == ENOTDIR) {
            set_error(error, kNoSuchFile,
                      [NSString stringWithFormat:@"The file “%@” doesn’t exist.", display_name(url)]);
        } else if (error != NULL) {
            *error = read_error(url, error_number);
        }
        return NO;
    }
    const AttributeRead flag = read_attribute(path.c_str(), kUbiquitousAttribute);
    if (flag.state != AttributeRead::State::Present || flag.bytes != "1") {
        set_error(error, kUbiquitousFileUnavailable,
                  [NSString stringWithFormat:@"The file “%@” isn’t managed by iCloud.",
                                             display_name(url)]);
        return NO;
    }
    const AttributeRead refusal = read_attribute(path.c_str(), kRefusalAttribute);
    if (refusal.state == AttributeRead::State::Present) {
        set_error(error, kUbiquitousFileUnavailable, one_line(refusal.bytes));
        return NO;
    }
    // Lets whoever plays the sync service see the request. Not being able to
    // record it does not undo the acceptance.
    ::lsetxattr(path.c_str(), kRequestedAttribute, "1", 1, 0);
    return YES;
}

@end
