// The simulated card's keys at rest: what the card file holds, and that the PIN, its change, its
// removal, the lock reset and the master PIN keep the keys; driven through the card's own calls.
#include "CardKeys.h"
#include "CardState.h"
#include "SimReaders.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace bcsim;

namespace {

Param byteParam(int value) { return Param { 0, std::string(1, static_cast<char>(value)), 1 }; }
Param textParam(const std::string& text)
{
    std::string data = text;
    data.resize(100, '\0');
    return Param { 4, data, 100 };
}
Param bufferParam() { return Param { 6, std::string(100, '\0'), 100 }; }

class CardKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimPaths::ensure());
        ASSERT_EQ(::mkdir(SimPaths::reader("R1").c_str(), 0700), 0);
        path = SimPaths::cards() + "/c1.card";
        ASSERT_TRUE(fromHex(defaultChannelKeyHex(), channelKey));
    }
    void TearDown() override
    {
        if (reader)
            closeReader(reader);
    }
    void insert() { ASSERT_EQ(::symlink(path.c_str(), (SimPaths::reader("R1") + "/card").c_str()), 0); }
    void makeCard(const std::string& pin, const std::string& master)
    {
        CardState card;
        card.channelKey = channelKey;
        initialiseKeys(card, pin, master);
        ASSERT_TRUE(saveCard(path, card));
        insert();
    }
    // A new connection with the encrypted channel, as the system opens it.
    void reconnect()
    {
        if (!reader) {
            ASSERT_EQ(openReader("R1", reader), kOk);
            ASSERT_EQ(attach(reader, cardHandle), kOk);
        }
        disconnect(reader);
        ASSERT_EQ(connect(reader, nullptr), kOk);
        ASSERT_EQ(setKey(cardHandle, 99, channelKey), kOk);
        uint16_t sw = 0;
        ASSERT_EQ(startEncryption(cardHandle, sw, 49, 99), kOk);
    }
    uint16_t send(int ins, std::vector<Param>& params)
    {
        uint16_t sw = 0;
        transaction(cardHandle, 0x20, ins, params, sw);
        return sw;
    }
    uint16_t send(int ins, Param p)
    {
        std::vector<Param> params { std::move(p) };
        return send(ins, params);
    }
    uint16_t verify(int ins, const std::string& pin) { return send(ins, textParam(pin)); }
    // The key of the record in slot 1, or the status word's text when it cannot be read.
    std::string readKey()
    {
        EXPECT_EQ(send(0x03, byteParam(1)), 0x9000);
        std::vector<Param> params { bufferParam() };
        const uint16_t sw = send(0x0B, params);
        return sw == 0x9000 ? params[0].data : "status " + std::to_string(sw);
    }
    std::string generateKey()
    {
        EXPECT_EQ(send(0x03, byteParam(1)), 0x9000);
        EXPECT_EQ(send(0x04, byteParam(0)), 0x9000);
        return readKey();
    }
    std::string fileText() const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // What the master PIN alone opens in the card file.
    std::string keyByMaster(const std::string& master) const
    {
        CardState card;
        std::string dataKey, key;
        if (!loadCard(path, card) || !openDataKeyWithMaster(card, master, dataKey) || !slotKey(card, dataKey, 0, key))
            return "none";
        return key;
    }
    void expectNoKeyBytesInTheFile(const std::string& key)
    {
        ASSERT_EQ(key.size(), 100u);
        const std::string text = fileText();
        EXPECT_EQ(text.find(toHex(key.substr(0, 8))), std::string::npos);
        EXPECT_EQ(text.find(toHex(key.substr(92))), std::string::npos);
        EXPECT_EQ(text.find("slot.1.key"), std::string::npos);
    }

    vmqtest::TempSystemRoot root;
    std::string path;
    std::string channelKey;
    uint32_t reader = 0;
    uint32_t cardHandle = 0;
};

} // namespace

TEST_F(CardKeys, TheCardFileHoldsNoKeyBytesAndThePinOrTheMasterPinOpensThem)
{
    makeCard("4711", "m1");
    reconnect();
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    const std::string key = generateKey();
    expectNoKeyBytesInTheFile(key);
    EXPECT_EQ(keyByMaster("m1"), key);
    EXPECT_EQ(keyByMaster("m2"), "none");

    reconnect();
    EXPECT_EQ(readKey(), "status " + std::to_string(0x6484)) << "the PIN still gates the key";
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    EXPECT_EQ(readKey(), key);
}

TEST_F(CardKeys, PinChangeRemovalLockResetAndMasterChangeKeepTheKeys)
{
    makeCard("4711", "m1");
    reconnect();
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    const std::string key = generateKey();

    ASSERT_EQ(send(0xDD, textParam("1234")), 0x9000);
    reconnect();
    EXPECT_EQ(verify(0x0D, "4711"), 0x6485);
    ASSERT_EQ(verify(0x0D, "1234"), 0x9000);
    EXPECT_EQ(readKey(), key) << "after the PIN change";

    ASSERT_EQ(send(0xDD, textParam("")), 0x9000);
    reconnect();
    EXPECT_EQ(readKey(), key) << "after the PIN was removed";
    expectNoKeyBytesInTheFile(key);

    ASSERT_EQ(send(0xDD, textParam("5555")), 0x9000);
    reconnect();
    for (int i = 0; i < 3; ++i)
        verify(0x0D, "0000");
    EXPECT_EQ(verify(0x0D, "5555"), 0x6486) << "locked";
    ASSERT_EQ(verify(0xE1, "m1"), 0x9000);
    std::vector<Param> answer { byteParam(0) };
    ASSERT_EQ(send(0xF3, answer), 0x9000);
    ASSERT_EQ(verify(0x0D, "5555"), 0x9000);
    EXPECT_EQ(readKey(), key) << "after the lock reset";

    ASSERT_EQ(send(0xE2, textParam("m2")), 0x9000);
    EXPECT_EQ(keyByMaster("m2"), key) << "after the master PIN change";
    EXPECT_EQ(keyByMaster("m1"), "none");
    expectNoKeyBytesInTheFile(key);
}

TEST_F(CardKeys, AMasterPinSetWithoutThePinGetsItsCopyWhenThePinIsGiven)
{
    makeCard("4711", "");
    reconnect();
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    const std::string key = generateKey();
    reconnect();
    ASSERT_EQ(send(0xE2, textParam("m9")), 0x9000);
    EXPECT_EQ(keyByMaster("m9"), "none") << "the card does not hold the key without the PIN";
    reconnect();
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    EXPECT_EQ(keyByMaster("m9"), key);
}

TEST_F(CardKeys, AnOldCardFileWithClearKeysStillOpensAndIsSealedOnce)
{
    for (const std::string pin : { "", "4711" }) {
        SCOPED_TRACE("PIN '" + pin + "'");
        std::string key(100, '\0');
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<char>(i * 7 + 3);
        PinRecord pinRecord;
        setPin(pinRecord, pin);
        // A card file as the first version wrote it.
        {
            std::ofstream out(path, std::ios::trunc);
            out << "vmq-basiccard 1\nid " << toHex("Velmorande Card") << "\nchannel-key " << toHex(channelKey)
                << "\nflag 0\nslots 44\nslot.1.name " << toHex("Psgd3Ylw") << "\nslot.1.label \nslot.1.key "
                << toHex(key) << "\nslot.1.info-hash " << toHex(std::string(20, 'h')) << "\nslot.1.info "
                << toHex(std::string(100, '\0')) << "\ninfo-protected 0\npin.salt " << toHex(pinRecord.salt)
                << "\npin.hash " << toHex(pinRecord.hash) << "\npin.wrong 0\nmaster.salt \nmaster.hash \nmaster.wrong 0\n";
        }
        if (::access((SimPaths::reader("R1") + "/card").c_str(), F_OK) != 0)
            insert();
        reconnect();
        std::vector<Param> hasPin { byteParam(0) };
        ASSERT_EQ(send(0x0C, hasPin), 0x9000);
        if (!pin.empty()) {
            EXPECT_NE(fileText().find(toHex(key)), std::string::npos) << "without the PIN the card cannot seal it";
            ASSERT_EQ(verify(0x0D, pin), 0x9000);
        }
        expectNoKeyBytesInTheFile(key);
        EXPECT_EQ(fileText().rfind("vmq-basiccard 2\n", 0), 0u);
        EXPECT_EQ(readKey(), key);

        const std::string sealed = fileText();
        reconnect();
        if (!pin.empty())
            ASSERT_EQ(verify(0x0D, pin), 0x9000);
        EXPECT_EQ(readKey(), key);
        EXPECT_EQ(fileText(), sealed) << "sealed once: reading again leaves the file as it is";
    }
}
