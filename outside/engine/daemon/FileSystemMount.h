#pragma once

#include <sys/types.h>

#include <string>

#include "outside/engine/daemon/LoopDevice.h"

namespace vmqe {

class VolumeView;

enum class FileSystemKind { Unknown, Ext, Ntfs };

// Tells the file system in a decrypted volume from its superblock.
FileSystemKind detectFileSystem(VolumeView& view);

// The file system of one open drive, mounted at the letter's mount point. As root it is the
// kernel's ext4 (or ntfs-3g) over a loop device on the volume view; otherwise fuse2fs or ntfs-3g
// run on the view file directly.
class FileSystemMount {
public:
    FileSystemMount() = default;
    ~FileSystemMount();
    FileSystemMount(const FileSystemMount&) = delete;
    FileSystemMount& operator=(const FileSystemMount&) = delete;

    [[nodiscard]] bool mount(VolumeView& view, FileSystemKind kind, const std::string& mountPoint, uid_t owner, gid_t group,
               std::string& error);
    // 0 when unmounted, EBUSY while files are open (unless forced; a forced unmount flushes and
    // detaches the file system, which goes away with the last open file).
    [[nodiscard]] int unmount(bool force);
    bool mounted() const { return m_mounted; }
    // After a failed mount: the file system itself was refused (damaged or unreadable), as
    // opposed to a loop device or a tool that could not be had.
    bool refused() const { return m_refused; }
    const std::string& mountPoint() const { return m_mountPoint; }

private:
    [[nodiscard]] bool waitForMount(int timeoutMs);

    std::string m_mountPoint;
    bool m_mounted = false;
    bool m_kernel = false;  // mounted by the kernel (root); else a FUSE tool of ours
    bool m_refused = false;
    pid_t m_helper = -1;    // the FUSE tool in the foreground, when not root
    LoopDevice m_loop;
};

// True when `path` is the root of a mount (its device differs from its parent's).
bool isMountPoint(const std::string& path);

} // namespace vmqe
