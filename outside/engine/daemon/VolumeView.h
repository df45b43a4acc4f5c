#pragma once

#include "outside/engine/container/VolumeAccess.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>

struct fuse;

namespace vmqe {

// Serves the decrypted data area of one open drive as the single file "volume" of a small FUSE
// file system. The file system on the drive is then mounted from that file (through a loop
// device, or by a FUSE file-system tool). The view holds the drive's sector cipher and wipes it
// with itself.
class VolumeView {
public:
    // `containerFd` is the open container (file or device); the view takes it over.
    VolumeView(int containerFd, OpenedVolume volume, bool readOnly);
    ~VolumeView();
    VolumeView(const VolumeView&) = delete;
    VolumeView& operator=(const VolumeView&) = delete;

    // Mounts the view at `folder` (made if missing) and serves it on worker threads.
    bool start(const std::string& folder, std::string& error);
    // Unmounts the view and ends its threads. Idempotent.
    void stop();

    std::string volumeFile() const { return m_folder + "/volume"; }
    uint64_t size() const { return m_volume.dataSize; }
    bool readOnly() const { return m_readOnly; }
    bool expandable() const { return m_volume.expandable; }
    // Waits until nobody holds the volume file open any more (the loop device let it go).
    bool waitUntilClosed(int timeoutMs);
    int openCount() const;

    // The FUSE operations; public for the C callbacks only.
    int opGetattr(const char* path, struct stat* st);
    int opOpen(const char* path, int flags);
    void opRelease();
    int opRead(char* buf, size_t size, off_t offset);
    int opWrite(const char* buf, size_t size, off_t offset);
    int opFsync();
    int opFallocate(int mode, off_t offset, off_t length);

private:
    int readSectors(uint64_t first, uint64_t count, uint8_t* out);
    int writeSectors(uint64_t first, uint64_t count, uint8_t* plain);

    int m_fd;
    OpenedVolume m_volume;
    bool m_readOnly;
    uint32_t m_sectorSize;
    std::string m_folder;
    struct fuse* m_fuse = nullptr;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_closed;
    int m_opens = 0;
    std::mutex m_rmwMutex; // partial-sector writes read, change and write back a whole sector
};

} // namespace vmqe
