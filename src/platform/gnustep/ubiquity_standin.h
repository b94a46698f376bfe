// The iCloud calls that GNUstep base lacks, supplied for non-Apple builds
// from extended attributes of the item:
//
//   user.orvane.ubiquitous          "1" managed by iCloud, "0" not managed;
//                                   absent: the flag is absent
//   user.orvane.downloading-status  "not-downloaded", "downloaded" or "current";
//                                   absent: the status is absent
//   user.orvane.download-refusal    present: start download is refused with
//                                   this text (control characters replaced)
//   user.orvane.download-requested  set to "1" when a download is accepted
//
// Any other value of the first two makes the read fail with a description
// naming the attribute. On a file system without user attributes, an item
// reads as not managed with no status. Resource values are cached per NSURL
// object until the cache is cleared, as the platform does.
//
// As on the platform, resource values and the download request describe a
// final symbolic link itself, never the file it names. Linux keeps no user
// attributes on a link, so a link reads as an ordinary local item (flag and
// status absent) and a request on it is refused.
#pragma once

#ifdef __APPLE__
#error "The ubiquity stand-in is for non-Apple builds only: Apple's Foundation has these calls."
#endif

#import <Foundation/Foundation.h>

@interface NSURL (OrvaneUbiquityStandIn)
- (NSDictionary*)resourceValuesForKeys:(NSArray*)keys error:(NSError**)error;
- (void)removeAllCachedResourceValues;
- (void)removeCachedResourceValueForKey:(NSString*)key;
@end

@interface NSFileManager (OrvaneUbiquityStandIn)
- (BOOL)startDownloadingUbiquitousItemAtURL:(NSURL*)url error:(NSError**)error;
@end
