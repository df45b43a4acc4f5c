#define FUSE_USE_VERSION 314
#include "outside/engine/daemon/VolumeView.h"

#include <cstdio>
#include <fuse3/fuse_lowlevel.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "outside/engine/daemon/EnginePaths.h"
#include "outside/engine/daemon/SessionWorkers.h"
#include "outside/engine/daemon/ThreadBuffer.h"
#include "outside/engine/daemon/ViewTuning.h"

namespace vmqe {

namespace {

constexpr const char* kVolumeName = "volume";
constexpr fuse_ino_t kVolumeIno = 2;
constexpr double kAttrTimeout = 1.0;
// Writes below this size go through the host's page cache, larger ones are written directly.
constexpr size_t kCachedWriteLimit = 128 * 1024;
// While the drive is flushed this often (a journal commit for each fsync), a small write's
// write-back starts once its request is answered, so that the next flush finds it on its way to
// the disk. Between rare flushes the pages wait for the next one or the host's own write-back:
// scattered small writes are not turned into a disk write each.
constexpr std::chrono::milliseconds kFrequentFlush {100};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The container range the calling worker's last small write left in the page cache.
struct PendingWriteBack {
    off_t pos = 0;
    off_t bytes = 0;
};
thread_local PendingWriteBack t_writeBack;

// The device's own reads and writes, for a session whose descriptor was replaced (see revoke()).
ssize_t plainWritev(int fd, struct iovec* iov, int count, void*) { return ::writev(fd, iov, count); }
ssize_t plainRead(int fd, void* buf, size_t bytes, void*) { return ::read(fd, buf, bytes); }

VolumeView& view(fuse_req_t req) { return *static_cast<VolumeView*>(fuse_req_userdata(req)); }

void replyStatus(fuse_req_t req, int r) { fuse_reply_err(req, r < 0 ? -r : 0); }

// Runs the body of a low-level callback: these are called from libfuse's C frames, which no
// exception may cross. A failure that throws is answered with its errno (ENOMEM for memory) in
// place of the reply the body did not give; every body replies last, so none is answered twice.
template <typename Body>
void answered(fuse_req_t req, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        fuse_reply_err(req, ENOMEM);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drive view: a request failed: %s\n", e.what());
        fuse_reply_err(req, EIO);
    } catch (...) {
        std::fprintf(stderr, "drive view: a request failed with an exception of unknown type\n");
        fuse_reply_err(req, EIO);
    }
}

void llInit(void*, fuse_conn_info* conn) noexcept { viewtuning::tuneConnection(conn); }

void llLookup(fuse_req_t req, fuse_ino_t parent, const char* name) noexcept
{
    answered(req, [&] {
        fuse_entry_param e {};
        if (parent != FUSE_ROOT_ID || std::strcmp(name, kVolumeName) != 0) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        e.ino = kVolumeIno;
        e.attr_timeout = e.entry_timeout = kAttrTimeout;
        view(req).opGetattr(kVolumeIno, &e.attr);
        fuse_reply_entry(req, &e);
    });
}

void llGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) noexcept
{
    answered(req, [&] {
        struct stat st;
        int r = view(req).opGetattr(ino, &st);
        if (r < 0)
            fuse_reply_err(req, -r);
        else
            fuse_reply_attr(req, &st, kAttrTimeout);
    });
}

// The volume keeps its size; nothing else of it can be changed either.
void llSetattr(fuse_req_t req, fuse_ino_t, struct stat*, int, fuse_file_info*) noexcept { fuse_reply_err(req, EPERM); }

void llOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) noexcept
{
    if (ino != FUSE_ROOT_ID)
        fuse_reply_err(req, ENOTDIR);
    else
        fuse_reply_open(req, fi);
}

void llReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) noexcept
{
    // Three short entries: a buffer on the stack, nothing allocated.
    char buf[256];
    const ssize_t used = VolumeView::listDirectory(ino, offset, buf, std::min(size, sizeof buf));
    if (used < 0)
        fuse_reply_err(req, static_cast<int>(-used));
    else
        fuse_reply_buf(req, buf, static_cast<size_t>(used));
}

void llReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info*) noexcept { fuse_reply_err(req, 0); }

void llOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) noexcept
{
    answered(req, [&] {
        int r = ino == kVolumeIno ? view(req).opOpen(fi->flags) : -EISDIR;
        if (r < 0) {
            fuse_reply_err(req, -r);
            return;
        }
        // No page cache for the view: the file system above caches, and no plaintext lingers here.
        fi->direct_io = 1;
        fuse_reply_open(req, fi);
    });
}

void llRelease(fuse_req_t req, fuse_ino_t, fuse_file_info*) noexcept
{
    answered(req, [&] {
        view(req).opRelease();
        fuse_reply_err(req, 0);
    });
}

void llRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info*) noexcept
{
    answered(req, [&] {
        const uint8_t* data = nullptr;
        ssize_t n = view(req).readPlain(size, offset, data);
        if (n < 0)
            fuse_reply_err(req, static_cast<int>(-n));
        else
            fuse_reply_buf(req, reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    });
}

void llWrite(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t offset, fuse_file_info*) noexcept
{
    answered(req, [&] {
        VolumeView& v = view(req);
        int r = v.opWrite(buf, size, offset);
        if (r < 0)
            fuse_reply_err(req, -r);
        else
            fuse_reply_write(req, static_cast<size_t>(r));
        if (r >= 0)
            v.startWriteBack();
    });
}

void llFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) noexcept { fuse_reply_err(req, 0); }
void llFsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) noexcept
{
    answered(req, [&] { replyStatus(req, view(req).opFsync()); });
}

void llFallocate(fuse_req_t req, fuse_ino_t, int mode, off_t offset, off_t length, fuse_file_info*) noexcept
{
    answered(req, [&] { replyStatus(req, view(req).opFallocate(mode, offset, length)); });
}

fuse_lowlevel_ops makeOperations()
{
    fuse_lowlevel_ops ops {};
    ops.init = llInit;
    ops.lookup = llLookup;
    ops.getattr = llGetattr;
    ops.setattr = llSetattr;
    ops.opendir = llOpendir;
    ops.readdir = llReaddir;
    ops.releasedir = llReleasedir;
    ops.open = llOpen;
    ops.release = llRelease;
    ops.read = llRead;
    ops.write = llWrite;
    ops.flush = llFlush;
    ops.fsync = llFsync;
    ops.fallocate = llFallocate;
    return ops;
}

// Reads or writes `bytes` at `pos`; the bytes moved (a read stops early at the end of the file),
// or -1 with errno set.
ssize_t transferAll(int fd, uint8_t* data, size_t bytes, off_t pos, bool write)
{
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = write ? ::pwrite(fd, data + done, bytes - done, pos + static_cast<off_t>(done))
                          : ::pread(fd, data + done, bytes - done, pos + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Per-thread buffers: reads are decrypted in them and replied from them; writes are encrypted
// into them. Large requests get one in huge pages where the system gives them: in 4 KiB pages a
// 1 MiB request needs more pieces of memory than a virtio disk takes in one request, so each
// would reach the disk split in two. Small requests (journal blocks, small files) keep to a
// buffer of their own size class, so that a worker that serves only those never waits for a huge
// page to be found and cleared.
uint8_t* scratch(size_t bytes) noexcept
{
    constexpr size_t kSmall = 128 * 1024;
    thread_local ThreadBuffer small;
    thread_local ThreadBuffer large;
    if (bytes <= kSmall)
        return small.get(kSmall, 4096, false);
    return large.get(bytes, size_t(2) << 20, true);
}

} // namespace

ssize_t VolumeView::listDirectory(uint64_t ino, off_t offset, char* out, size_t room)
{
    static const struct {
        const char* name;
        fuse_ino_t ino;
        mode_t mode;
    } entries[] = {{".", FUSE_ROOT_ID, S_IFDIR}, {"..", FUSE_ROOT_ID, S_IFDIR}, {kVolumeName, kVolumeIno, S_IFREG}};
    if (ino != FUSE_ROOT_ID)
        return -ENOTDIR;
    if (offset < 0)
        return -EINVAL;
    size_t used = 0;
    for (off_t i = offset; i < static_cast<off_t>(std::size(entries)); ++i) {
        struct stat st {};
        st.st_ino = entries[i].ino;
        st.st_mode = entries[i].mode;
        // The request is not needed to lay out an entry.
        const size_t n = fuse_add_direntry(nullptr, out + used, room - used, entries[i].name, &st, i + 1);
        if (n > room - used)
            break;
        used += n;
    }
    return static_cast<ssize_t>(used);
}

VolumeView::VolumeView(int containerFd, OpenedVolume volume, bool readOnly)
    : m_fd(containerFd),
      m_volume(std::move(volume)),
      m_readOnly(readOnly || m_volume.readOnly),
      m_sectorSize(m_volume.cipher && m_volume.cipher->sectorSize() ? m_volume.cipher->sectorSize() : 512),
      m_unstored(m_sectorSize)
{
    // The file system above keeps the plaintext in its cache; a second, encrypted copy in the
    // host's page cache would only cost memory and a copy of every large request.
    useDirectIo();
}

VolumeView::~VolumeView()
{
    stop();
    m_volume.cipher.reset();
    if (m_cachedFd >= 0)
        ::close(m_cachedFd);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool VolumeView::start(const std::string& folder, std::string& error)
{
    m_folder = folder;
    if (!paths::ensureFolder(folder, 0700)) {
        error = "cannot make " + folder;
        return false;
    }
    static const fuse_lowlevel_ops ops = makeOperations();
    std::vector<std::string> argv = {"vmqe-view"};
    for (auto& a : viewtuning::mountArguments("vmqe-view"))
        argv.push_back(a);
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(raw.size()), raw.data());
    m_session = fuse_session_new(&args, &ops, sizeof(ops), this);
    fuse_opt_free_args(&args);
    if (!m_session) {
        error = "fuse_session_new failed";
        return false;
    }
    if (fuse_session_mount(m_session, folder.c_str()) != 0) {
        fuse_session_destroy(m_session);
        m_session = nullptr;
        error = "cannot mount the volume view at " + folder;
        return false;
    }
    // A thread or memory that cannot be had (a task limit) fails this drive's start, not the daemon.
    try {
        m_workers = std::make_unique<SessionWorkers>(m_session);
        if (!m_workers->ready())
            throw std::system_error(errno, std::generic_category(), "no descriptor for the workers");
        // A failure that ends the service is told on the daemon's log by the workers.
        m_thread = std::thread([this] { (void)m_workers->serve(viewtuning::kMaxThreads); });
    } catch (const std::exception& e) {
        m_startError = dynamic_cast<const std::bad_alloc*>(&e) ? ENOMEM : EAGAIN;
        error = std::string("cannot start the view's workers: ") + e.what();
        m_workers.reset();
        fuse_session_unmount(m_session);
        fuse_session_destroy(m_session);
        m_session = nullptr;
        ::rmdir(folder.c_str());
        return false;
    }
    return true;
}

void VolumeView::stop()
{
    if (!m_session)
        return;
    // The workers end before the unmount closes the device they wait for.
    m_workers->stop();
    if (m_thread.joinable())
        m_thread.join();
    fuse_session_unmount(m_session); // nothing when revoke() detached it already
    fuse_session_destroy(m_session);
    m_workers.reset();
    m_session = nullptr;
    ::rmdir(m_folder.c_str());
}

bool VolumeView::waitUntilClosed(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_closed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_opens == 0; });
}

int VolumeView::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

int VolumeView::opGetattr(uint64_t ino, struct stat* st)
{
    std::memset(st, 0, sizeof(*st));
    st->st_ino = ino;
    st->st_uid = ::geteuid();
    st->st_gid = ::getegid();
    if (ino == FUSE_ROOT_ID) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (ino == kVolumeIno) {
        st->st_mode = S_IFREG | (m_readOnly ? 0400 : 0600);
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(m_volume.dataSize);
        st->st_blksize = m_sectorSize;
        return 0;
    }
    return -ENOENT;
}

int VolumeView::opOpen(int flags)
{
    if (m_readOnly && (flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    if (revoked())
        return -EIO;
    std::lock_guard lock(m_mutex);
    ++m_opens;
    return 0;
}

void VolumeView::opRelease()
{
    std::lock_guard lock(m_mutex);
    if (m_opens > 0 && --m_opens == 0)
        m_closed.notify_all();
}

bool VolumeView::revoked() const
{
    std::shared_lock use(m_useMutex);
    return m_revoked;
}

void VolumeView::revoke()
{
    std::unique_lock use(m_useMutex); // waits for the requests under way
    if (m_revoked)
        return;
    m_revoked = true;
    m_volume.cipher.reset(); // wipes the key
    if (m_cachedFd >= 0)
        ::close(m_cachedFd);
    m_cachedFd = -1;
    if (m_fd >= 0)
        ::close(m_fd); // and with it the container's lock
    m_fd = -1;
    m_unstored.discard();
    use.unlock();
    // What still arrives is answered by serveRevoked(): the view gives its workers back, and its
    // mount is detached (the loop device above keeps the file it has open).
    if (m_workers) {
        m_workers->park();
        if (m_thread.joinable())
            m_thread.join();
        // The mount goes now; its connection stays, through a second descriptor of it, so that
        // the loop device's requests are still answered. Without one the connection ends with
        // the mount, and the kernel fails them itself.
        const int connection = ::fcntl(fuse_session_fd(m_session), F_DUPFD_CLOEXEC, 0);
        fuse_session_unmount(m_session);
        static const fuse_custom_io plainIo = {plainWritev, plainRead, nullptr, nullptr};
        if (connection >= 0 && fuse_session_custom_io(m_session, &plainIo, connection) != 0)
            ::close(connection);
        ::rmdir(m_folder.c_str());
    }
}

bool VolumeView::serveRevoked() { return m_workers && m_workers->drain(); }

void VolumeView::retryKept()
{
    m_unstored.retry([this](uint64_t first, uint64_t count, const uint8_t* cipherText) {
        // Kept runs are not aligned for direct transfers.
        const size_t bytes = count * m_sectorSize;
        uint8_t* aligned = scratch(bytes);
        if (!aligned)
            return -ENOMEM;
        std::memcpy(aligned, cipherText, bytes);
        return storeSectors(first, count, aligned);
    });
}

bool VolumeView::flushContainer(int& error)
{
    {
        std::shared_lock use(m_useMutex);
        if (!m_revoked && !m_readOnly && m_fd >= 0) {
            retryKept();
            if (::fdatasync(m_fd) != 0)
                m_unstored.loseUnknown(errno); // the host dropped what it could not write back
        }
    }
    error = m_unstored.cause();
    return error == 0;
}

void VolumeView::useDirectIo()
{
    int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) != 0)
        return;
    m_direct = true;
    // A second open of the same file (not a dup: O_DIRECT belongs to the open file): the kernel
    // keeps its cached pages and the direct transfers of the first coherent, and a flush of
    // either writes back and reports the failures of both.
    if (!m_readOnly)
        m_cachedFd = ::open(("/proc/self/fd/" + std::to_string(m_fd)).c_str(), O_RDWR | O_CLOEXEC);
}

ssize_t VolumeView::transfer(uint8_t* data, size_t bytes, off_t pos, bool write)
{
    ssize_t n = transferAll(m_fd, data, bytes, pos, write);
    // A container whose sectors do not meet the alignment its file system needs for direct I/O
    // (a drive glued behind another file, 512-byte sectors on a 4 KiB disk) goes through the
    // page cache from then on.
    if (n < 0 && errno == EINVAL && m_direct.exchange(false)) {
        int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT);
        n = transferAll(m_fd, data, bytes, pos, write);
    }
    return n;
}

int VolumeView::readSectors(uint64_t first, uint64_t count, uint8_t* out)
{
    size_t bytes = count * m_sectorSize;
    off_t pos = static_cast<off_t>(m_volume.dataOffset + first * m_sectorSize);
    ssize_t done = transfer(out, bytes, pos, false);
    if (done < 0)
        return -EIO;
    // A growing drive's file may end before its nominal size: the rest reads as zeros.
    std::memset(out + done, 0, bytes - static_cast<size_t>(done));
    // Sectors the container refused are read as they were written.
    m_unstored.overlay(first, count, out);
    // The cipher leaves sectors that were never written (holes of a quick or growing drive) as
    // zeros rather than decrypting them.
    return decryptSectors(first, out, bytes) ? 0 : -EIO;
}

bool VolumeView::decryptSectors(uint64_t first, uint8_t* data, size_t bytes)
{
    try {
        m_volume.cipher->decrypt(first, data, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool VolumeView::encryptSectors(uint64_t first, const uint8_t* plain, uint8_t* data, size_t bytes)
{
    try {
        if (plain == data)
            m_volume.cipher->encrypt(first, data, bytes);
        else
            m_volume.cipher->encryptTo(first, plain, data, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int VolumeView::storeSectors(uint64_t first, uint64_t count, const uint8_t* cipherText)
{
    off_t pos = static_cast<off_t>(m_volume.dataOffset + first * m_sectorSize);
    const size_t bytes = count * m_sectorSize;
    auto* data = const_cast<uint8_t*>(cipherText);
    const bool cached = bytes < kCachedWriteLimit && m_cachedFd >= 0 && m_direct;
    const ssize_t done = cached ? transferAll(m_cachedFd, data, bytes, pos, true) : transfer(data, bytes, pos, true);
    // Every store sets the range anew, so that none is left over for a later request.
    t_writeBack = {};
    if (cached && done > 0 && nowNs() - m_lastFlushNs.load(std::memory_order_relaxed) < kFrequentFlush.count() * 1000000)
        t_writeBack = {pos, static_cast<off_t>(done)};
    if (done < 0)
        return errno == ENOSPC ? -ENOSPC : -EIO;
    // A write the container took only in part did not happen as asked.
    return static_cast<size_t>(done) == bytes ? 0 : -EIO;
}

int VolumeView::storeOrKeep(uint64_t first, uint64_t count, const uint8_t* cipherText)
{
    return m_unstored.write(first, count, cipherText, [&] { return storeSectors(first, count, cipherText); });
}

ssize_t VolumeView::readPlain(size_t size, off_t offset, const uint8_t*& data)
{
    if (offset < 0)
        return -EINVAL;
    std::shared_lock use(m_useMutex);
    if (m_revoked)
        return -EIO;
    uint64_t off = static_cast<uint64_t>(offset);
    if (off >= m_volume.dataSize)
        return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, m_volume.dataSize - off));
    uint64_t first = off / m_sectorSize;
    uint64_t last = (off + size + m_sectorSize - 1) / m_sectorSize;
    uint8_t* buf = scratch((last - first) * m_sectorSize);
    if (!buf)
        return -ENOMEM;
    int r = readSectors(first, last - first, buf);
    if (r < 0)
        return r;
    data = buf + (off - first * m_sectorSize);
    return static_cast<ssize_t>(size);
}

int VolumeView::opRead(char* buf, size_t size, off_t offset)
{
    const uint8_t* data = nullptr;
    ssize_t n = readPlain(size, offset, data);
    if (n > 0)
        std::memcpy(buf, data, static_cast<size_t>(n));
    return static_cast<int>(n);
}

int VolumeView::opWrite(const char* buf, size_t size, off_t offset)
{
    std::shared_lock use(m_useMutex);
    return writeUnlocked(buf, size, offset);
}

int VolumeView::writeUnlocked(const char* buf, size_t size, off_t offset)
{
    if (m_readOnly)
        return -EROFS;
    if (m_revoked)
        return -EIO;
    if (offset < 0)
        return -EINVAL;
    uint64_t off = static_cast<uint64_t>(offset);
    if (off >= m_volume.dataSize)
        return -ENOSPC;
    size = static_cast<size_t>(std::min<uint64_t>(size, m_volume.dataSize - off));
    uint64_t first = off / m_sectorSize;
    uint64_t last = (off + size + m_sectorSize - 1) / m_sectorSize;
    size_t bytes = (last - first) * m_sectorSize;
    uint8_t* tmp = scratch(bytes);
    if (!tmp) {
        m_unstored.lose(first, last - first, ENOMEM);
        return -ENOMEM;
    }
    // A store the container refuses is kept by storeOrKeep; a write that fails before it has its
    // cipher text is lost. Either way the closes hear of it until its sectors are stored.
    int r = 0;
    if (off % m_sectorSize == 0 && size % m_sectorSize == 0) {
        // Whole sectors are encrypted from the request into the buffer: the plaintext is never copied.
        const auto* plain = reinterpret_cast<const uint8_t*>(buf);
        if (encryptSectors(first, plain, tmp, bytes)) {
            r = storeOrKeep(first, last - first, tmp);
        } else {
            r = -EIO;
            m_unstored.lose(first, last - first, EIO);
        }
    } else {
        std::lock_guard lock(m_rmwMutex);
        if (off % m_sectorSize != 0)
            r = readSectors(first, 1, tmp);
        if (r == 0 && (off + size) % m_sectorSize != 0 && (last - 1 > first || off % m_sectorSize == 0))
            r = readSectors(last - 1, 1, tmp + (last - 1 - first) * m_sectorSize);
        if (r == 0) {
            std::memcpy(tmp + (off - first * m_sectorSize), buf, size);
            if (encryptSectors(first, tmp, tmp, bytes)) {
                r = storeOrKeep(first, last - first, tmp);
            } else {
                r = -EIO;
                m_unstored.lose(first, last - first, EIO);
            }
        } else {
            OPENSSL_cleanse(tmp, bytes);
            m_unstored.lose(first, last - first, -r);
        }
    }
    return r < 0 ? r : static_cast<int>(size);
}

void VolumeView::startWriteBack()
{
    const PendingWriteBack range = std::exchange(t_writeBack, {});
    if (range.bytes == 0)
        return;
    std::shared_lock use(m_useMutex);
    // Only a start: a write-back that fails is told by the next flush of the container (its
    // error sequence), and a start that fails leaves the pages for that flush to write.
    if (!m_revoked && m_cachedFd >= 0 &&
        ::sync_file_range(m_cachedFd, range.pos, range.bytes, SYNC_FILE_RANGE_WRITE) != 0 && errno == EIO)
        m_unstored.loseUnknown(EIO);
}

int VolumeView::opFsync()
{
    std::shared_lock use(m_useMutex);
    if (m_revoked)
        return -EIO;
    m_lastFlushNs.store(nowNs(), std::memory_order_relaxed);
    // Refused writes were answered as failed, so this flush does not answer for them; it takes
    // the chance to store them, though.
    retryKept();
    if (::fdatasync(m_fd) == 0)
        return 0;
    m_unstored.loseUnknown(errno);
    return -EIO;
}

int VolumeView::opFallocate(int mode, off_t offset, off_t length)
{
    if (offset < 0 || length < 0)
        return -EINVAL;
    std::shared_lock use(m_useMutex);
    if (m_revoked)
        return -EIO;
    // Both are at most 2^63 - 1, so their unsigned sum cannot wrap.
    if (mode == 0 || mode == FALLOC_FL_KEEP_SIZE)
        return static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) <= m_volume.dataSize ? 0 : -ENOSPC;
    // Discarding or zeroing blocks gives a growing drive's space back (a hole reads as zeros);
    // other drives keep every sector written, so their file does not show which parts are in use.
    if (!(mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) || !m_volume.expandable || m_readOnly)
        return -EOPNOTSUPP;
    uint64_t start = static_cast<uint64_t>(offset);
    uint64_t end = std::min<uint64_t>(start + static_cast<uint64_t>(length), m_volume.dataSize);
    if (end <= start)
        return 0;
    uint64_t from = (start + m_sectorSize - 1) / m_sectorSize * m_sectorSize;
    uint64_t to = end / m_sectorSize * m_sectorSize;
    if (to <= from) {
        std::vector<char> zeros(end - start, 0);
        int r = writeUnlocked(zeros.data(), zeros.size(), offset);
        return r < 0 ? r : 0;
    }
    if (from > start) {
        std::vector<char> zeros(from - start, 0);
        int r = writeUnlocked(zeros.data(), zeros.size(), offset);
        if (r < 0)
            return r;
    }
    if (end > to) {
        std::vector<char> zeros(end - to, 0);
        int r = writeUnlocked(zeros.data(), zeros.size(), static_cast<off_t>(to));
        if (r < 0)
            return r;
    }
    if (::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_volume.dataOffset + from),
                    static_cast<off_t>(to - from)) != 0)
        return -errno; // the caller hears of it; nothing written is lost
    return 0;
}

} // namespace vmqe
