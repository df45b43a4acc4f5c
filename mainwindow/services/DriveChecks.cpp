#include "mainwindow/services/DriveChecks.h"

#include "core/DiskInfo.h"
#include "platform/DriveLetters.h"
#include "platform/RegistryHive.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

bool IsFolderWriteProtected(const std::string& folder)
{
    if (folder.empty())
        return true;
    const std::string probe = (folder.back() == '/' ? folder : folder + "/") + "check.tmp";
    struct stat st {};
    if (::lstat(probe.c_str(), &st) == 0)
        return ::unlink(probe.c_str()) != 0;
    // A new file only: a probe that appeared meanwhile is somebody else's.
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

bool IsDriveWriteProtected(char letter)
{
    return IsFolderWriteProtected(DriveLetters::mountPoint(letter));
}

bool IsNetworkLetterInUse(char letter)
{
    if (DriveTypeOfLetter(letter) == dtNetwork)
        return true;
    // A network drive the user remembers keeps its letter even while it is not connected.
    return Registry::keyExists(RegistryRoot::CurrentUser, QString("Network\\") + QChar(letter));
}

} // namespace vmq
