#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vmq {

// Key bytes or a key text (a password of up to 100 characters, or 100 raw key bytes, which may
// hold zero bytes). The bytes always live in a heap buffer of its own, never inside the object,
// so a move hands the buffer over and leaves nothing behind. Every buffer is wiped whole before it
// is released or reused; copying must be asked for with clone(), so key material is not
// duplicated by accident.
class SecureString {
public:
    SecureString() = default;
    explicit SecureString(std::string_view bytes) { assign(bytes); }
    SecureString(const char* bytes, size_t length) { assign(std::string_view(bytes, length)); }
    ~SecureString() { release(); }

    SecureString(const SecureString&) = delete;
    SecureString& operator=(const SecureString&) = delete;
    SecureString(SecureString&& other) noexcept { take(other); }
    SecureString& operator=(SecureString&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    SecureString clone() const { return SecureString(view()); }

    // `bytes` may lie inside this text's own buffer.
    void assign(std::string_view bytes)
    {
        if (bytes.size() > m_capacity) {
            char* bigger = allocate(bytes.size());
            std::memcpy(bigger, bytes.data(), bytes.size());
            release();
            adopt(bigger, bytes.size());
            return;
        }
        if (!bytes.empty())
            std::memmove(m_buffer, bytes.data(), bytes.size());
        if (m_size > bytes.size())
            OPENSSL_cleanse(m_buffer + bytes.size(), m_size - bytes.size());
        setSize(bytes.size());
    }
    void append(std::string_view bytes)
    {
        const size_t total = m_size + bytes.size();
        if (total > m_capacity) {
            char* bigger = allocate(total);
            if (m_size)
                std::memcpy(bigger, m_buffer, m_size);
            std::memcpy(bigger + m_size, bytes.data(), bytes.size());
            release();
            adopt(bigger, total);
            return;
        }
        if (!bytes.empty())
            std::memmove(m_buffer + m_size, bytes.data(), bytes.size());
        setSize(total);
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }

    // Zeroes the whole buffer, then empties the text; the buffer stays for the next key.
    void wipe()
    {
        if (m_buffer)
            OPENSSL_cleanse(m_buffer, m_capacity + 1);
        m_size = 0;
    }

    std::string_view view() const { return std::string_view(data(), m_size); }
    const char* data() const { return m_buffer ? m_buffer : ""; }
    char* data() { return m_buffer ? m_buffer : emptyBuffer(); }
    // Zero-terminated, for a C interface that takes a text.
    const char* c_str() const { return data(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    char& operator[](size_t i) { return m_buffer[i]; }
    char operator[](size_t i) const { return m_buffer[i]; }
    bool operator==(const SecureString& other) const { return view() == other.view(); }

private:
    // Room for the longest key (100 bytes) in one allocation, so a key never moves while typed.
    static constexpr size_t kMinimumCapacity = 127;

    static size_t capacityFor(size_t wanted) { return wanted <= kMinimumCapacity ? kMinimumCapacity : wanted * 2; }
    static char* allocate(size_t wanted)
    {
        const size_t capacity = capacityFor(wanted);
        char* buffer = new char[capacity + 1];
        std::memset(buffer, 0, capacity + 1);
        return buffer;
    }
    static char* emptyBuffer()
    {
        static char none[1] = {0};
        return none;
    }
    void adopt(char* buffer, size_t size)
    {
        m_buffer = buffer;
        m_capacity = capacityFor(size);
        setSize(size);
    }
    void setSize(size_t size)
    {
        m_size = size;
        if (m_buffer)
            m_buffer[size] = 0;
    }
    void release()
    {
        if (m_buffer) {
            OPENSSL_cleanse(m_buffer, m_capacity + 1);
            delete[] m_buffer;
        }
        m_buffer = nullptr;
        m_size = 0;
        m_capacity = 0;
    }
    void take(SecureString& other)
    {
        m_buffer = other.m_buffer;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_buffer = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }

    char* m_buffer = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace vmq
