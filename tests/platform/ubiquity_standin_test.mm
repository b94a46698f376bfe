// The stand-in caches resource values per NSURL object as the platform does,
// so a layer that forgets to clear the cache fails here as it would on a Mac.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include "platform/gnustep/ubiquity_standin.h"
#include "temp_dir.h"

namespace orvane::testing {
namespace {

class UbiquityStandInTest : public ::testing::Test {
protected:
    UbiquityStandInTest() : pool_([[NSAutoreleasePool alloc] init]) {
        path_ = dir_.file("item.txt");
        set_status("not-downloaded");
        url_ = [[NSURL alloc] initFileURLWithPath:[NSString stringWithUTF8String:path_.c_str()]];
    }
    ~UbiquityStandInTest() override {
        [url_ removeAllCachedResourceValues];
        [url_ release];
        [pool_ drain];
    }

    void set_status(const char* value) {
        set_attribute(path_, "user.orvane.downloading-status", value);
    }

    static bool is_current(NSURL* url) {
        NSError* error = nil;
        NSDictionary* values = [url
            resourceValuesForKeys:[NSArray arrayWithObject:NSURLUbiquitousItemDownloadingStatusKey]
                            error:&error];
        return [[values objectForKey:NSURLUbiquitousItemDownloadingStatusKey]
                   isEqualToString:NSURLUbiquitousItemDownloadingStatusCurrent] == YES;
    }

    NSAutoreleasePool* pool_;
    TempDir dir_;
    std::string path_;
    NSURL* url_;
};

TEST_F(UbiquityStandInTest, AnswersFromTheCacheUntilItIsCleared) {
    EXPECT_FALSE(is_current(url_));
    set_status("current");
    EXPECT_FALSE(is_current(url_)) << "a second read without clearing is answered from the cache";
    [url_ removeCachedResourceValueForKey:NSURLUbiquitousItemDownloadingStatusKey];
    EXPECT_TRUE(is_current(url_));
    set_status("not-downloaded");
    [url_ removeAllCachedResourceValues];
    EXPECT_FALSE(is_current(url_));
}

TEST_F(UbiquityStandInTest, EachUrlObjectHasItsOwnCache) {
    EXPECT_FALSE(is_current(url_));
    set_status("current");
    NSURL* other = [NSURL fileURLWithPath:[url_ path]];
    EXPECT_TRUE(is_current(other));
    EXPECT_FALSE(is_current(url_));
    [other removeAllCachedResourceValues];
}

// As on the platform, a final link is the item itself: its own values, never
// those of the file it names; a request on it marks nothing.
TEST_F(UbiquityStandInTest, ALinkIsReadAndRequestedAsItselfNotFollowed) {
    set_attribute(path_, "user.orvane.ubiquitous", "1");
    set_status("current");
    const std::string link = dir_.path("link.txt");
    std::filesystem::create_symlink(path_, link);
    NSURL* url = [NSURL fileURLWithPath:[NSString stringWithUTF8String:link.c_str()]];
    NSArray* keys = [NSArray arrayWithObjects:NSURLIsUbiquitousItemKey,
                                              NSURLUbiquitousItemDownloadingStatusKey, nil];
    NSError* error = nil;
    NSDictionary* values = [url resourceValuesForKeys:keys error:&error];
    ASSERT_TRUE(values != nil);
    EXPECT_EQ([values count], 0u) << "a link reads as an ordinary local item";

    EXPECT_FALSE([[NSFileManager defaultManager] startDownloadingUbiquitousItemAtURL:url
                                                                                error:&error]);
    EXPECT_EQ(get_attribute(path_, "user.orvane.download-requested"), "<absent>");
    [url removeAllCachedResourceValues];
}

}  // namespace
}  // namespace orvane::testing
