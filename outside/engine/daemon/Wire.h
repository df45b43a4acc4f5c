#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vmqe {

// One request or answer between the engine library and the driver daemon: a list of byte
// fields, the first naming the command (or the answer's kind). Fields may carry key text, so the
// storage is wiped when the message goes away.
class Message {
public:
    Message() = default;
    explicit Message(std::string_view command) { add(command); }
    ~Message() { wipe(); }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    Message(Message&& other) noexcept : m_fields(std::move(other.m_fields)) {}
    Message& operator=(Message&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_fields = std::move(other.m_fields);
        }
        return *this;
    }

    Message& add(std::string_view field)
    {
        m_fields.emplace_back(field);
        return *this;
    }
    Message& add(int64_t number) { return add(std::string_view(std::to_string(number))); }

    size_t size() const { return m_fields.size(); }
    const std::string& field(size_t i) const;
    int64_t number(size_t i) const; // 0 when missing or not a number
    const std::string& command() const { return field(0); }
    void wipe();

private:
    std::vector<std::string> m_fields;
};

// Length-prefixed framing on a stream socket: a frame holds at most 1 MiB and 4,096 fields. Both
// return false on a broken or closed connection, a time-out of the socket or a malformed frame.
[[nodiscard]] bool sendMessage(int fd, const Message& message);
[[nodiscard]] bool receiveMessage(int fd, Message& message);
// The same, and false when the whole frame has not arrived by `deadline`: a peer that sends a
// byte now and then cannot hold the connection longer.
[[nodiscard]] bool receiveMessage(int fd, Message& message, std::chrono::steady_clock::time_point deadline);
// The same, but the whole frame must arrive within `timeoutMs`, however slowly it trickles in.
[[nodiscard]] bool receiveMessage(int fd, Message& message, int timeoutMs);

} // namespace vmqe
