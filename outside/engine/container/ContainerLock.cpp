#include "ContainerLock.h"

#include "SystemPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vmqe {

namespace {

// Only a path: the machine's folder (1733) and the owners' (0711) may not be read by others.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool othersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder that nobody but `a` or `b` could have filled: theirs, and writable by others only
// when sticky.
bool trustedFolder(int fd, uid_t a, uid_t b)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == a || st.st_uid == b) &&
           (!othersMayWrite(st.st_mode) || (st.st_mode & S_ISVTX));
}

// Makes the missing folders of `path` with 0755 (root only calls this).
void makeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

int openMachineFolder()
{
    const std::string path = ContainerLock::machineFolder();
    int fd = ::open(path.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT && ::geteuid() == 0) {
        makeParents(path);
        if (::mkdir(path.c_str(), 01733) == 0)
            ::chmod(path.c_str(), 01733); // past the umask
        fd = ::open(path.c_str(), kDirFlags);
    }
    // Root's, or the user's own where the whole system root is his.
    if (fd >= 0 && !trustedFolder(fd, 0, ::geteuid())) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The owner's folder in the machine's: made by root (and given to him) or by the owner himself,
// 0711 so that the other writers of his containers reach their locks by name. Root moves a folder
// of that name that somebody else planted out of the way.
int openOwnerFolder(int machineFd, uid_t owner)
{
    const std::string name = std::to_string(owner);
    const uid_t self = ::geteuid();
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::openat(machineFd, name.c_str(), kDirFlags);
        if (fd < 0 && errno == ENOENT && (self == 0 || self == owner)) {
            if (::mkdirat(machineFd, name.c_str(), 0711) != 0 && errno != EEXIST)
                return -1;
            // Root and the owner may read the new folder: a descriptor that can change it.
            fd = ::openat(machineFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && self == 0 && ::fchown(fd, owner, owner) != 0) {
                ::close(fd);
                return -1;
            }
            if (fd >= 0)
                ::fchmod(fd, 0711);
        }
        if (fd >= 0 && trustedFolder(fd, owner, owner))
            return fd;
        if (fd >= 0)
            ::close(fd);
        if (self != 0)
            return -1;
        static std::atomic<unsigned> counter {0};
        const std::string aside = ".planted-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        if (::renameat(machineFd, name.c_str(), machineFd, aside.c_str()) != 0)
            return -1;
    }
    return -1;
}

// The user's own runtime folder's "locks", his alone.
int openPrivateFolder()
{
    const std::string runtime = SystemPaths::userRuntime();
    ::mkdir(runtime.c_str(), 0700);
    const std::string path = runtime + "/locks";
    ::mkdir(path.c_str(), 0700);
    int fd = ::open(path.c_str(), kDirFlags);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Read and write for the owner, and for the group or others where they may write the container.
mode_t lockModeFor(const struct stat& container)
{
    return 0600 | ((container.st_mode & S_IWGRP) ? 0060 : 0) | ((container.st_mode & S_IWOTH) ? 0006 : 0);
}

int openLockFile(int folderFd, const std::string& name, const struct stat& container)
{
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const uid_t self = ::geteuid();
    int fd = ::openat(folderFd, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(folderFd, name.c_str(), flags | O_CREAT | O_EXCL, lockModeFor(container));
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(folderFd, name.c_str(), flags); // made by another engine just now
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (st.st_uid != container.st_uid && st.st_uid != 0 && st.st_uid != self)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // Who may write the container may change: the file follows it where its maker can.
    if (self == 0 && (st.st_uid != container.st_uid || st.st_gid != container.st_gid))
        (void)::fchown(fd, container.st_uid, container.st_gid);
    if ((self == 0 || self == st.st_uid) && (st.st_mode & 07777) != lockModeFor(container))
        (void)::fchmod(fd, lockModeFor(container));
    return fd;
}

std::string identityName(const struct stat& st)
{
    char name[64];
    if (S_ISBLK(st.st_mode))
        std::snprintf(name, sizeof name, "b%llx.lock", static_cast<unsigned long long>(st.st_rdev));
    else
        std::snprintf(name, sizeof name, "%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
    return name;
}

bool setRange(int fd, int command, short type, ContainerLock::Range range, struct flock* out = nullptr)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = range;
    fl.l_len = 1;
    const bool done = ::fcntl(fd, command, &fl) == 0;
    if (out)
        *out = fl;
    return done;
}

} // namespace

ContainerLock::~ContainerLock() { close(); }

ContainerLock::ContainerLock(ContainerLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ContainerLock& ContainerLock::operator=(ContainerLock&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void ContainerLock::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string ContainerLock::machineFolder()
{
    // One place for every engine of the machine, whoever runs it: root's runtime folder.
    const char* root = std::getenv("VMQ_SYSTEM_ROOT");
    if (root && *root)
        return SystemPaths::root() + "/run/locks";
    return "/run/vmquor/locks";
}

bool ContainerLock::prepareMachineFolder(std::string& error)
{
    const int fd = openMachineFolder();
    if (fd < 0) {
        error = machineFolder() + " is not a folder of root's that only root may change";
        return false;
    }
    // Every user's engine must be able to make his own folder in it.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == 0 && (st.st_mode & 07777) != 01733)
        ::chmod(machineFolder().c_str(), 01733);
    ::close(fd);
    return true;
}

bool ContainerLock::open(int containerFd)
{
    close();
    struct stat container {};
    if (::fstat(containerFd, &container) != 0 || !(S_ISREG(container.st_mode) || S_ISBLK(container.st_mode)))
        return false;
    const std::string name = identityName(container);
    bool placeFound = false;
    if (const int machine = openMachineFolder(); machine >= 0) {
        if (const int folder = openOwnerFolder(machine, container.st_uid); folder >= 0) {
            placeFound = true;
            m_fd = openLockFile(folder, name, container);
            ::close(folder);
        }
        ::close(machine);
    }
    // Without a trusted place that all engines share, the owner's engines still exclude each other.
    if (!placeFound && ::geteuid() != 0 && ::geteuid() == container.st_uid) {
        if (const int folder = openPrivateFolder(); folder >= 0) {
            m_fd = openLockFile(folder, name, container);
            ::close(folder);
        }
    }
    return m_fd >= 0;
}

bool ContainerLock::tryLock(Range range, bool exclusive)
{
    return m_fd >= 0 && setRange(m_fd, F_OFD_SETLK, exclusive ? F_WRLCK : F_RDLCK, range);
}

bool ContainerLock::lockBriefly(Range range, bool exclusive)
{
    for (int i = 0; i < 10; ++i) {
        if (tryLock(range, exclusive))
            return true;
        if (m_fd < 0 || (errno != EAGAIN && errno != EACCES && errno != EINTR))
            return false;
        ::usleep(5000);
    }
    return false;
}

void ContainerLock::unlock(Range range)
{
    if (m_fd >= 0)
        (void)setRange(m_fd, F_OFD_SETLK, F_UNLCK, range);
}

bool ContainerLock::heldElsewhere(Range range) const
{
    struct flock fl {};
    return m_fd >= 0 && setRange(m_fd, F_OFD_GETLK, F_WRLCK, range, &fl) && fl.l_type != F_UNLCK;
}

} // namespace vmqe
