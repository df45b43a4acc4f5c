/*
 * Probes the machine for each Need and says what is missing. missingOnMachine checks the needs in
 * the order given and stops at the first lack, returning it prefixed with "skipped: "; empty means
 * all are present. The device and fanotify probes open a descriptor and close it again at once.
 * The namespace probe runs in a forked child.
 */
#include "support/MachineNeeds.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vmqtest {

namespace {

bool canOpen(const char* device)
{
    // Opened read-write: a device that opens only for reading counts as missing.
    const int fd = ::open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool fanotifyWorks()
{
    // FAN_CLASS_CONTENT is the class that allows permission events; without the needed privilege,
    // init fails and the need is missing.
    const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Tried in a child, so that this process keeps its namespace.
bool mountNamespaceWorks()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = -1;
    // A failed fork (child -1) also counts as not working.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string lack(Need need)
{
    // The effective uid, so a set-uid-root process counts as root.
    const bool root = ::geteuid() == 0;
    switch (need) {
    case Need::Root:
        return root ? "" : "needs root";
    case Need::OtherUid:
        return root ? "" : "needs root to act as another user";
    case Need::Fuse:
        return canOpen("/dev/fuse") ? "" : "needs /dev/fuse (read and write)";
    case Need::LoopDevices:
        // Short-circuits: a non-root process never opens the device.
        return root && canOpen("/dev/loop-control") ? "" : "needs root and loop devices (/dev/loop-control)";
    case Need::Fanotify:
        return root && fanotifyWorks() ? "" : "needs root and fanotify permission events";
    case Need::Drives:
        return root && canOpen("/dev/loop-control") && canOpen("/dev/fuse")
            ? ""
            : "needs root, loop devices and /dev/fuse for the engine's drives";
    case Need::MountNamespace:
        return root && mountNamespaceWorks() ? "" : "needs root and a private mount namespace";
    }
    // Only reached by a value outside the listed cases, which then counts as present.
    return "";
}

} // namespace

std::string missingOnMachine(std::initializer_list<Need> needs)
{
    // For { Root, Fuse } run as non-root, the answer is "skipped: needs root" and Fuse is never
    // probed.
    for (Need need : needs) {
        std::string missing = lack(need);
        if (!missing.empty())
            return "skipped: " + missing;
    }
    return "";
}

} // namespace vmqtest
