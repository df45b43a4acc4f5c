/*
 * Tests TCipher_Blowfish: the raw block function against fixed key, plain and cipher triples, the
 * cut of long keys, and how InitKey derives key and vector from a text. It also tests the chaining
 * done by EncodeBuffer and DecodeBuffer. CtsReference rebuilds that chaining from OpenSSL's block
 * function and runs beside the cipher, so output and feedback can be compared after each call.
 * Further tests cover feedback carried across calls, Done restarting it, in-place use, the code-3
 * error before initialisation or after Protect, and a vector given by the caller.
 */
#include "crypto/CipherBlowfish.h"

#include <gtest/gtest.h>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace vmq;

namespace {
std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    // Reads two hex digits per byte; an odd final digit is ignored because the loop needs a full
    // pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const std::uint8_t* p, size_t n)
{
    // Upper-case digits, matching the way the expected hex strings below are written.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// The chaining written out from its definition over OpenSSL's Blowfish block function, as an
// oracle for the cipher's own loop.
struct CtsReference {
    BF_KEY key;
    // Running feedback block: it starts as the encryption of eight 0xFF bytes under the key and
    // changes after every full block and every tail.
    std::uint8_t f[8];

    explicit CtsReference(const std::string& text)
    {
        unsigned char d[20];
        SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
        // The Blowfish key is the whole 20-byte SHA-1 digest of the text, not the text itself.
        BF_set_key(&key, 20, d);
        std::memset(f, 0xFF, 8);
        BF_ecb_encrypt(f, f, &key, BF_ENCRYPT);
    }
    void encrypt(const std::uint8_t* p, std::uint8_t* c, size_t n)
    {
        // Each full block is XORed with the feedback before encryption, and the ciphertext is then
        // XORed into the feedback, so a decoder that sees the same ciphertext can rebuild the same
        // feedback.
        for (; n >= 8; n -= 8, p += 8, c += 8) {
            std::uint8_t x[8];
            for (int i = 0; i < 8; ++i)
                x[i] = p[i] ^ f[i];
            BF_ecb_encrypt(x, x, &key, BF_ENCRYPT);
            for (int i = 0; i < 8; ++i) {
                c[i] = x[i];
                f[i] ^= x[i];
            }
        }
        tail(p, c, n);
    }
    // A tail of m bytes is XORed with the encryption of the feedback. The whole keystream block is
    // folded into the feedback though only m bytes were used, so the next call starts from a
    // changed feedback. With m of zero nothing happens.
    void tail(const std::uint8_t* in, std::uint8_t* out, size_t m)
    {
        if (m == 0)
            return;
        std::uint8_t k[8];
        BF_ecb_encrypt(f, k, &key, BF_ENCRYPT);
        for (size_t i = 0; i < m; ++i)
            out[i] = in[i] ^ k[i];
        for (int i = 0; i < 8; ++i)
            f[i] ^= k[i];
    }
};
} // namespace

TEST(TCipher_Blowfish, PublishedTestVectors)
{
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (const Vector& v : vectors) {
        TCipher_Blowfish bf;
        // The last triple has a 24-byte key, so Init also runs with a key longer than one block.
        std::vector<std::uint8_t> key = fromHex(v.key), block = fromHex(v.plain);
        bf.Init(key.data(), int(key.size()));
        bf.EncodeBlock(block.data());
        EXPECT_EQ(toHex(block.data(), 8), v.cipher) << "key " << v.key;
        // Decoding in place must give back the plain block for each key, so DecodeBlock is checked
        // as the inverse of EncodeBlock.
        bf.DecodeBlock(block.data());
        EXPECT_EQ(toHex(block.data(), 8), v.plain);
    }
}

TEST(TCipher_Blowfish, KeysBeyond56BytesAreCut)
{
    std::vector<std::uint8_t> longKey(72);
    RAND_bytes(longKey.data(), 72);
    TCipher_Blowfish a, b;
    a.Init(longKey.data(), 72);
    b.Init(longKey.data(), 56);
    // The vector comes from the key schedule, so equal vectors after 72 and after 56 bytes show
    // that the bytes past 56 have no effect.
    EXPECT_EQ(toHex(a.Vector(), 8), toHex(b.Vector(), 8));
}

TEST(TCipher_Blowfish, VectorAfterInitKeyIsEncryptionOfFFUnderSha1OfText)
{
    TCipher_Blowfish bf;
    bf.InitKey("geheim");
    CtsReference ref("geheim");
    EXPECT_EQ(toHex(bf.Vector(), 8), toHex(ref.f, 8));
    EXPECT_EQ(toHex(bf.Feedback(), 8), toHex(ref.f, 8));
    EXPECT_TRUE(bf.HasFlag(TCipher::flKeyFromText));
    EXPECT_TRUE(bf.HasFlag(TCipher::flInitialized));

    // A second instance keyed with the same text must reach the same vector and ciphertext.
    TCipher_Blowfish again;
    again.InitKey("geheim");
    EXPECT_EQ(toHex(again.Vector(), 8), toHex(bf.Vector(), 8));
    std::string plain = "same key, same vector";
    EXPECT_EQ(again.EncodeString(plain), bf.EncodeString(plain));
}

TEST(TCipher_Blowfish, CtsMatchesItsDefinitionAndRoundTripsForLengths0To40)
{
    std::vector<std::uint8_t> plain(41);
    RAND_bytes(plain.data(), int(plain.size()));
    for (size_t n = 0; n <= 40; ++n) {
        TCipher_Blowfish bf;
        bf.InitKey("Schlüssel");
        CtsReference ref("Schlüssel");
        // Both outputs get one extra 0xAA byte, so the comparison also catches a write past n.
        std::vector<std::uint8_t> c(n + 1, 0xAA), expected(n + 1, 0xAA);
        bf.EncodeBuffer(plain.data(), c.data(), n);
        ref.encrypt(plain.data(), expected.data(), n);
        EXPECT_EQ(c, expected) << "length " << n; // also: nothing written past n
        EXPECT_EQ(toHex(bf.Feedback(), 8), toHex(ref.f, 8));

        // A fresh reader must end on the writer's feedback, since the chaining folds in ciphertext
        // that both sides have.
        TCipher_Blowfish reader;
        reader.InitKey("Schlüssel");
        std::vector<std::uint8_t> back(n);
        reader.DecodeBuffer(c.data(), back.data(), n);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin())) << "length " << n;
        EXPECT_EQ(toHex(reader.Feedback(), 8), toHex(bf.Feedback(), 8));
    }
}

TEST(TCipher_Blowfish, FeedbackCarriesAcrossCalls)
{
    std::vector<std::uint8_t> plain(40);
    RAND_bytes(plain.data(), int(plain.size()));
    TCipher_Blowfish whole;
    whole.InitKey("k");
    std::vector<std::uint8_t> one(20);
    whole.EncodeBuffer(plain.data(), one.data(), 20);

    TCipher_Blowfish split;
    split.InitKey("k");
    std::vector<std::uint8_t> parts(20);
    // A split of 8, 8 and 4 gives the same bytes as one 20-byte call, because only full blocks
    // come before the 4-byte tail.
    split.EncodeBuffer(plain.data(), parts.data(), 8);
    split.EncodeBuffer(plain.data() + 8, parts.data() + 8, 8);
    split.EncodeBuffer(plain.data() + 16, parts.data() + 16, 4);
    EXPECT_EQ(parts, one);
    EXPECT_EQ(toHex(split.Feedback(), 8), toHex(whole.Feedback(), 8));

    // After a partial block the next call continues from the updated feedback.
    CtsReference ref("k");
    std::vector<std::uint8_t> a(3), b(10), ra(3), rb(10);
    TCipher_Blowfish bf;
    bf.InitKey("k");
    bf.EncodeBuffer(plain.data(), a.data(), 3);
    bf.EncodeBuffer(plain.data() + 3, b.data(), 10);
    // The reference does the same 3-then-10 split: a 3-byte tail, then one full block and a 2-byte
    // tail. That differs from a single 13-byte call, so the cipher is matched against the split,
    // not the whole.
    ref.encrypt(plain.data(), ra.data(), 3);
    ref.encrypt(plain.data() + 3, rb.data(), 10);
    EXPECT_EQ(a, ra);
    EXPECT_EQ(b, rb);
}

TEST(TCipher_Blowfish, AnySplitEqualsOneCall)
{
    std::vector<std::uint8_t> plain(40);
    RAND_bytes(plain.data(), int(plain.size()));
    for (size_t n = 0; n <= 40; ++n) {
        TCipher_Blowfish whole;
        whole.InitKey("split");
        std::vector<std::uint8_t> expected(n);
        whole.EncodeBuffer(plain.data(), expected.data(), n);
        // Cuts at whole blocks only, so that no partial block sits in the middle of the data.
        for (size_t cut = 0; cut <= n; cut += 8) {
            TCipher_Blowfish parts;
            parts.InitKey("split");
            std::vector<std::uint8_t> got(n);
            parts.EncodeBuffer(plain.data(), got.data(), cut);
            parts.EncodeBuffer(plain.data() + cut, got.data() + cut, n - cut);
            EXPECT_EQ(got, expected) << n << " cut at " << cut;

            TCipher_Blowfish reader;
            reader.InitKey("split");
            std::vector<std::uint8_t> back(n);
            reader.DecodeBuffer(got.data(), back.data(), cut);
            reader.DecodeBuffer(got.data() + cut, back.data() + cut, n - cut);
            EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin()));
        }
    }
}

TEST(TCipher_Blowfish, EmptyBufferLeavesFeedbackAndDoneRestartsTheChain)
{
    TCipher_Blowfish bf;
    bf.InitKey("k");
    std::string before = toHex(bf.Feedback(), 8);
    std::uint8_t dummy = 0x5A;
    // A length of zero must write nothing and leave the feedback as it was.
    bf.EncodeBuffer(&dummy, &dummy, 0);
    EXPECT_EQ(dummy, 0x5A);
    EXPECT_EQ(toHex(bf.Feedback(), 8), before);

    std::string first = bf.EncodeString("field one");
    EXPECT_NE(toHex(bf.Feedback(), 8), before);
    // Done puts the feedback back to the vector, so the same text then encrypts to the same bytes.
    bf.Done();
    EXPECT_EQ(toHex(bf.Feedback(), 8), before);
    EXPECT_EQ(bf.EncodeString("field one"), first);

    // A reader that does not restart where the writer did gets garbage.
    TCipher_Blowfish reader;
    reader.InitKey("k");
    EXPECT_EQ(reader.DecodeString(first), "field one");
    // Without Done, the second decode starts from the feedback the first one advanced.
    EXPECT_NE(reader.DecodeString(first), "field one");
}

TEST(TCipher_Blowfish, InPlaceAndStringFormsKeepLength)
{
    TCipher_Blowfish bf;
    bf.InitKey("k");
    // 28 bytes: three full blocks and a 4-byte tail, and EncodeString keeps that length.
    std::string text = "Message###user###host###text";
    std::string c = bf.EncodeString(text);
    EXPECT_EQ(c.size(), text.size());
    bf.Done();
    std::string inPlace = text;
    // Source and destination are the same pointer, and the result must match the string form.
    bf.EncodeBuffer(inPlace.data(), inPlace.data(), inPlace.size());
    EXPECT_EQ(inPlace, c);
    bf.Done();
    bf.DecodeBuffer(inPlace.data(), inPlace.data(), inPlace.size());
    EXPECT_EQ(inPlace, text);
}

TEST(TCipher_Blowfish, UninitialisedUseRaisesCode3)
{
    TCipher_Blowfish bf;
    std::uint8_t buf[8] = {};
    // Each call must throw ECipherException with code 3 and the exact message naming the class.
    auto expectCode3 = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.ErrorCode, 3);
            EXPECT_STREQ(e.what(), "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
        }
    };
    expectCode3([&] { bf.EncodeBuffer(buf, buf, 8); });
    expectCode3([&] { bf.DecodeBuffer(buf, buf, 8); });
    expectCode3([&] { bf.EncodeString("x"); });
    expectCode3([&] { bf.DecodeString("x"); });

    bf.InitKey("k");
    // Protect clears both flags and sets vector and feedback to 0xFF bytes, so any later use
    // raises code 3 again.
    bf.Protect();
    EXPECT_FALSE(bf.HasFlag(TCipher::flInitialized));
    EXPECT_FALSE(bf.HasFlag(TCipher::flKeyFromText));
    EXPECT_EQ(toHex(bf.Vector(), 8), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(toHex(bf.Feedback(), 8), "FFFFFFFFFFFFFFFF");
    expectCode3([&] { bf.EncodeBuffer(buf, buf, 8); });
}

TEST(TCipher_Blowfish, GivenVectorIsUsedAsIs)
{
    const std::uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TCipher_Blowfish bf;
    // A given vector replaces the derived one: vector and feedback are exactly its eight bytes.
    bf.InitKey("k", iv);
    EXPECT_EQ(toHex(bf.Vector(), 8), "0102030405060708");
    EXPECT_EQ(toHex(bf.Feedback(), 8), "0102030405060708");
    EXPECT_EQ(TCipher_Blowfish::Class().MaxKeySize(), 56);
    EXPECT_EQ(TCipher_Blowfish::Class().contextSize, 4168);
}
