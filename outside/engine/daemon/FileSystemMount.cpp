#include "outside/engine/daemon/FileSystemMount.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/types.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "outside/engine/daemon/ToolRunner.h"
#include "outside/engine/daemon/ViewTuning.h"
#include "outside/engine/daemon/VolumeView.h"

// Shuts a file system down: every later access to it fails (ext4 and others; <linux/fs.h> of
// older kernels does not name it yet).
#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
#ifndef FS_SHUTDOWN_FLAGS_DEFAULT
#define FS_SHUTDOWN_FLAGS_DEFAULT 0x0 // writes out what is cached, then shuts down
#endif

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
    endServer(0);
}

bool FileSystemMount::waitForMount(const std::string& where, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (isMountPoint(where))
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

bool moveMount(const std::string& from, const std::string& to, std::string& error)
{
    // A copy of the mount, not yet attached anywhere: moving it needs no private parent.
    const int tree = ::open_tree(AT_FDCWD, from.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
    if (tree < 0) {
        error = "cannot take the mount at " + from + ": " + std::strerror(errno);
        return false;
    }
    // The mount point's folder may belong to the drive's owner: a link put in its place is not
    // followed, the mount lands on the folder that was opened or nowhere.
    const int target = ::open(to.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    bool moved = false;
    if (target < 0)
        error = "cannot open " + to + ": " + std::strerror(errno);
    else if (::move_mount(tree, "", target, "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0)
        error = "cannot attach the drive at " + to + ": " + std::strerror(errno);
    else
        moved = true;
    if (target >= 0)
        ::close(target);
    ::close(tree);
    ::umount2(from.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    return moved;
}

bool FileSystemMount::mountAsRoot(VolumeView& view, FileSystemKind kind, const std::string& staging, uid_t owner,
                                  gid_t group, std::string& error)
{
    const bool ro = view.readOnly();
    const std::string ids = "uid=" + std::to_string(owner) + ",gid=" + std::to_string(group) + ",umask=077";
    // The drive's owner wrote every byte of it: no device node or set-user-id file in it counts.
    const std::string guard = "nosuid,nodev";
    if (kind == FileSystemKind::Ext && ro) {
        // Read-only ext4 cannot have its root handed to the owner on disk: such a drive is served
        // by fuse2fs, which shows it as the owner's alone through its mount options. A journal
        // left to replay is skipped: the view is read-only.
        m_helper = ToolRunner::spawn({"fuse2fs", view.volumeFile(), staging, "-f", "-o",
                                      "ro,norecovery,allow_other,default_permissions," + guard + "," + ids});
        if (m_helper < 0 || !waitForMount(staging, 10000)) {
            error = "cannot mount the drive with fuse2fs";
            return false;
        }
        return true;
    }
    if (!m_loop.attach(view.volumeFile(), ro, view.sectorSize(), error))
        return false;
    (void)::stat(view.volumeFile().c_str(), &m_viewFile);
    m_loop.tune(viewtuning::kMaxRequest, viewtuning::kReadAhead);
    if (kind == FileSystemKind::Ext) {
        const unsigned long flags = MS_NOSUID | MS_NODEV;
        // Blocks are marked written when they are allocated, not when their write succeeded
        // (which is ext4's default): a write the container refuses is kept by the view and
        // stored later, and the file then holds it rather than reading as zeros. A growing drive
        // gives the space of deleted files back to the disk.
        const char* data = view.expandable() ? "nodioread_nolock,discard" : "nodioread_nolock";
        if (::mount(m_loop.device().c_str(), staging.c_str(), "ext4", flags, data) != 0) {
            error = std::string("mount failed: ") + std::strerror(errno);
            m_refused = true;
            m_loop.close();
            return false;
        }
        m_kernelExt = true;
        // The drive's root belongs to the user who opened it, others get no access: set while
        // nobody but root can reach it.
        if (::chown(staging.c_str(), owner, group) != 0 || ::chmod(staging.c_str(), 0700) != 0) {
            // Best effort (a file system the kernel keeps read-only after errors): the folder
            // it is attached in is the owner's alone either way.
        }
    } else {
        // In the foreground, so that a forced close can end it.
        m_helper = ToolRunner::spawn(
            {"ntfs-3g", m_loop.device(), staging, "-o", "no_detach," + ids + "," + guard + (ro ? ",ro" : "")});
        if (m_helper < 0 || !waitForMount(staging, 10000)) {
            error = "ntfs-3g failed on " + m_loop.device();
            endServer(0);
            m_loop.close();
            return false;
        }
    }
    m_loop.close();
    return true;
}

bool FileSystemMount::mount(VolumeView& view, FileSystemKind kind, const std::string& staging,
                            const std::string& mountPoint, uid_t owner, gid_t group, std::string& error)
{
    m_mountPoint = mountPoint;
    m_refused = false;
    m_kernelExt = false;
    if (::geteuid() == 0) {
        // Made afresh: a folder of root's with mode 0700, inside a folder of root's.
        ::rmdir(staging.c_str());
        if (::mkdir(staging.c_str(), 0700) != 0) {
            error = "cannot make " + staging + ": " + std::strerror(errno);
            return false;
        }
        bool ok = mountAsRoot(view, kind, staging, owner, group, error) && moveMount(staging, mountPoint, error);
        if (!ok) {
            ::umount2(staging.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
            endServer(0);
        }
        ::rmdir(staging.c_str());
        if (!ok)
            return false;
        m_byRoot = true;
        m_mounted = true;
        return true;
    }
    // A journal left to replay (after a crash, or while someone else writes the drive) is
    // skipped when reading: the view is read-only, and fuse2fs would otherwise refuse the drive.
    const bool ro = view.readOnly();
    const std::string guard = "nosuid,nodev";
    std::vector<std::string> argv;
    if (kind == FileSystemKind::Ext)
        argv = {"fuse2fs", view.volumeFile(), mountPoint, "-f", "-o", (ro ? "ro,norecovery," : "rw,") + guard};
    else
        argv = {"ntfs-3g", view.volumeFile(), mountPoint, "-o", "no_detach," + guard + (ro ? ",ro" : "")};
    m_helper = ToolRunner::spawn(argv);
    if (m_helper < 0 || !waitForMount(mountPoint, 10000)) {
        error = "cannot mount the drive with " + argv[0];
        endServer(0);
        return false;
    }
    m_mounted = true;
    return true;
}

int FileSystemMount::flush()
{
    if (!m_mounted)
        return 0;
    const int fd = ::open(m_mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

void FileSystemMount::endServer(int graceMs)
{
    if (m_helper <= 0)
        return;
    if (graceMs > 0)
        ::kill(m_helper, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (::waitpid(m_helper, nullptr, WNOHANG) == m_helper) {
            m_helper = -1;
            return;
        }
        ::usleep(20000);
    }
    // Killed, its connection to the kernel is cut: every request on the drive fails from then on.
    ::kill(m_helper, SIGKILL);
    while (::waitpid(m_helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_helper = -1;
}

namespace {

// The id of the mount at `path` (0 when unknown).
uint64_t mountIdOf(const std::string& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    return sx.stx_mnt_id;
}

// A /proc file of a process that may end while it is read: plain reads, so its vanishing is an
// empty text and never an exception (a stream's buffer throws on a failed read).
std::string readProcFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// Descriptors of this process for the files that processes still hold open on the mount
// `mountId`: taken from the holder where that is allowed (root), else opened again through its
// descriptor's entry in /proc (the holder's own user); files neither can reach are left out.
std::vector<int> takeHeldFiles(uint64_t mountId)
{
    std::vector<int> taken;
    if (mountId == 0)
        return taken;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return taken;
    const std::string wanted = "mnt_id:\t" + std::to_string(mountId) + "\n";
    while (dirent* p = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(p->d_name));
        if (pid <= 0 || pid == ::getpid())
            continue;
        const std::string folder = std::string("/proc/") + p->d_name;
        DIR* fds = ::opendir((folder + "/fdinfo").c_str());
        if (!fds)
            continue;
        int pidfd = -1;
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] < '0' || f->d_name[0] > '9')
                continue;
            const std::string text = readProcFile(folder + "/fdinfo/" + f->d_name);
            if (text.find(wanted) == std::string::npos)
                continue;
            if (pidfd < 0)
                pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            int fd = pidfd < 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, std::atoi(f->d_name), 0));
            if (fd < 0)
                fd = ::open((folder + "/fd/" + f->d_name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0)
                taken.push_back(fd);
        }
        if (pidfd >= 0)
            ::close(pidfd);
        ::closedir(fds);
    }
    ::closedir(proc);
    return taken;
}

// Drops what the page cache keeps of `files` and closes them: once a FUSE drive's server has
// ended, nothing of its content is read from memory either. (Pages a process has mapped stay
// with that mapping.)
void dropCachedPages(const std::vector<int>& files)
{
    for (int fd : files) {
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Waits for a FUSE tool whose file system was unmounted to write out what it held and end.
bool waitForExit(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        ::usleep(20000);
    }
    return false;
}

} // namespace

int FileSystemMount::unmount(bool force)
{
    if (!m_mounted)
        return 0;
    if (m_byRoot) {
        // A forced close detaches whatever else refused the unmount (EINVAL: nothing is mounted
        // there any more).
        const auto detachedAnyway = [&] {
            return errno != EBUSY && (::umount2(m_mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0 || errno == EINVAL);
        };
        if (::umount2(m_mountPoint.c_str(), UMOUNT_NOFOLLOW) != 0 && !(force && detachedAnyway())) {
            if (errno != EBUSY)
                return errno;
            if (!force)
                return EBUSY;
            // Nobody reads or writes the drive's content from here on, whoever holds a file of it:
            // ext4 writes out what it caches and shuts down, a FUSE tool is ended and what the
            // page cache kept of its files is dropped.
            const std::vector<int> held = m_helper > 0 ? takeHeldFiles(mountIdOf(m_mountPoint)) : std::vector<int> {};
            if (m_kernelExt) {
                const int fd = ::open(m_mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    __u32 how = FS_SHUTDOWN_FLAGS_DEFAULT;
                    (void)::ioctl(fd, FS_IOC_SHUTDOWN, &how);
                    ::close(fd);
                }
                // Nor does the loop device under it show what it cached to root or the disk group.
                m_loop.conceal(m_viewFile.st_dev, m_viewFile.st_ino);
            }
            endServer(5000);
            dropCachedPages(held);
            if (::umount2(m_mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0)
                return errno;
        }
    } else {
        if (ToolRunner::run({"fusermount3", "-u", m_mountPoint}) != 0) {
            if (!force)
                return EBUSY;
            const std::vector<int> held = takeHeldFiles(mountIdOf(m_mountPoint));
            endServer(5000);
            dropCachedPages(held);
            (void)ToolRunner::run({"fusermount3", "-u", "-z", m_mountPoint}); // lazy: detaches whatever is left
        }
    }
    m_mounted = false;
    // The tool writes out what it holds once its file system is gone: the close waits for that.
    if (m_helper > 0 && waitForExit(m_helper, 10000))
        m_helper = -1;
    endServer(0);
    return 0;
}

} // namespace vmqe
