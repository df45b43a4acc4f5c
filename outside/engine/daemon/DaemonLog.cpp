/*
 * Writes timestamped log lines under one mutex, to standard error or to an opened file. Texts from
 * requests pass through printable(). Lines tied to a uid first pass admitLocked(), which keeps a
 * per-uid count for each window. lineLocked() rotates the file before a line would push it past
 * m_maxBytes.
 */
#include "outside/engine/daemon/DaemonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace vmqe {

namespace {

// Texts come from users: a line break or other control byte in one must not forge a log line,
// and no field may make a line long.
std::string printable(std::string_view text, size_t limit)
{
    // Control bytes become "\xNN", so a newline shows as "\x0A". Bytes of 0x80 and above pass
    // unchanged. Escaping can make the output up to four times `limit`.
    std::string out;
    const std::string_view shown = text.substr(0, limit);
    for (unsigned char c : shown) {
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The full size is reported, so a 200-byte path with a limit of 160 shows 160 bytes and then
    // "...(200 bytes)".
    if (text.size() > shown.size())
        out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

int openLogFile(const std::string& path, int extraFlags)
{
    // O_NOFOLLOW refuses a link as the last path component. O_NONBLOCK keeps the open from waiting
    // on a FIFO, which open() then rejects as not a regular file. Mode 0600 applies only when the
    // file is created.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | extraFlags, 0600);
}

} // namespace

DaemonLog::~DaemonLog()
{
    // Descriptors 0 to 2 are never closed, so the default standard error survives.
    if (m_fd > 2)
        ::close(m_fd);
}

bool DaemonLog::open(const std::string& path, std::string& error)
{
    int fd = openLogFile(path, 0);
    struct stat st {};
    // strerror is added only when open itself failed. A file of the wrong type or owner gets the
    // bare message.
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
    m_path = path;
    // Counting starts from the file's existing size, so the cap includes what was already there.
    m_written = static_cast<uint64_t>(st.st_size);
    return true;
}

void DaemonLog::request(std::string_view kind, uid_t uid, std::string_view path, int code)
{
    std::string text = printable(kind, kFieldExcerpt) + " uid=" + std::to_string(uid);
    if (!path.empty())
        text += " path=" + printable(path, kFieldExcerpt);
    std::lock_guard lock(m_mutex);
    if (admitLocked(uid))
        lineLocked(text + " result=" + std::to_string(code));
}

void DaemonLog::note(uid_t uid, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (admitLocked(uid))
        lineLocked(printable(text, kNoteExcerpt));
}

void DaemonLog::note(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    // This overload is tied to no uid, so the quota never holds it back.
    lineLocked(printable(text, kNoteExcerpt));
}

bool DaemonLog::admitLocked(uid_t uid)
{
    const auto now = std::chrono::steady_clock::now();
    auto [it, made] = m_quota.try_emplace(uid, Quota {now, 0, 0});
    Quota& q = it->second;
    // A window lasts kWindow from its first line. When it ends, the dropped count is reported and
    // the quota starts again.
    if (now - q.since >= kWindow) {
        if (q.dropped > 0)
            lineLocked("uid=" + std::to_string(uid) + ": " + std::to_string(q.dropped) + " refused requests were not logged");
        q = Quota {now, 0, 0};
    }
    // With kLinesPerUser 30, calls 1 to 29 are admitted. Call 30 writes the notice in place of its
    // own line and is counted as dropped, as is every later call in the window.
    if (q.lines + 1 < kLinesPerUser) {
        ++q.lines;
        return true;
    }
    if (q.lines + 1 == kLinesPerUser) {
        ++q.lines;
        lineLocked("uid=" + std::to_string(uid) + ": more refused requests are not logged for up to " +
                   std::to_string(kWindow.count()) + " s");
    }
    ++q.dropped;
    return false;
}

void DaemonLog::lineLocked(const std::string& text)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &tm);
    const std::string out = stamp + text + "\n";
    // Only a file with a path rotates; standard error never does. The check runs before the write,
    // so the cap is not crossed by this line.
    if (!m_path.empty() && m_written + out.size() > m_maxBytes)
        rotateLocked();
    // A short or failed write is not retried. Only the bytes actually written are counted.
    ssize_t n = ::write(m_fd, out.data(), out.size());
    if (n > 0)
        m_written += static_cast<uint64_t>(n);
}

void DaemonLog::rotateLocked()
{
    // The older copy goes; a file that cannot be made anew starts the old one again, so the log
    // never grows beyond its cap either way.
    int fresh = -1;
    // rename replaces any earlier ".1". O_EXCL ensures the new descriptor is a file just created,
    // not one that appeared at the path meanwhile.
    if (::rename(m_path.c_str(), (m_path + ".1").c_str()) == 0)
        fresh = openLogFile(m_path, O_EXCL);
    if (fresh >= 0) {
        ::close(m_fd);
        m_fd = fresh;
    } else if (::ftruncate(m_fd, 0) != 0) {
        // Nowhere left to write within the cap: the lines go to standard error from here on.
        ::close(m_fd);
        m_fd = 2;
        m_path.clear();
    }
    // The counter restarts in every case, since each branch leaves an empty or fresh target.
    m_written = 0;
}

} // namespace vmqe
