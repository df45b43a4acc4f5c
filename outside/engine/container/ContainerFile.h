#pragma once

// An open container (file, device or partition range) with positions relative to its start,
// and the advisory lock that keeps header writers away from an open drive.

#include "ContainerLock.h"
#include "TargetPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace vmqe {

class ContainerFile {
public:
    enum Mode { ReadOnly, ReadWrite };
    ContainerFile() = default;
    ~ContainerFile();
    ContainerFile(ContainerFile&& o) noexcept;
    ContainerFile& operator=(ContainerFile&& o) noexcept;
    ContainerFile(const ContainerFile&) = delete;
    ContainerFile& operator=(const ContainerFile&) = delete;

    // 0, 6 when missing, 38 when not permitted, 52 for anything but a regular file or a block
    // device, 35 for a block device to be written that is in use, 1 otherwise.
    [[nodiscard]] int open(const Target& target, Mode mode);
    // Works on a duplicate of `fd`, an open descriptor of `target.file` (locks taken through it
    // belong to the caller's open file as well).
    [[nodiscard]] int adopt(int fd, const Target& target);
    // Resolves `path` and opens it.
    [[nodiscard]] int open(const char* path, Mode mode);
    // Takes this process's lock of the file (shared or exclusive), then the engines' header lock
    // of the container (ContainerLock), waiting briefly for another engine's short header access:
    // 55 while another holder keeps it. The exclusive one also takes the writer's lock and is
    // refused while a drive of the container is open (for writing, or for its owner). The container's own flock is taken besides where
    // nobody else holds it (engines of old know only that one), but nobody who holds it stops us.
    // All are held until the file is closed.
    [[nodiscard]] int lockShared();
    [[nodiscard]] int lockExclusive();
    // Whether a drive of this container is open for writing, in this engine or another.
    [[nodiscard]] bool openForWritingElsewhere();

    [[nodiscard]] bool read(uint64_t pos, void* buf, size_t n) const;  // false on a short read
    size_t readSome(uint64_t pos, void* buf, size_t n) const;
    [[nodiscard]] bool write(uint64_t pos, const void* buf, size_t n);
    [[nodiscard]] bool sync();
    uint64_t size() const;  // bytes from the start of the target to its end
    int fd() const { return m_fd; }
    const Target& target() const { return m_target; }

private:
    // Declared first so that they are released after the file (and its flock) is closed.
    std::shared_ptr<std::shared_mutex> m_mutex;
    std::shared_lock<std::shared_mutex> m_sharedLock;
    std::unique_lock<std::shared_mutex> m_uniqueLock;
    ContainerLock m_lock;
    int m_fd = -1;
    Target m_target;
};

// Serialises this process's header readers and writers of one file (by device and inode), so
// that the file locks only ever meet other processes, and work on one file never waits for another.
std::shared_ptr<std::shared_mutex> fileMutex(int fd);

// Opens a container file or device without blocking on anything else: 0 with `fd` set, or the
// result codes of ContainerFile::open. Every open of a block device for writing ends here and
// claims the device exclusively.
[[nodiscard]] int openContainerPath(const std::string& path, bool readOnly, int& fd);

// Maps an errno of open/read/write to a result code.
int resultOfErrno(int err);

} // namespace vmqe
