/*
 * Checks SessionKeys directly: the pad is 100 letters and digits and differs between two
 * instances. The ring, once cleared, reads as the pad itself. Scramble undoes itself when applied
 * twice, and WipeAll empties the current key, the pad and the ring.
 */
#include "mainwindow/keys/SessionKeys.h"

#include <gtest/gtest.h>

#include <cctype>

using vmq::SessionKeys;

TEST(SessionKeys, PadIsHundredLettersAndDigitsAndNewEachTime)
{
    SessionKeys a, b;
    a.MakeSessionPad();
    b.MakeSessionPad();
    ASSERT_EQ(a.SessionPad().size(), 100u);
    for (char c : a.SessionPad().view())
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_FALSE(a.SessionPad() == b.SessionPad());
}

TEST(SessionKeys, RingIsZeroedThenScrambledAndEverythingWipes)
{
    SessionKeys keys;
    keys.MakeSessionPad();
    keys.ClearRecentKeys();
    // Zeros scrambled with the pad read as the pad itself.
    EXPECT_EQ(keys.RecentKeys().view(), keys.SessionPad().view());
    EXPECT_EQ(keys.RecentKeysIndex(), 0);
    EXPECT_FALSE(keys.RecentKeysSuppressed());

    vmq::SecureString key("geheim");
    keys.Scramble(key);
    EXPECT_NE(key.view(), "geheim");
    // A second Scramble with the same pad gives the clear text back.
    keys.Scramble(key);
    EXPECT_EQ(key.view(), "geheim");

    keys.CurrentKey().assign("geheim");
    keys.WipeAll();
    EXPECT_TRUE(keys.CurrentKey().empty());
    EXPECT_TRUE(keys.SessionPad().empty());
    EXPECT_TRUE(keys.RecentKeys().empty());
}
