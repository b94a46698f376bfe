// What Apple clang warns about and GCC does not, one case per define: the
// Apple-branch check must stop on each, or it would let them through to a
// Mac build that has warnings as errors.
#import <Foundation/Foundation.h>

void apple_clang_warns(NSString* name) {
#if defined(MISSING_SENTINEL)
    (void)[NSArray arrayWithObjects:name, name];
#elif defined(STRING_COMPARED_BY_ADDRESS)
    (void)(name == @"current");
#elif defined(NIL_FOR_A_NONNULL_PATH)
    (void)name;
    (void)[NSURL fileURLWithPath:nil];
#elif defined(NIL_FOR_A_NONNULL_URL)
    (void)name;
    (void)[[NSFileManager defaultManager] startDownloadingUbiquitousItemAtURL:nil error:NULL];
#endif
}
