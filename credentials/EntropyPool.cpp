/*
 * Collects the 256 key bytes. AddMousePosition writes one byte per move until the count reaches
 * 256, then mix sets the complete flag. It XORs fresh random bytes over the whole pool and
 * replaces twelve 20-byte chunks and the last 16 bytes by their SHA-1. FillAndMix takes the same
 * path with given bytes.
 */
#include "credentials/EntropyPool.h"

#include "crypto/Hash.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace vmq {

void Sha1Into(uint8_t* digest, const void* data, size_t size)
{
    THash_SHA1 hash;
    hash.Init();
    hash.Calc(data, int64_t(size));
    hash.Done();
    std::copy_n(hash.DigestKey(), THash_SHA1::kDigestSize, digest);
}

EntropyPool::EntropyPool(RandomSource random) : m_random(std::move(random))
{
    if (!m_random)
        m_random = [](uint8_t* out, size_t size) {
            if (RAND_bytes(out, int(size)) != 1)
                throw std::runtime_error("Der Zufallszahlengenerator liefert keine Daten");
        };
    Clear();
}

void EntropyPool::Clear()
{
    static const char zeros[Size] = {};
    m_pool.assign(std::string_view(zeros, Size));
    m_count = 0;
    m_complete = false;
}

uint8_t EntropyPool::ByteForPosition(int x, int y)
{
    // Both coordinates wrap into 0..15, negatives too. Example: x = -3 gives 13 and y = 35 gives
    // 3, so the byte is 3 * 16 + 13 = 61.
    const int mx = ((x % 16) + 16) % 16;
    const int my = ((y % 16) + 16) % 16;
    return uint8_t(my * 16 + mx);
}

bool EntropyPool::AddMousePosition(int x, int y)
{
    if (m_complete)
        return false;
    m_pool[size_t(m_count++)] = char(ByteForPosition(x, y));
    if (m_count < int(Size))
        return false;
    mix();
    return true;
}

void EntropyPool::FillAndMix(const uint8_t* bytes)
{
    Clear();
    for (size_t i = 0; i < Size; ++i)
        m_pool[i] = char(bytes[i]);
    m_count = int(Size);
    mix();
}

void EntropyPool::mix()
{
    m_complete = true;
    auto* pool = reinterpret_cast<uint8_t*>(m_pool.data());
    uint8_t random[Size];
    m_random(random, Size);
    for (size_t i = 0; i < Size; ++i)
        pool[i] ^= random[i];
    OPENSSL_cleanse(random, Size);

    uint8_t digest[20];
    for (size_t at = 0; at < 240; at += 20) {
        Sha1Into(digest, pool + at, 20);
        std::copy_n(digest, 20, pool + at);
    }
    // The last 16 bytes, 240..255, are hashed on their own and keep only the first 16 digest
    // bytes.
    Sha1Into(digest, pool + 240, 16);
    std::copy_n(digest, 16, pool + 240);
    OPENSSL_cleanse(digest, sizeof digest);
}

} // namespace vmq
