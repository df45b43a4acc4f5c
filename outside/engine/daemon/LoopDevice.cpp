#include "outside/engine/daemon/LoopDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vmqe {

bool LoopDevice::attach(const std::string& file, bool readOnly, uint32_t blockSize, std::string& error)
{
    close();
    int backing = ::open(file.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (backing < 0) {
        error = "cannot open " + file + ": " + std::strerror(errno);
        return false;
    }
    int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        error = std::string("cannot open /dev/loop-control: ") + std::strerror(errno);
        ::close(backing);
        return false;
    }
    bool ok = false;
    // Another process may take the free device between asking and configuring: ask again.
    for (int attempt = 0; attempt < 20 && !ok; ++attempt) {
        int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0) {
            error = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        std::string dev = "/dev/loop" + std::to_string(n);
        int fd = -1;
        for (int wait = 0; wait < 50 && fd < 0; ++wait) {
            fd = ::open(dev.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                ::usleep(10000); // the device node may appear a moment later
            else if (fd < 0)
                break;
        }
        if (fd < 0) {
            error = "cannot open " + dev + ": " + std::strerror(errno);
            continue;
        }
        loop_config config {};
        config.fd = static_cast<uint32_t>(backing);
        config.block_size = blockSize;
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0);
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            // Direct I/O keeps several requests in flight, which the view serves in parallel.
            ::ioctl(fd, LOOP_SET_DIRECT_IO, 1UL);
            m_fd = fd;
            m_device = dev;
            ok = true;
        } else {
            error = "cannot configure " + dev + ": " + std::strerror(errno);
            ::close(fd);
        }
    }
    ::close(control);
    ::close(backing);
    return ok;
}

void LoopDevice::tune(uint32_t maxRequestBytes, uint32_t readAheadBytes)
{
    if (m_fd < 0)
        return;
    std::ofstream(("/sys/block/" + m_device.substr(m_device.rfind('/') + 1) + "/queue/max_sectors_kb").c_str())
        << maxRequestBytes / 1024 << "\n";
    ::ioctl(m_fd, BLKRASET, static_cast<unsigned long>(readAheadBytes / 512));
}

void LoopDevice::conceal(uint64_t fileDevice, uint64_t fileInode) const
{
    if (m_device.empty())
        return;
    const int fd = ::open(m_device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    loop_info64 info {};
    uint64_t bytes = 0;
    // The device may have been let go and taken for another file meanwhile: that one is left alone.
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0 && info.lo_device == fileDevice && info.lo_inode == fileInode &&
        ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
        // An offset past the file's end leaves the device empty; the kernel drops its cache then.
        info.lo_offset += (bytes + (1u << 20)) & ~uint64_t((1u << 20) - 1);
        (void)::ioctl(fd, LOOP_SET_STATUS64, &info);
    }
    ::close(fd);
}

void LoopDevice::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace vmqe
