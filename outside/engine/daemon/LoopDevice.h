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

    bool attach(const std::string& file, bool readOnly, uint32_t blockSize, std::string& error);
    const std::string& device() const { return m_device; }
    // Drops this process's hold on the device; a mounted file system keeps it alive.
    void close();

private:
    int m_fd = -1;
    std::string m_device;
};

} // namespace vmqe
