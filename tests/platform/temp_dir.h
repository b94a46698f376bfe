// A fresh directory for one test, on the build's file system (which must
// keep user extended attributes), removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <sys/xattr.h>

namespace orvane::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::current_path() / "orvane-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Makes a file and returns its path.
    std::string file(const std::string& name) const {
        const std::string path = (path_ / name).string();
        std::ofstream(path) << "content\n";
        return path;
    }

    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void set_attribute(const std::string& path, const std::string& name,
                          const std::string& value) {
    ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
}

inline std::string get_attribute(const std::string& path, const std::string& name) {
    char buffer[256];
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
    return size < 0 ? std::string("<absent>") : std::string(buffer, static_cast<std::size_t>(size));
}

}  // namespace orvane::testing
