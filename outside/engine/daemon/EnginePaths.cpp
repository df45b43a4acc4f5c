/*
 * Builds the paths of the driver's letter links, letter entries, mount points, sockets and lock
 * file on the roots SystemPaths gives, and makes and checks the folders they sit in. ensureFolder
 * creates a path together with its parents. folderProblem and chainProblem return an empty string
 * for a fit folder and a readable reason otherwise, which the ensure functions pass back through
 * `error`. Parents are made and checked before children: ensureUserDrivesFolder starts with
 * ensureDrivesFolder, and ensurePrivateFolder with ensureFolder.
 */
#include "outside/engine/daemon/EnginePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outside/engine/container/SystemPaths.h"

namespace vmqe::paths {

namespace {

// stat follows links, so a link to a folder counts as a folder here; folderProblem uses lstat and
// refuses it.
bool isFolder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string dosDevicesFolder() { return SystemPaths::dosDevices(); }

std::string letterLink(char letter)
{
    // The letter is lowered through unsigned char, so 'E' gives <dosdevices>/e:.
    return dosDevicesFolder() + "/" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) + ":";
}

std::string machineRuntime() { return SystemPaths::machineRuntime(); }

// Root gets "letters"; any other user gets a name carrying the euid, e.g. 1000 gives letters-1000.
std::string lettersFolder()
{
    // A user's own daemon keeps its entries apart, where one runtime folder serves several users
    // (a moved system root).
    return machineRuntime() + (::geteuid() == 0 ? "/letters" : "/letters-" + std::to_string(::geteuid()));
}

// Raised to upper case, so 'e' and 'E' name the same entry, <letters folder>/E.
std::string letterEntry(char letter)
{
    return lettersFolder() + "/" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

// One folder per owner uid, e.g. 1000 gives <machine runtime>/drives/1000.
std::string userDrivesFolder(uid_t owner) { return machineRuntime() + "/drives/" + std::to_string(owner); }

// Upper case like letterEntry: 'd' for owner 1000 gives .../drives/1000/D.
std::string driveMountPoint(char letter, uid_t owner)
{
    return userDrivesFolder(owner) + "/" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

// The machine runtime is used only when VMQ_SYSTEM_ROOT is set and not empty; otherwise the fixed
// folder under /run.
std::string machineSocketFolder()
{
    // The daemon that serves all users is root's: every user looks for it in root's runtime
    // folder, not in a folder of his own or a shared temporary one.
    if (std::getenv("VMQ_SYSTEM_ROOT") && *std::getenv("VMQ_SYSTEM_ROOT"))
        return machineRuntime() + "/engine";
    return "/run/vmquor/engine";
}
std::string userSocketFolder() { return SystemPaths::userRuntime() + "/engine"; }
std::string sessionSocketFolder() { return SystemPaths::userRuntime() + "/session-engine"; }
std::string machineSocket() { return machineSocketFolder() + "/engine.sock"; }
std::string userSocket() { return userSocketFolder() + "/engine.sock"; }
std::string sessionSocket() { return sessionSocketFolder() + "/engine.sock"; }
// The lock sits beside the session socket, in the same folder.
std::string sessionLockFile() { return sessionSocketFolder() + "/engine.lock"; }

// Recursive: missing parents are made first, each with 0755; only `path` itself gets `mode`.
bool ensureFolder(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    if (isFolder(path))
        return true;
    // Recursion stops at a slash in position 0: for "/a/b" it goes to "/a" and no further, so "/"
    // is never made.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ensureFolder(path.substr(0, slash), 0755))
        return false;
    // EEXIST passes because the folder may appear meanwhile; the isFolder check below settles it.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    ::chmod(path.c_str(), mode);
    // Also catches a non-folder already at the path, for which mkdir gave EEXIST.
    return isFolder(path);
}

namespace {

// lstat does not follow links, so a link is "not a folder". Private needs exactly 0700; shared
// forbids only group and other write (022). 0755 passes shared and fails private; 0775 fails both.
std::string folderProblem(const std::string& path, bool privateOnly)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return path + " is not a folder";
    if (st.st_uid != ::geteuid())
        return path + " belongs to user " + std::to_string(st.st_uid);
    mode_t mode = st.st_mode & 07777;
    if (privateOnly ? mode != 0700 : (mode & 022) != 0) {
        char octal[8];
        // A mode masked to 07777 needs at most four octal digits plus the NUL, within the 8 chars.
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        return path + " has mode " + octal + (privateOnly ? ", not 0700" : ", writable by others");
    }
    return std::string();
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "/run" gives "/", "/a/b" gives "/a", and a path without a slash also gives "/".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool othersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

} // namespace

std::string chainProblem(const std::string& path)
{
    char resolved[PATH_MAX];
    // Links are followed once, up front; what they lead to is the chain that counts.
    if (!::realpath(path.c_str(), resolved))
        return path + ": " + std::strerror(errno);
    // Walks from the resolved path up to "/", stopping at the first level that ends the check. For
    // /run/x/drives where /run is root-owned 0755, it stops at /run if the levels below passed.
    for (std::string level = resolved;; level = parentOf(level)) {
        struct stat st {};
        if (::lstat(level.c_str(), &st) != 0)
            return level + ": " + std::strerror(errno);
        // A root-owned level that is sticky, even if writable by others as a shared temporary
        // folder is, ends the walk with no problem.
        if (st.st_uid == 0 && ((st.st_mode & S_ISVTX) || !othersMayWrite(st.st_mode)))
            return std::string();
        // For a non-root process, a root-owned level writable by others without sticky falls
        // through to here and reads as "belongs to user 0".
        if (st.st_uid != ::geteuid())
            return level + " belongs to user " + std::to_string(st.st_uid);
        if (othersMayWrite(st.st_mode) && !(st.st_mode & S_ISVTX))
            return level + " is writable by others";
        // "/" is reached only after it passed the owner and write checks above.
        if (level == "/")
            return std::string();
    }
}

bool ensureDrivesFolder(std::string& error)
{
    const std::string folder = machineRuntime() + "/drives";
    if (!ensureFolder(folder, 0755)) {
        error = "cannot make " + folder;
        return false;
    }
    error = chainProblem(folder);
    return error.empty();
}

bool ensureUserDrivesFolder(uid_t owner, gid_t group, std::string& error)
{
    if (!ensureDrivesFolder(error))
        return false;
    // The drives folder may be changed by nobody but root (or this daemon's user): what is found
    // in it was made there by one of them.
    const std::string folder = userDrivesFolder(owner);
    // EEXIST is accepted because whatever is there is then checked through the descriptor below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    // O_NOFOLLOW fails on a link and O_DIRECTORY on a non-folder; every later check and change
    // acts on the object opened, not on the name.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool fit = ::fstat(fd, &st) == 0;
    // Only root hands the folder over; any other user passes only if it already belongs to
    // `owner`.
    if (fit && ::geteuid() == 0 && (st.st_uid != owner || st.st_gid != group))
        fit = ::fchown(fd, owner, group) == 0 && ::fstat(fd, &st) == 0;
    // Each change is followed by a fresh fstat, so the test below sees the state actually reached.
    if (fit && (st.st_mode & 07777) != 0700)
        fit = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    // Owner and mode are tested whichever changes were tried; the group is not part of this test.
    if (!fit || st.st_uid != owner || (st.st_mode & 07777) != 0700) {
        error = folder + " is not a folder of user " + std::to_string(owner) + " alone";
        return false;
    }
    return true;
}

std::string privateFolderProblem(const std::string& path) { return folderProblem(path, true); }

std::string sharedFolderProblem(const std::string& path) { return folderProblem(path, false); }

bool ensurePrivateFolder(const std::string& path, std::string& error)
{
    // Parents are made with 0755, as ensureFolder does.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ensureFolder(path.substr(0, slash), 0755)) {
        error = "cannot make " + path.substr(0, slash);
        return false;
    }
    // Made here with 0700, or found: either way only a real folder of ours with 0700 will do.
    ::mkdir(path.c_str(), 0700);
    // The chain is checked only when the folder itself passes, so `error` holds the first problem
    // found.
    error = privateFolderProblem(path);
    if (error.empty())
        error = chainProblem(path);
    return error.empty();
}

} // namespace vmqe::paths
