#include "core/SecureString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

using namespace vmq;

namespace {

// True when any byte of the object itself (not of what it points to) is one of the key's bytes.
bool ObjectHoldsAKeyByte(const SecureString& object, std::string_view key)
{
    const auto* raw = reinterpret_cast<const unsigned char*>(&object);
    for (size_t i = 0; i < sizeof object; ++i)
        if (key.find(static_cast<char>(raw[i])) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

// Keys short enough for a string's inline buffer are the ones a move used to leave behind.
TEST(SecureString, AMovedFromTextHoldsNoKeyByte)
{
    for (const std::string key : {std::string("K7#q"), std::string("Pw-15-Zeichen!!"), std::string(100, 'k')}) {
        SecureString source(key);
        SecureString moved(std::move(source));
        EXPECT_EQ(moved.view(), key);
        EXPECT_TRUE(source.empty());
        EXPECT_FALSE(ObjectHoldsAKeyByte(source, key)) << key;

        SecureString assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.view(), key);
        EXPECT_FALSE(ObjectHoldsAKeyByte(moved, key)) << key;
        EXPECT_STREQ(moved.c_str(), "");
    }
}

TEST(SecureString, WipeZeroesTheWholeBufferOfAShortKey)
{
    SecureString k("Kurz!");
    const char* buffer = k.data();
    k.wipe();
    EXPECT_TRUE(k.empty());
    // The buffer stays with the text, so it can be looked at: no byte of the key is left.
    EXPECT_EQ(std::string(buffer, 16), std::string(16, '\0'));

    // A shorter key over a longer one leaves none of the longer key's tail.
    SecureString t("langes Passwort");
    const char* tb = t.data();
    t.assign("ab");
    EXPECT_EQ(t.view(), "ab");
    EXPECT_EQ(std::string(tb + 2, 14), std::string(14, '\0'));
}

TEST(SecureString, KeepsZeroBytesAndGrowsWithoutLosingText)
{
    const std::string raw("\0ra\0w", 5);
    SecureString k(raw.data(), raw.size());
    EXPECT_EQ(k.view(), raw);
    EXPECT_EQ(k.c_str()[k.size()], '\0');

    SecureString grown;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        grown.push_back(char('a' + i % 26));
        expected.push_back(char('a' + i % 26));
    }
    EXPECT_EQ(grown.view(), expected);

    // A part of its own text, as a caller cutting a key to length does.
    grown.assign(grown.view().substr(3, 100));
    EXPECT_EQ(grown.view(), expected.substr(3, 100));
    grown.append(grown.view().substr(0, 2));
    EXPECT_EQ(grown.view(), expected.substr(3, 100) + expected.substr(3, 2));

    SecureString copy = grown.clone();
    EXPECT_TRUE(copy == grown);
    EXPECT_NE(copy.data(), grown.data());

    SecureString empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.view().size(), 0u);
    empty.wipe();
    empty.assign("");
    empty.append("");
    EXPECT_TRUE(empty.empty());
}
