#include "platform/AtomicFile.h"

#include "contracts/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vmq {

namespace {

void setError(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
}

std::string resolveLinks(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf))
        return buf;
    // A dangling link: write where it points.
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return path;
    std::string target(buf, static_cast<size_t>(n));
    if (target[0] == '/')
        return target;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

// The target's own status, never a link's target when links are replaced.
bool targetStatus(const std::string& target, struct stat& st, AtomicFile::Links links)
{
    if (links == AtomicFile::Links::Follow)
        return ::stat(target.c_str(), &st) == 0;
    return ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool AtomicFile::write(const std::string& path, std::string_view bytes, std::string* error, mode_t newFileMode,
                       Links links)
{
    const std::string target = links == Links::Follow ? resolveLinks(path) : path;
    struct stat st;
    const bool existing = targetStatus(target, st, links);
    contracts::AtomicReplacement file(target, existing ? (st.st_mode & 07777) : newFileMode);
    // An elevated program writing in the user's folders leaves the files to their owner: the
    // replaced file's, for a new file the folder's. A file system without owners (FAT) keeps its
    // own, which is no reason to refuse the write.
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    struct stat owner = st;
    const bool ownerKnown = existing || ::stat(folder.c_str(), &owner) == 0;
    if (file.ok() && ::geteuid() == 0 && ownerKnown && (owner.st_uid != 0 || owner.st_gid != 0))
        (void)!::fchown(file.fd(), owner.st_uid, owner.st_gid);
    if (file.write(bytes.data(), bytes.size()) && file.commit())
        return true;
    if (error)
        *error = file.error();
    return false;
}

bool AtomicFile::read(const std::string& path, std::string& bytes, std::string* error, Links links)
{
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Replace ? O_NOFOLLOW : 0));
    if (fd < 0) {
        setError(error, path, errno);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setError(error, path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace vmq
