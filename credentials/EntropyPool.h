#pragma once

#include "core/SecureString.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vmq {

// The 256 bytes a key file is made of. Mouse positions fill it one byte per move; when it is
// full, bytes of the system's CSPRNG are mixed into every byte, so the key never rests on the
// pointer alone, and then each 20-byte chunk is replaced by its SHA-1 digest.
class EntropyPool {
public:
    static constexpr size_t Size = 256;
    using RandomSource = std::function<void(uint8_t* out, size_t size)>;

    // Without a source the pool takes OpenSSL's RAND_bytes; tests inject a fixed one.
    explicit EntropyPool(RandomSource random = {});

    // 256 zero bytes, count 0, not complete.
    void Clear();
    // Adds the byte of a pointer position while the pool is not complete; true when this move
    // completed (and mixed) the pool.
    bool AddMousePosition(int x, int y);
    static uint8_t ByteForPosition(int x, int y);

    int Count() const { return m_count; }
    bool Complete() const { return m_complete; }
    // The 256 pool bytes; bytes 0..99 are the key once the pool is complete.
    const SecureString& Bytes() const { return m_pool; }

    // Fills the pool with given bytes and mixes it, as if they had come from the mouse.
    void FillAndMix(const uint8_t* bytes);

private:
    void mix();

    RandomSource m_random;
    SecureString m_pool;
    int m_count = 0;
    bool m_complete = false;
};

// SHA-1 of a byte range into a 20-byte output, through the crypto library's THash_SHA1.
void Sha1Into(uint8_t* digest, const void* data, size_t size);

} // namespace vmq
