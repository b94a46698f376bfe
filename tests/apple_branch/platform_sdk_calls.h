// For the Apple-branch compile check only, never part of a build: what the
// macOS SDK declares and GNUstep base does not, with the SDK's signatures,
// nullability and attributes, so that code for the Apple build parses here as
// Apple clang would see it.

// GNUstep declares these without the SDK's attributes, and a category cannot
// add attributes to a method the class already declares: its declarations are
// renamed out of the way while Foundation is read, and declared again below.
#define arrayWithObjects gnustep_arrayWithObjects
#define fileURLWithPath gnustep_fileURLWithPath
#import <Foundation/Foundation.h>
#undef arrayWithObjects
#undef fileURLWithPath

NS_ASSUME_NONNULL_BEGIN

typedef NSString* NSURLResourceKey;

@interface NSArray (PlatformSDK)
+ (instancetype)arrayWithObjects:(id)firstObj, ... NS_REQUIRES_NIL_TERMINATION;
+ (instancetype)arrayWithObjects:(const id _Nonnull[_Nonnull])objects count:(NSUInteger)count;
@end

@interface NSURL (PlatformSDK)
+ (NSURL*)fileURLWithPath:(NSString*)path;
+ (NSURL*)fileURLWithPath:(NSString*)path isDirectory:(BOOL)isDir;
- (nullable NSDictionary<NSURLResourceKey, id>*)resourceValuesForKeys:(NSArray<NSURLResourceKey>*)keys
                                                               error:(NSError**)error;
#ifndef APPLE_BRANCH_CHECK_WITHOUT_CACHE_CLEAR
- (void)removeAllCachedResourceValues;
#endif
- (void)removeCachedResourceValueForKey:(NSURLResourceKey)key;
@end

@interface NSFileManager (PlatformSDK)
- (BOOL)startDownloadingUbiquitousItemAtURL:(NSURL*)url error:(NSError**)error;
- (BOOL)evictUbiquitousItemAtURL:(NSURL*)url error:(NSError**)error;
@end

NS_ASSUME_NONNULL_END
