#define FUSE_USE_VERSION 314
#include "outside/engine/daemon/VolumeView.h"

#include <fuse3/fuse.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "outside/engine/daemon/EnginePaths.h"

namespace vmqe {

namespace {

constexpr const char* kVolumeName = "/volume";

VolumeView* self() { return static_cast<VolumeView*>(fuse_get_context()->private_data); }

int cbGetattr(const char* path, struct stat* st, struct fuse_file_info*) { return self()->opGetattr(path, st); }

int cbReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, kVolumeName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int cbOpen(const char* path, struct fuse_file_info* fi)
{
    int r = self()->opOpen(path, fi->flags);
    // No page cache for the view: the file system above caches, and no plaintext lingers here.
    fi->direct_io = 1;
    return r;
}

int cbRelease(const char*, struct fuse_file_info*)
{
    self()->opRelease();
    return 0;
}

int cbRead(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info*) { return self()->opRead(buf, size, offset); }
int cbWrite(const char*, const char* buf, size_t size, off_t offset, struct fuse_file_info*) { return self()->opWrite(buf, size, offset); }
int cbFsync(const char*, int, struct fuse_file_info*) { return self()->opFsync(); }
int cbFlush(const char*, struct fuse_file_info*) { return 0; }
int cbFallocate(const char*, int mode, off_t offset, off_t length, struct fuse_file_info*) { return self()->opFallocate(mode, offset, length); }
int cbTruncate(const char*, off_t, struct fuse_file_info*) { return -EPERM; }

void* cbInit(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    conn->max_write = 1u << 20;
    conn->max_readahead = 1u << 20;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->use_ino = 0;
    return fuse_get_context()->private_data;
}

fuse_operations makeOperations()
{
    fuse_operations ops {};
    ops.getattr = cbGetattr;
    ops.readdir = cbReaddir;
    ops.open = cbOpen;
    ops.release = cbRelease;
    ops.read = cbRead;
    ops.write = cbWrite;
    ops.fsync = cbFsync;
    ops.flush = cbFlush;
    ops.fallocate = cbFallocate;
    ops.truncate = cbTruncate;
    ops.init = cbInit;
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

// A per-thread scratch buffer for sectors on their way to the container: no allocation and no
// zero-filling for each request.
uint8_t* writeScratch(size_t bytes)
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local size_t capacity = 0;
    if (capacity < bytes) {
        buffer.reset(new uint8_t[bytes]);
        capacity = bytes;
    }
    return buffer.get();
}

} // namespace

VolumeView::VolumeView(int containerFd, OpenedVolume volume, bool readOnly)
    : m_fd(containerFd), m_volume(std::move(volume)), m_readOnly(readOnly || m_volume.readOnly)
{
    m_sectorSize = m_volume.cipher ? m_volume.cipher->sectorSize() : 512;
    if (m_sectorSize == 0)
        m_sectorSize = 512;
}

VolumeView::~VolumeView()
{
    stop();
    m_volume.cipher.reset();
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
    static const fuse_operations ops = makeOperations();
    std::vector<std::string> argv = {"vmqe-view", "-o", "fsname=vmqe-view,subtype=vmqe"};
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(raw.size()), raw.data());
    m_fuse = fuse_new(&args, &ops, sizeof(ops), this);
    fuse_opt_free_args(&args);
    if (!m_fuse) {
        error = "fuse_new failed";
        return false;
    }
    if (fuse_mount(m_fuse, folder.c_str()) != 0) {
        fuse_destroy(m_fuse);
        m_fuse = nullptr;
        error = "cannot mount the volume view at " + folder;
        return false;
    }
    m_thread = std::thread([this] {
        fuse_loop_config* cfg = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(cfg, 0);
        fuse_loop_cfg_set_max_threads(cfg, 16);
        fuse_loop_cfg_set_idle_threads(cfg, 4);
        fuse_loop_mt(m_fuse, cfg);
        fuse_loop_cfg_destroy(cfg);
    });
    return true;
}

void VolumeView::stop()
{
    if (!m_fuse)
        return;
    fuse_exit(m_fuse);
    // Unmounting ends the session, which wakes the workers blocked on the device.
    fuse_unmount(m_fuse);
    if (m_thread.joinable())
        m_thread.join();
    fuse_destroy(m_fuse);
    m_fuse = nullptr;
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

int VolumeView::opGetattr(const char* path, struct stat* st)
{
    std::memset(st, 0, sizeof(*st));
    st->st_uid = ::geteuid();
    st->st_gid = ::getegid();
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kVolumeName) == 0) {
        st->st_mode = S_IFREG | (m_readOnly ? 0400 : 0600);
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(m_volume.dataSize);
        st->st_blksize = m_sectorSize;
        return 0;
    }
    return -ENOENT;
}

int VolumeView::opOpen(const char* path, int flags)
{
    if (std::strcmp(path, kVolumeName) != 0)
        return -ENOENT;
    if (m_readOnly && (flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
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

int VolumeView::readSectors(uint64_t first, uint64_t count, uint8_t* out)
{
    size_t bytes = count * m_sectorSize;
    off_t pos = static_cast<off_t>(m_volume.dataOffset + first * m_sectorSize);
    ssize_t done = transferAll(m_fd, out, bytes, pos, false);
    if (done < 0)
        return -EIO;
    // A growing drive's file may end before its nominal size: the rest reads as zeros.
    std::memset(out + done, 0, bytes - static_cast<size_t>(done));
    // The cipher leaves sectors that were never written (holes of a quick or growing drive) as
    // zeros rather than decrypting them.
    m_volume.cipher->decrypt(first, out, bytes);
    return 0;
}

int VolumeView::writeSectors(uint64_t first, uint64_t count, uint8_t* plain)
{
    size_t bytes = count * m_sectorSize;
    m_volume.cipher->encrypt(first, plain, bytes);
    off_t pos = static_cast<off_t>(m_volume.dataOffset + first * m_sectorSize);
    if (transferAll(m_fd, plain, bytes, pos, true) < 0)
        return errno == ENOSPC ? -ENOSPC : -EIO;
    return 0;
}

int VolumeView::opRead(char* buf, size_t size, off_t offset)
{
    if (offset < 0)
        return -EINVAL;
    uint64_t off = static_cast<uint64_t>(offset);
    if (off >= m_volume.dataSize)
        return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, m_volume.dataSize - off));
    uint64_t first = off / m_sectorSize;
    uint64_t last = (off + size + m_sectorSize - 1) / m_sectorSize;
    if (off % m_sectorSize == 0 && size % m_sectorSize == 0) {
        int r = readSectors(first, last - first, reinterpret_cast<uint8_t*>(buf));
        return r < 0 ? r : static_cast<int>(size);
    }
    std::vector<uint8_t> tmp((last - first) * m_sectorSize);
    int r = readSectors(first, last - first, tmp.data());
    if (r == 0)
        std::memcpy(buf, tmp.data() + (off - first * m_sectorSize), size);
    OPENSSL_cleanse(tmp.data(), tmp.size());
    return r < 0 ? r : static_cast<int>(size);
}

int VolumeView::opWrite(const char* buf, size_t size, off_t offset)
{
    if (m_readOnly)
        return -EROFS;
    if (offset < 0)
        return -EINVAL;
    uint64_t off = static_cast<uint64_t>(offset);
    if (off >= m_volume.dataSize)
        return -ENOSPC;
    size = static_cast<size_t>(std::min<uint64_t>(size, m_volume.dataSize - off));
    uint64_t first = off / m_sectorSize;
    uint64_t last = (off + size + m_sectorSize - 1) / m_sectorSize;
    size_t bytes = (last - first) * m_sectorSize;
    uint8_t* tmp = writeScratch(bytes);
    int r = 0;
    if (off % m_sectorSize == 0 && size % m_sectorSize == 0) {
        std::memcpy(tmp, buf, size);
        r = writeSectors(first, last - first, tmp); // leaves only ciphertext behind in the buffer
    } else {
        std::lock_guard lock(m_rmwMutex);
        if (off % m_sectorSize != 0)
            r = readSectors(first, 1, tmp);
        if (r == 0 && (off + size) % m_sectorSize != 0 && (last - 1 > first || off % m_sectorSize == 0))
            r = readSectors(last - 1, 1, tmp + (last - 1 - first) * m_sectorSize);
        if (r == 0) {
            std::memcpy(tmp + (off - first * m_sectorSize), buf, size);
            r = writeSectors(first, last - first, tmp);
        } else {
            OPENSSL_cleanse(tmp, bytes);
        }
    }
    return r < 0 ? r : static_cast<int>(size);
}

int VolumeView::opFsync()
{
    return ::fdatasync(m_fd) == 0 ? 0 : -EIO;
}

int VolumeView::opFallocate(int mode, off_t offset, off_t length)
{
    if (offset < 0 || length < 0)
        return -EINVAL;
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
        int r = opWrite(zeros.data(), zeros.size(), offset);
        return r < 0 ? r : 0;
    }
    if (from > start) {
        std::vector<char> zeros(from - start, 0);
        int r = opWrite(zeros.data(), zeros.size(), offset);
        if (r < 0)
            return r;
    }
    if (end > to) {
        std::vector<char> zeros(end - to, 0);
        int r = opWrite(zeros.data(), zeros.size(), static_cast<off_t>(to));
        if (r < 0)
            return r;
    }
    if (::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_volume.dataOffset + from),
                    static_cast<off_t>(to - from)) != 0)
        return -errno;
    return 0;
}

} // namespace vmqe
