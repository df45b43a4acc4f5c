/*
 * Writes system files through contracts::AtomicReplacement. Write and Copy both go through
 * writeFrom, which refuses a folder at the target, fills the replacement from a byte vector or
 * from a source descriptor, and commits it. Remove unlinks the target, so a link there is removed
 * rather than followed. Failures come back as text made from strerror of errno.
 */
#include "installer/SystemFileWriter.h"

#include "contracts/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmq {

namespace {

// It reads errno when called, so it has to run before any other call can change errno.
void setError(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
}
} // namespace

bool SystemFileWriter::WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        // A write interrupted by a signal is retried. A write of zero bytes ends with false
        // instead of looping.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SystemFileWriter::Write(const std::string& target, const std::vector<uint8_t>& bytes, mode_t mode,
                             std::string* error)
{
    return writeFrom(-1, &bytes, target, mode, error);
}

bool SystemFileWriter::Copy(const std::string& source, const std::string& target, mode_t mode, std::string* error)
{
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, source);
        return false;
    }
    bool ok = writeFrom(fd, nullptr, target, mode, error);
    ::close(fd);
    return ok;
}

bool SystemFileWriter::writeFrom(int sourceFd, const std::vector<uint8_t>* bytes, const std::string& target,
                                 mode_t mode, std::string* error)
{
    struct stat st {};
    // lstat does not follow links, so only a real folder is rejected here; a link to a folder is
    // not.
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        setError(error, target);
        return false;
    }
    contracts::AtomicReplacement file(target, mode);
    // Only a process running as root gives the new file owner root:root, and the result of
    // setOwner is ignored.
    if (::geteuid() == 0)
        (void)file.setOwner(0, 0);
    if (bytes) {
        // A failed write stays with the writer: commit() then refuses and names it.
        (void)file.write(bytes->data(), bytes->size());
    } else {
        uint8_t buffer[1 << 16];
        // Reading stops as soon as the replacement reports a failed write; commit then reports
        // that failure.
        while (file.ok()) {
            const ssize_t r = ::read(sourceFd, buffer, sizeof(buffer));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                setError(error, "cannot read the source of " + target);
                // Returning here skips commit, so the target keeps its old content.
                return false;
            }
            if (r == 0)
                break;
            (void)file.write(buffer, static_cast<size_t>(r));
        }
    }
    if (file.commit())
        return true;
    if (error)
        *error = file.error();
    return false;
}

bool SystemFileWriter::Remove(const std::string& target, std::string* error)
{
    // ENOENT counts as success, so removing the same target twice still succeeds.
    if (::unlink(target.c_str()) == 0 || errno == ENOENT)
        return true;
    setError(error, target);
    return false;
}

} // namespace vmq
