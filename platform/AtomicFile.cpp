#include "platform/AtomicFile.h"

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
    size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "/." + base + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        setError(error, target, errno);
        return false;
    }
    struct stat st;
    mode_t mode = targetStatus(target, st, links) ? (st.st_mode & 07777) : newFileMode;
    bool ok = ::fchmod(fd, mode) == 0;
    int err = ok ? 0 : errno;
    // An elevated program writing in the user's folders leaves the files to their owner: the
    // replaced file's, for a new file the folder's.
    struct stat owner;
    if (ok && ::geteuid() == 0
        && (targetStatus(target, owner, links) || ::stat(folder.c_str(), &owner) == 0)
        && (owner.st_uid != 0 || owner.st_gid != 0))
        (void)!::fchown(fd, owner.st_uid, owner.st_gid);
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            err = errno;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(name.data(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        setError(error, target, err);
    }
    return ok;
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
