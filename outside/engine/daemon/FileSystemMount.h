#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "outside/engine/daemon/DriveFileSystem.h"
#include "outside/engine/daemon/LoopDevice.h"

namespace vmqe {

class VolumeView;

enum class FileSystemKind { Unknown, Ext, Ntfs };

// Tells the file system in a decrypted volume from its superblock.
FileSystemKind detectFileSystem(VolumeView& view);

// The file system of one open drive, mounted at the letter's mount point. As root it is the
// kernel's ext4 (or ntfs-3g) over a loop device on the volume view; otherwise fuse2fs or ntfs-3g
// run on the view file directly.
class FileSystemMount final : public DriveFileSystem {
public:
    FileSystemMount() = default;
    ~FileSystemMount() override;
    FileSystemMount(const FileSystemMount&) = delete;
    FileSystemMount& operator=(const FileSystemMount&) = delete;

    // As root the file system is first mounted at `staging`, a folder only root can enter (made
    // here, gone afterwards), its root folder given to `owner` alone, and only then attached at
    // `mountPoint`, which is never followed if it is a link. Without root it is mounted at
    // `mountPoint` directly, which is then the user's own.
    [[nodiscard]] bool mount(VolumeView& view, FileSystemKind kind, const std::string& staging,
                             const std::string& mountPoint, uid_t owner, gid_t group, std::string& error);
    // Writes out what the file system holds in memory (syncfs): 0, or the errno it failed with.
    [[nodiscard]] int flush() override;
    // 0 when unmounted, EBUSY while files are open (unless forced). A forced unmount with files
    // still open ends every access to the drive's content first: ext4 is shut down, a FUSE
    // server is ended; the file system is then detached and goes with the last open file.
    [[nodiscard]] int unmount(bool force) override;
    bool mounted() const override { return m_mounted; }
    // After a failed mount: the file system itself was refused (damaged or unreadable), as
    // opposed to a loop device or a tool that could not be had.
    bool refused() const { return m_refused; }
    const std::string& mountPoint() const override { return m_mountPoint; }

private:
    [[nodiscard]] bool waitForMount(const std::string& where, int timeoutMs);
    [[nodiscard]] bool mountAsRoot(VolumeView& view, FileSystemKind kind, const std::string& staging, uid_t owner,
                                   gid_t group, std::string& error);
    // Ends the FUSE tool serving the drive: asked first, so that it writes out what it holds,
    // then killed, which cuts its connection. Waits for it; nothing when there is none.
    void endServer(int graceMs);

    std::string m_mountPoint;
    bool m_mounted = false;
    bool m_byRoot = false;     // attached by root, detached with umount2
    bool m_kernelExt = false;  // the kernel's ext4
    bool m_refused = false;
    pid_t m_helper = -1;       // the FUSE tool in the foreground, when there is one
    LoopDevice m_loop;
    struct stat m_viewFile {}; // the file the loop device serves
};

// Attaches the mount at `from` (a folder only root can enter) at the folder `to` as well, without
// following `to` if it is a link, and detaches it from `from`. False with `error` set.
[[nodiscard]] bool moveMount(const std::string& from, const std::string& to, std::string& error);

// True when `path` is the root of a mount (its device differs from its parent's).
bool isMountPoint(const std::string& path);

} // namespace vmqe
