// Folders whose listing is still only in the cloud (dataless folders).
#pragma once

namespace orvane {

// Lets this process's lookups fetch the listing of a dataless folder, as a
// process started from a Terminal does, whatever policy it inherited. A
// background job or agent runner may start orvane with that turned off, and
// then a path through a folder never listed on this Mac fails with EDEADLK:
// a file that is in iCloud would read as missing. Only folder listings are
// affected: orvane never reads a file's content. Best effort: if the
// platform refuses, its own answer stands. Does nothing off macOS.
void materialize_dataless_folders();

}  // namespace orvane
