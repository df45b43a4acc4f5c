/*
 * Maps drive letters to folders through symbolic links named "<letter>:" in a dosdevices folder.
 * mountPoint reads a letter's link, and all the per-letter queries over A to Z rest on it. assign
 * and release create and delete links. letterOfPath and nativePath translate between "X:\..."
 * paths and native ones, and the disk-space calls run statvfs on the translated path.
 */
#include "platform/DriveLetters.h"

#include "platform/SystemRoot.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vmq {

namespace {

// realpath needs an existing path, so for a missing one the parent is resolved recursively and the
// last part appended. A path with no slash, or only a leading one, is returned unchanged.
std::string canonical(const std::string& path)
{
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf))
        return buf;
    // A path that does not exist yet: resolve what exists of it.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return path;
    std::string parent = canonical(path.substr(0, slash));
    return (parent == "/" ? "" : parent) + path.substr(slash);
}

// A folder on another file system than its parent's.
bool isMountPoint(const std::string& folder)
{
    struct stat st {}, parent {};
    const size_t slash = folder.find_last_of('/');
    return slash != std::string::npos && slash > 0 && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::stat(folder.substr(0, slash).c_str(), &parent) == 0 && st.st_dev != parent.st_dev;
}

// Tests for a prefix of whole parts: "/mnt/d" holds "/mnt/d/x" but not "/mnt/dx", and "/" holds
// every absolute path.
bool holds(const std::string& mount, const std::string& path)
{
    if (mount == "/")
        return !path.empty() && path[0] == '/';
    return path == mount || path.rfind(mount + "/", 0) == 0;
}

} // namespace

char DriveLetters::normalisedLetter(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        return static_cast<char>(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z')
        return letter;
    return 0;
}

std::string DriveLetters::linkPath(char letter)
{
    char l = normalisedLetter(letter);
    if (!l)
        return std::string();
    // Link names are lower case: letter 'E' gives "<dosdevices>/e:".
    return SystemRoot::dosDevicesFolder() + "/" + static_cast<char>(l - 'A' + 'a') + ":";
}

std::string DriveLetters::mountPoint(char letter)
{
    char l = normalisedLetter(letter);
    if (!l)
        return std::string();
    char buf[PATH_MAX];
    // One byte is held back because readlink does not terminate its result. A result of 0 or -1
    // means there is no link.
    ssize_t n = ::readlink(linkPath(l).c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        // An engine's drive: its link leads through a folder of the engine's alone, so that
        // nobody learns whose drive a letter is; its owner finds it in his own folder.
        const std::string own = SystemRoot::driveMountPoint(l);
        // When the engine's own folder for this letter is itself a mount point, it is returned in
        // place of the link target.
        if (isMountPoint(own))
            return own;
        std::string target(buf, static_cast<size_t>(n));
        // A relative target is read relative to the dosdevices folder, where the link lives.
        if (target[0] != '/')
            target = SystemRoot::dosDevicesFolder() + "/" + target;
        return target;
    }
    // Without a link, C still maps to "/", so C always counts as used.
    return l == 'C' ? std::string("/") : std::string();
}

bool DriveLetters::isUsed(char letter) { return !mountPoint(letter).empty(); }

std::string DriveLetters::usedLetters()
{
    std::string out;
    for (char l = 'A'; l <= 'Z'; ++l)
        if (isUsed(l))
            out += l;
    return out;
}

std::string DriveLetters::freeLetters()
{
    std::string out;
    for (char l = 'A'; l <= 'Z'; ++l)
        if (!isUsed(l))
            out += l;
    return out;
}

uint32_t DriveLetters::usedMask()
{
    uint32_t mask = 0;
    for (char l = 'A'; l <= 'Z'; ++l)
        if (isUsed(l))
            mask |= 1u << (l - 'A');
    return mask;
}

bool DriveLetters::assign(char letter, const std::string& mount, std::string* error)
{
    char l = normalisedLetter(letter);
    if (!l || mount.empty()) {
        if (error)
            *error = "not a drive letter or mount point";
        return false;
    }
    if (!SystemRoot::ensureFolder(SystemRoot::dosDevicesFolder())) {
        if (error)
            *error = SystemRoot::dosDevicesFolder() + ": " + std::strerror(errno);
        return false;
    }
    const std::string link = linkPath(l);
    // The link is made under a name unique to the process and then renamed over the old one, so a
    // reader sees either the old target or the new one, never no link.
    const std::string temp = link + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(mount.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        if (error)
            *error = link + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool DriveLetters::release(char letter)
{
    std::string link = linkPath(letter);
    return !link.empty() && ::unlink(link.c_str()) == 0;
}

char DriveLetters::letterOfPath(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return normalisedLetter(path[0]);
    if (path.empty() || path[0] != '/')
        return 0;
    const std::string p = canonical(path);
    char best = 0;
    size_t bestLength = 0;
    // The longest mount point that holds the path wins. With C at "/" and E at "/mnt/e",
    // "/mnt/e/x" gives E. Only a strictly longer mount point replaces the best, so when two are
    // equal the earlier letter stays.
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string mp = mountPoint(l);
        if (mp.empty())
            continue;
        mp = canonical(mp);
        if (holds(mp, p) && (best == 0 || mp.size() > bestLength)) {
            best = l;
            bestLength = mp.size();
        }
    }
    return best;
}

std::string DriveLetters::nativePath(const std::string& path)
{
    // Only "X:" paths with a letter from A to Z are translated; any other path passes through. A
    // free letter gives an empty result.
    if (path.size() < 2 || path[1] != ':' || !normalisedLetter(path[0]))
        return path;
    std::string mp = mountPoint(path[0]);
    if (mp.empty())
        return std::string();
    std::string rest = path.substr(2);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    // Example: "e:\docs\a.txt" with E at "/mnt/e" gives rest "docs/a.txt", then
    // "/mnt/e/docs/a.txt". "C:\" gives just "/".
    while (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    if (rest.empty())
        return mp;
    return (mp == "/" ? "" : mp) + "/" + rest;
}

bool DriveLetters::diskSpaceOfPath(const std::string& path, int64_t* total, int64_t* freeBytes)
{
    const std::string native = nativePath(path);
    struct statvfs st;
    if (native.empty() || ::statvfs(native.c_str(), &st) != 0)
        return false;
    // f_frsize is the unit of the block counts. f_bavail counts the blocks open to unprivileged
    // users.
    if (total)
        *total = static_cast<int64_t>(st.f_blocks) * static_cast<int64_t>(st.f_frsize);
    if (freeBytes)
        *freeBytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    return true;
}

bool DriveLetters::diskSpace(char letter, int64_t* total, int64_t* freeBytes)
{
    char l = letter;
    // Letter 0 stands for the letter of the current folder. A value that is not a letter gives an
    // empty mount point and therefore false.
    if (l == 0) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        l = letterOfPath(cwd);
    }
    std::string mp = mountPoint(l);
    if (mp.empty())
        return false;
    return diskSpaceOfPath(mp, total, freeBytes);
}

} // namespace vmq
