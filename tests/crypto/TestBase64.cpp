/*
 * Checks the Base64 helpers: Base64Encode, the strict Base64DecodeStr and the line-tolerant
 * Base64Decode. It uses a table of fixed pairs, random round trips, malformed inputs and
 * line-break handling. Every rejection must be a std::runtime_error carrying one exact message,
 * from both decoders.
 */
#include "crypto/Base64.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>

using namespace vmq;

namespace {
void expectFormatError(const std::string& text)
{
    // Both decoders run over the same text, so a malformed input must be refused by the strict one
    // and by the one that skips line breaks alike.
    for (auto decode : {&Base64DecodeStr, &Base64Decode}) {
        try {
            decode(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << text;
        }
    }
}
} // namespace

TEST(Base64, EncodeTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Base64Encode(cases[i].first), cases[i].second);
        EXPECT_EQ(Base64DecodeStr(cases[i].second), cases[i].first);
        EXPECT_EQ(Base64Decode(cases[i].second), cases[i].first);
    }
    // Long input stays on one line.
    std::string longLine = Base64Encode(std::string(3000, 'x'));
    // 3000 bytes are 1000 groups of three, each giving four characters, so the result is 4000
    // characters with no padding.
    EXPECT_EQ(longLine.size(), 4000u);
    EXPECT_EQ(longLine.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, RoundTripsRandomBytes)
{
    // Lengths 0 to 69 hit every remainder modulo 3 many times, so each padding case gets a round
    // trip.
    for (size_t n = 0; n < 70; ++n) {
        std::string bytes(n, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(n));
        EXPECT_EQ(Base64DecodeStr(Base64Encode(bytes)), bytes);
    }
}

TEST(Base64, MalformedTextIsRejected)
{
    const char* bad[] = {
        "Y", "YQ=", "YWJjZ", // lengths not a multiple of 4
        "YQ!=", "Y Q=", "YW\tj", "YWJ\xC3", "YQ-_", // characters outside the alphabet
        "=AAA", "Y=Q=", "YQ==YQ==", "Y===", "YW=j", // "=" that is not final padding
    };
    for (const char* text : bad)
        expectFormatError(text);
}

TEST(Base64, MimeDecoderSkipsLineBreaksOnly)
{
    EXPECT_EQ(Base64Decode("YWJj\r\nYWJj\r\n"), "abcabc");
    EXPECT_EQ(Base64Decode("YW\nJj"), "abc");
    EXPECT_THROW(Base64DecodeStr("YWJjYWJj\r\n"), std::runtime_error); // the strict decoder takes no breaks
    EXPECT_THROW(Base64Decode("YWJj YWJj"), std::runtime_error);
}
