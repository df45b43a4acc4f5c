#pragma once

// One TCP connection of the command server, on its own thread: request lines in, reply lines and
// byte streams out. Reading waits in slices of the read timeout and gives up when the server
// stops; the server ends a blocked read or write by shutting the socket down. A peer that sends
// no whole request line within the idle limit, or no byte of a stream within it, is closed:
// otherwise a few silent connections would hold every slot. Until the session admits it (its
// first accepted request), the connection also ends when the admission limit after connecting
// passes, however busy the peer is: lines anyone can send do not keep a slot.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class QIODevice;

namespace vmq {

class RemoteConnection {
public:
    static constexpr size_t kMaxLineLength = 16 * 1024;
    static constexpr int kDefaultIdleLimitMs = 60000;
    static constexpr int kDefaultAdmissionLimitMs = 30000;

    RemoteConnection(int fd, const std::atomic<bool>& stopping, int readTimeoutMs, int idleLimitMs = kDefaultIdleLimitMs,
        int admissionLimitMs = kDefaultAdmissionLimitMs);

    // The peer sent an accepted request: from now on only the idle limit holds.
    void Admit() { m_admitted = true; }

    enum class Read { Line, Closed };
    // A line without its line feed (and a carriage return before it); Closed when the peer
    // closed, the server stops, or a line grows beyond kMaxLineLength.
    Read ReadLine(std::string& line);
    bool ReadExact(char* data, size_t size);
    // The 8-byte big-endian count of a byte stream.
    bool ReadCount(uint64_t& count);
    // Exactly `size` bytes of the stream into the device. When the device fails, the rest of the
    // stream is still read (and dropped), so that the connection stays in step: false then, with
    // the connection open.
    bool ReadInto(QIODevice& device, uint64_t size);
    // Reads and drops `size` bytes of a stream that cannot be taken.
    bool Skip(uint64_t size);

    bool WriteAll(const char* data, size_t size);
    bool WriteLine(const std::string& text); // ends it with CR LF
    bool WriteCount(uint64_t count);
    // The count, then the device's bytes from its start.
    bool WriteStream(QIODevice& device, uint64_t size);

    // Ends the connection for the peer (no more reads or writes succeed).
    void Close();
    bool IsClosed() const { return m_closed; }

private:
    using Clock = std::chrono::steady_clock;
    // More bytes into the buffer; false when closed, or closed now because `deadline` passed.
    bool fill(Clock::time_point deadline);
    Clock::time_point idleDeadline() const { return Clock::now() + std::chrono::milliseconds(m_idleLimitMs); }
    // `deadline`, or the admission deadline when that comes first and the peer is not admitted yet.
    Clock::time_point limited(Clock::time_point deadline) const
    {
        return m_admitted ? deadline : std::min(deadline, m_admissionDeadline);
    }
    int m_fd;
    const std::atomic<bool>& m_stopping;
    int m_timeoutMs;
    int m_idleLimitMs;
    Clock::time_point m_admissionDeadline;
    bool m_admitted = false;
    bool m_closed = false;
    std::string m_buffer;
};

} // namespace vmq
