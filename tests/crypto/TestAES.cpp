/*
 * Checks the AES-256-CBC string and stream functions against OpenSSL called directly as the
 * reference. The helpers make random data, parse hex, compute the expected ciphertext with a
 * 32-byte key cut or zero-padded from the key text and a zero vector, and build the 8-byte
 * little-endian length field that heads the sealed form. Streams wraps two QBuffers so the stream
 * functions run on memory and their output can be read back. The tests cover wire lengths,
 * key-text rules, malformed input and its messages, stream positions, read and write failures and
 * the progress callback.
 */
#include "crypto/AES.h"
#include "crypto/Base64.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

using namespace vmq;

namespace {
std::string randomBytes(size_t n)
{
    std::string s(n, '\0');
    // RAND_bytes is not called for n = 0, giving an empty string.
    if (n)
        RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), int(n));
    return s;
}

// Two hex digits per byte; an odd last digit is dropped, so "abc" gives the single byte 0xab.
std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// OpenSSL's AES-256-CBC with the key rule and zero vector written out, as the oracle.
std::string opensslCbc(std::string plain, const std::string& keyText)
{
    // Key text over 32 bytes is cut and shorter text padded with zeros: "pw" becomes p, w and 30
    // zero bytes.
    std::string key = keyText.substr(0, 32);
    key.resize(32, '\0');
    // Zero-fills the plaintext to whole 16-byte blocks, e.g. 17 bytes to 32; with padding off the
    // output is exactly that size.
    plain.resize((plain.size() + 15) / 16 * 16, '\0');
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(plain.size(), '\0');
    int len = 0;
    // With padding off and whole blocks, the update call writes every block, so no final call is
    // made.
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
        reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Eight bytes, lowest first, of the two's-complement value: 16 gives 10 followed by seven zero
// bytes, and -1 gives eight FF bytes.
std::string lengthField(std::int64_t n)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(std::uint64_t(n) >> (8 * i));
    return s;
}

// Passes only when call throws Ex with exactly this message; returning normally is a failure, and
// other exception types propagate out of the test.
template <typename Ex>
void expectMessage(const std::function<void()>& call, const char* message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Ex& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// in and out are declared before the buffers that refer to them, and the constructor fills in
// before the source is opened read-only.
struct Streams {
    QByteArray in, out;
    QBuffer source{&in}, dest{&out};
    explicit Streams(const std::string& data)
        : in(data.data(), qsizetype(data.size()))
    {
        source.open(QIODevice::ReadOnly);
        dest.open(QIODevice::ReadWrite);
    }
    // Everything written to dest, zero bytes included.
    std::string output() const { return std::string(out.constData(), size_t(out.size())); }
};
} // namespace

TEST(AesStringForm, Fips197Aes256Example)
{
    // With a zero vector the first CBC block is the plain block cipher.
    const std::string key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::string plain = fromHex("00112233445566778899aabbccddeeff");
    std::string sealed = AesStringForm::Seal(plain, key);
    // Eight bytes of length field plus one 16-byte block.
    ASSERT_EQ(sealed.size(), 24u);
    EXPECT_EQ(sealed.substr(0, 8), lengthField(16));
    EXPECT_EQ(sealed.substr(8), fromHex("8ea2b7ca516745bfeafc49904b496089"));
    EXPECT_EQ(AesStringForm::Open(sealed, key), plain);
}

// The wire form is Base64 of the length field plus whole blocks: 1 or 16 bytes give 8 + 16 = 24
// bytes, 32 characters; 17 bytes give 8 + 32 = 40 bytes, 56 characters. Empty text gives an empty
// string.
TEST(EncryptStringAES, LengthsOfTheWireForm)
{
    EXPECT_EQ(EncryptStringAES("", "key"), "");
    EXPECT_EQ(EncryptStringAES(std::string(16, 'x'), "key").size(), 32u);
    EXPECT_EQ(EncryptStringAES(std::string(17, 'x'), "key").size(), 56u);
    EXPECT_EQ(EncryptStringAES("x", "key").size(), 32u);
}

TEST(EncryptStringAES, MatchesOpenSslAndRoundTrips)
{
    // n runs 1, 4, ..., 79 and the key length n % 40 covers 0 to 39, so empty, short and over-32
    // key texts are all used.
    for (size_t n = 1; n < 80; n += 3) {
        std::string plain = randomBytes(n);
        std::string keyText = randomBytes(n % 40); // shorter and longer than 32
        std::string line = EncryptStringAES(plain, keyText);
        std::string sealed = Base64DecodeStr(line);
        EXPECT_EQ(sealed.substr(0, 8), lengthField(std::int64_t(n)));
        EXPECT_EQ(sealed.substr(8), opensslCbc(plain, keyText)) << "length " << n;
        EXPECT_EQ(DecryptStringAES(line, keyText), plain);
    }
}

// Only the first 32 bytes of the key text count, trailing zero bytes equal the zero padding, and
// case matters.
TEST(EncryptStringAES, KeyTextRules)
{
    const std::string key40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    EXPECT_EQ(EncryptStringAES("text", key40), EncryptStringAES("text", key40.substr(0, 32)));
    EXPECT_EQ(EncryptStringAES("text", "pass"), EncryptStringAES("text", std::string("pass\0\0", 6)));
    EXPECT_NE(EncryptStringAES("text", "pass"), EncryptStringAES("text", "Pass"));

    // Another key gives L bytes of garbage, not an error.
    std::string other = DecryptStringAES(EncryptStringAES("seventeen bytes!!", "right"), "wrong");
    // The length field lies outside the cipher, so a wrong key still yields 17 bytes.
    EXPECT_EQ(other.size(), 17u);
    EXPECT_NE(other, "seventeen bytes!!");
}

// Empty input, or decoded bytes that are only blanks and zeros, give an empty string without
// error; bad Base64 throws runtime_error, and each size fault throws EAESError with one shared
// message.
TEST(DecryptStringAES, MalformedInput)
{
    EXPECT_EQ(DecryptStringAES("", "k"), "");
    // Decoded bytes that are only blanks and zeros give nothing.
    EXPECT_EQ(DecryptStringAES(Base64Encode(std::string(8, '\0')), "k"), "");
    EXPECT_EQ(DecryptStringAES(Base64Encode("  \t "), "k"), "");

    expectMessage<std::runtime_error>([] { DecryptStringAES("QUJDRA=", "k"); }, "Base64: Incorrect string format");
    expectMessage<std::runtime_error>([] { DecryptStringAES("QUJD!A==", "k"); }, "Base64: Incorrect string format");

    std::string sealed = AesStringForm::Seal("seventeen bytes!!", "k"); // 8 + 32 bytes
    const char* invalid = "Invalid buffer size for decryption";
    // Ciphertext not whole blocks.
    expectMessage<EAESError>([&] { DecryptStringAES(Base64Encode(sealed.substr(0, 39)), "k"); }, invalid);
    // Fewer bytes than the length field.
    expectMessage<EAESError>([] { DecryptStringAES(Base64Encode("ABC"), "k"); }, invalid);
    // A length field larger than the data, or negative.
    expectMessage<EAESError>([&] { DecryptStringAES(Base64Encode(lengthField(33) + sealed.substr(8)), "k"); }, invalid);
    // -1 is eight FF bytes, taken as negative rather than as a huge length.
    expectMessage<EAESError>([&] { DecryptStringAES(Base64Encode(lengthField(-1) + sealed.substr(8)), "k"); }, invalid);
    // A shorter length is taken as it stands.
    EXPECT_EQ(DecryptStringAES(Base64Encode(lengthField(5) + sealed.substr(8)), "k"), "seven");
}

// Sizes around one block and past 65536 cover partial blocks and large inputs. With the length
// field, the stream output equals the string form; without it, decryption keeps the zero fill, so
// 17 bytes come back as 32. Both directions leave dest rewound to 0.
TEST(EncryptStreamAES, RoundTripsWithAndWithoutLength)
{
    for (size_t n : {1u, 15u, 16u, 17u, 65536u, 65537u, 200001u}) {
        std::string plain = randomBytes(n);
        for (bool withLength : {false, true}) {
            Streams enc(plain);
            ASSERT_TRUE(EncryptStreamAES(enc.source, enc.dest, "pw", withLength, true, 1));
            EXPECT_EQ(enc.dest.pos(), 0);
            std::string cipher = enc.output();
            size_t padded = (n + 15) / 16 * 16;
            EXPECT_EQ(cipher.size(), padded + (withLength ? 8 : 0));
            EXPECT_EQ(cipher.substr(withLength ? 8 : 0), opensslCbc(plain, "pw")) << n;
            if (withLength) {
                EXPECT_EQ(cipher, AesStringForm::Seal(plain, "pw")); // the stream form is the string form
            }

            Streams dec(cipher);
            ASSERT_TRUE(DecryptStreamAES(dec.source, dec.dest, "pw", withLength, false, 0));
            EXPECT_EQ(dec.dest.pos(), 0);
            std::string back = dec.output();
            if (withLength) {
                EXPECT_EQ(back, plain);
            } else {
                EXPECT_EQ(back.size(), padded);
                EXPECT_EQ(back.substr(0, n), plain);
                EXPECT_EQ(back.substr(n), std::string(padded - n, '\0'));
            }
        }
    }
}

TEST(EncryptStreamAES, SourceFromStartDestinationAtItsPosition)
{
    Streams s("abcdefgh");
    s.source.seek(5); // ignored: the whole source is encrypted
    s.dest.write("HEAD");
    ASSERT_TRUE(EncryptStreamAES(s.source, s.dest, "pw", false, false));
    EXPECT_EQ(s.dest.pos(), 4 + 16); // not rewound
    EXPECT_EQ(s.output().substr(0, 4), "HEAD");
    EXPECT_EQ(s.output().substr(4), opensslCbc("abcdefgh", "pw"));
}

// Empty input succeeds in both directions and writes nothing, not even the length field.
TEST(EncryptStreamAES, EmptySourceWritesNothingNotEvenTheLength)
{
    Streams s("");
    EXPECT_TRUE(EncryptStreamAES(s.source, s.dest, "pw", true, false));
    EXPECT_EQ(s.out.size(), 0);
    Streams d("");
    EXPECT_TRUE(DecryptStreamAES(d.source, d.dest, "pw", true, false));
    EXPECT_EQ(d.out.size(), 0);
}

// With the keep-position flag, decryption starts at position 3, past the XYZ prefix, and gives
// back the payload.
TEST(DecryptStreamAES, KeepPositionStartsAtTheSourcePosition)
{
    std::string cipher = "XYZ" + AesStringForm::Seal("payload", "pw");
    Streams s(cipher);
    s.source.seek(3);
    ASSERT_TRUE(DecryptStreamAES(s.source, s.dest, "pw", true, true));
    EXPECT_EQ(s.output(), "payload");

    Streams fromZero(cipher); // without the flag it starts at 0 and the sizes do not fit
    fromZero.source.seek(3);
    EXPECT_FALSE(DecryptStreamAES(fromZero.source, fromZero.dest, "pw", true, false));
}

// Each malformed input gives false instead of throwing, and dest stays at 0 with nothing written.
// Entry 1 is decrypted without the length field because it has none.
TEST(DecryptStreamAES, FailuresGiveFalse)
{
    std::string sealed = AesStringForm::Seal("seventeen bytes!!", "pw");
    const std::string bad[] = {
        sealed.substr(0, 39),                   // not whole blocks
        sealed.substr(8, 31),                   // not whole blocks, without length
        "abc",                                  // shorter than the length field
        lengthField(33) + sealed.substr(8),     // length beyond the data
        lengthField(-7) + sealed.substr(8),     // negative length
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        Streams s(bad[i]);
        EXPECT_FALSE(DecryptStreamAES(s.source, s.dest, "pw", i != 1, false)) << i;
        EXPECT_EQ(s.dest.pos(), 0);
    }
}

// A read-only destination makes the write fail; a buffer never opened makes the read fail, for
// encryption and decryption alike.
TEST(EncryptStreamAES, ReadAndWriteErrorsGiveFalse)
{
    Streams s("some data");
    QByteArray fixed;
    QBuffer readOnly(&fixed);
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(EncryptStreamAES(s.source, readOnly, "pw", false, false)); // "Stream write error"

    QByteArray data("0123456789abcdef");
    QBuffer closed(&data); // never opened: reads fail
    QByteArray sink;
    QBuffer out(&sink);
    out.open(QIODevice::WriteOnly);
    EXPECT_FALSE(EncryptStreamAES(closed, out, "pw", false, false));
    EXPECT_FALSE(DecryptStreamAES(closed, out, "pw", false, false));
}

// Every call carries the caller value 7: one call at 0, one per step and a final call with the
// total. For 3200 bytes that is 1 + 100 + 1 = 102 calls, and decrypting 40 bytes sealed to 48
// reports 0, 16, 32, 48 and 48 again.
TEST(EncryptStreamAES, ProgressReportsEveryStep)
{
    std::vector<std::int64_t> calls;
    TAESProgress progress = [&](std::int64_t processed, std::int32_t callerValue) {
        EXPECT_EQ(callerValue, 7);
        calls.push_back(processed);
    };
    // 3200 bytes: the step is 32 bytes, so every second block reports.
    Streams s(randomBytes(3200));
    ASSERT_TRUE(EncryptStreamAES(s.source, s.dest, "pw", false, false, 7, progress));
    ASSERT_EQ(calls.size(), 1u + 100u + 1u);
    EXPECT_EQ(calls.front(), 0);
    EXPECT_EQ(calls[1], 32);
    EXPECT_EQ(calls[100], 3200);
    EXPECT_EQ(calls.back(), 3200);

    // 20 bytes: step 1, one complete block reports, the zero-filled tail only in the final call.
    calls.clear();
    Streams t(randomBytes(20));
    ASSERT_TRUE(EncryptStreamAES(t.source, t.dest, "pw", false, false, 7, progress));
    EXPECT_EQ(calls, (std::vector<std::int64_t>{0, 16, 20}));

    calls.clear();
    Streams d(AesStringForm::Seal(randomBytes(40), "pw"));
    ASSERT_TRUE(DecryptStreamAES(d.source, d.dest, "pw", true, false, 7, progress));
    EXPECT_EQ(calls, (std::vector<std::int64_t>{0, 16, 32, 48, 48}));
}
