// Chooses the command by an exact match of the selector and runs it.
#pragma once

#include "outcome/writers.h"
#include "platform/cloud_files.h"

namespace orvane {

// Argument vector in, exit status out. A command line that matches no command
// writes the usage text and makes no platform call.
int dispatch(int argc, const char* const argv[], CloudFiles& platform, Writers& writers);

}  // namespace orvane
