#include "outside/engine/daemon/DaemonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace vmqe {

namespace {

// Paths come from users: a line break or other control byte in one must not forge a log line.
std::string printable(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

DaemonLog::~DaemonLog()
{
    if (m_fd > 2)
        ::close(m_fd);
}

bool DaemonLog::open(const std::string& path, std::string& error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = "cannot use " + path + " as the log" + (fd < 0 ? std::string(": ") + std::strerror(errno) : std::string());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_fd > 2)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

void DaemonLog::request(std::string_view kind, uid_t uid, std::string_view path, int code)
{
    std::string text = printable(kind) + " uid=" + std::to_string(uid);
    if (!path.empty())
        text += " path=" + printable(path);
    line(text + " result=" + std::to_string(code));
}

void DaemonLog::note(std::string_view text) { line(printable(text)); }

void DaemonLog::line(const std::string& text)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &tm);
    std::string out = stamp + text + "\n";
    std::lock_guard lock(m_mutex);
    [[maybe_unused]] ssize_t n = ::write(m_fd, out.data(), out.size());
}

} // namespace vmqe
