/*
 * Resolves a path given in any case against a case-sensitive file system, one component at a time.
 * ResolvedPath is a move-only owner of the O_PATH descriptor reached and the real spelling of each
 * component. resolveIgnoringCase builds one by having findEntry list each folder for the single
 * entry whose upper-cased name matches. findEntry charges every entry it reads to an optional
 * shared budget.
 */
#include "CaseResolver.h"

#include "FltText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmqf {

ResolvedPath::~ResolvedPath() { reset(-1); }

ResolvedPath::ResolvedPath(ResolvedPath&& other) noexcept : m_fd(other.m_fd), m_names(std::move(other.m_names))
{
    other.m_fd = -1;
}

// reset closes the descriptor this object held before taking the other's, and the other is left at
// -1 so that its destructor closes nothing.
ResolvedPath& ResolvedPath::operator=(ResolvedPath&& other) noexcept
{
    if (this != &other) {
        reset(other.m_fd);
        other.m_fd = -1;
        m_names = std::move(other.m_names);
    }
    return *this;
}

void ResolvedPath::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// Both separators count and runs of them collapse, so "\A\\B/" gives ["A", "B"] and "" or "/"
// gives none.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

namespace {

// The one entry of `dir` whose upper-cased name is `wanted`; every entry read counts against the
// budget, so that a folder of millions costs a request no more than the budget.
int findEntry(int dir, const std::wstring& wanted, std::string* found, size_t* entriesLeft)
{
    // The folder is reopened with O_RDONLY because the descriptor passed in may be O_PATH, which
    // cannot be listed.
    const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return errno;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        const int e = errno;
        ::close(listFd);
        return e;
    }
    int matches = 0;
    while (const dirent* entry = ::readdir(d)) {
        // The budget is checked before "." and ".." are skipped, so they count too. With 2 left,
        // the first two reads leave 0 and the third returns E2BIG; the stored 0 undoes the
        // post-decrement's wrap below zero.
        if (entriesLeft && (*entriesLeft)-- == 0) {
            *entriesLeft = 0;
            ::closedir(d);
            return E2BIG;
        }
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        // The scan goes on after a match so that a second spelling fitting the same upper-cased
        // name is found and reported as ENOTUNIQ.
        if (upperWide(std::string(entry->d_name)) == wanted) {
            *found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(d);
    return matches == 0 ? ENOENT : matches > 1 ? ENOTUNIQ : 0;
}

} // namespace

int resolveIgnoringCase(const std::string& start, const std::vector<std::string>& components, ResolvedPath* out,
                        size_t* entriesLeft)
{
    ResolvedPath result;
    // Until the first component is resolved, the result holds the start folder itself, so an empty
    // component list yields that folder with no names.
    result.reset(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (result.fd() < 0)
        return errno;
    for (const std::string& component : components) {
        // Refusing "." and ".." keeps every step a real child entry, so resolution cannot climb
        // above the start folder.
        if (component == "." || component == "..")
            return EINVAL;
        std::string name;
        if (const int e = findEntry(result.fd(), upperWide(component), &name, entriesLeft))
            return e;
        // With O_PATH and O_NOFOLLOW a symbolic link opens as the link itself, so the fstat below
        // sees S_ISLNK and the step fails with ELOOP rather than following it.
        const int next = ::openat(result.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return errno;
        struct stat st;
        if (::fstat(next, &st) != 0 || S_ISLNK(st.st_mode)) {
            ::close(next);
            return ELOOP;
        }
        result.reset(next);
        result.mutableNames().push_back(name);
    }
    *out = std::move(result);
    return 0;
}

// A folder that cannot be opened or listed reports false, as though it held something.
bool folderIsEmpty(int pathFd)
{
    const int listFd = ::openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(d))
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) {
            empty = false;
            break;
        }
    ::closedir(d);
    return empty;
}

} // namespace vmqf
