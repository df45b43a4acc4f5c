#pragma once

// Files of an open drive as a remote client names them: "X:\dir\file", where X is the letter of
// an occupied slot and the rest lies below that drive's mount point. Every name is resolved from
// the mount point's descriptor with openat2 (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so neither
// ".." nor a symbolic link leads out of the drive.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vmq {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) { }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

struct WirePath {
    char letter = 0;      // upper case
    std::string relative; // "/"-separated below the drive's root; empty for the root
};

// False when the text is not of the form "X:", "X:\..." or "X:/...".
bool ParseWirePath(const std::string& text, WirePath& path);
// "X:\dir\file" for a path below the root of drive X.
std::string ToWirePath(char letter, const std::string& relative);

// The drive's root as a directory descriptor (invalid when it cannot be opened).
UniqueFd OpenDriveRoot(const std::string& mountPoint);
// openat2 below the root; an empty relative path opens the root itself. -1 with errno on failure.
UniqueFd OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode = 0);

// The files matching one of the masks ("*.txt;*.doc", without regard to case; empty = "*") in the
// folder below the root, descending into its real subfolders when recursive. Links are neither
// listed nor followed. Results are relative to the root, in name order per folder.
std::vector<std::string> FindFilesBeneath(int rootFd, const std::string& folder, const std::string& masks, bool recursive);

// A find request on the drive mounted at `mountPoint` under `letter`: the files in the wire's
// letter form, none when the drive or the folder is not there.
std::vector<std::string> FindFilesOnDrive(const std::string& mountPoint, char letter, const std::string& folder,
    const std::string& masks, bool recursive);

// The folder of a find request as the wire gives it: "root" (any case), "\", "/" and "-" are the
// root; anything else is taken below the root.
std::string FindFolderOf(const std::string& folder);

} // namespace vmq
