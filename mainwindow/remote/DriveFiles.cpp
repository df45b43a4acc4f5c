#include "mainwindow/remote/DriveFiles.h"

#include "core/TextHelpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vmq {

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool ParseWirePath(const std::string& text, WirePath& path)
{
    if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    if (text.size() > 2 && text[2] != '\\' && text[2] != '/')
        return false;
    path.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    std::string rest = text.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const size_t start = rest.find_first_not_of('/');
    path.relative = start == std::string::npos ? std::string() : rest.substr(start);
    return path.relative.find('\0') == std::string::npos;
}

std::string ToWirePath(char letter, const std::string& relative)
{
    std::string out = std::string(1, letter) + ":\\" + relative;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

UniqueFd OpenDriveRoot(const std::string& mountPoint)
{
    if (mountPoint.empty())
        return UniqueFd();
    return UniqueFd(::open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode)
{
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string name = relative.empty() ? "." : relative;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, rootFd, name.c_str(), &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(static_cast<int>(fd));
        if (errno != EINTR && errno != EAGAIN)
            return UniqueFd();
    }
}

namespace {

std::string loweredAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void walk(int folderFd, const std::string& prefix, const std::vector<std::string>& patterns, bool recursive, int depth,
    std::vector<std::string>& found)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            if (!recursive || depth >= 64)
                continue;
            const int sub = ::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            walk(sub, relative, patterns, true, depth + 1, found);
            ::close(sub);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        const std::string lowered = loweredAscii(name);
        for (const std::string& p : patterns)
            if (MatchesWildcard(p, lowered)) {
                found.push_back(relative);
                break;
            }
    }
}

} // namespace

std::vector<std::string> FindFilesBeneath(int rootFd, const std::string& folder, const std::string& masks, bool recursive)
{
    std::vector<std::string> found;
    std::string start = folder;
    std::replace(start.begin(), start.end(), '\\', '/');
    const size_t first = start.find_first_not_of('/');
    start = first == std::string::npos ? std::string() : start.substr(first);
    while (!start.empty() && start.back() == '/')
        start.pop_back();
    UniqueFd folderFd = OpenBeneath(rootFd, start, O_PATH | O_DIRECTORY);
    if (!folderFd.valid())
        return found;
    std::vector<std::string> patterns;
    for (const std::string& m : TKVStringPlus::SplitByChar(masks, ';', true))
        if (!m.empty())
            patterns.push_back(loweredAscii(m));
    if (patterns.empty())
        patterns.push_back("*");
    walk(folderFd.get(), start, patterns, recursive, 0, found);
    return found;
}

std::vector<std::string> FindFilesOnDrive(const std::string& mountPoint, char letter, const std::string& folder,
    const std::string& masks, bool recursive)
{
    std::vector<std::string> found;
    const UniqueFd root = OpenDriveRoot(mountPoint);
    if (!root.valid() || !letter)
        return found;
    for (const std::string& relative : FindFilesBeneath(root.get(), FindFolderOf(folder), masks, recursive))
        found.push_back(ToWirePath(letter, relative));
    return found;
}

std::string FindFolderOf(const std::string& folder)
{
    if (loweredAscii(folder) == "root" || folder == "\\" || folder == "/" || folder == "-")
        return "\\";
    return folder;
}

} // namespace vmq
