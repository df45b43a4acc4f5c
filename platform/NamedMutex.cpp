/*
 * Implements session-wide named locks with flock, on one file per name in a private per-user
 * folder. create keeps its descriptor open and holds the lock until release or destruction closes
 * it. exists and waitUntilFree instead probe: they open the file anew and try the lock without
 * blocking.
 */
#include "platform/NamedMutex.h"

#include "platform/FolderOwner.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace vmq {

namespace {

int openLockFile(const std::string& name)
{
    // These names are refused so that the lock file stays a single entry inside the mutex folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return -1;
    const std::string folder = SystemRoot::userRuntimeFolder() + "/mutex";
    if (!FolderOwner::ensurePrivateFolder(folder))
        return -1;
    int fd = ::open(NamedMutex::pathOf(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    FolderOwner::adopt(fd, folder);
    return fd;
}

// -1: cannot tell, 0: free, 1: held by someone.
int probe(const std::string& name)
{
    int fd = openLockFile(name);
    if (fd < 0)
        return -1;
    int held = 0;
    // While a free name is probed, the probe itself holds it for a moment, so a create elsewhere
    // in that window returns false.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK ? 1 : -1;
    ::close(fd); // also drops our probe lock
    return held;
}

} // namespace

NamedMutex::~NamedMutex() { release(); }

std::string NamedMutex::pathOf(const std::string& name)
{
    return SystemRoot::userRuntimeFolder() + "/mutex/" + name;
}

bool NamedMutex::create(const std::string& name)
{
    release();
    int fd = openLockFile(name);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void NamedMutex::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool NamedMutex::exists(const std::string& name) { return probe(name) == 1; }

bool NamedMutex::waitUntilFree(const std::string& name, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Polls every 10 ms; a probe that cannot tell ends the wait at once, and a timeout of 0
        // probes once.
        int state = probe(name);
        if (state == 0)
            return true;
        if (state < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace vmq
