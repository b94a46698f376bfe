/* For the Apple-branch compile check only, never part of a build: what the
 * macOS SDK's <sys/resource.h> declares and Linux's does not, with the SDK's
 * signatures and values. */
#ifndef ORVANE_APPLE_BRANCH_POSIX_SDK_CALLS_H
#define ORVANE_APPLE_BRANCH_POSIX_SDK_CALLS_H

#include <sys/resource.h>

#define IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES 3
#define IOPOL_SCOPE_PROCESS 0
#define IOPOL_SCOPE_THREAD 1
#define IOPOL_MATERIALIZE_DATALESS_FILES_DEFAULT 0
#define IOPOL_MATERIALIZE_DATALESS_FILES_OFF 1
#define IOPOL_MATERIALIZE_DATALESS_FILES_ON 2

#ifdef __cplusplus
extern "C" {
#endif
int getiopolicy_np(int, int);
#ifndef APPLE_BRANCH_CHECK_WITHOUT_IOPOLICY
int setiopolicy_np(int, int, int);
#endif
#ifdef __cplusplus
}
#endif

#endif
