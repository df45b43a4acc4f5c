#include "outside/engine/daemon/FileSystemMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "outside/engine/daemon/ToolRunner.h"
#include "outside/engine/daemon/ViewTuning.h"
#include "outside/engine/daemon/VolumeView.h"

namespace vmqe {

FileSystemKind detectFileSystem(VolumeView& view)
{
    std::vector<char> head(4096, 0);
    if (view.opRead(head.data(), head.size(), 0) < 0)
        return FileSystemKind::Unknown;
    if (std::memcmp(head.data() + 3, "NTFS    ", 8) == 0)
        return FileSystemKind::Ntfs;
    if (static_cast<unsigned char>(head[1080]) == 0x53 && static_cast<unsigned char>(head[1081]) == 0xEF)
        return FileSystemKind::Ext;
    return FileSystemKind::Unknown;
}

bool isMountPoint(const std::string& path)
{
    struct stat self, parent;
    if (::lstat(path.c_str(), &self) != 0)
        return errno == ENOTCONN; // a FUSE mount whose daemon died
    if (!S_ISDIR(self.st_mode))
        return false;
    if (::stat((path + "/..").c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

FileSystemMount::~FileSystemMount()
{
    if (m_mounted)
        (void)unmount(true);
}

bool FileSystemMount::waitForMount(int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (isMountPoint(m_mountPoint))
            return true;
        int status = 0;
        if (m_helper > 0 && ::waitpid(m_helper, &status, WNOHANG) == m_helper) {
            m_helper = -1;
            // A tool that ran and gave up refused the file system; 127: it could not be started.
            m_refused = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
            return false;
        }
        ::usleep(10000);
    }
    return false;
}

bool FileSystemMount::mount(VolumeView& view, FileSystemKind kind, const std::string& mountPoint, uid_t owner,
                            gid_t group, std::string& error)
{
    m_mountPoint = mountPoint;
    m_refused = false;
    bool ro = view.readOnly();
    std::string ids = "uid=" + std::to_string(owner) + ",gid=" + std::to_string(group) + ",umask=077";
    // The drive's owner wrote every byte of it: no device node or set-user-id file in it counts.
    const std::string guard = "nosuid,nodev";
    // Read-only ext4 cannot have its root handed to the owner on disk: as root such a drive is
    // served by fuse2fs, which shows it as the owner's alone through its mount options.
    bool ownerOnlyRo = ::geteuid() == 0 && ro && kind == FileSystemKind::Ext;
    if (::geteuid() == 0 && !ownerOnlyRo) {
        if (!m_loop.attach(view.volumeFile(), ro, view.sectorSize(), error))
            return false;
        m_loop.tune(viewtuning::kMaxRequest, viewtuning::kReadAhead);
        if (kind == FileSystemKind::Ext) {
            unsigned long flags = MS_NOSUID | MS_NODEV | (ro ? MS_RDONLY : 0);
            // A growing drive gives the space of deleted files back to the disk.
            const char* data = (view.expandable() && !ro) ? "discard" : "";
            int r = ::mount(m_loop.device().c_str(), mountPoint.c_str(), "ext4", flags, data);
            // A drive still open for writing elsewhere has a journal to replay: read it without.
            if (r != 0 && ro)
                r = ::mount(m_loop.device().c_str(), mountPoint.c_str(), "ext4", flags, "noload");
            if (r != 0) {
                error = std::string("mount failed: ") + std::strerror(errno);
                m_refused = true;
                m_loop.close();
                return false;
            }
            m_kernel = true;
            m_mounted = true;
            // The drive belongs to the user who opened it; other users get no access.
            if (!ro) {
                if (::chown(mountPoint.c_str(), owner, group) != 0 || ::chmod(mountPoint.c_str(), 0700) != 0) {
                    // Best effort: the drive is open and usable by root either way.
                }
            }
        } else {
            std::string opts = ids + "," + guard + (ro ? ",ro" : "");
            std::string out;
            int r = ToolRunner::run({"ntfs-3g", m_loop.device(), mountPoint, "-o", opts}, &out);
            if (r != 0 || !isMountPoint(mountPoint)) {
                error = "ntfs-3g failed: " + out;
                m_refused = true;
                m_loop.close();
                return false;
            }
            m_kernel = true;
            m_mounted = true;
        }
        m_loop.close();
        return true;
    }
    // A journal left to replay (after a crash, or while someone else writes the drive) is
    // skipped when reading: the view is read-only, and fuse2fs would otherwise refuse the drive.
    std::vector<std::string> argv;
    if (ownerOnlyRo)
        argv = {"fuse2fs", view.volumeFile(), mountPoint, "-f", "-o",
                "ro,norecovery,allow_other,default_permissions," + guard + "," + ids};
    else if (kind == FileSystemKind::Ext)
        argv = {"fuse2fs", view.volumeFile(), mountPoint, "-f", "-o", (ro ? "ro,norecovery," : "rw,") + guard};
    else
        argv = {"ntfs-3g", view.volumeFile(), mountPoint, "-o", "no_detach," + guard + (ro ? ",ro" : "")};
    m_helper = ToolRunner::spawn(argv);
    if (m_helper < 0 || !waitForMount(10000)) {
        error = "cannot mount the drive with " + argv[0];
        if (m_helper > 0) {
            ::kill(m_helper, SIGTERM);
            ::waitpid(m_helper, nullptr, 0);
            m_helper = -1;
        }
        return false;
    }
    m_mounted = true;
    return true;
}

int FileSystemMount::unmount(bool force)
{
    if (!m_mounted)
        return 0;
    if (m_kernel) {
        if (::umount2(m_mountPoint.c_str(), 0) != 0) {
            if (errno != EBUSY)
                return errno;
            if (!force)
                return EBUSY;
            // Write out what is cached, then detach: the open files keep it alive until closed.
            int fd = ::open(m_mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                ::syncfs(fd);
                ::close(fd);
            }
            if (::umount2(m_mountPoint.c_str(), MNT_DETACH) != 0)
                return errno;
        }
        m_mounted = false;
        return 0;
    }
    std::vector<std::string> argv = {"fusermount3", "-u", m_mountPoint};
    if (ToolRunner::run(argv) != 0) {
        if (!force)
            return EBUSY;
        (void)ToolRunner::run({"fusermount3", "-u", "-z", m_mountPoint}); // lazy: detaches whatever it says
    }
    // After a lazy unmount the tool ends only with the last open file; do not wait for that.
    if (m_helper > 0) {
        for (int i = 0; i < 100 && ::waitpid(m_helper, nullptr, WNOHANG) == 0; ++i)
            ::usleep(20000);
        m_helper = -1;
    }
    m_mounted = false;
    return 0;
}

} // namespace vmqe
