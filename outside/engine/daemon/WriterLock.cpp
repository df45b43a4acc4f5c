#include "outside/engine/daemon/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "outside/engine/container/ResultCodes.h"
#include "outside/engine/daemon/ThreadFileIds.h"

namespace vmqe {

namespace {

// Only a regular file of the container's owner that nobody else may open serves as the lock:
// anything else may have been put there by someone who could then hold it.
bool trustworthy(int fd, const struct stat& container)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == container.st_uid && (st.st_mode & 077) == 0 &&
           st.st_nlink == 1;
}

int openExisting(const std::string& path)
{
    // Without blocking and without following a link: the folder is the user's.
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Makes the lock file as the container's owner would (his rights in the folder, his file), when
// this daemon is root; a user's own daemon makes it only for his own container.
int createAsOwner(const std::string& path, const struct stat& container, uid_t requester)
{
    const bool root = ::geteuid() == 0;
    if (root ? requester != 0 && requester != container.st_uid : ::geteuid() != container.st_uid)
        return -1;
    constexpr int flags = O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    if (!root)
        return ::open(path.c_str(), flags, 0600);
    int fd = -1;
    int err = EPERM;
    {
        ThreadFileIds asOwner(container.st_uid, container.st_gid, {});
        if (asOwner.active()) {
            fd = ::open(path.c_str(), flags, 0600);
            err = errno;
        }
    }
    errno = err; // the caller tells a file made meanwhile by another engine from a refusal
    return fd;
}

int openLockFile(const std::string& path, const struct stat& container, uid_t requester)
{
    int fd = openExisting(path);
    if (fd < 0 && errno == ENOENT) {
        fd = createAsOwner(path, container, requester);
        if (fd < 0 && errno == EEXIST)
            fd = openExisting(path); // made by another engine just now
    }
    if (fd >= 0 && !trustworthy(fd, container)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace

WriterLock::~WriterLock() { release(); }

WriterLock::WriterLock(WriterLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void WriterLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string WriterLock::lockFileFor(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.empty() || name.size() + 6 > NAME_MAX)
        return {};
    return (folder == "/" ? "" : folder) + "/." + name + ".lock";
}

int WriterLock::take(int containerFd, const std::string& file, uid_t requester)
{
    release();
    struct stat container {};
    const std::string path = lockFileFor(file);
    int lockFd = -1;
    if (::fstat(containerFd, &container) == 0 && S_ISREG(container.st_mode) && !path.empty())
        lockFd = openLockFile(path, container, requester);
    if (lockFd < 0)
        return ::flock(containerFd, LOCK_EX | LOCK_NB) == 0 ? rc::Ok : rc::ExclusiveAccess;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        return rc::ExclusiveAccess;
    }
    // A failed upgrade leaves no lock at all: the shared one is taken again. Only a writer of
    // the old way (exclusive) refuses it.
    if (::flock(containerFd, LOCK_EX | LOCK_NB) != 0 && ::flock(containerFd, LOCK_SH | LOCK_NB) != 0) {
        ::close(lockFd);
        return rc::ExclusiveAccess;
    }
    m_fd = lockFd;
    return rc::Ok;
}

} // namespace vmqe
