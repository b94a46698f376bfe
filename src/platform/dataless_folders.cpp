#include "platform/dataless_folders.h"

#ifdef __APPLE__
#include <sys/resource.h>
#endif

namespace orvane {

void materialize_dataless_folders() {
#if defined(__APPLE__) && !defined(ORVANE_LEAVE_MATERIALIZATION_POLICY)
    // The process's policy is what children inherit; a thread's own policy,
    // when set, wins over it, so the one thread that does the lookups gets
    // it too. A refusal changes nothing that the platform would not answer
    // anyway.
    (void)::setiopolicy_np(IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES, IOPOL_SCOPE_PROCESS,
                           IOPOL_MATERIALIZE_DATALESS_FILES_ON);
    (void)::setiopolicy_np(IOPOL_TYPE_VFS_MATERIALIZE_DATALESS_FILES, IOPOL_SCOPE_THREAD,
                           IOPOL_MATERIALIZE_DATALESS_FILES_ON);
#endif
}

}  // namespace orvane
