#include "platform/FolderOwner.h"

#include <cerrno>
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

} // namespace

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
    if (::lstat(folder.c_str(), &st) != 0) {
        // Missing parents are made the same way, so each belongs to the owner above it.
        struct stat above {};
        if (::lstat(parent.c_str(), &above) != 0 && (parent == folder || !ensurePrivateFolder(parent)))
            return false;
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
    return true;
}

} // namespace vmq
