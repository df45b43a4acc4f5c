/*
 * Checks EntropyPool, which collects 256 bytes from mouse positions and then mixes them with
 * random bytes and SHA-1. An injectable RandomSource replaces the system CSPRNG with a fixed
 * pattern, and expectedMix recomputes the mixing on its own so the pool's bytes can be compared
 * exactly. Other tests cover the position-to-byte rule, that a full pool ignores further moves,
 * and that Clear zeroes it.
 */
#include "credentials/EntropyPool.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

using namespace vmq;

namespace {

EntropyPool::RandomSource fixedRandom(uint8_t base)
{
    // Byte i becomes base + 3i, wrapping at 256, so each base gives its own reproducible stream.
    return [base](uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i)
            out[i] = uint8_t(base + i * 3);
    };
}

// The mixing written out with OpenSSL: CSPRNG bytes into every byte, then each 20-byte chunk by
// its SHA-1, and bytes 240..255 by the first 16 bytes of their SHA-1.
std::vector<uint8_t> expectedMix(std::vector<uint8_t> pool, uint8_t base)
{
    for (size_t i = 0; i < 256; ++i)
        pool[i] ^= uint8_t(base + i * 3);
    uint8_t d[20];
    // Twelve 20-byte chunks cover bytes 0 to 239, since 12 × 20 = 240; the last 16 bytes get a
    // shortened digest.
    for (size_t at = 0; at < 240; at += 20) {
        SHA1(pool.data() + at, 20, d);
        std::memcpy(pool.data() + at, d, 20);
    }
    SHA1(pool.data() + 240, 16, d);
    std::memcpy(pool.data() + 240, d, 16);
    return pool;
}

std::vector<uint8_t> bytesOf(const EntropyPool& pool)
{
    auto v = pool.Bytes().view();
    return std::vector<uint8_t>(v.begin(), v.end());
}

} // namespace

TEST(EntropyPool, MouseBytesAndMixing)
{
    EntropyPool pool(fixedRandom(0x5C));
    std::vector<uint8_t> raw;
    for (int i = 0; i < 256; ++i) {
        // Position (x, y) gives byte (y mod 16) * 16 + x mod 16; for i = 1, x = 4 and y = 9 give 9
        // * 16 + 4 = 148. AddMousePosition returns true only on the 256th move.
        const int x = 3 * i + 1, y = 7 * i + 2;
        raw.push_back(uint8_t((y % 16) * 16 + (x % 16)));
        EXPECT_EQ(pool.AddMousePosition(x, y), i == 255) << i;
        EXPECT_EQ(pool.Count(), i + 1);
    }
    EXPECT_TRUE(pool.Complete());
    EXPECT_EQ(bytesOf(pool), expectedMix(raw, 0x5C));

    const auto mixed = bytesOf(pool);
    EXPECT_FALSE(pool.AddMousePosition(5, 5)) << "a complete pool ignores further moves";
    EXPECT_EQ(bytesOf(pool), mixed);
}

TEST(EntropyPool, RandomBytesChangeTheKeyForTheSameMoves)
{
    std::vector<uint8_t> moves(256, 0x11);
    EntropyPool a(fixedRandom(1)), b(fixedRandom(2));
    a.FillAndMix(moves.data());
    b.FillAndMix(moves.data());
    // Same moves, different random streams: the first 100 mixed bytes already differ.
    EXPECT_NE(a.Bytes().view().substr(0, 100), b.Bytes().view().substr(0, 100));

    EntropyPool real, real2; // the system's CSPRNG
    real.FillAndMix(moves.data());
    real2.FillAndMix(moves.data());
    EXPECT_NE(real.Bytes().view(), real2.Bytes().view());
}

TEST(EntropyPool, PositionsSixteenPixelsApartGiveTheSameByte)
{
    // x mod 16 fills the low nibble and y mod 16 the high one: (3, 5) gives 83, and (19, 53) gives
    // 83 too, since 19 mod 16 = 3 and 53 mod 16 = 5.
    EXPECT_EQ(EntropyPool::ByteForPosition(3, 5), 5 * 16 + 3);
    EXPECT_EQ(EntropyPool::ByteForPosition(3 + 16, 5 + 48), EntropyPool::ByteForPosition(3, 5));
    EXPECT_EQ(EntropyPool::ByteForPosition(15, 15), 255);
    EXPECT_EQ(EntropyPool::ByteForPosition(16, 0), 0);
}

TEST(EntropyPool, ClearEmptiesThePool)
{
    EntropyPool pool(fixedRandom(0));
    std::vector<uint8_t> moves(256, 0x22);
    pool.FillAndMix(moves.data());
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_FALSE(pool.Complete());
    // Clear zeroes the bytes rather than dropping them: Bytes still holds 256 zero bytes.
    EXPECT_EQ(pool.Bytes().view(), std::string(256, '\0'));
}
