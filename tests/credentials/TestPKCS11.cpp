/*
 * Tests the PKCS#11 helpers against a private SoftHSM2 token that the fixture creates, loads and
 * initializes before each test; without SoftHSM2 the tests are skipped. LoggedIn supplies a user
 * session. Keys are created, listed, deleted and freed, and the listing is checked to pick out
 * only the program's own data objects. Further tests check that private objects stay hidden
 * without a login, how return codes are named, how the token combo is filled and read, and that
 * the slot watcher and shutdown end on a provider that cannot report slot events.
 */
#include "credentials/pkcs11/PKCS11Library.h"
#include "credentials/pkcs11/PKCS11Session.h"
#include "credentials/pkcs11/PKCS11SlotWatcher.h"
#include "credentials/pkcs11/PKCS11Utils.h"

#include "support/SoftHsm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdlib>

using namespace vmq;

namespace {


// A SoftHSM2 of the test's own: its configuration and token folder inside the test's root, one
// token "Quor Test" with the user PIN "1234".
class SoftHsmToken : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the library goes before the root folder that
    // holds its token configuration.
    vmqtest::TempSystemRoot root;
    TPKCS11Library library;
    // setUpSoftHsm fills this in with the slot where the token was created.
    CK_SLOT_ID slot = kNoSlot;

    void SetUp() override
    {
        if (!vmqtest::softHsmInstalled())
            GTEST_SKIP() << "SoftHSM2 is not installed";
        std::string error;
        // The token and its configuration must exist before the module is loaded and initialized.
        ASSERT_TRUE(vmqtest::setUpSoftHsm(root, "Quor Test", "1234", slot, error)) << error;
        ASSERT_TRUE(library.Load(vmqtest::softHsmModule(), &error)) << error;
        ASSERT_TRUE(library.Initialize(&error)) << error;
    }

    std::unique_ptr<TPKCS11Session> LoggedIn() { return vmqtest::userSession(library, slot); }

    void AddObject(TPKCS11Session& session, const std::string& application, const std::string& label,
        const std::string& value)
    {
        // An ASSERT inside a helper only returns from the helper; the calling test carries on
        // after the failure is recorded.
        ASSERT_EQ(vmqtest::addDataObject(session, application, label, value), CKR_OK);
    }
};

} // namespace

TEST_F(SoftHsmToken, ProgramKeysAreCreatedListedAndDeleted)
{
    auto session = LoggedIn();
    std::string error;
    SecureString random;
    // Asks the token for 100 random bytes into the SecureString.
    ASSERT_TRUE(GeneratePKCS11Random(session.get(), 100, random));
    EXPECT_EQ(random.size(), 100u);
    // This only rules out a buffer left as all 'X'; it is not a randomness check.
    EXPECT_NE(random.view(), std::string(100, 'X'));
    // Five bytes followed by 95 zeros make a 100-byte key with zero bytes inside it and a zero at
    // index 0.
    const std::string zeroKey = std::string("\0\x01key", 5) + std::string(95, '\0');
    ASSERT_TRUE(CreatePKCS11Key(*session, "  Alltag", random.view(), error)) << error;
    ASSERT_TRUE(CreatePKCS11Key(*session, "Null", zeroKey, error)) << error;
    // Three objects are written directly. The count of three below shows that only the two created
    // keys and "inside" are listed, while "foreign" and "no prefix" are left out.
    AddObject(*session, "Other Program", "foreign", "VMQ::not ours");
    AddObject(*session, " Velmorande Quor ", "inside", "abVMQ::rest");
    AddObject(*session, "Velmorande Quor", "no prefix", "plain value");

    TPKCS11TokenKeyPtrArray keys;
    ASSERT_TRUE(ListPKCS11Keys(*session, keys, error)) << error;
    ASSERT_EQ(keys.size(), 3u);
    std::map<std::string, std::string> byLabel;
    for (const auto& key : keys)
        byLabel[std::string(key->Label.view())] = std::string(key->Key.view());
    EXPECT_EQ(byLabel["  Alltag"], std::string(random.view()));
    EXPECT_EQ(byLabel["Null"], zeroKey); // zero bytes inside are kept with the length
    EXPECT_EQ(byLabel["inside"], "::rest"); // the first five bytes dropped, as the format says
    EXPECT_EQ(byLabel.count("foreign"), 0u);

    for (const auto& key : keys)
        if (key->Label.view() == "Null")
            ASSERT_TRUE(DeletePKCS11Key(*session, *key, error)) << error;
    ASSERT_TRUE(ListPKCS11Keys(*session, keys, error));
    EXPECT_EQ(keys.size(), 2u);
    // A default-constructed key refers to no object, so deleting it fails.
    EXPECT_FALSE(DeletePKCS11Key(*session, TPKCS11TokenKey {}, error));
    // Freeing releases the listed keys and leaves the array empty.
    FreePKCS11KeyList(keys);
    EXPECT_TRUE(keys.empty());
}

TEST_F(SoftHsmToken, KeysArePrivateAndAWrongPinIsNamed)
{
    {
        auto session = LoggedIn();
        std::string error;
        ASSERT_TRUE(CreatePKCS11Key(*session, "Geheim", std::string(100, 'k'), error));
    }
    // The session is opened without a login.
    TPKCS11Session session(library, slot);
    std::string error;
    ASSERT_TRUE(session.Open(&error));
    TPKCS11TokenKeyPtrArray keys;
    ASSERT_TRUE(ListPKCS11Keys(session, keys, error));
    EXPECT_TRUE(keys.empty()); // not logged in: private objects stay hidden
    SecureString wrong("9999");
    EXPECT_FALSE(session.Login(&wrong, &error));
    // Known return codes are given by their constant's name; unknown codes appear as hex.
    EXPECT_EQ(error, "CKR_PIN_INCORRECT");
    EXPECT_EQ(CkrName(0x12345678), "0x12345678");
}

TEST_F(SoftHsmToken, TokenComboListsPresentTokensWithTheirSlotIds)
{
    QComboBox combo;
    const int tokens = FillTokenCombo(&library, combo);
    EXPECT_GE(tokens, 1); // SoftHSM2 also shows its spare slot as holding a token
    int found = -1;
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemText(i) == QStringLiteral("[%1] Quor Test").arg(qulonglong(slot)))
            found = i;
    ASSERT_GE(found, 0);
    combo.setCurrentIndex(found);
    EXPECT_EQ(SelectedSlotID(combo), slot);
    // The combo is enabled only when there is more than one item to choose from.
    EXPECT_EQ(combo.isEnabled(), combo.count() > 1);

    QComboBox none;
    // With no library, the combo gets a single disabled placeholder item, and reading the
    // selection gives kNoSlot.
    EXPECT_EQ(FillTokenCombo(nullptr, none), 0);
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none.itemText(0), "<Kein Token gefunden>");
    EXPECT_FALSE(none.isEnabled());
    EXPECT_EQ(SelectedSlotID(none), kNoSlot);
    EXPECT_TRUE(PKCS11LibraryInitialized(&library));
    EXPECT_FALSE(PKCS11LibraryInitialized(nullptr));
}

TEST_F(SoftHsmToken, WatcherOfAProviderWithoutEventsEndsAndShutdownIsClean)
{
    QObject receiver;
    int events = 0;
    // The callback counts slot events; none arrive in this test.
    TPKCS11SlotWatcher watcher(library, &receiver, [&](CK_SLOT_ID) { ++events; });
    watcher.start();
    // SoftHSM2 cannot wait for slot events, so the watcher thread ends by itself within 5 s and
    // keeps CKR_FUNCTION_NOT_SUPPORTED as its result.
    EXPECT_TRUE(watcher.wait(5000));
    EXPECT_EQ(watcher.LastResult(), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(events, 0);
    QElapsedTimer timer;
    timer.start();
    // Shutdown stops the watcher and unloads the library within the 2 s bound checked below.
    EXPECT_TRUE(ShutdownPKCS11(library, &watcher));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(library.Loaded());
    EXPECT_FALSE(library.Initialized());
}
