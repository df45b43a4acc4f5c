#pragma once

// Marks a file or folder as compressed in its file system's flags (FS_COMPR_FL), as a test's
// fixture for the compression checks of an open; false where the file system keeps no such flag.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace vmqtest {

inline bool markCompressed(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool marked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_COMPR_FL;
    marked = marked && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return marked;
}

} // namespace vmqtest
