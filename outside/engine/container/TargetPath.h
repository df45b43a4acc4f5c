#pragma once

// What a path handed to the engine names: a file, a block device, or a partition written as
// "\Device\Harddisk%d\Partition%d" / "\Device\HarddiskVolume%d" (a byte range of a disk).

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vmqe {

struct Target {
    std::string file;     // the file or device node that holds the bytes
    uint64_t base = 0;    // where the target starts inside `file`
    uint64_t length = 0;  // its length for devices and partitions; 0 for a plain file (its size)
    bool device = false;  // a device or partition, not a file of its own
    bool hasDevice = false;  // a block device serves these bytes (a partition's node, a loop device)
    dev_t blockDevice = 0;   // ... and its number, as st_dev of a file system mounted from it
};

class TargetPath {
public:
    // 0, 52 for a relative, empty or overlong path, 60 for a partition that does not exist.
    [[nodiscard]] static int resolve(const char* path, Target& out);
    // The same without touching a plain path: it is named only, as a file of its own, until
    // probe() looks at it through a descriptor opened with the rights of whoever asked.
    [[nodiscard]] static int resolveName(const char* path, Target& out);
    // Completes a plain path's target from `fd`, the path opened: a block device, its number
    // and its length.
    static void probe(int fd, Target& out);
    // Parses a device path; false when `path` is not one.
    [[nodiscard]] static bool parseDevicePath(const std::string& path, bool& volume, uint32_t& disk, uint32_t& partition);
};

} // namespace vmqe
