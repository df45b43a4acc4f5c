#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vmq {

// Key bytes or a key text (a password of up to 100 characters, or 100 raw key bytes, which may
// hold zero bytes). Wipes its storage on destruction and before every reallocation; copying
// must be asked for with clone(), so key material is not duplicated by accident.
class SecureString {
public:
    SecureString() = default;
    explicit SecureString(std::string_view bytes) { assign(bytes); }
    SecureString(const char* bytes, size_t length) { assign(std::string_view(bytes, length)); }
    ~SecureString() { wipe(); }

    SecureString(const SecureString&) = delete;
    SecureString& operator=(const SecureString&) = delete;
    SecureString(SecureString&& other) noexcept { swap(other); }
    SecureString& operator=(SecureString&& other) noexcept
    {
        if (this != &other) {
            wipe();
            swap(other);
        }
        return *this;
    }

    SecureString clone() const { return SecureString(view()); }

    void assign(std::string_view bytes)
    {
        wipe();
        reserveWiped(bytes.size());
        m_data.append(bytes.data(), bytes.size());
    }
    void append(std::string_view bytes)
    {
        reserveWiped(m_data.size() + bytes.size());
        m_data.append(bytes.data(), bytes.size());
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }

    // Zeroes every byte, then empties the text.
    void wipe()
    {
        if (!m_data.empty())
            OPENSSL_cleanse(m_data.data(), m_data.size());
        m_data.clear();
    }

    std::string_view view() const { return m_data; }
    const char* data() const { return m_data.data(); }
    char* data() { return m_data.data(); }
    // Zero-terminated, for a C interface that takes a text.
    const char* c_str() const { return m_data.c_str(); }
    size_t size() const { return m_data.size(); }
    bool empty() const { return m_data.empty(); }
    char& operator[](size_t i) { return m_data[i]; }
    char operator[](size_t i) const { return m_data[i]; }
    bool operator==(const SecureString& other) const { return view() == other.view(); }

private:
    // Growing a std::string moves it; the old buffer is wiped before it is released.
    void reserveWiped(size_t wanted)
    {
        if (wanted <= m_data.capacity())
            return;
        std::string bigger;
        bigger.reserve(wanted < 128 ? 128 : wanted * 2);
        bigger.append(m_data);
        if (!m_data.empty())
            OPENSSL_cleanse(m_data.data(), m_data.size());
        m_data.swap(bigger);
    }
    void swap(SecureString& other) noexcept { m_data.swap(other.m_data); }

    std::string m_data;
};

} // namespace vmq
