/*
 * Derives the suite's folders from VMQ_SYSTEM_ROOT or fixed defaults, and follows the dosdevices
 * links to the mount point behind a drive letter.
 */
#include "FltPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace vmqf {

namespace {
// VMQ_SYSTEM_ROOT without trailing slashes, keeping a lone "/": "/srv/vmq//" becomes "/srv/vmq";
// empty when unset.
std::string redirected()
{
    const char* r = std::getenv("VMQ_SYSTEM_ROOT");
    std::string s = r ? r : "";
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}
} // namespace

std::string systemRoot()
{
    const std::string r = redirected();
    return r.empty() ? "/var/lib/vmquor" : r;
}

std::string runtimeFolder()
{
    const std::string r = redirected();
    // With a root set, the runtime folder moves under it: "/srv/vmq" gives "/srv/vmq/run".
    return r.empty() ? "/run/vmquor" : r + "/run";
}

std::string portFolder() { return runtimeFolder() + "/ports"; }
std::string portPath() { return portFolder() + "/VMQuorFltPort"; }

char upperLetter(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        return static_cast<char>(letter - 'a' + 'A');
    return (letter >= 'A' && letter <= 'Z') ? letter : 0;
}

std::string letterMountPoint(char letter)
{
    const char l = upperLetter(letter);
    if (!l)
        return {};
    // The link is named by the lower-case letter and a colon: 'D' or 'd' reads
    // "<root>/dosdevices/d:".
    const std::string link = systemRoot() + "/dosdevices/" + static_cast<char>(l - 'A' + 'a') + ":";
    char target[PATH_MAX];
    // One byte is kept back for the zero written after the n bytes.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        target[n] = 0;
        // The engine's links lead to an entry in its own letters folder, itself a link to the
        // drive's mount point.
        char mountPoint[PATH_MAX];
        struct stat st {};
        if (::lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
            const ssize_t m = ::readlink(target, mountPoint, sizeof(mountPoint) - 1);
            if (m > 0) {
                mountPoint[m] = 0;
                return mountPoint;
            }
        }
        // A target that is not itself a link, or one whose link cannot be read, is taken as the
        // mount point.
        return target;
    }
    // With no link, only C still names a drive, the file-system root.
    return l == 'C' ? "/" : std::string();
}

} // namespace vmqf
