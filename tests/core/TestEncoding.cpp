/*
 * Tests the encoding helpers: Base64 both ways with known answers, round trips and rejected forms;
 * hex text in three layouts; a CRC-32 without the final inversion; and XOR scrambling with a
 * repeating key.
 */
#include "core/Encoding.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <stdexcept>

using namespace vmq;

TEST(Encoding, Base64KnownAnswers)
{
    struct Row {
        std::string bytes, text;
    } rows[] = {
        {"", ""},         {"a", "YQ=="},       {"ab", "YWI="},      {"abc", "YWJj"},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(StringToBase64(r.bytes), r.text);
        EXPECT_EQ(Base64ToString(r.text), r.bytes) << r.text;
    }
    // Random inputs of 0 to 63 bytes cover every remainder of the length modulo three.
    for (int n = 0; n < 64; ++n) {
        std::string bytes(static_cast<size_t>(n), '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n);
        EXPECT_EQ(Base64ToString(StringToBase64(bytes)), bytes);
    }
}

TEST(Encoding, Base64RejectsBadLengthsAndForeignCharacters)
{
    // Each case breaks the length, the padding or the alphabet, and every one must throw the same
    // runtime_error text.
    for (const char* bad : {"YWJjZ", "YQ=", "YW!j", "YW Jj", "Y=Q=", "=QQQ", "YQ==YWJj", "YW\xC3\xA4", "===="}) {
        try {
            Base64ToString(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << bad;
        }
    }
}

TEST(Encoding, HexForms)
{
    const std::string bytes("\x00\x1f\xab", 3);
    EXPECT_EQ(BytesToHexList(bytes), "0x00, 0x1F, 0xAB");
    EXPECT_EQ(BytesToHexList("A"), "0x41");
    // The array form keeps a comma and a blank after the last byte, and an empty input still gives
    // the braces.
    EXPECT_EQ(BytesToHexArrayText(bytes), "{0x00, 0x1F, 0xAB, };");
    EXPECT_EQ(BytesToHexArrayText(""), "{};");
    EXPECT_EQ(BytesToHexText(bytes.data(), bytes.size()), "001FAB");
    EXPECT_EQ(BytesToHexText(nullptr, 0), "");
}

TEST(Encoding, StringCrc32WithoutFinalInversion)
{
    EXPECT_EQ(StringCrc32(""), 0xFFFFFFFFu);
    EXPECT_EQ(StringCrc32("abc"), 0xCADBBE3Du);
    // Without the final inversion, the result is the bitwise complement of the standard CRC-32
    // check value for 123456789, and an empty string leaves the start value 0xFFFFFFFF.
    EXPECT_EQ(StringCrc32("123456789"), ~0xCBF43926u);
}

TEST(Encoding, XorScrambleIsItsOwnInverseAndFallsBackToTheDefaultKey)
{
    std::string text = "geheimes Passwort";
    const std::string original = text;
    XorScrambleString(text, "pad");
    EXPECT_NE(text, original);
    EXPECT_EQ(static_cast<char>(text[3] ^ 'p'), original[3]); // the key restarts after its end
    XorScrambleString(text, "pad");
    EXPECT_EQ(text, original);

    std::string a = original, b = original;
    XorScrambleString(a, "   ");
    // A key made only of blanks falls back to the default key.
    XorScrambleString(b, kDefaultScrambleKey);
    EXPECT_EQ(a, b);
    std::string c = original;
    XorScrambleString(c, " k ");
    EXPECT_EQ(static_cast<char>(c[0] ^ ' '), original[0]); // a key with blanks is used untrimmed

    unsigned char buf[100];
    for (int i = 0; i < 100; ++i)
        buf[i] = static_cast<unsigned char>(i);
    // With 99, byte 99 changes too, so the range includes the index given; the call with 49 then
    // undoes bytes 0 to 49 only, leaving byte 50 scrambled.
    XorScrambleBuffer(buf, 99, "k");
    EXPECT_EQ(buf[99], 99 ^ 'k');
    XorScrambleBuffer(buf, 49, "k");
    EXPECT_EQ(buf[49], 49);
    EXPECT_EQ(buf[50], 50 ^ 'k');

    // A SecureString that holds a zero byte is scrambled over its full length of six, not only up
    // to the zero.
    SecureString key("\x00\x01zwei", 6);
    XorScrambleString(key, "pad");
    XorScrambleString(key, "pad");
    EXPECT_EQ(key.view(), std::string_view("\x00\x01zwei", 6));
}
