// The standard-output and standard-error writers over file descriptors 1 and 2.
#include "cli/standard_streams.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace orvane {
namespace {

// One write() call carries the whole text; the loop only finishes a write
// that the kernel cut short or a signal interrupted. Any other failure (a
// closed stream, a full disk, a reader that went away) ends it silently.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

// Each line reaches the reader at once: a caller waiting on a pipe sees
// DOWNLOAD_REQUEST_ACCEPTED while the wait goes on, and with 2>&1 the lines
// keep the order in which they were written.
void StandardStreams::line(std::string_view text) {
    std::string with_newline(text);
    with_newline.push_back('\n');
    write_all(STDOUT_FILENO, with_newline);
}

void StandardStreams::error(std::string_view text) {
    write_all(STDERR_FILENO, text);
}

}  // namespace orvane
