#pragma once

// Key bytes that wipe themselves: master keys, derived keys and key texts never outlive their use.
// They live in pages of their own that are locked in memory (never swapped) and left out of core
// dumps.

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace vmqe {

// Hands out whole pages, locked where the limit allows (a failed mlock still leaves the pages out
// of dumps), and wipes them on release.
template <typename T>
struct LockedAllocator {
    using value_type = T;
    LockedAllocator() = default;
    template <typename U>
    LockedAllocator(const LockedAllocator<U>&) noexcept {}

    static size_t pagesFor(size_t n)
    {
        size_t page = size_t(::sysconf(_SC_PAGESIZE));
        return (n * sizeof(T) + page - 1) / page * page;
    }
    T* allocate(size_t n)
    {
        size_t bytes = pagesFor(n ? n : 1);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(p, bytes, MADV_DONTDUMP);
        // The system call itself: sanitizer runtimes turn the library's mlock into a no-op.
        ::syscall(SYS_mlock, p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        size_t bytes = pagesFor(n ? n : 1);
        OPENSSL_cleanse(p, bytes);
        ::syscall(SYS_munlock, p, bytes);
        ::munmap(p, bytes);
    }
    template <typename U>
    bool operator==(const LockedAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const LockedAllocator<U>&) const noexcept { return false; }
};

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
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }
    bool equals(const SecureBytes& o) const
    {
        return size() == o.size() && CRYPTO_memcmp(data(), o.data(), size()) == 0;
    }

private:
    std::vector<uint8_t, LockedAllocator<uint8_t>> m_bytes;
};

} // namespace vmqe
