#include "outside/engine/daemon/DriveTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "contracts/AtomicFile.h"
#include "outside/engine/container/ContainerFile.h"
#include "outside/engine/container/EngineSettings.h"
#include "outside/engine/container/ResultCodes.h"
#include "outside/engine/container/VolumeAccess.h"
#include "outside/engine/daemon/DaemonLog.h"
#include "outside/engine/daemon/DriveFlush.h"
#include "outside/engine/daemon/DriverProtocol.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "outside/engine/daemon/FileSystemMount.h"
#include "outside/engine/daemon/ThreadFileIds.h"
#include "outside/engine/daemon/ToolRunner.h"
#include "outside/engine/daemon/VolumeView.h"

namespace vmqe {

namespace {

std::string readLink(const std::string& link)
{
    char buf[4096];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool exists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

void detachAndRemove(const std::string& folder)
{
    for (int i = 0; i < 4 && isMountPoint(folder); ++i)
        ::umount2(folder.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    ::rmdir(folder.c_str());
}

// A descriptor that closes itself unless handed on.
class OwnedFd {
public:
    OwnedFd() = default;
    ~OwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int& out() { return m_fd; }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// The supplementary groups of the process behind a connection, from its status file; none when
// that file no longer belongs to the peer's user.
std::vector<gid_t> groupsOf(const Peer& peer)
{
    std::vector<gid_t> groups;
    std::ifstream in("/proc/" + std::to_string(peer.pid) + "/status");
    std::string line;
    bool sameUser = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Uid:") {
            uid_t real = 0;
            fields >> real;
            sameUser = real == peer.uid;
        } else if (key == "Groups:") {
            gid_t g;
            while (fields >> g)
                groups.push_back(g);
        }
    }
    if (!sameUser)
        groups.clear();
    return groups;
}

// Where the letter's link leads when that is an entry of the letters' folder; empty otherwise.
std::string entryOf(const std::string& link)
{
    const std::string entry = readLink(link);
    return entry.rfind(paths::lettersFolder() + "/", 0) == 0 ? entry : std::string();
}

// Drops the letter's link when it still leads to the drive's mount point, with its entry in the
// letters' folder (or when that entry never came to be).
void removeLink(const std::string& link, const std::string& target)
{
    if (readLink(link) == target) { // made before letters led through their folder
        ::unlink(link.c_str());
        return;
    }
    const std::string entry = entryOf(link);
    if (entry.empty())
        return;
    const std::string leads = readLink(entry);
    if (leads == target || (leads.empty() && !exists(entry))) {
        ::unlink(link.c_str());
        ::unlink(entry.c_str());
    }
}

// Where a drive is mounted; empty for a view that lingers without its file system.
std::string mountPointOf(const OpenDrive& drive)
{
    return drive.fileSystem ? drive.fileSystem->mountPoint() : std::string();
}

} // namespace

OpenDrive::~OpenDrive()
{
    if (fileSystem && fileSystem->mounted())
        (void)fileSystem->unmount(true); // forced: it leaves nothing behind to act on
    view.reset();
}

DriveTable::DriveTable(std::string stateFolder, std::unique_ptr<DriveMounter> mounter, DaemonLog* log)
    : m_stateFolder(std::move(stateFolder)), m_mounter(std::move(mounter)), m_log(log)
{
}

DriveTable::~DriveTable() { closeAll(); }

std::string DriveTable::newViewFolder(const std::string& tag)
{
    return m_stateFolder + "/views/" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++m_viewCounter);
}

void DriveTable::releaseLetter(char letter)
{
    std::lock_guard lock(m_mutex);
    m_busyLetters.erase(letter);
    m_openers.erase(letter);
}

void DriveTable::clearLeftovers()
{
    std::lock_guard lock(m_mutex);
    std::ifstream in(m_stateFolder + "/drives.state");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string letter, mountPoint, viewFolder, link;
        if (!std::getline(fields, letter, '\t') || !std::getline(fields, mountPoint, '\t') ||
            !std::getline(fields, viewFolder, '\t') || !std::getline(fields, link, '\t'))
            continue;
        detachAndRemove(mountPoint);
        detachAndRemove(viewFolder);
        removeLink(link, mountPoint);
    }
    in.close();
    ::unlink((m_stateFolder + "/drives.state").c_str());
    if (DIR* d = ::opendir((m_stateFolder + "/views").c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                detachAndRemove(m_stateFolder + "/views/" + name);
        }
        ::closedir(d);
    }
    // A letter whose drive is gone (its mount point no longer mounted) is free again.
    std::string drives = paths::machineRuntime() + "/drives/";
    if (DIR* d = ::opendir(paths::dosDevicesFolder().c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string link = paths::dosDevicesFolder() + "/" + e->d_name;
            const std::string entry = entryOf(link);
            std::string target = readLink(entry.empty() ? link : entry);
            if (!entry.empty() && target.empty() && !exists(entry)) {
                ::unlink(link.c_str()); // its entry never came to be
            } else if (target.rfind(drives, 0) == 0 && !isMountPoint(target)) {
                ::unlink(link.c_str());
                if (!entry.empty())
                    ::unlink(entry.c_str());
                ::rmdir(target.c_str());
            }
        }
        ::closedir(d);
    }
}

void DriveTable::writeState()
{
    // The next daemon clears what this list names when this one dies: a list not written is told.
    std::ostringstream out;
    for (const auto& [letter, drive] : m_drives)
        out << letter << '\t' << mountPointOf(*drive) << '\t' << drive->viewFolder << '\t' << drive->link
            << '\t' << '\n';
    for (const auto& drive : m_lingering)
        out << drive->letter << '\t' << mountPointOf(*drive) << '\t' << drive->viewFolder << '\t'
            << drive->link << '\t' << '\n';
    std::string error;
    if (!vmq::contracts::writeFileAtomically(m_stateFolder + "/drives.state", out.str(), 0600, error) && m_log)
        m_log->note("drive list: " + error);
}

int DriveTable::openForPeer(const Peer& peer, const std::string& path, bool readOnly, int& fd)
{
    fd = -1;
    if (path.empty() || path[0] != '/')
        return rc::BadPath;
    // A daemon serving all users opens the container with the rights of the user who asked, so
    // nobody reaches a file through it that he could not open himself.
    std::optional<ThreadFileIds> asPeer;
    if (::geteuid() == 0 && !peer.isRoot()) {
        asPeer.emplace(peer.uid, peer.gid, groupsOf(peer));
        if (!asPeer->active())
            return rc::AccessDenied;
    }
    int result = openContainerPath(path, readOnly, fd);
    int err = errno;
    asPeer.reset();
    if (result == rc::AccessDenied && err == EROFS)
        return rc::ReadOnlyFile;
    return result;
}

void DriveTable::waitForLingering(const std::string&)
{
    // A forced close gave up the container and its lock at once (its view answers nothing any
    // more): nothing to wait for before the container is opened again, whoever still holds a
    // file of the old drive.
    reap();
}

int DriveTable::letterRefusal(char letter, const std::string& link, uid_t owner) const
{
    if (m_drives.count(letter) || m_busyLetters.count(letter) || exists(link))
        return rc::BadDriveLetter;
    // One user may not take every letter: beyond his share his next letter counts as in use.
    const auto open = std::count_if(m_drives.begin(), m_drives.end(), [&](const auto& d) { return d.second->owner == owner; });
    const auto opening = std::count_if(m_openers.begin(), m_openers.end(), [&](const auto& o) { return o.second == owner; });
    // A forced close whose files are still held keeps its loop device and view until then.
    const auto lingering = std::count_if(m_lingering.begin(), m_lingering.end(), [&](const auto& d) { return d->owner == owner; });
    return open + opening + lingering >= EngineSettings::drivesPerUser() ? rc::BadDriveLetter : rc::Ok;
}

int DriveTable::checkLetter(char letter, const std::string& link, uid_t owner)
{
    std::lock_guard lock(m_mutex);
    return letterRefusal(letter, link, owner);
}

int DriveTable::reserveLetter(char letter, const std::string& link, uid_t owner)
{
    std::lock_guard lock(m_mutex);
    if (int refusal = letterRefusal(letter, link, owner))
        return refusal;
    m_busyLetters.insert(letter);
    m_openers[letter] = owner;
    return rc::Ok;
}

int DriveTable::openContainer(const Peer& peer, const std::string& backing, bool readOnly, int& fd, int& writeRefusal)
{
    // The caller's rights decide before anything is read; one who may only read the file still
    // opens a drive whose key or request is read-only.
    writeRefusal = rc::Ok;
    int code = openForPeer(peer, backing, readOnly, fd);
    if (readOnly || (code != rc::AccessDenied && code != rc::ReadOnlyFile && code != rc::ExclusiveAccess))
        return code;
    // Readable but not writable (a read-only file, folder or medium, or a device in use
    // elsewhere): that is the file's doing, not the key's, and reading it is still possible.
    const int writeCode = code;
    code = openForPeer(peer, backing, true, fd);
    if (writeCode == rc::ExclusiveAccess) {
        writeRefusal = writeCode;
        return code == rc::Ok ? code : writeCode;
    }
    writeRefusal = code == rc::Ok ? rc::ReadOnlyFile : rc::AccessDenied;
    return code;
}

int DriveTable::unlockVolume(const Peer& peer, int fd, const std::string& container, uint64_t volumeOffset,
                             std::string_view key, bool cache, std::chrono::steady_clock::time_point retryUntil,
                             OpenedVolume& volume, bool& ownKey)
{
    int status = openVolumeFrom(fd, container, volumeOffset, key, volume);
    ownKey = status == rc::Ok;
    if ((status == rc::WrongPassword || status == rc::BadPasswordLength) && cache) {
        // Each try may cost every slot's derivation: the newest (likeliest) first, and no more
        // than the request's time allows.
        const auto remembered = m_passwords.passwordsOf(peer.uid);
        size_t untried = remembered.size();
        for (auto it = remembered.rbegin(); it != remembered.rend() && std::chrono::steady_clock::now() < retryUntil;
             ++it) {
            --untried;
            OpenedVolume retry;
            if (openVolumeFrom(fd, container, volumeOffset, it->view(), retry) == rc::Ok) {
                volume = std::move(retry);
                status = rc::Ok;
                untried = 0;
                break;
            }
        }
        if (untried > 0 && m_log)
            m_log->note(peer.uid, "MOUNT uid=" + std::to_string(peer.uid) + " path=" + container + ": " + std::to_string(untried) +
                        " remembered password(s) not tried, the request's time is spent");
    }
    // The container's lock is taken: somebody has the drive open for writing.
    return status == rc::InUse ? rc::ExclusiveAccess : status;
}

int DriveTable::lockContainer(int fd, const std::string& backing, const Peer& peer, bool readOnly, WriterLock& writer)
{
    // A reader shares the container with other readers and with a writer who came after him; a
    // drive open for writing (under any name, in any engine) is not opened for reading beside it.
    // Only the owner's own drives keep header changes out: another user's may not.
    if (readOnly) {
        struct stat st {};
        const bool owners = peer.isRoot() || (::fstat(fd, &st) == 0 && st.st_uid == peer.uid);
        return writer.share(fd, owners);
    }
    // One writer per container: a second opening for writing, by anyone and through any engine,
    // is refused.
    return writer.take(fd, backing, peer.uid);
}

int DriveTable::mountDrive(OpenDrive& drive, const Peer& peer, const std::string& mountPoint)
{
    std::string error;
    if (!drive.view->start(drive.viewFolder, error))
        return drive.view->startError() == ENOMEM ? rc::NoMemory : rc::OsError;
    if (int code = m_mounter->mountFileSystem(*drive.view, drive.viewFolder + ".mnt", mountPoint, peer.uid, peer.gid,
                                              drive.fileSystem))
        return code;
    // A folder that cannot be made fails the link just below, which reports it. The shared table
    // only says that the letter is taken: its link (the daemon's) leads to an entry in a folder of
    // the daemon's user alone, and only that entry names the mount point and so the owner.
    (void)paths::ensureFolder(paths::dosDevicesFolder(), 0755);
    const std::string entry = paths::letterEntry(drive.letter);
    const bool letterTaken = paths::ensurePrivateFolder(paths::lettersFolder(), error) &&
                             ::symlink(entry.c_str(), drive.link.c_str()) == 0;
    // The letter is ours from here on: an entry found for it is a leftover.
    if (letterTaken)
        ::unlink(entry.c_str());
    if (!letterTaken || ::symlink(mountPoint.c_str(), entry.c_str()) != 0) {
        if (letterTaken)
            ::unlink(drive.link.c_str());
        (void)drive.fileSystem->unmount(true);
        ::rmdir(mountPoint.c_str());
        return rc::BadDriveLetter;
    }
    return rc::Ok;
}

DriveTable::MountResult DriveTable::mount(const Peer& peer, uint64_t volumeOffset, const std::string& container,
                                          char letter, bool readOnly, bool cache, std::string_view key)
{
    MountResult result;
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z' || reservedLetter(letter)) {
        result.code = rc::BadDriveLetter;
        return result;
    }
    if (container.empty()) {
        result.code = rc::BadPath;
        return result;
    }
    const auto retryUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineSettings::retryBudgetMs());
    const std::string link = paths::letterLink(letter);
    if ((result.code = checkLetter(letter, link, peer.uid)) != rc::Ok)
        return result;

    waitForLingering(container);
    std::string backing;
    if ((result.code = containerBackingFile(container, backing)) != rc::Ok)
        return result;
    OwnedFd fd;
    int writeRefusal = rc::Ok;
    if ((result.code = openContainer(peer, backing, readOnly, fd.out(), writeRefusal)) != rc::Ok)
        return result;
    OpenedVolume volume;
    bool ownKey = false;
    if ((result.code = unlockVolume(peer, fd.get(), container, volumeOffset, key, cache, retryUntil, volume, ownKey)) !=
        rc::Ok)
        return result;
    if ((result.code = reserveLetter(letter, link, peer.uid)) != rc::Ok)
        return result;
    struct LetterRelease {
        DriveTable* table;
        char letter;
        ~LetterRelease() { table->releaseLetter(letter); }
    } release {this, letter};
    const bool ro = readOnly || volume.readOnly;
    if (!ro && writeRefusal != rc::Ok) {
        result.code = writeRefusal;
        return result;
    }
    WriterLock writerLock;
    if ((result.code = lockContainer(fd.get(), backing, peer, ro, writerLock)) != rc::Ok)
        return result;
    // Only a key that opened the drive is worth remembering; a wrong one would cost each later try.
    if (cache && ownKey)
        m_passwords.remember(peer.uid, key);

    auto drive = std::make_unique<OpenDrive>();
    drive->letter = letter;
    drive->container = container;
    drive->volumeOffset = volumeOffset;
    drive->owner = peer.uid;
    drive->readOnly = ro;
    drive->link = link;
    drive->writerLock = std::move(writerLock);
    drive->viewFolder = newViewFolder(std::string(1, letter));
    drive->view = m_mounter->makeView(fd.release(), std::move(volume), ro);
    if ((result.code = mountDrive(*drive, peer, paths::driveMountPoint(letter, peer.uid))) != rc::Ok)
        return result;
    {
        std::lock_guard lock(m_mutex);
        m_drives[letter] = std::move(drive);
        writeState();
    }
    result.readOnly = ro;
    result.cache = cache;
    return result;
}

int DriveTable::afterDetach(OpenDrive& drive, bool force)
{
    const std::string what = std::string(1, drive.letter) + ": " + drive.container;
    // The loop device lets go of the view a moment after the unmount; a forced close with files
    // still open keeps it until the last one is closed.
    (void)drive.view->waitUntilClosed(force ? 300 : 10000);
    // The file system's last writes, when it was detached, reach the container; what the container
    // refused is kept by the view, and an ordinary close fails with the drive still there.
    if (flushAfterDetach(what, *drive.view, m_log))
        return rc::Ok;
    if (!force)
        return rc::DismountFailed;
    noteLostWrites(what, *drive.view, m_log);
    return rc::Ok;
}

void DriveTable::finishClose(std::unique_ptr<OpenDrive> drive)
{
    ::rmdir(drive->fileSystem->mountPoint().c_str());
    if (drive->view->openCount() == 0)
        drive->view.reset(); // unmounts the view and wipes the key
    else
        lingerRevoked(std::move(drive));
}

void DriveTable::lingerRevoked(std::unique_ptr<OpenDrive> drive)
{
    // Files still held on the detached file system keep the view's file open. The view answers
    // nothing from now on, wipes its key and gives the container (and its lock) up; only the view
    // itself stays until the last holder lets go. Everything else of the drive goes now.
    drive->view->revoke();
    auto rest = std::make_shared<OpenDrive>();
    rest->letter = drive->letter;
    rest->container = drive->container;
    rest->owner = drive->owner;
    rest->viewFolder = drive->viewFolder;
    rest->view = std::move(drive->view);
    drive.reset();
    std::lock_guard lock(m_mutex);
    m_lingering.push_back(std::move(rest));
    writeState();
}

int DriveTable::unmount(const Peer& peer, char letter, bool force)
{
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    OpenDrive* drive = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_drives.find(letter);
        if (it == m_drives.end())
            return rc::NotFound;
        if (!peer.isRoot() && peer.uid != it->second->owner)
            return rc::AccessDenied;
        if (m_busyLetters.count(letter))
            return rc::InUse; // a close of it is under way
        m_busyLetters.insert(letter);
        drive = it->second.get();
    }
    // The drive stays in the table while its letter is busy: nobody else removes it meanwhile.
    // What it holds reaches the container before it is detached; while anything written is not
    // stored, an ordinary close leaves it open and a later close tries again. A forced close ends
    // it whatever the flushes answer, and the log names what did not reach the container.
    const std::string what = std::string(1, letter) + ": " + drive->container;
    const bool flushed = flushBeforeDetach(what, *drive->fileSystem, *drive->view, m_log);
    int r = flushed || force ? drive->fileSystem->unmount(force) : -1;
    if (r != 0 && force) {
        if (m_log)
            m_log->note("forced close " + what + ": unmount failed: " + std::strerror(r));
        r = 0;
    }
    int code = r == 0 ? afterDetach(*drive, force) : r == EBUSY ? rc::FilesOpen : rc::DismountFailed;
    std::unique_ptr<OpenDrive> closed;
    {
        std::lock_guard lock(m_mutex);
        m_busyLetters.erase(letter);
        if (code == rc::Ok) {
            auto it = m_drives.find(letter);
            closed = std::move(it->second);
            m_drives.erase(it);
            removeLink(closed->link, closed->fileSystem->mountPoint());
            writeState();
        }
    }
    if (closed)
        finishClose(std::move(closed));
    return code;
}

std::vector<DriveListing> DriveTable::list(const Peer& peer)
{
    std::lock_guard lock(m_mutex);
    std::vector<DriveListing> out;
    for (const auto& [letter, drive] : m_drives)
        if (peer.isRoot() || peer.uid == drive->owner)
            out.push_back({letter, drive->container});
    return out;
}

void DriveTable::killPasswordCache(const Peer& peer)
{
    if (peer.isRoot())
        m_passwords.forgetAll();
    else
        m_passwords.forget(peer.uid);
}

void DriveTable::reap()
{
    std::lock_guard lock(m_mutex);
    reapLocked();
}

void DriveTable::reapLocked()
{
    bool changed = false;
    for (auto it = m_lingering.begin(); it != m_lingering.end();) {
        // Revoked: nothing of it is written any more, the view goes with its last holder. Its
        // last requests (the holder's release among them) are answered here.
        const bool served = (*it)->view->serveRevoked();
        if (!served || (*it)->view->openCount() == 0) {
            it = m_lingering.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        writeState();
}

void DriveTable::closeAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& [letter, drive] : m_drives) {
        // The daemon ends: every drive is closed, a flush that failed is logged.
        const std::string what = std::string(1, letter) + ": " + drive->container;
        (void)flushBeforeDetach(what, *drive->fileSystem, *drive->view, m_log);
        if (int r = drive->fileSystem->unmount(true); r != 0 && m_log)
            m_log->note("close " + what + ": unmount failed: " + std::strerror(r));
        removeLink(drive->link, drive->fileSystem->mountPoint());
        ::rmdir(drive->fileSystem->mountPoint().c_str());
        const bool letGo = drive->view->waitUntilClosed(5000);
        if (!flushAfterDetach(what, *drive->view, m_log))
            noteLostWrites(what, *drive->view, m_log);
        if (!letGo)
            drive->view->revoke();
    }
    m_drives.clear();
    // Forced closes still held by open files: end them now; their files see errors from here on.
    m_lingering.clear();
    m_passwords.forgetAll();
    ::unlink((m_stateFolder + "/drives.state").c_str());
}

int DriveTable::withExclusiveView(const Peer& peer, const std::string& container, uint64_t volumeOffset,
                                  std::string_view key, const std::function<int(VolumeView&)>& work)
{
    std::string backing;
    if (int r = containerBackingFile(container, backing))
        return r;
    OwnedFd fd;
    if (int r = openForPeer(peer, backing, false, fd.out()))
        return r;
    OpenedVolume volume;
    int status = openVolumeFrom(fd.get(), container, volumeOffset, key, volume);
    if (status == rc::InUse)
        return rc::ExclusiveAccess;
    if (status != rc::Ok)
        return status;
    if (volume.readOnly)
        return rc::ReadOnlyKey;
    // Nobody else writes it meanwhile, and no drive of it is open (as before: the container's
    // exclusive lock).
    WriterLock writer;
    if (int r = writer.take(fd.get(), backing, peer.uid, WriterLock::OldLockFile::TakeExisting))
        return r;
    if (writer.openElsewhere())
        return rc::ExclusiveAccess;
    VolumeView view(fd.release(), std::move(volume), false);
    std::string error;
    if (!view.start(newViewFolder("tool"), error))
        return view.startError() == ENOMEM ? rc::NoMemory : rc::OsError;
    status = work(view);
    // What the tool wrote reaches the container, or the job failed.
    if (!flushAfterDetach("tool view of " + container, view, m_log) && status == rc::Ok)
        status = rc::FormatFailed;
    return status;
}

int DriveTable::format(const Peer& peer, const std::string& container, uint64_t volumeOffset, std::string_view key,
                       bool ntfs, const std::function<bool(int, int)>& progress)
{
    return withExclusiveView(peer, container, volumeOffset, key, [&](VolumeView& view) {
        if (!progress(0, 3) || !progress(100, 4) || !progress(0, 5))
            return rc::Cancelled;
        std::vector<std::string> argv;
        const std::string sectorSize = std::to_string(view.sectorSize());
        if (ntfs) {
            argv = {"mkntfs", "-F", "-Q", "-q", "-s", sectorSize, view.volumeFile()};
        } else {
            argv = {"mkfs.ext4", "-F", "-q", "-m", "0", "-E",
                    "root_owner=" + std::to_string(peer.uid) + ":" + std::to_string(peer.gid), view.volumeFile()};
            // The loop device that mounts the drive has its sector size as block size: smaller
            // file-system blocks could not be mounted from it.
            if (view.sectorSize() > 1024)
                argv.insert(argv.end() - 1, {"-b", sectorSize});
        }
        // The tools do not report how far they are: the percentage is an estimate from the size.
        auto start = std::chrono::steady_clock::now();
        double expectedMs = 500.0 + static_cast<double>(view.size()) / (200.0 * 1024 * 1024) * 1000.0;
        bool cancelled = false;
        int exitCode = ToolRunner::run(argv, nullptr, [&] {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            cancelled = !progress(std::min(99, static_cast<int>(ms * 100.0 / expectedMs)), 8);
            return !cancelled;
        });
        if (cancelled || exitCode == -2)
            return rc::Cancelled;
        if (exitCode != 0)
            return rc::FormatFailed;
        if (!progress(100, 8) || !progress(100, 6))
            return rc::Cancelled;
        return rc::Ok;
    });
}

int DriveTable::shrink(const Peer& peer, const std::string& container, uint64_t volumeOffset, std::string_view key,
                       uint64_t hiddenBytes)
{
    return withExclusiveView(peer, container, volumeOffset, key, [&](VolumeView& view) {
        // The region the hidden drive will take: whole 4 KiB blocks at the end of the data area.
        uint64_t hidden = hiddenBytes - hiddenBytes % 4096;
        if (hidden == 0 || hidden >= view.size())
            return rc::BadSizeChoice;
        uint64_t keep = view.size() - hidden;
        keep -= keep % 4096;
        std::string file = view.volumeFile();
        switch (detectFileSystem(view)) {
        case FileSystemKind::Ext: {
            int checked = ToolRunner::run({"e2fsck", "-f", "-y", file});
            if (checked < 0 || checked > 1)
                return rc::FormatFailed;
            return ToolRunner::run({"resize2fs", file, std::to_string(keep / 1024) + "K"}) == 0 ? rc::Ok
                                                                                                : rc::BadSizeChoice;
        }
        case FileSystemKind::Ntfs:
            return ToolRunner::run({"ntfsresize", "-f", "-f", "-s", std::to_string(keep), file}) == 0 ? rc::Ok
                                                                                                      : rc::BadSizeChoice;
        default:
            return rc::BadFormat;
        }
    });
}

} // namespace vmqe
