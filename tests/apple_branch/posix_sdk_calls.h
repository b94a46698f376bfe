/* For the Apple-branch compile check only, never part of a build: what the
 * macOS SDK's <sys/resource.h>, <sys/stat.h>, <time.h> and <spawn.h> declare
 * and Linux's do not, with the SDK's signatures and values. */
#ifndef ORVANE_APPLE_BRANCH_POSIX_SDK_CALLS_H
#define ORVANE_APPLE_BRANCH_POSIX_SDK_CALLS_H

#include <spawn.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

/* The SDK's struct stat has st_flags (BSD file flags); Linux's has no such
 * member, so the parse reads another unsigned integer of the same struct in
 * its place. */
#define SF_DATALESS 0x40000000
#define st_flags st_nlink

#define IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES 3
#define IOPOL_SCOPE_PROCESS 0
#define IOPOL_SCOPE_THREAD 1
#define IOPOL_MATERIALIZE_DATALESS_FILES_DEFAULT 0
#define IOPOL_MATERIALIZE_DATALESS_FILES_OFF 1
#define IOPOL_MATERIALIZE_DATALESS_FILES_ON 2

/* The clock that no adjustment reaches (clock_gettime(3)). */
#define CLOCK_UPTIME_RAW 8

#ifdef __cplusplus
extern "C" {
#endif
uint64_t clock_gettime_nsec_np(clockid_t);
int posix_spawn_file_actions_addchdir(posix_spawn_file_actions_t*, const char*);
int getiopolicy_np(int, int);
#ifndef APPLE_BRANCH_CHECK_WITHOUT_IOPOLICY
int setiopolicy_np(int, int, int);
#endif
#ifdef __cplusplus
}
#endif

#endif
