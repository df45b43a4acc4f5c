/*
 * Serves the filter's command packets from peers and keeps the state they change: per-drive access
 * rules, each watched by an AccessGuard, and redirections that clone a folder of a drive and mount
 * it over an empty folder of the user. handle checks the header and the exact payload size, picks
 * an entry of kCommands, and the entry's lambda unpacks the record and calls a member such as
 * addAccess or addRedirection. m_drives and m_redirections are shared and guarded by m_lock.
 * File-system lookups are mostly made outside it, so several methods recheck under the lock what
 * they found before. mountsChanged drops the rules and redirections of a letter whose mount has
 * gone.
 */
#include "FilterState.h"

#include "CaseResolver.h"
#include "PeerFileIds.h"
#include "FltPaths.h"
#include "FltText.h"
#include "FltWire.h"

#include <fcntl.h>
#include <linux/mount.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vmqf {

namespace {

// glibc 2.36 has no wrappers for the new mount calls.
int openTree(int fd, const char* path, unsigned flags) { return static_cast<int>(::syscall(SYS_open_tree, fd, path, flags)); }
int moveMount(int from, const char* fromPath, int to, const char* toPath, unsigned flags)
{
    return static_cast<int>(::syscall(SYS_move_mount, from, fromPath, to, toPath, flags));
}
// A redirection shows a user's drive elsewhere: no device entry or set-user-id file on it counts.
int withoutDevicesOrSetUserIds(int tree)
{
    // Applied to the detached clone before it is attached, so the redirected folder never honours
    // set-user-id bits or device nodes.
    mount_attr attr {};
    attr.attr_set = MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
    return static_cast<int>(::syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attr, sizeof attr));
}

// 0 when the path is empty or statx fails; statx is called without AT_SYMLINK_NOFOLLOW, so a mount
// point that is a link is followed.
uint64_t mountIdOf(const std::string& path)
{
    struct statx stx {};
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &stx) != 0)
        return 0;
    return stx.stx_mnt_id;
}

uint64_t mountIdOf(int fd)
{
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0)
        return 0;
    return stx.stx_mnt_id;
}

// snprintf truncates at 127 characters; the status is shown as eight hex digits of its unsigned
// value.
std::string refusalText(const Peer& peer, const char* what, int32_t status)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s for uid %u (pid %d): 0x%08X", what, static_cast<unsigned>(peer.uid),
                  static_cast<int>(peer.pid), static_cast<unsigned>(status));
    return text;
}

// "X:\a\b" or "/a/b".
struct GivenPath {
    char letter = 0;      // 0 for a native path
    std::string start;    // where resolution begins
    std::vector<std::string> components;
};

// "C:\Users\A" starts at the letter's mount point with components ["Users", "A"]. "C:" alone gives
// the drive root, and "C:x" is kBadRequest because the third character must be a separator. "/a/b"
// starts at "/", any other form is kBadRequest, and a letter with no mount point is kInvalidDrive.
int32_t parsePath(const std::u16string& text, GivenPath* out)
{
    const std::string path = utf8(text);
    if (path.size() >= 2 && path[1] == ':' && upperLetter(path[0])) {
        out->letter = upperLetter(path[0]);
        out->start = letterMountPoint(out->letter);
        if (out->start.empty())
            return kInvalidDrive;
        if (path.size() > 2 && path[2] != '\\' && path[2] != '/')
            return kBadRequest;
        out->components = pathComponents(path.substr(2));
        return 0;
    }
    if (!path.empty() && path[0] == '/') {
        out->start = "/";
        out->components = pathComponents(path);
        return 0;
    }
    return kBadRequest;
}

// Rebuilds the path from the names actually found on disk. Letter 'C' with ["Users", "Ann"] gives
// "C:\Users\Ann", with none "C:\". A native path with none gives "/".
std::u16string spelled(const GivenPath& given, const std::vector<std::string>& names)
{
    std::string text;
    if (given.letter) {
        text = std::string(1, given.letter) + ":";
        for (const std::string& n : names)
            text += "\\" + n;
        if (names.empty())
            text += "\\";
    } else {
        for (const std::string& n : names)
            text += "/" + n;
        if (names.empty())
            text = "/";
    }
    return utf16(text);
}

// At most kPathUnits - 1 units are copied after zeroing, so the field always ends in a 0 unit and
// longer text is cut.
void putField(char16_t (&field)[kPathUnits], const std::u16string& text)
{
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), kPathUnits - 1) * sizeof(char16_t));
}

// Used to compare paths regardless of case, by upper-casing through upperWide.
std::u16string upper16(const std::u16string& text) { return utf16(utf8(upperWide(utf8(text)))); }

} // namespace

FilterState::FilterState(std::vector<std::wstring> fileManagers) : m_fileManagers(std::move(fileManagers)) { }

// Every redirection's mount is detached, so none of them stays mounted after the state is gone.
FilterState::~FilterState()
{
    for (Redirection& r : m_redirections)
        detach(r);
}

// Snapshot of a letter's mount point taken outside the lock. named is false when the letter has no
// mount point. fd stays -1 when the point cannot be opened or stat'ed, and owner and mountId are
// then left unset.
FilterState::DriveRoot::DriveRoot(char letter)
{
    const std::string mountPoint = letterMountPoint(letter);
    named = !mountPoint.empty();
    if (!named)
        return;
    fd = ::open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        owner = st.st_uid;
        mountId = mountIdOf(fd);
    } else if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

FilterState::DriveRoot::~DriveRoot()
{
    if (fd >= 0)
        ::close(fd);
}

// Returns 0 or the refusal status; the caller holds m_lock because m_drives is read. On a mounted
// drive, uid 0 may act even if the root could not be opened, and others must own the mount point's
// root folder. On a vanished drive, only uid 0 or the recorded owner may act; an unknown letter is
// kInvalidDrive.
int32_t FilterState::mayActOn(const Peer& peer, char letter, const DriveRoot& root) const
{
    if (!root.named) {
        // A drive that is gone: only whoever owned its rules may still clear them.
        const auto it = m_drives.find(letter);
        if (peer.uid == 0 || (it != m_drives.end() && it->second.owner == peer.uid))
            return 0;
        return it == m_drives.end() ? kInvalidDrive : kAccessDenied;
    }
    if (peer.uid == 0)
        return 0;
    if (root.fd < 0)
        return kInvalidDrive;
    return root.owner == peer.uid ? 0 : kAccessDenied;
}

// Expects a guard whenever rules remain, which addAccess arranges before storing any rule; emptied
// rules destroy the guard.
void FilterState::updateGuard(char letter, Drive& drive)
{
    if (drive.rules.empty()) {
        drive.guard.reset();
        return;
    }
    drive.guard->setRules(drive.rules);
    (void)letter;
}

// The rules are changed on a copy and stored only after the guard is in place, so kNoRoom or a
// failed guard leaves the drive's rules as they were. The first rule of a drive records its owner
// and mount id, which mayActOn and mountsChanged use later.
int32_t FilterState::addAccess(const Peer& peer, char letter, const std::wstring& pattern, uint32_t flags)
{
    if (pattern.empty())
        return kBadRequest;
    const DriveRoot root(letter);
    if (!root.named)
        return kInvalidDrive;
    const std::lock_guard<std::mutex> hold(m_lock);
    if (const int32_t s = mayActOn(peer, letter, root))
        return s;
    if (root.fd < 0)
        return kInvalidDrive;
    // Checked before operator[] below, which inserts an empty Drive for a new letter.
    const bool isNew = m_drives.find(letter) == m_drives.end();
    Drive& drive = m_drives[letter];
    if (isNew) {
        drive.owner = root.owner;
        drive.mountId = root.mountId;
    }
    AccessRules rules = drive.rules;
    if (!rules.add(pattern, flags))
        return kNoRoom;
    if (!drive.guard) {
        auto guard = std::make_unique<AccessGuard>(m_fileManagers);
        // The guard watches the drive's own mount and every redirection already cloned from it, so
        // access through a redirected folder is watched too; the && chain stops at the first
        // failure.
        bool marked = guard->start() && guard->markMount(root.fd);
        for (const Redirection& r : m_redirections)
            if (marked && r.letter == letter)
                marked = guard->markMount(r.bindFd);
        if (!marked) {
            m_refusals.refused(peer.uid, std::string("cannot watch drive ") + letter + ": " + std::strerror(errno));
            // A Drive created by this call holds no rules yet, so it is erased rather than left
            // without a guard.
            if (drive.rules.empty())
                m_drives.erase(letter);
            return kGeneralFailure;
        }
        drive.guard = std::move(guard);
    }
    drive.rules = rules;
    updateGuard(letter, drive);
    return kOk;
}

// kNoSuchEntry when the letter or the pattern is unknown. A drive left with no rules is erased, so
// a later first rule records owner and mount id afresh.
int32_t FilterState::removeAccess(const Peer& peer, char letter, const std::wstring& pattern)
{
    const DriveRoot root(letter);
    const std::lock_guard<std::mutex> hold(m_lock);
    if (const int32_t s = mayActOn(peer, letter, root))
        return s;
    const auto it = m_drives.find(letter);
    if (it == m_drives.end() || !it->second.rules.remove(pattern))
        return kNoSuchEntry;
    updateGuard(letter, it->second);
    if (it->second.rules.empty())
        m_drives.erase(it);
    return kOk;
}

int32_t FilterState::removeAccessForDrive(const Peer& peer, char letter)
{
    const DriveRoot root(letter);
    const std::lock_guard<std::mutex> hold(m_lock);
    // Nothing to clear on a letter with neither rules nor a mount point, which counts as success
    // even for a peer who owns nothing.
    if (m_drives.find(letter) == m_drives.end() && !root.named)
        return kOk;
    if (const int32_t s = mayActOn(peer, letter, root))
        return s;
    m_drives.erase(letter);
    return kOk;
}

// The reply is written over the caller's own request bytes, which handle copied in. A DriveLetter
// of 128 or more maps to no letter and gives kInvalidDrive.
int32_t FilterState::restrictedList(const Peer& peer, void* replyBytes)
{
    auto* reply = static_cast<RestrictedProcessListReply*>(replyBytes);
    const char letter = upperLetter(static_cast<char>(reply->DriveLetter < 128 ? reply->DriveLetter : 0));
    if (!letter)
        return kInvalidDrive;
    const DriveRoot root(letter);
    const std::lock_guard<std::mutex> hold(m_lock);
    if (const int32_t s = mayActOn(peer, letter, root))
        return s;
    const char16_t asked = reply->DriveLetter;
    // Everything is zeroed but the letter asked for, so unused entries and a drive without rules
    // come back as zeros.
    std::memset(reply, 0, sizeof(*reply));
    reply->DriveLetter = asked;
    const auto it = m_drives.find(letter);
    if (it == m_drives.end())
        return kOk;
    const auto& rules = it->second.rules.rules();
    // Count gives every rule, even beyond kListedPrograms, while only the first kListedPrograms
    // entries are filled.
    reply->Count = static_cast<uint32_t>(rules.size());
    for (size_t i = 0; i < rules.size() && i < kListedPrograms; ++i) {
        reply->Programs[i].Flags = rules[i].flags;
        putField(reply->Programs[i].Pattern, utf16(utf8(rules[i].pattern)));
    }
    return kOk;
}

// first is the user's folder, which must be empty, and second is a folder on a lettered drive.
// second's folder is cloned and mounted over first. The checks made without the lock are repeated
// under it before mounting, because another request may have added a redirection meanwhile.
int32_t FilterState::addRedirection(const Peer& peer, const std::u16string& first, const std::u16string& second)
{
    GivenPath source, target;
    if (const int32_t s = parsePath(first, &source))
        return s;
    if (const int32_t s = parsePath(second, &target))
        return s;
    if (!target.letter)
        return kBadRequest;
    const DriveRoot drive(target.letter);
    // Called only with m_lock held.
    const auto roomLeft = [&] {
        // Each user has his own redirections, as many as one reply lists.
        return std::count_if(m_redirections.begin(), m_redirections.end(),
                             [&](const Redirection& r) { return r.owner == peer.uid; }) < static_cast<long>(kMaxRedirections);
    };
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (const int32_t s = mayActOn(peer, target.letter, drive))
            return s;
        if (!roomLeft())
            return kNoRoom;
    }

    // Both paths are looked along with the peer's own rights, so that he learns nothing of a folder
    // he may not see: what he may not list or pass is refused alike whether it is there or not.
    ResolvedPath targetDir, sourceDir;
    int targetError = 0, sourceError = 0;
    {
        // Only peers other than uid 0 resolve through a PeerFileIds; if it cannot be taken the
        // request fails before any folder is read.
        std::unique_ptr<PeerFileIds> rights;
        if (peer.uid != 0) {
            rights = std::make_unique<PeerFileIds>(peer);
            if (!rights->taken()) {
                m_refusals.refused(peer.uid, std::string("cannot take the peer's file rights: ") + std::strerror(errno));
                return kGeneralFailure;
            }
        }
        // One budget serves both lookups, and the source is resolved only when the target was
        // found.
        size_t entriesLeft = kEntriesPerRequest;
        targetError = resolveIgnoringCase(target.start, target.components, &targetDir, &entriesLeft);
        if (targetError == 0)
            sourceError = resolveIgnoringCase(source.start, source.components, &sourceDir, &entriesLeft);
    }
    // The target's error is tested first. EACCES and EPERM are denied, E2BIG is too many entries,
    // and ENOENT, ENOTUNIQ, ELOOP or EINVAL all read as path not found.
    for (const int e : { targetError, sourceError }) {
        if (e == EACCES || e == EPERM)
            return kAccessDenied;
        if (e == E2BIG)
            return kTooManyEntries;
        if (e != 0)
            return kPathNotFound;
    }
    struct stat targetSt, sourceSt;
    if (::fstat(targetDir.fd(), &targetSt) != 0 || !S_ISDIR(targetSt.st_mode))
        return kPathNotFound;
    if (::fstat(sourceDir.fd(), &sourceSt) != 0 || !S_ISDIR(sourceSt.st_mode))
        return kPathNotFound;
    // A peer other than uid 0 may redirect only a folder he owns.
    if (peer.uid != 0 && sourceSt.st_uid != peer.uid)
        return kAccessDenied;
    const uint64_t driveMount = drive.mountId;
    if (mountIdOf(sourceDir.fd()) == driveMount)
        return kAccessDenied; // a folder on the drive itself
    // The source as a native path from the real names: start "/" with ["home", "ann", "x"] gives
    // "/home/ann/x", and a lettered source begins at its mount point. It is the key that makes a
    // folder redirected at most once.
    std::string nativeSource = source.start == "/" ? "" : source.start;
    for (const std::string& n : sourceDir.names())
        nativeSource += "/" + n;
    if (nativeSource.empty())
        nativeSource = "/";
    const auto redirectedAlready = [&] {
        return std::any_of(m_redirections.begin(), m_redirections.end(),
                           [&](const Redirection& r) { return r.nativeSource == nativeSource; });
    };
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (redirectedAlready())
            return kExists;
    }
    // Tested outside the lock; a folder that cannot be listed also counts as not empty.
    if (!folderIsEmpty(sourceDir.fd()))
        return kNotEmpty;

    // From here to the entry the redirection is one step: no other request sees it half made.
    const std::lock_guard<std::mutex> hold(m_lock);
    if (!roomLeft())
        return kNoRoom;
    if (redirectedAlready())
        return kExists;
    // The clone is detached and, without AT_RECURSIVE, leaves out mounts below the target folder.
    const int tree = openTree(targetDir.fd(), "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH);
    if (tree < 0) {
        m_refusals.refused(peer.uid, std::string("open_tree: ") + std::strerror(errno));
        return kGeneralFailure;
    }
    if (withoutDevicesOrSetUserIds(tree) != 0) {
        m_refusals.refused(peer.uid, std::string("mount_setattr: ") + std::strerror(errno));
        ::close(tree);
        return kGeneralFailure;
    }
    // The clone is mounted on the source folder through its descriptor, so a rename since
    // resolution cannot move where it lands.
    if (moveMount(tree, "", sourceDir.fd(), "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0) {
        m_refusals.refused(peer.uid, std::string("move_mount: ") + std::strerror(errno));
        ::close(tree);
        return kGeneralFailure;
    }
    Redirection r;
    r.owner = peer.uid;
    r.letter = target.letter;
    r.first = spelled(source, sourceDir.names());
    r.second = spelled(target, targetDir.names());
    r.nativeSource = nativeSource;
    // The tree's descriptor is kept for the life of the redirection, because detach unmounts
    // through it.
    r.bindFd = tree;
    r.driveMountId = driveMount;
    // When the drive has rules, its guard also watches the new mount, as addAccess does for
    // redirections made before the guard.
    const auto rules = m_drives.find(target.letter);
    if (rules != m_drives.end() && rules->second.guard)
        rules->second.guard->markMount(tree);
    m_redirections.push_back(std::move(r));
    return kOk;
}

// A failed unmount is only logged; the descriptor is still closed and set to -1, so a second
// detach does nothing.
void FilterState::detach(Redirection& r)
{
    if (r.bindFd < 0)
        return;
    // Through the mount's own descriptor: a folder renamed meanwhile can't redirect the detach.
    const std::string self = "/proc/self/fd/" + std::to_string(r.bindFd);
    if (::umount2(self.c_str(), MNT_DETACH) != 0)
        std::fprintf(stderr, "VMQuorFlt: cannot detach %s: %s\n", r.nativeSource.c_str(), std::strerror(errno));
    ::close(r.bindFd);
    r.bindFd = -1;
}

// Only the peer's own redirections are searched, matching either the spelling stored at creation
// or the native source, regardless of case. The first match is removed.
int32_t FilterState::removeRedirection(const Peer& peer, const std::u16string& first)
{
    const std::u16string wanted = upper16(first);
    const std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_redirections.begin(); it != m_redirections.end(); ++it) {
        if (it->owner != peer.uid)
            continue;
        if (upper16(it->first) == wanted || upper16(utf16(it->nativeSource)) == wanted) {
            detach(*it);
            m_redirections.erase(it);
            return kOk;
        }
    }
    return kNoSuchEntry;
}

int32_t FilterState::removeRedirectionsForDrive(const Peer& peer, char letter)
{
    // A 0 letter comes from pairLetter when the second path was not a single ASCII character.
    if (!letter)
        return kInvalidDrive;
    const DriveRoot root(letter);
    const bool driveThere = root.named;
    const std::lock_guard<std::mutex> hold(m_lock);
    // On a mounted drive mayActOn decides and every redirection to it goes, whoever made it. On a
    // vanished drive each peer removes only his own, and uid 0 removes all.
    if (driveThere)
        if (const int32_t s = mayActOn(peer, letter, root))
            return s;
    for (auto it = m_redirections.begin(); it != m_redirections.end();) {
        if (it->letter == letter && (driveThere || peer.uid == 0 || it->owner == peer.uid)) {
            detach(*it);
            it = m_redirections.erase(it);
        } else {
            ++it;
        }
    }
    return kOk;
}

// Lists only the peer's redirections, in the order they were added, with Count as the next free
// index.
int32_t FilterState::reparseData(const Peer& peer, void* replyBytes)
{
    auto* reply = static_cast<ReparseDataReply*>(replyBytes);
    std::memset(reply, 0, sizeof(*reply));
    const std::lock_guard<std::mutex> hold(m_lock);
    for (const Redirection& r : m_redirections) {
        if (r.owner != peer.uid)
            continue;
        putField(reply->FirstPaths[reply->Count], r.first);
        putField(reply->SecondPaths[reply->Count], r.second);
        ++reply->Count;
    }
    return kOk;
}

int32_t FilterState::clearRedirections(const Peer& peer)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_redirections.begin(); it != m_redirections.end();) {
        if (it->owner == peer.uid) {
            detach(*it);
            it = m_redirections.erase(it);
        } else {
            ++it;
        }
    }
    return kOk;
}

// Callers hold m_lock. The rules and guard go with the Drive entry, and each redirection cloned
// from the letter is detached.
void FilterState::dropDrive(char letter)
{
    m_drives.erase(letter);
    for (auto it = m_redirections.begin(); it != m_redirections.end();) {
        if (it->letter == letter) {
            detach(*it);
            it = m_redirections.erase(it);
        } else {
            ++it;
        }
    }
}

// Example: C recorded with mount id 42 now shows 57, so (C, 42) is gone. If another request
// meanwhile cleared C and recorded 57, no entry still holds 42 and C is kept.
void FilterState::mountsChanged()
{
    // The mount points are looked at without the lock (a drive's file system may be slow to
    // answer); a letter is dropped only when it still holds the mount that was found gone.
    std::vector<std::pair<char, uint64_t>> recorded;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [letter, drive] : m_drives)
            recorded.emplace_back(letter, drive.mountId);
        for (const Redirection& r : m_redirections)
            recorded.emplace_back(r.letter, r.driveMountId);
    }
    // Sorting and unique leave each (letter, mount id) pair once, so a drive with both rules and
    // redirections is looked up once.
    std::sort(recorded.begin(), recorded.end());
    recorded.erase(std::unique(recorded.begin(), recorded.end()), recorded.end());
    std::vector<std::pair<char, uint64_t>> gone;
    for (const auto& [letter, mountId] : recorded) {
        const std::string mountPoint = letterMountPoint(letter);
        if (mountPoint.empty() || mountIdOf(mountPoint) != mountId)
            gone.emplace_back(letter, mountId);
    }
    if (gone.empty())
        return;
    const std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [letter, mountId] : gone) {
        const auto drive = m_drives.find(letter);
        const bool stillThere = (drive != m_drives.end() && drive->second.mountId == mountId)
            || std::any_of(m_redirections.begin(), m_redirections.end(),
                           [&, l = letter, id = mountId](const Redirection& r) { return r.letter == l && r.driveMountId == id; });
        if (!stillThere)
            continue;
        std::fprintf(stderr, "VMQuorFlt: drive %c is gone; its rules are dropped\n", letter);
        dropDrive(letter);
    }
}

namespace {

// memcpy copies the record out of the byte buffer with no assumption about its alignment.
template <typename Record>
Record recordAt(const uint8_t* payload)
{
    Record record;
    std::memcpy(&record, payload, sizeof(record));
    return record;
}

// A DriveLetter of 128 or more maps to 0, which the handlers answer with kInvalidDrive.
char recordLetter(const ProcessAccessRecord& record)
{
    return upperLetter(static_cast<char>(record.DriveLetter < 128 ? record.DriveLetter : 0));
}

// Upper-cased, as AccessRule patterns are stored and compared.
std::wstring recordPattern(const ProcessAccessRecord& record) { return upperWide(utf8(fieldText(record.Path, kPathUnits))); }

// Command 8 names its drive by the letter alone in the second path.
char pairLetter(const ReparsePathPair& pair)
{
    // A second path of "d" gives 'D'; "D:" or any longer text gives 0.
    const std::u16string second = fieldText(pair.Second, kPathUnits);
    return second.size() == 1 && second[0] < 128 ? upperLetter(static_cast<char>(second[0])) : 0;
}

} // namespace

// In PROTOCOL.md's order; the size is checked before the handler runs.
const FilterState::Command FilterState::kCommands[] = {
    { cmdAddAccessFlagsForProcess, sizeof(ProcessAccessRecord), false, "access rule",
        [](FilterState& s, const Peer& peer, const uint8_t* payload, uint8_t*) {
            const auto record = recordAt<ProcessAccessRecord>(payload);
            const char letter = recordLetter(record);
            return letter ? s.addAccess(peer, letter, recordPattern(record), record.Flags) : kInvalidDrive;
        } },
    { cmdRemoveAccessFlagsForProcess, sizeof(ProcessAccessRecord), false, "access rule removal",
        [](FilterState& s, const Peer& peer, const uint8_t* payload, uint8_t*) {
            const auto record = recordAt<ProcessAccessRecord>(payload);
            const char letter = recordLetter(record);
            return letter ? s.removeAccess(peer, letter, recordPattern(record)) : kInvalidDrive;
        } },
    { cmdAddReparseData, sizeof(ReparsePathPair), false, "redirection",
        [](FilterState& s, const Peer& peer, const uint8_t* payload, uint8_t*) {
            const auto pair = recordAt<ReparsePathPair>(payload);
            return s.addRedirection(peer, fieldText(pair.First, kPathUnits), fieldText(pair.Second, kPathUnits));
        } },
    { cmdRemoveReparseData, sizeof(ReparsePathPair), false, "redirection removal",
        [](FilterState& s, const Peer& peer, const uint8_t* payload, uint8_t*) {
            return s.removeRedirection(peer, fieldText(recordAt<ReparsePathPair>(payload).First, kPathUnits));
        } },
    { cmdGetVolumeMinifilterVersion, kVersionReplySize, true, "request",
        [](FilterState&, const Peer&, const uint8_t*, uint8_t* reply) {
            // The reply buffer is exactly kVersionReplySize bytes, so the whole of kVersion that
            // fits is copied.
            std::memcpy(reply, &kVersion, kVersionReplySize);
            return kOk;
        } },
    { cmdRemoveAccessFlagsForDrive, sizeof(ProcessAccessRecord), false, "access rule removal",
        [](FilterState& s, const Peer& peer, const uint8_t* payload, uint8_t*) {
            const char letter = recordLetter(recordAt<ProcessAccessRecord>(payload));
            return letter ? s.removeAccessForDrive(peer, letter) : kInvalidDrive;
        } },
    { cmdGetReparseData, kReparseDataReplySize, true, "request",
        [](FilterState& s, const Peer& peer, const uint8_t*, uint8_t* reply) { return s.reparseData(peer, reply); } },
    { cmdClearReparseData, 0, false, "request",
        [](FilterState& s, const Peer& peer, const uint8_t*, uint8_t*) { return s.clearRedirections(peer); } },
    { cmdRemoveReparseDataForDrive, sizeof(ReparsePathPair), false, "redirection removal",
        [](FilterState& s, const Peer& peer, const uint8_t* payload, uint8_t*) {
            return s.removeRedirectionsForDrive(peer, pairLetter(recordAt<ReparsePathPair>(payload)));
        } },
    { cmdGetRestrictedProcessListForDrive, kRestrictedListReplySize, true, "request",
        [](FilterState& s, const Peer& peer, const uint8_t*, uint8_t* reply) { return s.restrictedList(peer, reply); } },
};

// nullptr for a command not in the table, which handle answers with kBadRequest.
const FilterState::Command* FilterState::commandNamed(uint32_t name)
{
    for (const Command& c : kCommands)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The answer is a 4-byte status in host byte order, followed by the reply bytes only when the
// status is kOk. A packet shorter than the header, an unknown command or a payload of any other
// size is kBadRequest. Every status other than kOk is reported to m_refusals with the command's
// description.
std::vector<uint8_t> FilterState::handle(const Peer& peer, const uint8_t* packet, size_t size)
{
    int32_t status = kBadRequest;
    const char* what = "request";
    std::vector<uint8_t> reply;
    FilterMessageHeader header {};
    const Command* command = nullptr;
    if (size >= sizeof(header)) {
        std::memcpy(&header, packet, sizeof(header));
        command = commandNamed(header.Command);
    }
    if (command) {
        what = command->what;
        const uint8_t* payload = packet + sizeof(header);
        // The subtraction cannot wrap, since a command is found only when the packet holds a whole
        // header.
        if (size - sizeof(header) == command->payload) {
            // A command with a reply fills the caller's buffer, which came as its payload.
            if (command->replies)
                reply.assign(payload, payload + command->payload);
            // For commands without a reply the vector is empty, and their handlers ignore the
            // pointer.
            status = command->handler(*this, peer, payload, reply.data());
        }
    }

    if (status != kOk)
        m_refusals.refused(peer.uid, refusalText(peer, what, status));
    std::vector<uint8_t> answer(4, 0);
    std::memcpy(answer.data(), &status, 4);
    if (status == kOk)
        answer.insert(answer.end(), reply.begin(), reply.end());
    return answer;
}

} // namespace vmqf
