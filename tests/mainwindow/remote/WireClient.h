#pragma once

// A remote-control client for the tests: lines and byte streams over a plain TCP socket, and
// a helper that runs it on its own thread while this thread keeps serving the hand-overs.

#include "crypto/AES.h"
#include "support/WaitUntil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace vmqtest {

class WireClient {
public:
    explicit WireClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~WireClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool sendLine(const std::string& line) { return send(line + "\n"); }
    bool sendCount(uint64_t count)
    {
        std::string bytes(8, '\0');
        for (int i = 7; i >= 0; --i, count >>= 8)
            bytes[i] = static_cast<char>(count & 0xFF);
        return send(bytes);
    }
    void close()
    {
        ::shutdown(m_fd, SHUT_RDWR);
    }

    // A reply line without its CR LF; nothing when none came within the time or the server closed.
    std::optional<std::string> readLine(int timeoutMs = 3000)
    {
        for (;;) {
            const size_t lf = m_buffer.find("\r\n");
            if (lf != std::string::npos) {
                std::string line = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 2);
                return line;
            }
            if (!fill(timeoutMs))
                return std::nullopt;
        }
    }
    std::optional<std::string> readBytes(size_t size, int timeoutMs = 3000)
    {
        while (m_buffer.size() < size)
            if (!fill(timeoutMs))
                return std::nullopt;
        std::string bytes = m_buffer.substr(0, size);
        m_buffer.erase(0, size);
        return bytes;
    }
    // A byte stream: the 8-byte count, then the bytes.
    std::optional<std::string> readStream(int timeoutMs = 3000)
    {
        const auto count = readBytes(8, timeoutMs);
        if (!count)
            return std::nullopt;
        uint64_t size = 0;
        for (unsigned char b : *count)
            size = (size << 8) | b;
        return readBytes(static_cast<size_t>(size), timeoutMs);
    }
    // True when the server closed the connection (within the time).
    bool closedByServer(int timeoutMs = 3000)
    {
        while (fill(timeoutMs)) { }
        return m_eof;
    }

private:
    bool fill(int timeoutMs)
    {
        if (m_eof)
            return false;
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char chunk[65536];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            m_eof = true;
            return false;
        }
        m_buffer.append(chunk, static_cast<size_t>(got));
        return true;
    }
    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
    std::string m_buffer;
};

// Runs the client work on a thread of its own while this (the user-interface) thread serves
// the hand-overs; gives the work's result.
template <class Work>
auto whileServing(Work work) -> decltype(work())
{
    auto done = std::async(std::launch::async, std::move(work));
    vmqtest::waitUntil([&] { return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        std::chrono::seconds(30));
    return done.get();
}

// A file's bytes as an encrypted stream carries them, and back (the padding stays).
inline std::string sealStream(const std::string& plain, const std::string& key)
{
    QByteArray in = QByteArray::fromStdString(plain), out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    return vmq::EncryptStreamAES(src, dst, key, false, false) ? out.toStdString() : std::string("<not encrypted>");
}
inline std::string openStream(const std::string& sealed, const std::string& key)
{
    QByteArray in = QByteArray::fromStdString(sealed), out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::ReadWrite);
    return vmq::DecryptStreamAES(src, dst, key, false, false) ? out.toStdString() : std::string("<not decrypted>");
}

// Lets queued calls (the log lines) arrive.
inline void serveEvents(int milliseconds = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A user-interface thread that never gets to the command server's requests: the connection's
// log line ("Connected ...") is let through, the request's hand-over queued after it is dropped
// unserved, so its connection waits until the server is stopped.
class UnservedRequest : public QObject {
public:
    explicit UnservedRequest(QObject& server) : m_server(server) { m_server.installEventFilter(this); }
    ~UnservedRequest() override { m_server.removeEventFilter(this); }

    // Serves events until a request waits; false when none arrived within `timeoutMs`.
    bool waitUntilWaiting(int timeoutMs = 10000)
    {
        return vmqtest::waitUntil([this] { return m_waiting; }, std::chrono::milliseconds(timeoutMs));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_server || event->type() != QEvent::MetaCall || m_waiting)
            return false;
        // The server posts a connection's log line before it reads the connection's first line.
        if (++m_calls == 1)
            return false;
        m_waiting = true;
        return true;
    }

private:
    QObject& m_server;
    int m_calls = 0;
    bool m_waiting = false;
};

} // namespace vmqtest
