// The simulated card's keys at rest: what the card file holds, and that the PIN, its change, its
// removal, the lock reset and the master PIN keep the keys; driven through the card's own calls.
#include "CardKeys.h"
#include "CardState.h"
#include "SimReaders.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fstream>
#include <memory>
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

// The key the old card files of tests/outside/basiccard/fixtures hold in slot 1 (PIN "4711",
// master PIN "m1" in old-pin-master.card), written by the version before the key fields had a MAC.
std::string fixtureKey()
{
    std::string key(100, '\0');
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<char>(i * 11 + 5);
    return key;
}

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// AES-256-GCM as an attacker would open a sealed value of the file: nonce | ciphertext | tag.
bool openSealed(const std::string& key, const std::string& sealed, const std::string& context, std::string& plain)
{
    if (key.size() != 32 || sealed.size() < 28)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string tag = sealed.substr(sealed.size() - 16);
    const std::string body = sealed.substr(12, sealed.size() - 28);
    plain.assign(body.size(), '\0');
    int n = 0;
    return EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(sealed)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &n, u(context), static_cast<int>(context.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, u(body),
               static_cast<int>(body.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), nullptr, &n) == 1;
}

// Someone who planted his own X25519 public key as the card's master key: what he can open of
// the master copy of the data key once the owner has used the card.
class Planter {
public:
    Planter()
    {
        privateRaw.resize(32);
        RAND_bytes(reinterpret_cast<unsigned char*>(privateRaw.data()), 32);
        key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, u(privateRaw), 32));
        publicRaw.resize(32);
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicRaw.data()), &n);
    }
    // Slot 1's key through the master copy, or "none".
    std::string slotKeyFrom(const std::string& masterCopy, const std::string& slotSealed) const
    {
        if (masterCopy.size() < 32)
            return "none";
        const std::string ephemeral = masterCopy.substr(0, 32);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> peer(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u(ephemeral), 32), &EVP_PKEY_free);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
            &EVP_PKEY_CTX_free);
        std::string shared(32, '\0');
        size_t n = 32;
        if (!peer || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
            || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(shared.data()), &n) != 1)
            return "none";
        const std::string input = shared + ephemeral + publicRaw;
        std::string agreed(32, '\0');
        SHA256(u(input), input.size(), reinterpret_cast<unsigned char*>(agreed.data()));
        std::string dataKey, slot;
        if (!openSealed(agreed, masterCopy.substr(32), "vmq-basiccard data key", dataKey)
            || !openSealed(dataKey, slotSealed, "vmq-basiccard slot 1", slot))
            return "none";
        return slot;
    }

    std::string privateRaw, publicRaw;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key { nullptr, &EVP_PKEY_free };
};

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
        ASSERT_TRUE(initialiseKeys(card, pin, master));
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
    void copyFixture(const std::string& name)
    {
        std::ifstream in(std::string(VMQ_TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        ASSERT_TRUE(out.good());
        ::chmod(path.c_str(), 0600);
    }
    // Replaces a field's value in the card file, as someone with write access to it would.
    void setField(const std::string& field, const std::string& value)
    {
        std::istringstream in(fileText());
        std::string out, line;
        while (std::getline(in, line))
            out += (line.rfind(field + " ", 0) == 0 ? field + " " + value : line) + "\n";
        std::ofstream(path, std::ios::trunc) << out;
    }
    std::string fieldValue(const std::string& field) const
    {
        std::istringstream in(fileText());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field + " ", 0) == 0)
                return line.substr(field.size() + 1);
        return std::string();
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

// A master PIN set while the PIN was not given: its key pair is vouched for only by a connection
// that proves the master PIN, so the copy is made when the PIN is given in such a connection (the
// same one, or a later one that gives both), never at a PIN alone.
TEST_F(CardKeys, AMasterPinSetWithoutThePinGetsItsCopyWhenThePinIsGivenWithIt)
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
    EXPECT_EQ(keyByMaster("m9"), "none") << "a PIN alone vouches for no master key";
    reconnect();
    ASSERT_EQ(verify(0xE1, "m9"), 0x9000);
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    EXPECT_EQ(keyByMaster("m9"), key);

    // Set and then the PIN, in one connection.
    reconnect();
    ASSERT_EQ(verify(0xE1, "m9"), 0x9000);
    ASSERT_EQ(send(0xE2, textParam("")), 0x9000);
    reconnect();
    ASSERT_EQ(send(0xE2, textParam("m8")), 0x9000);
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    EXPECT_EQ(keyByMaster("m8"), key);
    EXPECT_EQ(readKey(), key);
}

TEST_F(CardKeys, AnOldCardFileWithClearKeysStillOpensAndIsSealedOnce)
{
    for (const std::string pin : { "", "4711" }) {
        SCOPED_TRACE("PIN '" + pin + "'");
        std::string key(100, '\0');
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<char>(i * 7 + 3);
        // A card file as the first version wrote it, its PIN under the older PBKDF2.
        PinRecord pinRecord;
        if (!pin.empty()) {
            pinRecord.salt = std::string(16, 's');
            pinRecord.hash = derivePinKey(pin, pinRecord.salt, PinKdf());
        }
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
        EXPECT_EQ(fileText().rfind("vmq-basiccard 3\n", 0), 0u);
        EXPECT_EQ(readKey(), key);

        const std::string sealed = fileText();
        reconnect();
        if (!pin.empty()) {
            ASSERT_EQ(verify(0x0D, pin), 0x9000);
        }
        EXPECT_EQ(readKey(), key);
        EXPECT_EQ(fileText(), sealed) << "sealed once: reading again leaves the file as it is";
    }
}

// Someone with one-time write access plants his public key as the master key (and drops the
// master copy so that the card would make a new one); the owner then uses the card with his PIN.
// Neither an old file nor a new one seals anything to the planted key. A new-form file whose
// authenticated fields were changed (its master copy) is refused; an old one still serves its
// owner, and so does a new one where only the unauthenticated master public key was planted.
TEST_F(CardKeys, APlantedMasterKeyGetsNoKeyFromAnOldOrANewCardFile)
{
    const std::string refused = "status " + std::to_string(0x6583);
    struct Case {
        const char* name;
        const char* fixture; // empty: a card made and used by this version
        const char* master;
        bool refused;
    } cases[] = {
        { "old file, no master PIN", "old-pin.card", "", false },
        { "old file with a master PIN", "old-pin-master.card", "m1", false },
        { "new file, no master PIN", "", "", false },
        { "new file with a master PIN", "", "m1", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = fixtureKey();
        if (*c.fixture) {
            copyFixture(c.fixture);
        } else {
            CardState card;
            card.channelKey = channelKey;
            ASSERT_TRUE(initialiseKeys(card, "4711", c.master));
            ASSERT_TRUE(saveCard(path, card));
        }
        if (::access((SimPaths::reader("R1") + "/card").c_str(), F_OK) != 0)
            insert();
        if (!*c.fixture) {
            reconnect();
            ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
            key = generateKey();
        }

        Planter attacker;
        setField("master.public", toHex(attacker.publicRaw));
        setField("keys.master", "");
        setField("keys.master.to", "");

        reconnect();
        ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
        EXPECT_EQ(readKey(), c.refused ? refused : key);
        if (!c.refused) {
            // The owner goes on using the card: a second key, a second connection.
            ASSERT_EQ(send(0x03, byteParam(2)), 0x9000);
            ASSERT_EQ(send(0x04, byteParam(0)), 0x9000);
            reconnect();
            ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
            EXPECT_EQ(readKey(), key);
        }
        CardState after;
        ASSERT_TRUE(loadCard(path, after));
        EXPECT_EQ(attacker.slotKeyFrom(after.keysUnderMaster, after.slots[0].sealed), "none");
        EXPECT_EQ(fieldValue("master.public") == toHex(attacker.publicRaw) ? fieldValue("keys.master") : "", "")
            << "nothing is sealed to the planted key";
        disconnect(reader);
    }
}

// An old card file opens with its PIN and its master PIN as before, and is written in the new
// form at the first right PIN: its fields authenticated, its PIN records under scrypt. Opened
// again, it is left as it is.
TEST_F(CardKeys, AnOldCardFileOpensWithItsPinsAndIsRewrittenInTheNewFormAtOnce)
{
    copyFixture("old-pin-master.card");
    insert();
    const std::string key = fixtureKey();
    reconnect();
    EXPECT_EQ(readKey(), "status " + std::to_string(0x6484));
    EXPECT_EQ(fileText().rfind("vmq-basiccard 2\n", 0), 0u) << "nothing is rewritten before the PIN";
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    EXPECT_EQ(fileText().rfind("vmq-basiccard 3\n", 0), 0u);
    EXPECT_EQ(fieldValue("keys.mac").size(), 64u);
    EXPECT_EQ(fieldValue("pin.kdf").rfind("scrypt ", 0), 0u);
    EXPECT_EQ(fieldValue("master.kdf"), "pbkdf2") << "the master PIN's records wait for the master PIN";
    EXPECT_EQ(readKey(), key);
    EXPECT_EQ(keyByMaster("m1"), key) << "the master copy of the old file still opens";

    ASSERT_EQ(verify(0xE1, "m1"), 0x9000);
    EXPECT_EQ(fieldValue("master.kdf").rfind("scrypt ", 0), 0u);
    EXPECT_EQ(keyByMaster("m1"), key);
    EXPECT_EQ(keyByMaster("m2"), "none");

    const std::string rewritten = fileText();
    reconnect();
    ASSERT_EQ(verify(0x0D, "4711"), 0x9000);
    ASSERT_EQ(verify(0xE1, "m1"), 0x9000);
    EXPECT_EQ(readKey(), key);
    EXPECT_EQ(fileText(), rewritten);
    EXPECT_EQ(verify(0x0D, "0000"), 0x6485) << "a wrong PIN is still wrong after the rewrite";
}

// The PIN's cost: scrypt 2^16 by default; the test setting may lower it, never raise it; a cost
// read from a file is bounded, so a planted file cannot make the card spend more than that.
TEST(CardPinCost, DefaultsToScryptAtTwoToTheSixteenthAndIsBounded)
{
    const std::string saved = std::getenv("VMQ_CARD_PIN_COST") ? std::getenv("VMQ_CARD_PIN_COST") : "";
    const std::pair<const char*, int> settings[] = { { nullptr, 16 }, { "10", 10 }, { "13", 13 }, { "16", 16 },
        { "20", 16 }, { "9", 16 }, { "12x", 16 }, { "", 16 } };
    for (const auto& [setting, logN] : settings) {
        SCOPED_TRACE(setting ? setting : "unset");
        if (setting)
            ::setenv("VMQ_CARD_PIN_COST", setting, 1);
        else
            ::unsetenv("VMQ_CARD_PIN_COST");
        EXPECT_EQ(PinKdf::current(), (PinKdf { PinKdf::Scrypt, logN, 8, 1 }));
    }
    ::setenv("VMQ_CARD_PIN_COST", saved.c_str(), 1);

    const std::pair<const char*, bool> stored[] = { { "pbkdf2", true }, { "scrypt 16 8 1", true },
        { "scrypt 10 8 1", true }, { "scrypt 17 8 1", false }, { "scrypt 16 8 2", false }, { "scrypt 9 8 1", false },
        { "scrypt 16 8 1 x", false }, { "scrypt 16 0 1", false }, { "argon2", false } };
    for (const auto& [text, valid] : stored) {
        PinKdf kdf;
        EXPECT_EQ(PinKdf::parse(text, kdf), valid) << text;
        if (valid) {
            EXPECT_EQ(kdf.text(), text);
        }
    }
}
