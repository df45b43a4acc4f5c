#pragma once

// Key bytes that wipe themselves: master keys, derived keys and key texts never outlive their use.

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vmqe {

class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(size_t n) : m_bytes(n, 0) {}
    SecureBytes(const uint8_t* p, size_t n) : m_bytes(p, p + n) {}
    explicit SecureBytes(std::string_view s)
        : m_bytes(reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data()) + s.size()) {}
    ~SecureBytes() { wipe(); }
    SecureBytes(SecureBytes&& o) noexcept : m_bytes(std::move(o.m_bytes)) { o.m_bytes.clear(); }
    SecureBytes& operator=(SecureBytes&& o) noexcept
    {
        if (this != &o) {
            wipe();
            m_bytes = std::move(o.m_bytes);
            o.m_bytes.clear();
        }
        return *this;
    }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    SecureBytes clone() const { return SecureBytes(data(), size()); }
    void wipe()
    {
        if (!m_bytes.empty())
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    uint8_t& operator[](size_t i) { return m_bytes[i]; }
    const uint8_t& operator[](size_t i) const { return m_bytes[i]; }
    bool equals(const SecureBytes& o) const
    {
        return size() == o.size() && CRYPTO_memcmp(data(), o.data(), size()) == 0;
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace vmqe
