// write FILE TEXT: FILE holds TEXT and a newline, created or emptied first;
// status 1 where it cannot be written. For the small files the check puts
// in iCloud Drive: run under `bounded`, a write there has a time limit,
// which a shell's own redirection has not.
#include "tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int tool_write(const ToolArgs& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "mac_check_tools write: usage: write FILE TEXT\n");
        return 2;
    }
    const int fd = open(args[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "%s\n", std::strerror(errno));
        return 1;
    }
    const std::string text = args[1] + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            std::fprintf(stderr, "%s\n", std::strerror(errno));
            close(fd);
            return 1;
        }
        done += static_cast<std::size_t>(written);
    }
    if (close(fd) != 0) {
        std::fprintf(stderr, "%s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
