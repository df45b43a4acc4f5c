#include "ContainerFile.h"

#include "ResultCodes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

namespace vmqe {

std::shared_ptr<std::shared_mutex> fileMutex(int fd)
{
    static std::mutex tableMutex;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::shared_mutex>> table;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::make_shared<std::shared_mutex>();
    std::lock_guard<std::mutex> lock(tableMutex);
    for (auto it = table.begin(); it != table.end();)  // forget files nobody holds
        it = it->second.expired() ? table.erase(it) : std::next(it);
    auto& slot = table[{st.st_dev, st.st_ino}];
    auto m = slot.lock();
    if (!m) {
        m = std::make_shared<std::shared_mutex>();
        slot = m;
    }
    return m;
}

int resultOfErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return rc::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return rc::AccessDenied;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return rc::InUse;
    case ENOMEM:
        return rc::NoMemory;
    case ENAMETOOLONG:
        return rc::BadPath;
    default:
        return rc::OsError;
    }
}

ContainerFile::~ContainerFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ContainerFile::ContainerFile(ContainerFile&& o) noexcept
    : m_mutex(std::move(o.m_mutex)), m_sharedLock(std::move(o.m_sharedLock)), m_uniqueLock(std::move(o.m_uniqueLock)),
      m_lock(std::move(o.m_lock)), m_fd(std::exchange(o.m_fd, -1)), m_target(std::move(o.m_target))
{
}

ContainerFile& ContainerFile::operator=(ContainerFile&& o) noexcept
{
    if (this != &o) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(o.m_fd, -1);
        m_sharedLock = std::shared_lock<std::shared_mutex>();
        m_uniqueLock = std::unique_lock<std::shared_mutex>();
        m_mutex = std::move(o.m_mutex);
        m_sharedLock = std::move(o.m_sharedLock);
        m_uniqueLock = std::move(o.m_uniqueLock);
        m_lock = std::move(o.m_lock);
        m_target = std::move(o.m_target);
    }
    return *this;
}

namespace {

bool isBlockDevice(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// A block device that is written is claimed for this open alone: the kernel refuses the claim
// while the device is mounted, swapped on, held by device mapper, md or LVM, or claimed by
// another writer, and also the whole disk of such a partition. The device is claimed as the
// inode just opened, so no other node can take its place.
int claimForWriting(int& fd)
{
    const int claimed = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                               O_RDWR | O_EXCL | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    const int err = errno;
    ::close(fd);
    fd = claimed;
    if (fd >= 0)
        return rc::Ok;
    return err == EBUSY ? rc::ExclusiveAccess : resultOfErrno(err);
}

} // namespace

int openContainerPath(const std::string& path, bool readOnly, int& fd)
{
    // Non-blocking, so that a FIFO or a device node never stalls the caller; only the open file
    // decides what it is (a symbolic link to a container is fine).
    fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        // A kernel that refuses writers of a mounted device says so already here.
        if (!readOnly && err == EBUSY && isBlockDevice(path))
            return rc::ExclusiveAccess;
        return resultOfErrno(err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        fd = -1;
        return rc::BadPath;
    }
    if (!readOnly && S_ISBLK(st.st_mode))
        if (int r = claimForWriting(fd))
            return r;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return rc::Ok;
}

int ContainerFile::open(const Target& target, Mode mode)
{
    m_target = target;
    return openContainerPath(target.file, mode == ReadOnly, m_fd);
}

int ContainerFile::adopt(int fd, const Target& target)
{
    m_target = target;
    m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0 ? rc::Ok : resultOfErrno(errno);
}

int ContainerFile::open(const char* path, Mode mode)
{
    Target t;
    int r = TargetPath::resolve(path, t);
    return r ? r : open(t, mode);
}

namespace {

// An open drive keeps its lock for long; a header access of another process ends within moments.
int flockBriefly(int fd, int how)
{
    for (int i = 0; i < 10; ++i) {
        if (::flock(fd, how | LOCK_NB) == 0)
            return rc::Ok;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return rc::OsError;
        ::usleep(5000);
    }
    return rc::InUse;
}

} // namespace

int ContainerFile::lockShared()
{
    if (!m_mutex)
        m_mutex = fileMutex(m_fd);
    if (!m_sharedLock.owns_lock() && !m_uniqueLock.owns_lock())
        m_sharedLock = std::shared_lock<std::shared_mutex>(*m_mutex);
    (void)::flock(m_fd, LOCK_SH | LOCK_NB);
    // A process that cannot have the engines' lock (one who may only read the container) keeps
    // to the container's own lock, as before.
    if (!m_lock.isOpen() && !m_lock.open(m_fd))
        return flockBriefly(m_fd, LOCK_SH);
    return m_lock.lockBriefly(ContainerLock::Header, false) ? rc::Ok : rc::InUse;
}

int ContainerFile::lockExclusive()
{
    if (!m_mutex)
        m_mutex = fileMutex(m_fd);
    if (m_sharedLock.owns_lock())
        m_sharedLock.unlock();
    if (!m_uniqueLock.owns_lock())
        m_uniqueLock = std::unique_lock<std::shared_mutex>(*m_mutex);
    (void)::flock(m_fd, LOCK_EX | LOCK_NB);
    if (!m_lock.isOpen() && !m_lock.open(m_fd))
        return flockBriefly(m_fd, LOCK_EX);
    if (!m_lock.tryLock(ContainerLock::Writer, true) || m_lock.heldElsewhere(ContainerLock::Open))
        return rc::InUse;
    return m_lock.lockBriefly(ContainerLock::Header, true) ? rc::Ok : rc::InUse;
}

bool ContainerFile::openForWritingElsewhere()
{
    if (!m_lock.isOpen() && !m_lock.open(m_fd))
        return false;
    return m_lock.heldElsewhere(ContainerLock::Writer);
}

size_t ContainerFile::readSome(uint64_t pos, void* buf, size_t n) const
{
    if (m_target.length && pos >= m_target.length)
        return 0;
    if (m_target.length && n > m_target.length - pos)
        n = size_t(m_target.length - pos);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(m_fd, static_cast<char*>(buf) + done, n - done, off_t(m_target.base + pos + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += size_t(r);
    }
    return done;
}

bool ContainerFile::read(uint64_t pos, void* buf, size_t n) const { return readSome(pos, buf, n) == n; }

bool ContainerFile::write(uint64_t pos, const void* buf, size_t n)
{
    if (m_target.length && (pos > m_target.length || n > m_target.length - pos))
        return false;
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(m_fd, static_cast<const char*>(buf) + done, n - done, off_t(m_target.base + pos + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

bool ContainerFile::sync() { return ::fdatasync(m_fd) == 0; }

uint64_t ContainerFile::size() const
{
    if (m_target.length)
        return m_target.length;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return 0;
    if (S_ISBLK(st.st_mode)) {
        uint64_t n = 0;
        return ::ioctl(m_fd, BLKGETSIZE64, &n) == 0 && n > m_target.base ? n - m_target.base : 0;
    }
    return uint64_t(st.st_size) > m_target.base ? uint64_t(st.st_size) - m_target.base : 0;
}

} // namespace vmqe
