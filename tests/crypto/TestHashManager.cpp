/*
 * Tests THashManager, which holds one hash class and a digest buffer. It falls back to CRC-32 with
 * no class selected, and it can choose SHA-1 by a stored class name or by a registry name. The
 * tests also cover digest text before and after a class is chosen, and a buffer that is reset only
 * when the class changes. The last test covers the registry's lookups and a second Register of one
 * class replacing the first entry.
 */
#include "crypto/HashManager.h"

#include <gtest/gtest.h>

using namespace vmq;

TEST(THashManager, WithoutStoredHashComputesCrc32)
{
    THashManager m;
    EXPECT_FALSE(m.HasHashClass());
    // CalcString with no class computes CRC-32, yet HasStoredHash stays false.
    m.CalcString("123456789");
    EXPECT_EQ(m.HashClass(), &THash_CRC32::Class());
    EXPECT_EQ(m.DigestText(16), "CBF43926");
    EXPECT_EQ(m.Algorithm(), "CRC-32");
    EXPECT_FALSE(m.HasStoredHash()); // the default class is not written
}

TEST(THashManager, StoredHashSelectsSha1)
{
    THashManager keyHash;
    keyHash.ReadStoredHash("THash_SHA1");
    EXPECT_TRUE(keyHash.HasStoredHash());
    EXPECT_EQ(keyHash.StoredHash(), "THash_SHA1");
    keyHash.CalcString("abc");
    EXPECT_EQ(keyHash.DigestText(16), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(keyHash.DigestText(), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(keyHash.DigestSize(), 20);
    // A zero-length buffer starts a new digest rather than adding to "abc".
    keyHash.CalcBuffer("", 0);
    EXPECT_EQ(keyHash.DigestText(16), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(THashManager, UnknownOrMiscasedStoredHashKeepsThePreviousClass)
{
    THashManager m;
    m.ReadStoredHash("THash_SHA1");
    // An unknown class name leaves SHA-1 selected rather than clearing it.
    m.ReadStoredHash("THash_MD5");
    EXPECT_EQ(m.HashClass(), &THash_SHA1::Class());
    m.ReadStoredHash("thash_crc32"); // class names match case-sensitively
    EXPECT_EQ(m.HashClass(), &THash_SHA1::Class());

    THashManager fresh;
    fresh.ReadStoredHash("THash_Nothing");
    // A fresh manager given an unknown name still has no class.
    EXPECT_FALSE(fresh.HasHashClass());
}

TEST(THashManager, DigestTextBeforeAndAfterSelection)
{
    THashManager m;
    // With no class, both text forms return an empty string.
    EXPECT_EQ(m.DigestText(16), "");
    EXPECT_EQ(m.DigestText(), "");
    m.SetHashClass(&THash_SHA1::Class());
    EXPECT_EQ(m.DigestText(16), std::string(40, '0'));
    EXPECT_EQ(m.DigestText(), "="); // zero groups emit nothing; 20 mod 3 = 2 adds "="
}

TEST(THashManager, AlgorithmAndDescription)
{
    THashManager m;
    m.SetAlgorithm("Secure Hash Algorithm 1");
    EXPECT_EQ(m.HashClass(), &THash_SHA1::Class());
    EXPECT_EQ(m.Algorithm(), "Secure Hash Algorithm 1");
    EXPECT_EQ(m.Description(), "Hash, 160bit Digestsize");
    m.SetAlgorithm("secure hash algorithm 1"); // registry names ignore case
    EXPECT_EQ(m.HashClass(), &THash_SHA1::Class());
    m.SetAlgorithm("Whirlpool");
    // An unknown algorithm name and a nullptr class both fall back to CRC-32.
    EXPECT_EQ(m.HashClass(), &THash_CRC32::Class());
    EXPECT_EQ(m.Description(), "Checksum, 32bit Digestsize");
    m.SetHashClass(nullptr);
    EXPECT_EQ(m.HashClass(), &THash_CRC32::Class());
}

TEST(THashManager, ChangingClassZeroFillsAFreshBuffer)
{
    THashManager m;
    m.SetHashClass(&THash_SHA1::Class());
    m.CalcString("abc");
    m.SetHashClass(&THash_SHA1::Class()); // same class: nothing happens
    // Setting the class it already has keeps the digest of "abc".
    EXPECT_EQ(m.DigestText(16), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    m.SetHashClass(&THash_CRC32::Class());
    EXPECT_EQ(m.DigestText(16), "00000000");
}

TEST(HashRegistry, NamesGroupsAndReRegistration)
{
    THashRegistry& r = HashRegistry();
    ASSERT_NE(r.EntryOf(&THash_SHA1::Class()), nullptr);
    EXPECT_EQ(r.EntryOf(&THash_SHA1::Class())->group, "Hash");
    EXPECT_EQ(r.FindByName("CRC-32"), &THash_CRC32::Class());
    EXPECT_EQ(r.FindByClassName("THash_SHA1"), &THash_SHA1::Class());

    // The default name is the part after the underscore, or the whole name when there is none.
    EXPECT_EQ(THashRegistry::DefaultName("THash_SHA1"), "SHA1");
    EXPECT_EQ(THashRegistry::DefaultName("TCipher_Blowfish"), "Blowfish");
    EXPECT_EQ(THashRegistry::DefaultName("Plain"), "Plain");

    THashRegistry local;
    local.Register(&THash_SHA1::Class(), "", "Hash");
    // Registering the same class again replaces its entry, so one entry remains, named "Again",
    // and "SHA1" no longer finds it.
    local.Register(&THash_SHA1::Class(), "Again", " Hash group ");
    ASSERT_EQ(local.Entries().size(), 1u);
    EXPECT_EQ(local.Entries()[0].name, "Again");
    EXPECT_EQ(local.FindByName("SHA1"), nullptr);
}
