#pragma once

#include <cstdint>
#include <string>

namespace vmqe {

// A loop block device over a file (the volume view), so the kernel can mount the file system
// held in it. It detaches itself once the file system on it is unmounted and the device is
// closed (autoclear), which also lets go of the file.
class LoopDevice {
public:
    LoopDevice() = default;
    ~LoopDevice() { close(); }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    [[nodiscard]] bool attach(const std::string& file, bool readOnly, uint32_t blockSize, std::string& error);
    const std::string& device() const { return m_device; }
    // Caps one request of the device at `maxRequestBytes` (what the file under it takes at once,
    // so that no request is split into a full one and a small rest) and sets the read-ahead of
    // file systems mounted from it. Before mounting; best effort.
    void tune(uint32_t maxRequestBytes, uint32_t readAheadBytes);
    // Drops this process's hold on the device; a mounted file system keeps it alive.
    void close();
    // Shows nothing of the file through the device any more (its size becomes 0, and what it
    // cached is dropped where nothing pins it), while the file system on it still holds it after
    // a forced close. Only while the device still serves the file of `fileDevice`, `fileInode`.
    void conceal(uint64_t fileDevice, uint64_t fileInode) const;

private:
    int m_fd = -1;
    std::string m_device;
};

} // namespace vmqe
