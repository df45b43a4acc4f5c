#include "mainwindow/remote/RemoteConnection.h"

#include <QIODevice>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vmq {

RemoteConnection::RemoteConnection(int fd, const std::atomic<bool>& stopping, int readTimeoutMs, int idleLimitMs,
    int admissionLimitMs)
    : m_fd(fd), m_stopping(stopping), m_timeoutMs(readTimeoutMs), m_idleLimitMs(idleLimitMs),
      m_admissionDeadline(Clock::now() + std::chrono::milliseconds(admissionLimitMs))
{
}

bool RemoteConnection::fill(Clock::time_point deadline)
{
    while (!m_closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limited(deadline) - Clock::now()).count();
        if (m_stopping || left <= 0) {
            Close();
            break;
        }
        pollfd p { m_fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(m_timeoutMs, left)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue; // the read timed out: read again, until the idle limit
        char chunk[8192];
        const ssize_t got = ready < 0 ? -1 : ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            m_buffer.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        Close();
    }
    return false;
}

RemoteConnection::Read RemoteConnection::ReadLine(std::string& line)
{
    // The whole line must come within the limit: a byte now and then does not keep a slot.
    const Clock::time_point deadline = idleDeadline();
    size_t searched = 0;
    for (;;) {
        const size_t lf = m_buffer.find('\n', searched);
        if (lf != std::string::npos && lf <= kMaxLineLength) {
            line = m_buffer.substr(0, lf);
            m_buffer.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return Read::Line;
        }
        if (m_buffer.size() > kMaxLineLength) {
            Close();
            return Read::Closed;
        }
        searched = m_buffer.size();
        if (!fill(deadline))
            return Read::Closed;
    }
}

bool RemoteConnection::ReadExact(char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (m_buffer.empty() && !fill(idleDeadline()))
            return false;
        const size_t take = std::min(size - done, m_buffer.size());
        m_buffer.copy(data + done, take);
        m_buffer.erase(0, take);
        done += take;
    }
    return true;
}

bool RemoteConnection::ReadCount(uint64_t& count)
{
    unsigned char bytes[8];
    if (!ReadExact(reinterpret_cast<char*>(bytes), sizeof bytes))
        return false;
    count = 0;
    for (unsigned char b : bytes)
        count = (count << 8) | b;
    return true;
}

bool RemoteConnection::ReadInto(QIODevice& device, uint64_t size)
{
    uint64_t done = 0;
    while (done < size) {
        if (m_buffer.empty() && !fill(idleDeadline()))
            return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size - done, m_buffer.size()));
        const bool written = device.write(m_buffer.data(), static_cast<qint64>(take)) == static_cast<qint64>(take);
        m_buffer.erase(0, take);
        done += take;
        if (!written) {
            (void)Skip(size - done); // a failure here has closed the connection, which the caller sees
            return false;
        }
    }
    return true;
}

bool RemoteConnection::Skip(uint64_t size)
{
    uint64_t done = 0;
    while (done < size) {
        if (m_buffer.empty() && !fill(idleDeadline()))
            return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size - done, m_buffer.size()));
        m_buffer.erase(0, take);
        done += take;
    }
    return true;
}

bool RemoteConnection::WriteAll(const char* data, size_t size)
{
    size_t done = 0;
    // A peer that takes no byte within the idle limit is as idle as one that sends none.
    Clock::time_point deadline = idleDeadline();
    while (done < size && !m_closed) {
        const ssize_t sent = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
            deadline = idleDeadline();
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limited(deadline) - Clock::now()).count();
            if (m_stopping || left <= 0) {
                Close();
                break;
            }
            pollfd p { m_fd, POLLOUT, 0 };
            (void)::poll(&p, 1, static_cast<int>(std::min<long long>(m_timeoutMs, left)));
            continue;
        }
        Close();
    }
    return done == size;
}

bool RemoteConnection::WriteLine(const std::string& text)
{
    const std::string line = text + "\r\n";
    return WriteAll(line.data(), line.size());
}

bool RemoteConnection::WriteCount(uint64_t count)
{
    char bytes[8];
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<char>(count & 0xFF);
        count >>= 8;
    }
    return WriteAll(bytes, sizeof bytes);
}

bool RemoteConnection::WriteStream(QIODevice& device, uint64_t size)
{
    if (!WriteCount(size) || !device.seek(0))
        return false;
    uint64_t done = 0;
    char chunk[65536];
    while (done < size) {
        const qint64 got = device.read(chunk, static_cast<qint64>(std::min<uint64_t>(sizeof chunk, size - done)));
        if (got <= 0 || !WriteAll(chunk, static_cast<size_t>(got))) {
            // The count is out: a short stream would leave the client waiting, so end it.
            Close();
            return false;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

void RemoteConnection::Close()
{
    if (!m_closed)
        ::shutdown(m_fd, SHUT_RDWR);
    m_closed = true;
}

} // namespace vmq
