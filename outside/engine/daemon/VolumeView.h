#pragma once

#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DriveView.h"
#include "outside/engine/daemon/UnstoredWrites.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>

struct fuse_session;

namespace vmqe {

class SessionWorkers;

// Serves the decrypted data area of one open drive as the single file "volume" of a small FUSE
// file system. The file system on the drive is then mounted from that file (through a loop
// device, or by a FUSE file-system tool). The view holds the drive's sector cipher and wipes it
// with itself. It uses libfuse's low-level interface: requests go by inode without path
// look-ups, reads are decrypted in a buffer of the worker thread and replied from there, and
// writes are encrypted straight from the request.
class VolumeView final : public DriveView {
public:
    // `containerFd` is the open container (file or device); the view takes it over.
    VolumeView(int containerFd, OpenedVolume volume, bool readOnly);
    ~VolumeView() override;
    VolumeView(const VolumeView&) = delete;
    VolumeView& operator=(const VolumeView&) = delete;

    // Mounts the view at `folder` (made if missing) and serves it on worker threads.
    [[nodiscard]] bool start(const std::string& folder, std::string& error) override;
    // Unmounts the view and ends its threads. Idempotent.
    void stop();

    std::string volumeFile() const { return m_folder + "/volume"; }
    uint64_t size() const { return m_volume.dataSize; }
    uint32_t sectorSize() const { return m_sectorSize; }
    bool readOnly() const { return m_readOnly; }
    bool expandable() const { return m_volume.expandable; }
    // Waits until nobody holds the volume file open any more (the loop device let it go).
    [[nodiscard]] bool waitUntilClosed(int timeoutMs) override;
    int openCount() const override;

    // The FUSE operations; public for the C callbacks only. `ino` 1 is the root, 2 the volume.
    // Stores again what the container refused before, flushes it (fdatasync) and tells whether
    // everything written to the view is stored: false, with the latest failure's errno in
    // `error`, while any write is kept in memory or was lost. Told at every call until resolved.
    [[nodiscard]] bool flushContainer(int& error) override;
    // What is not stored, for the log (see UnstoredWrites::describe).
    std::string unstoredWrites() const override { return m_unstored.describe(); }

    // Ends the view's service at once, for a forced close while the file system above still holds
    // the volume file: every request from now on fails, the key is wiped and the container's
    // descriptor (with its lock) is closed; what it kept of refused writes is dropped. The view's
    // mount goes with the view. Idempotent.
    void revoke() override;
    bool revoked() const;
    // A revoked view holds no thread: its remaining requests (errors, and the last release) are
    // answered on the calling thread from time to time. False once its service has ended.
    bool serveRevoked() override;
    // After a failed start: ENOMEM when memory, EAGAIN when a thread or descriptor could not be
    // had, else 0.
    int startError() const override { return m_startError; }

    int opGetattr(uint64_t ino, struct stat* st);
    int opOpen(int flags);
    void opRelease();
    // Decrypts [offset, offset + size) into a buffer of the calling thread, valid until its next
    // request; `data` points at the first byte. The bytes (short at the end), or -errno.
    ssize_t readPlain(size_t size, off_t offset, const uint8_t*& data);
    int opRead(char* buf, size_t size, off_t offset);
    int opWrite(const char* buf, size_t size, off_t offset);
    int opFsync();
    // Starts the write-back of the calling worker's last small write; called after its answer.
    void startWriteBack();
    int opFallocate(int mode, off_t offset, off_t length);
    // The root's entries from `offset` on, as many as fit `room` bytes of `out`: the bytes used,
    // or -ENOTDIR when `ino` is not the root, -EINVAL for a negative offset. Allocates nothing.
    static ssize_t listDirectory(uint64_t ino, off_t offset, char* out, size_t room);

private:
    void useDirectIo();
    // Stores sectors, keeping them when the container refuses them (see UnstoredWrites).
    [[nodiscard]] int storeOrKeep(uint64_t first, uint64_t count, const uint8_t* cipherText);
    // Stores what was kept, through an aligned buffer.
    void retryKept();
    int writeUnlocked(const char* buf, size_t size, off_t offset); // with m_useMutex held shared
    // Reads or writes the container; the bytes moved or -1 with errno.
    ssize_t transfer(uint8_t* data, size_t bytes, off_t pos, bool write);
    [[nodiscard]] int readSectors(uint64_t first, uint64_t count, uint8_t* out);
    [[nodiscard]] int storeSectors(uint64_t first, uint64_t count, const uint8_t* cipherText);
    // Decrypts `data` in place, or encrypts `plain` into `data` (the same buffer or another).
    // False when the cipher failed.
    [[nodiscard]] bool decryptSectors(uint64_t first, uint8_t* data, size_t bytes);
    [[nodiscard]] bool encryptSectors(uint64_t first, const uint8_t* plain, uint8_t* data, size_t bytes);

    int m_fd;
    // The same container without O_DIRECT, for small writes (see storeSectors); -1 when the
    // container is not written directly.
    int m_cachedFd = -1;
    OpenedVolume m_volume;
    bool m_readOnly;
    uint32_t m_sectorSize;
    UnstoredWrites m_unstored;
    std::string m_folder;
    struct fuse_session* m_session = nullptr;
    std::unique_ptr<SessionWorkers> m_workers;
    std::thread m_thread;
    int m_startError = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_closed;
    int m_opens = 0;
    std::atomic<bool> m_direct {false};
    std::mutex m_rmwMutex; // partial-sector writes read, change and write back a whole sector
    // Held shared by every request that uses the descriptor or the cipher, alone by revoke().
    mutable std::shared_mutex m_useMutex;
    bool m_revoked = false;                // under m_useMutex
    std::atomic<int64_t> m_lastFlushNs {INT64_MIN / 2}; // steady clock, of the last flush asked for
};

} // namespace vmqe
