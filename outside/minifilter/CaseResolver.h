#pragma once

// Finds a path given in upper case on a case-sensitive file system: entry by entry, ignoring
// case, never through a symbolic link. A name that fits no entry, or more than one, is an error.

#include <string>
#include <vector>

namespace vmqf {

class ResolvedPath {
public:
    ResolvedPath() = default;
    ~ResolvedPath();
    ResolvedPath(ResolvedPath&& other) noexcept;
    ResolvedPath& operator=(ResolvedPath&& other) noexcept;
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;

    int fd() const { return m_fd; }                       // O_PATH, owned
    const std::vector<std::string>& names() const { return m_names; } // real spelling
    void reset(int fd) ;
    std::vector<std::string>& mutableNames() { return m_names; }

private:
    int m_fd = -1;
    std::vector<std::string> m_names;
};

// The path's components split at '\' and '/', empty ones dropped.
std::vector<std::string> pathComponents(const std::string& path);

// 0, or ENOENT (missing), ENOTUNIQ (ambiguous), ELOOP (a symbolic link), EINVAL ("." or ".."),
// EACCES (a folder that may not be listed or passed), E2BIG (the folders on the way hold more
// entries than `entriesLeft` allows; it counts down, so that one budget can serve several paths).
// The folders are read with the calling thread's file rights.
int resolveIgnoringCase(const std::string& start, const std::vector<std::string>& components, ResolvedPath* out,
                        size_t* entriesLeft = nullptr);

// True when the folder holds nothing but "." and ".." (it reads no further than the first other).
bool folderIsEmpty(int pathFd);

} // namespace vmqf
