#include "platform/FolderOwner.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool othersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// `user` is the owner every level must have, or -1 (root) until the first level that root does
// not own sets it.
std::string chainProblemOf(const std::string& folder, uid_t& user, int depth)
{
    if (depth > 40)
        return folder + ": too many symbolic links";
    char absolute[PATH_MAX];
    if (folder.empty() || folder[0] != '/')
        return ::realpath(folder.empty() ? "." : folder.c_str(), absolute) ? chainProblemOf(absolute, user, depth + 1)
                                                                           : folder + ": " + std::strerror(errno);
    for (std::string level = folder;; level = parentOf(level)) {
        struct stat st {};
        if (::lstat(level.c_str(), &st) != 0)
            return level + ": " + std::strerror(errno);
        if (S_ISLNK(st.st_mode)) {
            // A link counts as its own level (whoever may replace it) and leads to a chain of
            // its own.
            if (st.st_uid != 0 && st.st_uid != user && user != static_cast<uid_t>(-1))
                return level + " is a link of user " + std::to_string(st.st_uid);
            char resolved[PATH_MAX];
            if (!::realpath(level.c_str(), resolved))
                return level + ": " + std::strerror(errno);
            std::string problem = chainProblemOf(resolved, user, depth + 1);
            if (!problem.empty())
                return problem;
        } else if (st.st_uid == 0 && ((st.st_mode & S_ISVTX) || !othersMayWrite(st.st_mode))) {
            // Only root could have made a level of another user's below a folder only root may
            // write; in a shared (sticky) folder anybody could.
            if (::geteuid() == 0 && user != 0 && user != static_cast<uid_t>(-1) && othersMayWrite(st.st_mode))
                return level + " is shared, and the folder in it belongs to user " + std::to_string(user);
            return std::string();
        } else if (st.st_uid == 0 || (st.st_uid != user && user != static_cast<uid_t>(-1))) {
            return level + (st.st_uid == 0 ? " is root's but writable by others (mode " + octal(st.st_mode) + ")"
                                           : " belongs to user " + std::to_string(st.st_uid));
        } else {
            user = st.st_uid;
            if (!S_ISDIR(st.st_mode))
                return level + " is not a folder";
            if (othersMayWrite(st.st_mode) && !(st.st_mode & S_ISVTX))
                return level + " is writable by others (mode " + octal(st.st_mode) + ")";
        }
        if (level == "/")
            return std::string();
    }
}

} // namespace

std::string FolderOwner::chainProblem(const std::string& folder)
{
    uid_t user = ::geteuid() == 0 ? static_cast<uid_t>(-1) : ::geteuid();
    return chainProblemOf(folder, user, 0);
}

bool FolderOwner::of(const std::string& folder, uid_t& uid, gid_t& gid)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    uid = st.st_uid;
    gid = st.st_gid;
    return true;
}

void FolderOwner::adopt(int fd, const std::string& folder)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (fd >= 0 && ::geteuid() == 0 && of(folder, uid, gid) && (uid != 0 || gid != 0))
        (void)!::fchown(fd, uid, gid);
}

void FolderOwner::adoptPath(const std::string& path, const std::string& folder)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (::geteuid() == 0 && of(folder, uid, gid) && (uid != 0 || gid != 0))
        (void)!::fchownat(AT_FDCWD, path.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW);
}

bool FolderOwner::ensurePrivateFolder(const std::string& folder)
{
    const std::string parent = parentOf(folder);
    struct stat st {};
    const auto refused = [&folder](const std::string& problem) {
        std::fprintf(stderr, "vmquor: not using %s: %s\n", folder.c_str(), problem.c_str());
        return false;
    };
    if (::lstat(folder.c_str(), &st) != 0) {
        // Missing parents are made the same way, so each belongs to the owner above it.
        struct stat above {};
        if (::lstat(parent.c_str(), &above) != 0 && (parent == folder || !ensurePrivateFolder(parent)))
            return false;
        // Nothing is made in a folder that somebody else may change.
        if (std::string problem = chainProblem(parent); !problem.empty())
            return refused(problem);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(folder.c_str(), &st) != 0)
            return false;
        if (st.st_uid == ::geteuid()) {
            int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                adopt(fd, parent);
                ::close(fd);
            }
            if (::lstat(folder.c_str(), &st) != 0)
                return false;
        }
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    uid_t parentUid = 0;
    gid_t parentGid = 0;
    const bool ownedByUs = st.st_uid == ::geteuid();
    const bool ownedByParentOwner = of(parent, parentUid, parentGid) && st.st_uid == parentUid;
    // Only root takes a folder of the parent's owner: the elevated instance in the user's folder.
    if (!ownedByUs && !(::geteuid() == 0 && ownedByParentOwner))
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    if (std::string problem = chainProblem(folder); !problem.empty())
        return refused(problem);
    return true;
}

} // namespace vmq
