#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <atomic>
#include <chrono>
#include <set>

#include "outside/engine/daemon/DriveMounter.h"
#include "outside/engine/daemon/PasswordCache.h"
#include "outside/engine/daemon/WriterLock.h"

namespace vmqe {

class DaemonLog;
class VolumeView;
struct OpenedVolume;

// Who sent a request, as the kernel reports the socket's peer.
struct Peer {
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    bool isRoot() const { return uid == 0; }
};

// One drive the daemon serves: the container, its key (inside the view's cipher), the view,
// the mounted file system and the letter's link.
struct OpenDrive {
    char letter = 0;
    std::string container;
    uint64_t volumeOffset = 0;
    uid_t owner = 0;
    bool readOnly = false;
    std::string viewFolder;
    std::string link;
    WriterLock writerLock; // let go of only after the view has closed the container
    std::unique_ptr<DriveView> view;
    std::unique_ptr<DriveFileSystem> fileSystem; // once a mount was tried; every drive in the table has one
    ~OpenDrive();
};

struct DriveListing {
    char letter;
    std::string container;
};

// The drives open in this daemon, by letter, with the remembered passwords of the users who
// asked for them. The table's lock is held only to read or change the table: opening files,
// deriving keys, mounting and the file-system tools run outside it, so one slow request never
// holds up another user's. A letter being opened or closed is reserved meanwhile. FORMAT and
// SHRINK hold only their own container's lock, so one user's job never waits for another's.
// The volume views serve on their own threads. What mounts (views and file systems) is the
// mounter's; FORMAT and SHRINK work on a view of their own.
class DriveTable {
public:
    // `stateFolder`: the daemon's own folder (next to its socket) for views and its drive list;
    // `mounter` starts the drives' views and mounts their file systems; `log` hears of a drive
    // list that could not be written.
    DriveTable(std::string stateFolder, std::unique_ptr<DriveMounter> mounter, DaemonLog* log = nullptr);
    ~DriveTable();

    // Clears what a daemon that died left behind: mounts, views and letter links.
    void clearLeftovers();

    struct MountResult {
        int code = 0;
        bool readOnly = false;
        bool cache = false;
    };
    [[nodiscard]] MountResult mount(const Peer& peer, uint64_t volumeOffset, const std::string& container, char letter, bool readOnly,
                      bool cache, std::string_view key);
    [[nodiscard]] int unmount(const Peer& peer, char letter, bool force);
    std::vector<DriveListing> list(const Peer& peer);
    void killPasswordCache(const Peer& peer);
    // Unmounts every drive (files still open or not) and wipes every key.
    void closeAll();
    // Finishes forced closes whose last open file has gone.
    void reap();

    // Formats the volume inside a new container through a view of its own; `progress` gets
    // percent and phase and returns false to cancel. Nothing but the container is held while
    // `progress` waits.
    [[nodiscard]] int format(const Peer& peer, const std::string& container, uint64_t volumeOffset, std::string_view key, bool ntfs,
               const std::function<bool(int, int)>& progress);

    // Shrinks the file system of the drive so that it ends before the region a hidden drive of
    // `hiddenBytes` will take at the end of the data area.
    [[nodiscard]] int shrink(const Peer& peer, const std::string& container, uint64_t volumeOffset, std::string_view key,
               uint64_t hiddenBytes);

    // Opens the container for `peer` with the peer's own file access rights (user, group and
    // supplementary groups), before a byte of it is read.
    [[nodiscard]] static int openForPeer(const Peer& peer, const std::string& path, bool readOnly, int& fd);

    // Letters a drive may not take: C: stands for the file system's root.
    static bool reservedLetter(char letter) { return letter == 'C'; }

private:
    // Opens the drive for writing by nobody else and runs `work` on a view of its volume.
    [[nodiscard]] int withExclusiveView(const Peer& peer, const std::string& container, uint64_t volumeOffset, std::string_view key,
                          const std::function<int(VolumeView&)>& work);
    // The steps of mount, each with its result code. The letter is looked at before the key is
    // derived and reserved only after, so a slow derivation holds no letter; a user who has
    // EngineSettings::drivesPerUser() drives open (or being opened) gets the code of a letter
    // in use.
    [[nodiscard]] int letterRefusal(char letter, const std::string& link, uid_t owner) const;
    [[nodiscard]] int checkLetter(char letter, const std::string& link, uid_t owner);
    [[nodiscard]] int reserveLetter(char letter, const std::string& link, uid_t owner);
    // Opens for writing unless `readOnly`; a file the peer may read but not write is opened
    // for reading, with the code that refuses writing in `writeRefusal`.
    [[nodiscard]] static int openContainer(const Peer& peer, const std::string& backing, bool readOnly, int& fd, int& writeRefusal);
    // Derives the key, falling back on the peer's remembered passwords (newest first, until
    // `retryUntil`) when `cache` is set; `ownKey` tells whether the key given opened it.
    [[nodiscard]] int unlockVolume(const Peer& peer, int fd, const std::string& container, uint64_t volumeOffset,
                     std::string_view key, bool cache, std::chrono::steady_clock::time_point retryUntil,
                     OpenedVolume& volume, bool& ownKey);
    // Shares the container with other readers, or takes the writers' lock of it into `writer`.
    [[nodiscard]] static int lockContainer(int fd, const std::string& backing, const Peer& peer, bool readOnly,
                                           WriterLock& writer);
    // Starts the drive's view, mounts its file system and makes the letter's link.
    [[nodiscard]] int mountDrive(OpenDrive& drive, const Peer& peer, const std::string& mountPoint);
    // After the file system was detached: its last writes are stored, or an ordinary close fails
    // (the drive keeps them and stays); a forced one logs them as lost and goes on.
    [[nodiscard]] int afterDetach(OpenDrive& drive, bool force);
    // Ends a drive taken out of the table: its view goes now, or lingers revoked while held.
    void finishClose(std::unique_ptr<OpenDrive> drive);
    // Keeps only the revoked view of a drive whose file system is still held by open files.
    void lingerRevoked(std::unique_ptr<OpenDrive> drive);
    // Gives forced closes of `container` whose last file is closing a moment to end.
    void waitForLingering(const std::string& container);
    void reapLocked();
    void writeState();
    std::string newViewFolder(const std::string& tag);
    void releaseLetter(char letter);

    std::string m_stateFolder;
    std::unique_ptr<DriveMounter> m_mounter; // outlives every drive it made
    DaemonLog* m_log = nullptr;
    std::mutex m_mutex;
    std::map<char, std::unique_ptr<OpenDrive>> m_drives;
    std::set<char> m_busyLetters; // being opened or closed
    std::map<char, uid_t> m_openers; // the letters being opened, with the user who opens each
    std::vector<std::shared_ptr<OpenDrive>> m_lingering;
    PasswordCache m_passwords;
    std::atomic<uint64_t> m_viewCounter {0};
};

} // namespace vmqe
