#include "outside/engine/daemon/LauncherTie.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmqe {

namespace {

int openPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

} // namespace

LauncherTie::~LauncherTie()
{
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    // The lock goes with the process anyway; closing it here only ends it a moment earlier.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool LauncherTie::tie(pid_t launcher, const std::string& lockFile, std::string& error)
{
    std::lock_guard lock(m_mutex);
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = lockFile + ": " + std::strerror(errno);
        return false;
    }
    // A launcher that looks whether an engine holds the lock takes it for a moment: try again.
    bool locked = false;
    for (int i = 0; i < 10 && !(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0); ++i)
        ::usleep(20000);
    if (!locked) {
        ::close(fd);
        error = "an engine of this session still runs (" + lockFile + ")";
        return false;
    }
    const int pidFd = openPidFd(launcher);
    if (pidFd < 0) {
        ::close(fd);
        error = "launcher " + std::to_string(launcher) + " has gone";
        return false;
    }
    m_lockFd = fd;
    m_pidFd = pidFd;
    m_launcher = launcher;
    noteInLock();
    return true;
}

int LauncherTie::launcherFd()
{
    std::lock_guard lock(m_mutex);
    return m_handOver ? -1 : m_pidFd;
}

void LauncherTie::handOver()
{
    std::lock_guard lock(m_mutex);
    if (m_lockFd < 0)
        return;
    m_handOver = true;
    m_handOverUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kHandOverSeconds);
    noteInLock();
}

void LauncherTie::requestFrom(pid_t peer)
{
    std::lock_guard lock(m_mutex);
    if (!m_handOver || peer <= 0 || peer == m_launcher)
        return;
    const int pidFd = openPidFd(peer);
    if (pidFd < 0)
        return; // gone already: it cannot take the engine over
    ::close(m_pidFd);
    m_pidFd = pidFd;
    m_launcher = peer;
    m_handOver = false;
    noteInLock();
}

bool LauncherTie::orphaned()
{
    std::lock_guard lock(m_mutex);
    if (m_lockFd < 0 || !launcherGone())
        return false;
    return !m_handOver || std::chrono::steady_clock::now() >= m_handOverUntil;
}

bool LauncherTie::launcherGone()
{
    pollfd p {m_pidFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void LauncherTie::noteInLock()
{
    const std::string text = std::to_string(::getpid()) + " " + std::to_string(m_handOver ? 0 : m_launcher) + "\n";
    // A later launcher reads it to tell a leftover engine from a live one; a note it cannot read
    // makes it wait for the engine to end by itself.
    if (::ftruncate(m_lockFd, 0) == 0)
        (void)!::pwrite(m_lockFd, text.data(), text.size(), 0);
}

} // namespace vmqe
