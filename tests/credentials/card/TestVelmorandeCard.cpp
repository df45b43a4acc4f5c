/*
 * Tests the card object itself against the simulated reader, below any dialog: connecting, the
 * channel key, creating, reading, copying and deleting the key record, PIN rules, owner-field
 * lengths and status-word texts. Unlike the dialog tests, the fixture opens reader R1 in SetUp, so
 * each test only has to insert a card and connect. The status table test runs without the fixture.
 * The last test edits a fixture card file by hand to check that an older file form is still read
 * and then rewritten.
 */
#include "CardSim.h"

#include "credentials/card/VelmorandeCard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using vmq::SecureString;
using vmq::TVelmorandeCard;
using vmqtest::CardSim;

namespace {

class VelmorandeCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CardSim::Reader("R1");
        card = std::make_unique<TVelmorandeCard>(CardSim::LibraryFolder());
        ASSERT_TRUE(card->DriverLoaded());
        ASSERT_TRUE(card->OpenReader(""));
    }
    // Makes a simulated card with the given options and puts it in the already open reader.
    void insert(const QString& name, const QStringList& options = {})
    {
        CardSim::Make(name, options);
        CardSim::Insert(name);
    }
    vmqtest::TempSystemRoot root;
    std::unique_ptr<TVelmorandeCard> card;
};

} // namespace

// A card whose id option names another application is refused at Connect with kInvalidCard and
// left disconnected.
TEST_F(VelmorandeCardTest, ACardOfAnotherApplicationIsRefused)
{
    insert("other", { "--id", "Some Other Card" });
    EXPECT_FALSE(card->Connect());
    EXPECT_EQ(card->LastResult(), TVelmorandeCard::kInvalidCard);
    EXPECT_FALSE(card->Connected());
}

// With a channel key other than the program's, Connect still succeeds but commands over the
// channel fail: the flag reads false and the key lookup fails with status word 0x6985. HasPin
// still succeeds and reports no PIN.
TEST_F(VelmorandeCardTest, AWrongChannelKeyConnectsButKeyCommandsFail)
{
    insert("foreign", { "--channel-key", "00112233445566778899AABBCCDDEEFF", "--flag" });
    ASSERT_TRUE(card->Connect());
    EXPECT_TRUE(card->Connected());
    EXPECT_FALSE(card->CardFlag()) << "the flag is read only over the channel";
    uint8_t slot = 0;
    EXPECT_FALSE(card->FindKey("Psgd3Ylw", slot));
    EXPECT_EQ(card->StatusWord(), 0x6985);
    bool hasPin = true;
    EXPECT_TRUE(card->HasPin(hasPin));
    EXPECT_FALSE(hasPin);
}

// After SetChannelKey with the same 16 bytes as the card's hex option, the flag reads true and the
// key lookup finds slot 0.
TEST_F(VelmorandeCardTest, ChannelKeyFromTheSettingMatchesACardMadeWithIt)
{
    insert("own", { "--channel-key", "00112233445566778899AABBCCDDEEFF", "--flag" });
    card->SetChannelKey(std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
    ASSERT_TRUE(card->Connect());
    EXPECT_TRUE(card->CardFlag());
    uint8_t slot = 9;
    EXPECT_TRUE(card->FindKey("Psgd3Ylw", slot));
    EXPECT_EQ(slot, 0);
}

// A fresh card reads with success and found false; CreateCardKey then makes a 100-byte key that
// reads back equal. The copy uses a key that is mostly zero bytes, so a copy that stopped at a
// zero byte would show. Deleting returns the key and its slot, 1, after which the key is no longer
// found.
TEST_F(VelmorandeCardTest, KeyIsCreatedReadCopiedAndDeleted)
{
    insert("c1");
    ASSERT_TRUE(card->Connect());
    SecureString key;
    bool found = true;
    ASSERT_TRUE(card->ReadCardKey(key, found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(card->CreateCardKey(key));
    EXPECT_EQ(key.size(), 100u);
    SecureString again;
    ASSERT_TRUE(card->ReadCardKey(again, found));
    EXPECT_TRUE(found);
    EXPECT_TRUE(again == key);

    // A key with zero bytes survives the copy whole.
    std::string withZeros(100, '\0');
    // Bytes 0, 3, 6, ..., 99 get i + 1, that is 1, 4, 7, ..., 100; all the others stay zero.
    for (int i = 0; i < 100; i += 3)
        withZeros[i] = static_cast<char>(i + 1);
    card->Disconnect();
    CardSim::Remove();
    insert("blank");
    ASSERT_TRUE(card->Connect());
    ASSERT_TRUE(card->CopyKeyToCard(SecureString(withZeros)));
    ASSERT_TRUE(card->ReadCardKey(again, found));
    EXPECT_EQ(again.view(), withZeros);

    SecureString deleted;
    uint8_t slot = 0;
    ASSERT_TRUE(card->DeleteCardKey(deleted, slot));
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(deleted.view(), withZeros);
    ASSERT_TRUE(card->ReadCardKey(again, found));
    EXPECT_FALSE(found);
}

// On a 60-slot card, 44 other records fill slots 1 to 44, so the key record goes to slot 45.
// DeleteCardKey reports slot 45 but returns an empty key, and the record is still found
// afterwards.
TEST_F(VelmorandeCardTest, DeleteDoesNothingBeyondSlot44)
{
    insert("big", { "--slots", "60" });
    ASSERT_TRUE(card->Connect());
    // Fill slots 1 to 44 with other records, so the key record lands in slot 45.
    for (int i = 0; i < 44; ++i)
        ASSERT_TRUE(card->WriteKey(SecureString(std::string(100, 'a'))));
    ASSERT_TRUE(card->CopyKeyToCard(SecureString(std::string(100, 'k'))));
    SecureString deleted;
    uint8_t slot = 0;
    ASSERT_TRUE(card->DeleteCardKey(deleted, slot));
    EXPECT_EQ(slot, 45);
    EXPECT_TRUE(deleted.empty());
    SecureString key;
    bool found = false;
    ASSERT_TRUE(card->ReadCardKey(key, found));
    EXPECT_TRUE(found) << "slot 45 is left alone";
}

TEST_F(VelmorandeCardTest, EmptyTextsSendNothingExceptForRemovingPins)
{
    insert("c1");
    ASSERT_TRUE(card->Connect());
    uint8_t value = 0;
    // A byte command first sets a known status word; each empty write, name or PIN verify below
    // must return false without sending, which leaves that status word unchanged.
    EXPECT_TRUE(card->ByteCommand(0x0C, value));
    const uint16_t before = card->StatusWord();
    EXPECT_FALSE(card->WriteKey(SecureString()));
    EXPECT_FALSE(card->SetKeyName(""));
    EXPECT_FALSE(card->NameCommand8(""));
    EXPECT_FALSE(card->VerifyPin(""));
    EXPECT_FALSE(card->VerifyMasterPin(""));
    EXPECT_EQ(card->StatusWord(), before);
    EXPECT_TRUE(card->SetPin("1234"));
    bool set = false;
    ASSERT_TRUE(card->HasPin(set));
    EXPECT_TRUE(set);
    // SetPin is the exception: the empty PIN is sent and removes the PIN.
    EXPECT_TRUE(card->SetPin(""));
    ASSERT_TRUE(card->HasPin(set));
    EXPECT_FALSE(set);
}

// Before any PIN the key lookup fails with 0x6484. Each wrong PIN gives "PIN fehlerhaft"; after
// the third the status word is 0x6486 and even the right PIN fails. The simulator shows the count
// of wrong tries.
TEST_F(VelmorandeCardTest, PinGuardsTheKeyAndThreeWrongOnesLockTheCard)
{
    insert("pinned", { "--pin", "1234" });
    ASSERT_TRUE(card->Connect());
    uint8_t slot = 0;
    EXPECT_FALSE(card->FindKey("Psgd3Ylw", slot));
    EXPECT_EQ(card->StatusWord(), 0x6484);
    EXPECT_FALSE(card->VerifyPin("0000"));
    EXPECT_EQ(card->StatusText(), "PIN fehlerhaft");
    EXPECT_FALSE(card->VerifyPin("0000"));
    EXPECT_FALSE(card->VerifyPin("0000"));
    EXPECT_EQ(card->StatusWord(), 0x6486);
    EXPECT_FALSE(card->VerifyPin("1234")) << "locked";
    EXPECT_NE(CardSim::Show("pinned").indexOf("3 wrong"), -1);
    EXPECT_EQ(CardSim::Show("pinned").indexOf("1234"), -1) << "cardsim never shows a PIN";
}

// The postcode is cut to 10 of the 15 characters written, while the street keeps its whole text
// including ß.
TEST_F(VelmorandeCardTest, OwnerFieldsKeepTheirLengths)
{
    insert("c1");
    ASSERT_TRUE(card->Connect());
    ASSERT_TRUE(card->WriteOwnerField(TVelmorandeCard::Postcode, "123456789012345"));
    ASSERT_TRUE(card->WriteOwnerField(TVelmorandeCard::Street, "Hauptstraße 1"));
    std::string text;
    ASSERT_TRUE(card->ReadOwnerField(TVelmorandeCard::Postcode, text));
    EXPECT_EQ(text, "1234567890");
    ASSERT_TRUE(card->ReadOwnerField(TVelmorandeCard::Street, text));
    EXPECT_EQ(text, "Hauptstraße 1");
}

// 0x6490 has no fixed text and shows its bytes in decimal: high 0x64 is 100 and low 0x90 is 144.
// 0x6D01 gives the same text as 0x9000.
TEST(VelmorandeCardStatus, StatusTextTable)
{
    const std::pair<uint16_t, const char*> cases[] = {
        { 0x6485, "PIN fehlerhaft" },
        { 0x6490, "P-Code Error - High: 100 Low: 144" },
        { 0x9000, "No Error" },
        { 0x6188, "Warning" },
        { 0x6488, "Karte nich initialisiert" },
        { 0x66C3, "Authentication Bytes invalid" },
        { 0x6A02, "Invalid Adress to P1P2" },
        { 0x6D00, "Ins Byte not recognized" },
        { 0x6D01, "No Error" },
        { 0x6581, "Write to EEPROM ERROR" },
    };
    for (const auto& [sw, text] : cases)
        EXPECT_EQ(TVelmorandeCard::StatusText(sw), QString::fromUtf8(text)) << std::hex << sw;
}

// A card file of the older form, into which someone planted his own master key: the system still
// reads its key with the PIN, the card rewrites the file in the new form at once, and seals
// nothing to the planted key.
TEST_F(VelmorandeCardTest, AnOldCardFileStillGivesItsKeyAndAPlantedMasterKeyNothing)
{
    // The file sits under the temporary root with the name that CardSim::Insert("old") later
    // takes.
    const std::string path = root.path() + "/basiccard/cards/old.card";
    std::string text;
    {
        std::ifstream in(std::string(VMQ_TEST_SOURCE_DIR) + "/../../outside/basiccard/fixtures/old-pin.card");
        ASSERT_TRUE(in);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    const std::string planted(64, 'A');
    // "master.public \n" is 15 characters, so replacing exactly 15 puts the 64 'A's in place of
    // the empty value.
    const size_t at = text.find("master.public \n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "master.public " + planted + "\n");
    std::ofstream(path, std::ios::trunc) << text;
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    CardSim::Insert("old");

    ASSERT_TRUE(card->Connect());
    ASSERT_TRUE(card->VerifyPin("4711"));
    SecureString key;
    bool found = false;
    ASSERT_TRUE(card->ReadCardKey(key, found));
    ASSERT_TRUE(found);
    // The fixture's key has byte i equal to i * 11 + 5 modulo 256: 5, 16, 27, ..., and byte 23 is
    // 258 mod 256 = 2.
    std::string expected(100, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i * 11 + 5);
    EXPECT_TRUE(key.view() == expected);

    std::ifstream in(path);
    std::stringstream after;
    after << in.rdbuf();
    // rfind at position 0 checks that the rewritten file starts with the new header line.
    EXPECT_EQ(after.str().rfind("vmq-basiccard 3\n", 0), 0u) << "rewritten in the new form";
    // An empty keys.master line means nothing was sealed to the planted key.
    EXPECT_NE(after.str().find("\nkeys.master \n"), std::string::npos) << "nothing sealed to the planted key";
}
