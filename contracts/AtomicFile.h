#pragma once

// Replaces a file whole or not at all: the text goes to a temporary file beside it, which is
// flushed to the disk, closed and renamed over the target. Every step is checked; on a failure
// the target is as before, the temporary file is gone and `error` says which step failed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace vmq::contracts {

[[nodiscard]] inline bool writeFileAtomically(const std::string& path, std::string_view text, mode_t mode,
                                              std::string& error)
{
    const std::string temporary = path + ".tmp";
    auto fail = [&](const char* step, int fd) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        error = std::string("cannot ") + step + " " + path + ": " + std::strerror(err);
        return false;
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return fail("create a temporary file for", -1);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return fail("write", fd);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail("flush", fd);
    if (::close(fd) != 0)
        return fail("close", -1);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail("rename a temporary file to", -1);
    error.clear();
    return true;
}

} // namespace vmq::contracts
