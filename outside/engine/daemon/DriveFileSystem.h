#pragma once

#include <string>

namespace vmqe {

// What the drive table asks of a drive's mounted file system: write it out, and detach it.
// FileSystemMount is the real one.
class DriveFileSystem {
public:
    virtual ~DriveFileSystem() = default;

    // Writes out what the file system holds in memory: 0, or the errno it failed with.
    [[nodiscard]] virtual int flush() = 0;
    // 0 when unmounted, EBUSY while files are open (unless forced).
    [[nodiscard]] virtual int unmount(bool force) = 0;
    virtual bool mounted() const = 0;
    virtual const std::string& mountPoint() const = 0;
};

} // namespace vmqe
