// orvane: acts on one file in iCloud Drive. See README.md.
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "cli/dispatch.h"
#include "cli/standard_streams.h"
#include "platform/cancellation_signals.h"
#include "platform/cloud_files.h"
#include "platform/dataless_folders.h"

namespace {

// A standard stream the caller closed is reopened on /dev/null, so that no
// file the platform opens later can take its number and receive our output.
void keep_standard_streams_open() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened != -1 && opened != fd) {
                ::close(opened);
            }
        }
    }
}

int run(int argc, const char* const argv[]) {
    orvane::StandardStreams writers;
    const auto platform = orvane::make_platform_cloud_files();
    return orvane::dispatch(argc, argv, *platform, writers);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any path is looked up.
    orvane::materialize_dataless_folders();
    keep_standard_streams_open();
    // A reader that went away must not end the process: the exit status is
    // always the command's own.
    std::signal(SIGPIPE, SIG_IGN);
    const int status = run(argc, argv);
    // A Ctrl-C must stop the loop or script it was typed into, not only orvane.
    orvane::end_by_sigint_if_answered();
    std::exit(status);
}
