#pragma once

// Whether two paths name one file: by text, and by device and inode (another spelling, a link).

#include <sys/stat.h>

#include <string>

namespace vmq {

inline bool IsSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace vmq
