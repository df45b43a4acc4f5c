#include "core/DriveFileChecks.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vmq {

namespace {

// The first existing path from `path` upwards: the medium's questions are asked of what exists.
std::string existingPath(const std::string& path)
{
    std::filesystem::path p(path);
    std::error_code ec;
    while (!p.empty() && !std::filesystem::exists(p, ec) && p != p.root_path())
        p = p.parent_path();
    return p.empty() ? std::string("/") : p.string();
}

} // namespace

std::string CompressionSubject(const std::string& path)
{
    if (path.empty())
        return std::string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return path;
    const size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return folder;
}

bool IsNtfsCompressed(const std::string& path)
{
    const std::string subject = CompressionSubject(path);
    if (subject.empty())
        return false;
    const int fd = ::open(subject.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool compressed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL) != 0;
    ::close(fd);
    return compressed;
}

bool IsRemotePath(const std::string& path)
{
    struct statfs fs {};
    if (::statfs(existingPath(path).c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
    case 0x564C:     // NCP
    case 0x65735546: // FUSE: sshfs and friends count as remote only when named so below
        break;
    default:
        return false;
    }
    if (static_cast<unsigned long>(fs.f_type) != 0x65735546)
        return true;
    std::ifstream mounts("/proc/self/mounts");
    const std::string root = FileSystemRootOf(path);
    std::string device, mountPoint, type, rest;
    bool remote = false;
    while (mounts >> device >> mountPoint >> type && std::getline(mounts, rest))
        if (mountPoint == root)
            remote = type.find("sshfs") != std::string::npos || type.find("davfs") != std::string::npos;
    return remote;
}

bool IsRemovablePath(const std::string& path)
{
    struct stat st {};
    if (::stat(existingPath(path).c_str(), &st) != 0 || major(st.st_dev) == 0)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
    std::error_code ec;
    std::filesystem::path device = std::filesystem::canonical(link, ec);
    if (ec)
        return false;
    // A partition's flag sits on its disk, one folder up.
    for (int up = 0; up < 2 && !device.empty(); ++up, device = device.parent_path()) {
        std::ifstream flag(device / "removable");
        int removable = 0;
        if (flag >> removable)
            return removable == 1;
    }
    return false;
}

std::string FileSystemRootOf(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(existingPath(path), ec);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return "/";
    const dev_t device = st.st_dev;
    while (p.has_relative_path()) {
        struct stat up {};
        std::filesystem::path parent = p.parent_path();
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != device)
            break;
        p = parent;
    }
    return p.string();
}

std::string MediumRootOf(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    // A medium that is not plugged in takes the folder it was mounted on with it: the path's
    // first missing folder is where it was. A missing file in a folder that exists is not that.
    std::filesystem::path existing = full, firstMissing;
    while (!std::filesystem::exists(existing, ec) && existing != existing.root_path()) {
        firstMissing = existing;
        existing = existing.parent_path();
    }
    if (!firstMissing.empty() && firstMissing != full)
        return firstMissing.string();
    return FileSystemRootOf(full.string());
}

} // namespace vmq
