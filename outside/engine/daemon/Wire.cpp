/*
 * Frames a Message on a stream socket as a 4-byte little-endian total, a 4-byte field count, then
 * each field as a 4-byte length and its bytes. The total counts everything after itself. Sending
 * builds the whole frame in one string, sends it and wipes it. Receiving reads the total, grows a
 * buffer as bytes arrive, parses the fields into the message and wipes the buffer. A failed
 * receive leaves the message empty.
 */
#include "outside/engine/daemon/Wire.h"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>

namespace vmqe {

namespace {

constexpr uint32_t kMaxFields = 4096;
constexpr uint32_t kMaxFrame = 1u << 20;
constexpr size_t kFirstChunk = 4096;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until `fd` has bytes to read or `deadline` passes; true when there are bytes.
bool readableBefore(int fd, const Deadline& deadline)
{
    for (;;) {
        // Only called with a set deadline. The time left is recomputed on each pass, so an
        // interrupted poll waits only for what remains.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p {fd, POLLIN, 0};
        // Capping each wait at 60 s keeps the millisecond count within an int; the loop then
        // checks the clock again.
        int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Sends or receives exactly `size` bytes; false on a broken or closed connection, or when a
// receive's deadline passes.
bool transferAll(int fd, char* data, size_t size, bool sending, const Deadline& deadline = std::nullopt)
{
    while (size > 0) {
        if (!sending && deadline && !readableBefore(fd, deadline))
            return false;
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE
        // signal.
        ssize_t n = sending ? ::send(fd, data, size, MSG_NOSIGNAL) : ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A receive of 0 bytes means the peer closed the connection.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void putU32(std::string& out, uint32_t v)
{
    // Least significant byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

void cleanse(std::string& s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

} // namespace

const std::string& Message::field(size_t i) const
{
    // A missing field yields a reference to this lasting empty string rather than to a temporary.
    static const std::string empty;
    return i < m_fields.size() ? m_fields[i] : empty;
}

int64_t Message::number(size_t i) const
{
    const std::string& f = field(i);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    // The whole field must parse: "12x", "" and values beyond int64_t all give 0.
    if (ec != std::errc() || ptr != f.data() + f.size())
        return 0;
    return v;
}

void Message::wipe()
{
    for (auto& f : m_fields)
        cleanse(f);
    m_fields.clear();
}

bool sendMessage(int fd, const Message& message)
{
    std::string frame;
    // Two fields "ab" and "" give 4 + (4+2) + (4+0) = 14. The length word itself is not counted,
    // hence the reserve of total + 4.
    size_t total = 4;
    for (size_t i = 0; i < message.size(); ++i)
        total += 4 + message.field(i).size();
    if (total > kMaxFrame)
        return false;
    frame.reserve(total + 4);
    putU32(frame, static_cast<uint32_t>(total));
    putU32(frame, static_cast<uint32_t>(message.size()));
    for (size_t i = 0; i < message.size(); ++i) {
        putU32(frame, static_cast<uint32_t>(message.field(i).size()));
        frame.append(message.field(i));
    }
    bool ok = transferAll(fd, frame.data(), frame.size(), true);
    cleanse(frame);
    return ok;
}

static bool receiveBefore(int fd, Message& message, const Deadline& deadline)
{
    message.wipe();
    char head[4];
    if (!transferAll(fd, head, 4, false, deadline))
        return false;
    uint32_t total = getU32(head);
    // Fewer than 4 bytes could not hold the field count.
    if (total < 4 || total > kMaxFrame)
        return false;
    // Memory grows with the bytes that really arrived, not with what the length announced; each
    // step moves the bytes to a larger buffer and wipes the old one.
    std::string frame;
    bool ok = true;
    while (ok && frame.size() < total) {
        // Each step is at least 4096 bytes and otherwise doubles the buffer, up to the total. For
        // a total of 20000 the steps are 4096, 4096, 8192 and 3616.
        size_t step = std::min<size_t>(total - frame.size(), std::max<size_t>(kFirstChunk, frame.size()));
        std::string larger;
        larger.reserve(frame.size() + step);
        larger.assign(frame);
        larger.resize(frame.size() + step);
        cleanse(frame);
        frame.swap(larger);
        ok = transferAll(fd, frame.data() + frame.size() - step, step, false, deadline);
    }
    if (ok) {
        uint32_t count = getU32(frame.data());
        size_t pos = 4;
        ok = count <= kMaxFields;
        for (uint32_t i = 0; ok && i < count; ++i) {
            if (pos + 4 > frame.size()) {
                ok = false;
                break;
            }
            uint32_t len = getU32(frame.data() + pos);
            pos += 4;
            // Comparing against the bytes left, rather than adding len to pos, keeps the check
            // free of overflow.
            if (len > frame.size() - pos) {
                ok = false;
                break;
            }
            message.add(std::string_view(frame.data() + pos, len));
            pos += len;
        }
        // Bytes left over after the last field make the frame malformed.
        ok = ok && pos == frame.size();
    }
    cleanse(frame);
    if (!ok)
        message.wipe();
    return ok;
}

bool receiveMessage(int fd, Message& message) { return receiveBefore(fd, message, std::nullopt); }

bool receiveMessage(int fd, Message& message, int timeoutMs)
{
    // The deadline bounds the whole frame, not each read.
    return receiveBefore(fd, message, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool receiveMessage(int fd, Message& message, std::chrono::steady_clock::time_point deadline)
{
    return receiveBefore(fd, message, deadline);
}

} // namespace vmqe
