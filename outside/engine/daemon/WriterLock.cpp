#include "outside/engine/daemon/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

int openLockFile(const std::string& path, const struct stat& container, uid_t requester, bool make)
{
    int fd = openExisting(path);
    if (fd < 0 && errno == ENOENT && make) {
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

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_identity(std::move(other.m_identity)), m_oldFiles(std::exchange(other.m_oldFiles, {}))
{
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_identity = std::move(other.m_identity);
        m_oldFiles = std::exchange(other.m_oldFiles, {});
    }
    return *this;
}

void WriterLock::release()
{
    for (int fd : m_oldFiles)
        ::close(fd);
    m_oldFiles.clear();
    m_identity = ContainerLock();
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

bool WriterLock::takeOldLockFile(const std::string& file, const struct stat& container, uid_t requester, bool make)
{
    const std::string path = lockFileFor(file);
    const int fd = path.empty() ? -1 : openLockFile(path, container, requester, make);
    if (fd < 0)
        return true; // none to be had: the engines' lock decides
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd); // an engine of the owner's writes it
        return false;
    }
    m_oldFiles.push_back(fd);
    return true;
}

int WriterLock::take(int containerFd, const std::string& file, uid_t requester, OldLockFile old)
{
    release();
    struct stat container {};
    if (::fstat(containerFd, &container) != 0)
        return rc::OsError;
    const bool identity = m_identity.open(containerFd);
    if (identity && !m_identity.tryLock(ContainerLock::Writer, true)) {
        release();
        return rc::ExclusiveAccess;
    }
    if (identity)
        (void)m_identity.tryLock(ContainerLock::Open, false);
    if (S_ISREG(container.st_mode)) {
        std::vector<std::string> names {file};
        char real[PATH_MAX];
        if (::realpath(file.c_str(), real) && file != real)
            names.emplace_back(real);
        for (const std::string& name : names) {
            if (!takeOldLockFile(name, container, requester, old == OldLockFile::MakeWhenMissing)) {
                release();
                return rc::ExclusiveAccess;
            }
        }
    }
    if (!identity && ::flock(containerFd, LOCK_EX | LOCK_NB) != 0) {
        release();
        return rc::ExclusiveAccess;
    }
    // Keeps old engines' header writers away; whoever else holds it decides nothing.
    if (identity && ::flock(containerFd, LOCK_EX | LOCK_NB) != 0)
        (void)::flock(containerFd, LOCK_SH | LOCK_NB);
    return rc::Ok;
}

int WriterLock::share(int containerFd, bool holdOpen)
{
    release();
    if (m_identity.open(containerFd)) {
        if (m_identity.heldElsewhere(ContainerLock::Writer)) {
            release();
            return rc::ExclusiveAccess;
        }
        if (!holdOpen || !m_identity.tryLock(ContainerLock::Open, false))
            m_identity = ContainerLock();
    }
    // Old engines' header writers stay away from a drive being read.
    (void)::flock(containerFd, LOCK_SH | LOCK_NB);
    return rc::Ok;
}

bool WriterLock::openElsewhere() { return m_identity.isOpen() && m_identity.heldElsewhere(ContainerLock::Open); }

} // namespace vmqe
