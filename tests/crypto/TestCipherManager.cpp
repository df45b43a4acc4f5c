/*
 * Tests TCipherManager, which drives a TCipher_Blowfish: its defaults, and an unknown algorithm
 * name that leaves Blowfish in place. It also covers round trips between two managers with Done
 * between fields, and a hash manager that supplies the class turning the key text into a key. The
 * last checks are that mode and flag settings reach the cipher and that mode names map both ways.
 */
#include "crypto/CipherManager.h"
#include "crypto/HashManager.h"

#include <gtest/gtest.h>

using namespace vmq;

TEST(TCipherManager, DefaultsAndDescription)
{
    TCipherManager m;
    EXPECT_EQ(m.Mode(), cmCTS);
    EXPECT_FALSE(m.IncludeHashKey());
    EXPECT_EQ(m.CipherClass(), &TCipher_Blowfish::Class());
    EXPECT_EQ(m.Algorithm(), "Blowfish");
    EXPECT_EQ(m.Description(), "448 Bit Schlüssel");
    EXPECT_FALSE(m.HasStoredCipher());
    m.SetAlgorithm("Twofish");
    // "Twofish" finds no class, so the Blowfish class stays selected.
    EXPECT_EQ(m.CipherClass(), &TCipher_Blowfish::Class());
}

TEST(TCipherManager, RoundTripThroughTwoManagersWithFieldRestarts)
{
    TCipherManager writer, reader;
    writer.InitKey("Kennwort");
    std::string a = writer.EncodeString("erstes Feld");
    writer.Done();
    std::string b = writer.EncodeString("zweites Feld");

    reader.InitKey("Kennwort");
    EXPECT_EQ(reader.DecodeString(a), "erstes Feld");
    reader.Done();
    EXPECT_EQ(reader.DecodeString(b), "zweites Feld");

    TCipher_Blowfish direct;
    direct.InitKey("Kennwort");
    // A bare cipher keyed with the same text gives the manager's first field byte for byte, so the
    // manager adds nothing around the ciphertext.
    EXPECT_EQ(direct.EncodeString("erstes Feld"), a);
}

TEST(TCipherManager, HashManagerGivesTheKeyHashClass)
{
    THashManager crc; // no class selected: its default CRC-32
    TCipherManager m;
    m.SetHashManager(&crc);
    m.InitKey("abc");
    EXPECT_EQ(m.Cipher().HashClass(), &THash_CRC32::Class());

    // Key = the 4-byte CRC-32 digest of the text.
    std::uint8_t key[4];
    // Here the cipher is keyed with the CRC-32 of "abc" directly; equal vectors show that InitKey
    // used that 4-byte digest as the key.
    THash_CRC32::Class().CalcString(key, "abc");
    TCipher_Blowfish expected;
    expected.Init(key, 4);
    EXPECT_EQ(0, memcmp(m.Cipher().Vector(), expected.Vector(), 8));
}

TEST(TCipherManager, ModeAndFlagReachTheCipher)
{
    TCipherManager m;
    m.SetIncludeHashKey(true);
    EXPECT_TRUE(m.Cipher().HasFlag(TCipher::flIncludeHashKey));
    m.SetMode(cmCBC);
    EXPECT_EQ(m.Cipher().Mode(), cmCBC);
    m.InitKey("k");
    // In CBC mode the manager's EncodeString throws ECipherException, while the default CTS mode
    // encrypts.
    EXPECT_THROW(m.EncodeString("x"), ECipherException);

    TCipherMode mode = cmCBC;
    EXPECT_TRUE(CipherModeFromName("cmCTS", mode));
    EXPECT_EQ(mode, cmCTS);
    EXPECT_STREQ(CipherModeName(cmECB), "cmECB");
    // An unknown mode name makes CipherModeFromName return false.
    EXPECT_FALSE(CipherModeFromName("cmXYZ", mode));
}

TEST(TCipherManager, UninitialisedUseRaisesCode3)
{
    TCipherManager m;
    try {
        m.EncodeString("x");
        FAIL();
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 3);
        EXPECT_STREQ(e.what(), "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
    }
}
