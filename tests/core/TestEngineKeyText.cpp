/*
 * Checks how EngineKeyText turns a key into the text handed to the engine. Keys free of zero bytes
 * pass unchanged, and a single zero byte switches the whole key to upper-case hex of every byte.
 * EarlierKeyFileText rebuilds the hex of a short password padded with zeros to a hundred bytes.
 */
#include "core/EngineKeyText.h"

#include <gtest/gtest.h>

using vmq::EngineKeyText;
using vmq::SecureString;

TEST(EngineKeyText, KeysWithoutZeroBytesGoAsTheyAre)
{
    // "a$00b" shows that text looking like an escape is not decoded, and the empty key stays
    // empty.
    for (const char* text : { "geheim", "a$00b", "", "äöü Schlüssel" })
        EXPECT_EQ(EngineKeyText(SecureString(text)).view(), text);
}

TEST(EngineKeyText, KeysWithAZeroByteGoAsUpperCaseHexOfAllBytes)
{
    // "a\0b" is 0x61 0x00 0x62, so it becomes "610062"; 0xFF shows that the hex letters are upper
    // case.
    EXPECT_EQ(EngineKeyText(SecureString(std::string_view("a\0b", 3))).view(), "610062");
    EXPECT_EQ(EngineKeyText(SecureString(std::string_view("\0\xff", 2))).view(), "00FF");
}

TEST(EngineKeyText, HundredByteKeysWithZeroAtStartOrMiddleKeepEveryByte)
{
    for (size_t zeroAt : { size_t(0), size_t(50), size_t(99) }) {
        std::string key;
        for (int i = 0; i < 100; ++i)
            key.push_back(static_cast<char>(0x80 + i % 100));
        key[zeroAt] = '\0';
        SecureString text = EngineKeyText(SecureString(key));
        ASSERT_EQ(text.size(), 200u);
        EXPECT_EQ(std::string(text.c_str()).size(), 200u); // nothing cut when read as a C text
        EXPECT_EQ(text.view().substr(zeroAt * 2, 2), "00");
        // With the zero at byte 0, the next byte (0x81) is checked; otherwise byte 0, which stays
        // 0x80.
        EXPECT_EQ(text.view().substr(zeroAt == 0 ? 2 : 0, 2), zeroAt == 0 ? "81" : "80");
    }
    // The same key gives the same text every time, so creation, opening and key change agree.
    SecureString key(std::string_view("\0abc", 4));
    EXPECT_EQ(EngineKeyText(key), EngineKeyText(key));
}

TEST(EngineKeyText, TheEarlierFormOfAPasswordKeyFileIsItsTextPaddedToAHundredBytesAsHex)
{
    std::string padded = "ab";
    padded.resize(100, '\0');
    EXPECT_EQ(vmq::EarlierKeyFileText(SecureString("ab")).view(), EngineKeyText(SecureString(padded)).view());
    // "a" and "b" are 0x61 and 0x62, and the first padding byte gives "00".
    EXPECT_EQ(vmq::EarlierKeyFileText(SecureString("ab")).view().substr(0, 6), "616200");
    // Keys that never had another form.
    for (const std::string& key : { std::string(), std::string(100, 'k'), std::string("a\0b", 3) })
        EXPECT_TRUE(vmq::EarlierKeyFileText(SecureString(key)).empty()) << key.size();
}
