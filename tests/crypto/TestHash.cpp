/*
 * Tests THash_SHA1 and THash_CRC32 through instances and through their class objects. The checks
 * cover fixed digests, agreement with OpenSSL's SHA1 on random data split across calls, Init
 * restarting a digest, the digest text forms and TrimmedBase64. As used here, form 16 is
 * upper-case hex, 64 the default Base64 text, and forms 1 and 8 give the raw 20 bytes.
 */
#include "crypto/Hash.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

using namespace vmq;

namespace {
std::string sha1Hex(std::string_view text)
{
    // Form 16 gives upper-case hex, the form the expected strings below use.
    return THash_SHA1::Class().CalcString(nullptr, text, 16);
}
} // namespace

TEST(THash_SHA1, KnownAnswersOfFips180)
{
    EXPECT_EQ(sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");

    // One million "a", absorbed in uneven pieces so that the block buffer is exercised.
    std::string million(1000000, 'a');
    THash_SHA1 h;
    h.Init();
    size_t pos = 0, piece = 1;
    while (pos < million.size()) {
        size_t n = std::min(piece, million.size() - pos);
        h.Calc(million.data() + pos, std::int64_t(n));
        pos += n;
        // Pieces grow 1, 10, 37, 118, 361 and so on, and most end inside a 64-byte block, so Calc
        // must carry partial data from one call to the next.
        piece = piece * 3 + 7;
    }
    h.Done();
    EXPECT_EQ(h.DigestText(16), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(THash_SHA1, MatchesOpenSslOnRandomInputsSplitAnyWay)
{
    for (int round = 0; round < 50; ++round) {
        // Sizes run 0, 38, 76 and on up to 1817 in round 49, so the empty input is included.
        std::vector<unsigned char> data(size_t(round * 37 + round % 5));
        RAND_bytes(data.data(), int(data.size()));
        unsigned char expected[20];
        SHA1(data.data(), data.size(), expected);

        THash_SHA1 h;
        h.Init();
        h.Calc(data.data(), 0);  // no effect
        h.Calc(data.data(), -5); // no effect
        size_t cut = data.size() / 3;
        h.Calc(data.data(), std::int64_t(cut));
        h.Calc(data.data() + cut, std::int64_t(data.size() - cut));
        h.Done();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.DigestKey()), 20),
            std::string(reinterpret_cast<char*>(expected), 20));

        std::uint8_t out[20];
        // With form 1, CalcBuffer returns the raw digest as a string and also writes the same 20
        // bytes into out.
        std::string raw = THash_SHA1::Class().CalcBuffer(out, data.data(), std::int64_t(data.size()), 1);
        EXPECT_EQ(raw, std::string(reinterpret_cast<char*>(expected), 20));
        EXPECT_EQ(0, memcmp(out, expected, 20));
    }
}

TEST(THash_SHA1, InitRestartsTheDigest)
{
    THash_SHA1 h;
    h.Init();
    h.Calc("xyz", 3);
    h.Done();
    h.Init();
    h.Calc("abc", 3);
    h.Done();
    EXPECT_EQ(h.DigestText(16), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(DigestText, FormsAndDefault)
{
    const std::string abc = "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=";
    EXPECT_EQ(THash_SHA1::Class().CalcString(nullptr, "abc"), abc); // default form is 64
    EXPECT_EQ(THash_SHA1::Class().CalcString(nullptr, "abc", 64), abc);
    EXPECT_EQ(abc.size(), 27u + 1u); // 27 characters and "="
    std::string raw = THash_SHA1::Class().CalcString(nullptr, "abc", 8);
    ASSERT_EQ(raw.size(), 20u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0xA9);
}

TEST(DigestText, TrimmedBase64DropsTrailingZeroUnitsOfEachGroup)
{
    struct Case {
        std::vector<std::uint8_t> in;
        const char* out;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x61}, "YQ=="},
        {{0x61, 0x62}, "YWI="},
        {{0x61, 0x62, 0x63}, "YWJj"},
        {{0, 0, 0}, ""},
        // first group zero: starts with the second group's characters
        {{0, 0, 0, 1, 2, 3}, "AQID"},
        {{0, 0, 0, 1, 2, 3, 4, 0, 0, 0x40, 0, 0, 0x12}, "AQIDBQEg=="},
        {{0x04, 0x00}, "B="},
    };
    // Zero groups of three emit nothing; other groups give their four characters with trailing
    // zero units dropped, and a remainder adds the usual "=" count. For the 13-byte case: 000
    // gives nothing, 010203 gives AQID, 040000 gives B, 400000 gives Q, and the single 0x12 gives
    // Eg with "==".
    for (const Case& c : cases)
        EXPECT_EQ(TrimmedBase64(c.in.data(), c.in.size()), c.out);
}

TEST(THash_CRC32, IsTheIsoHdlcCheckValue)
{
    // CRC-32 digests print as eight hex digits for their four bytes, and empty input gives all
    // zeros.
    EXPECT_EQ(THash_CRC32::Class().CalcString(nullptr, "123456789", 16), "CBF43926");
    EXPECT_EQ(THash_CRC32::Class().CalcString(nullptr, "", 16), "00000000");
    EXPECT_EQ(THash_CRC32::Class().DigestSize(), 4);
}
