#include "CardKeys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace bcsim {

namespace {
constexpr size_t kKeySize = 32;
constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
    return out;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// AES-256-GCM: nonce | ciphertext | tag; `context` is authenticated with it, so that a sealed
// value moved to another place of the file does not open.
std::string seal(const std::string& key, const std::string& plain, const std::string& context)
{
    std::string nonce = randomBytes(kNonceSize);
    std::string out(plain.size(), '\0');
    std::string tag(kTagSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &n, bytes(context), static_cast<int>(context.size())) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes(out), &n, bytes(plain), static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), nullptr, &n) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        return std::string();
    return nonce + out + tag;
}

bool unseal(const std::string& key, const std::string& sealed, const std::string& context, std::string& plain)
{
    if (key.size() != kKeySize || sealed.size() < kNonceSize + kTagSize)
        return false;
    const std::string nonce = sealed.substr(0, kNonceSize);
    std::string tag = sealed.substr(sealed.size() - kTagSize);
    const std::string body = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    std::string out(body.size(), '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes(context), static_cast<int>(context.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(out), &n, bytes(body), static_cast<int>(body.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), nullptr, &n) == 1;
    if (!ok) {
        wipe(out);
        return false;
    }
    wipe(plain);
    plain = std::move(out);
    return true;
}

// Under a PIN text: salt | seal(the PIN stretched by `kdf`); empty when the derivation failed.
std::string sealUnderPin(const std::string& pin, const std::string& plain, const std::string& context,
    const PinKdf& kdf)
{
    const std::string salt = randomBytes(kSaltSize);
    std::string key = derivePinKey(pin, salt, kdf);
    if (key.empty())
        return std::string();
    const std::string sealed = seal(key, plain, context);
    wipe(key);
    return sealed.empty() ? std::string() : salt + sealed;
}

bool unsealUnderPin(const std::string& pin, const std::string& sealed, const std::string& context,
    const PinKdf& kdf, std::string& plain)
{
    if (sealed.size() < kSaltSize)
        return false;
    std::string key = derivePinKey(pin, sealed.substr(0, kSaltSize), kdf);
    const bool ok = unseal(key, sealed.substr(kSaltSize), context, plain);
    wipe(key);
    return ok;
}

PKey x25519Private(const std::string& raw)
{
    return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()), &EVP_PKEY_free);
}

std::string rawPublic(EVP_PKEY* key)
{
    std::string out(kKeySize, '\0');
    size_t n = out.size();
    if (EVP_PKEY_get_raw_public_key(key, bytes(out), &n) != 1 || n != kKeySize)
        return std::string();
    return out;
}

// The sealing key of an X25519 agreement: SHA-256 of the shared secret and both public keys.
std::string agreedKey(EVP_PKEY* own, const std::string& peerPublic, const std::string& ephemeralPublic,
    const std::string& recipientPublic)
{
    PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublic), peerPublic.size()), &EVP_PKEY_free);
    PKeyCtx ctx(EVP_PKEY_CTX_new(own, nullptr), &EVP_PKEY_CTX_free);
    std::string shared(kKeySize, '\0');
    size_t n = shared.size();
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), bytes(shared), &n) != 1 || n != kKeySize)
        return std::string();
    std::string input = shared + ephemeralPublic + recipientPublic;
    std::string key(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes(input), input.size(), bytes(key));
    wipe(shared);
    wipe(input);
    return key;
}

// To a public key: ephemeral public key | seal(agreed key).
std::string sealToPublic(const std::string& recipientPublic, const std::string& plain, const std::string& context)
{
    std::string ephemeralRaw = randomBytes(kKeySize);
    PKey ephemeral = x25519Private(ephemeralRaw);
    wipe(ephemeralRaw);
    if (!ephemeral)
        return std::string();
    const std::string ephemeralPublic = rawPublic(ephemeral.get());
    std::string key = agreedKey(ephemeral.get(), recipientPublic, ephemeralPublic, recipientPublic);
    if (key.empty() || ephemeralPublic.empty())
        return std::string();
    std::string out = ephemeralPublic + seal(key, plain, context);
    wipe(key);
    return out;
}

bool unsealWithPrivate(const std::string& privateRaw, const std::string& sealed, const std::string& context,
    std::string& plain)
{
    PKey own = x25519Private(privateRaw);
    if (!own || sealed.size() < kKeySize)
        return false;
    const std::string ephemeralPublic = sealed.substr(0, kKeySize);
    std::string key = agreedKey(own.get(), ephemeralPublic, ephemeralPublic, rawPublic(own.get()));
    const bool ok = !key.empty() && unseal(key, sealed.substr(kKeySize), context, plain);
    wipe(key);
    return ok;
}

std::string publicOf(const std::string& privateRaw)
{
    PKey key = x25519Private(privateRaw);
    return key ? rawPublic(key.get()) : std::string();
}

const std::string kDataKeyContext = "vmq-basiccard data key";
const std::string kMasterPrivateContext = "vmq-basiccard master private key";
std::string slotContext(size_t index) { return "vmq-basiccard slot " + std::to_string(index + 1); }

// The MAC of the key fields, under a key derived from the data key (which only the PIN, or the
// master PIN's copy, opens). Each field goes in with its name and length, so none can stand in
// for another.
std::string macOfFields(const CardState& card, const std::string& dataKey)
{
    std::string input;
    auto add = [&input](const std::string& name, const std::string& value) {
        const uint64_t size = value.size();
        input += name;
        input.push_back('\0');
        input.append(reinterpret_cast<const char*>(&size), sizeof(size));
        input += value;
    };
    add("pin.kdf", card.pin.kdf.text());
    add("pin.salt", card.pin.salt);
    add("pin.hash", card.pin.hash);
    add("keys.pin", card.keysUnderPin);
    add("keys.master", card.keysUnderMaster);
    add("keys.master.to", card.masterCopyTo);
    add("slots", std::to_string(card.slots.size()));
    for (size_t i = 0; i < card.slots.size(); ++i) {
        add("slot." + std::to_string(i + 1) + ".key", card.slots[i].key);
        add("slot." + std::to_string(i + 1) + ".sealed", card.slots[i].sealed);
    }
    static const std::string label = "vmq-basiccard field MAC key";
    unsigned char key[EVP_MAX_MD_SIZE], mac[EVP_MAX_MD_SIZE];
    unsigned int keySize = 0, macSize = 0;
    const bool ok = HMAC(EVP_sha256(), dataKey.data(), static_cast<int>(dataKey.size()), bytes(label), label.size(),
                        key, &keySize)
        && HMAC(EVP_sha256(), key, static_cast<int>(keySize), bytes(input), input.size(), mac, &macSize);
    OPENSSL_cleanse(key, sizeof(key));
    return ok ? std::string(reinterpret_cast<char*>(mac), macSize) : std::string();
}

bool fieldsVerify(const CardState& card, const std::string& dataKey)
{
    if (card.fieldMac.empty())
        return true;
    const std::string mac = macOfFields(card, dataKey);
    return mac.size() == card.fieldMac.size() && CRYPTO_memcmp(mac.data(), card.fieldMac.data(), mac.size()) == 0;
}

// Makes `key` the connection's data key once the key fields verify under it. A file of an older
// form has no MAC: a key from under the PIN is taken as proven, one from the master copy (which
// anyone can make to the public key) only serves the connection.
bool takeDataKey(const CardState& card, Connection& conn, std::string& key, bool openedByPin)
{
    if (!fieldsVerify(card, key)) {
        wipe(key);
        return false;
    }
    conn.keysProven = openedByPin || !card.fieldMac.empty();
    wipe(conn.dataKey);
    conn.dataKey = std::move(key);
    return true;
}

// A new key pair for the master PIN; the connection keeps the private half. The old master copy
// stays until the card holds the data key and can replace it.
void newMasterPair(CardState& card, Connection& conn)
{
    wipe(conn.masterPrivate);
    conn.masterPrivate = randomBytes(kKeySize);
    card.masterPublic = publicOf(conn.masterPrivate);
}

// A master copy is missing or made for another key, or the master PIN is gone and its copy not.
bool masterCopyOutOfDate(const CardState& card)
{
    if (card.masterPublic.empty())
        return !card.keysUnderMaster.empty() || !card.masterCopyTo.empty();
    return card.keysUnderMaster.empty() || card.masterCopyTo != card.masterPublic;
}

// Only a key pair this connection proved with the master PIN gets a copy of the data key: a
// public key that the file merely names may have been planted there.
bool masterPairProven(const CardState& card, const Connection& conn)
{
    return !conn.masterPrivate.empty() && !card.masterPublic.empty() && publicOf(conn.masterPrivate) == card.masterPublic;
}

// Seals clear keys of an older file, makes a missing master copy for a proven pair and drops the
// copy of a removed master PIN; only under a proven data key.
void sealLeftovers(CardState& card, const Connection& conn, bool& changed)
{
    if (!conn.keysProven)
        return;
    for (size_t i = 0; i < card.slots.size(); ++i) {
        Slot& slot = card.slots[i];
        if (slot.key.empty())
            continue;
        storeSlotKey(card, conn.dataKey, i, slot.key);
        changed = true;
    }
    if (!masterCopyOutOfDate(card))
        return;
    if (card.masterPublic.empty()) {
        wipe(card.keysUnderMaster);
        card.masterCopyTo.clear();
        changed = true;
    } else if (masterPairProven(card, conn)) {
        std::string copy = sealToPublic(card.masterPublic, conn.dataKey, kDataKeyContext);
        if (copy.empty())
            return;
        card.keysUnderMaster = std::move(copy);
        card.masterCopyTo = card.masterPublic;
        changed = true;
    }
}
} // namespace

void wipe(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

bool initialiseKeys(CardState& card, const std::string& pin, const std::string& master)
{
    Connection conn;
    bool changed = false;
    if (!setPin(card.pin, pin) || !setPin(card.master, master) || !openDataKey(card, conn, pin, changed))
        return false;
    if (!master.empty() && !sealUnderNewMasterPin(card, conn, master))
        return false;
    authenticateFields(card, conn, changed);
    return !card.fieldMac.empty();
}

bool openDataKey(CardState& card, Connection& conn, const std::string& pin, bool& changed)
{
    if (card.keysUnderPin.empty()) {
        // A card that never had one, or an older file: the keys it has are still in clear. A file
        // of the new form always has its sealed key.
        if (!card.fieldMac.empty())
            return false;
        if (conn.dataKey.empty())
            conn.dataKey = randomBytes(kKeySize);
        std::string sealed = sealUnderPin(pin, conn.dataKey, kDataKeyContext, card.pin.kdf);
        if (sealed.empty())
            return false;
        card.keysUnderPin = std::move(sealed);
        conn.keysProven = true;
        changed = true;
    } else {
        std::string key;
        if (!unsealUnderPin(pin, card.keysUnderPin, kDataKeyContext, card.pin.kdf, key)
            || !takeDataKey(card, conn, key, true))
            return false;
    }
    // An older file's PIN records are stretched anew now that the PIN is at hand.
    if (!(card.pin.kdf == PinKdf::current())) {
        PinRecord record = card.pin;
        std::string sealed;
        if (setPin(record, card.pin.set() ? pin : std::string())
            && !(sealed = sealUnderPin(pin, conn.dataKey, kDataKeyContext, record.kdf)).empty()) {
            record.wrongTries = card.pin.wrongTries;
            card.pin = record;
            card.keysUnderPin = std::move(sealed);
            changed = true;
        }
    }
    sealLeftovers(card, conn, changed);
    return true;
}

bool haveDataKey(CardState& card, Connection& conn, bool& changed)
{
    if (!conn.dataKey.empty())
        return true;
    return !card.pin.set() && openDataKey(card, conn, std::string(), changed);
}

bool sealUnderNewPin(CardState& card, const Connection& conn, const std::string& pin)
{
    std::string sealed = sealUnderPin(pin, conn.dataKey, kDataKeyContext, card.pin.kdf);
    if (sealed.empty())
        return false;
    card.keysUnderPin = std::move(sealed);
    return true;
}

void masterPinPresented(CardState& card, Connection& conn, const std::string& master, bool& changed)
{
    const bool opened = !card.masterPrivate.empty() && !card.masterPublic.empty()
        && unsealUnderPin(master, card.masterPrivate, kMasterPrivateContext, card.master.kdf, conn.masterPrivate)
        && masterPairProven(card, conn);
    const bool restretch = !(card.master.kdf == PinKdf::current());
    if (!opened || restretch) {
        // A card file from before the key pair, a damaged one or one whose public key is not the
        // private key's: the pair starts now. An older cost is replaced while the PIN is at hand.
        PinRecord record = card.master;
        if (restretch && !setPin(record, master))
            record = card.master;
        if (!opened)
            newMasterPair(card, conn);
        std::string sealed = sealUnderPin(master, conn.masterPrivate, kMasterPrivateContext, record.kdf);
        if (!sealed.empty()) {
            record.wrongTries = card.master.wrongTries;
            card.master = record;
            card.masterPrivate = std::move(sealed);
            changed = true;
        }
    }
    if (!haveDataKey(card, conn, changed) && !card.keysUnderMaster.empty() && card.masterCopyTo == card.masterPublic) {
        std::string key;
        if (unsealWithPrivate(conn.masterPrivate, card.keysUnderMaster, kDataKeyContext, key))
            takeDataKey(card, conn, key, false);
        wipe(key);
    }
    if (!conn.dataKey.empty())
        sealLeftovers(card, conn, changed);
}

bool sealUnderNewMasterPin(CardState& card, Connection& conn, const std::string& master)
{
    bool changed = false;
    if (master.empty()) {
        wipe(conn.masterPrivate);
        card.masterPublic.clear();
        card.masterPrivate.clear();
    } else {
        if (conn.masterPrivate.empty() || card.masterPublic.empty())
            newMasterPair(card, conn);
        std::string sealed = sealUnderPin(master, conn.masterPrivate, kMasterPrivateContext, card.master.kdf);
        if (sealed.empty())
            return false;
        card.masterPrivate = std::move(sealed);
    }
    if (haveDataKey(card, conn, changed))
        sealLeftovers(card, conn, changed);
    return true;
}

bool openDataKeyWithMaster(const CardState& card, const std::string& master, std::string& dataKey)
{
    std::string privateRaw;
    const bool ok = unsealUnderPin(master, card.masterPrivate, kMasterPrivateContext, card.master.kdf, privateRaw)
        && card.masterCopyTo == publicOf(privateRaw)
        && unsealWithPrivate(privateRaw, card.keysUnderMaster, kDataKeyContext, dataKey) && fieldsVerify(card, dataKey);
    wipe(privateRaw);
    if (!ok)
        wipe(dataKey);
    return ok;
}

bool slotKey(const CardState& card, const std::string& dataKey, size_t index, std::string& key)
{
    if (index >= card.slots.size())
        return false;
    const Slot& slot = card.slots[index];
    if (!slot.key.empty()) {
        key = slot.key;
        return true;
    }
    return !dataKey.empty() && unseal(dataKey, slot.sealed, slotContext(index), key);
}

void storeSlotKey(CardState& card, const std::string& dataKey, size_t index, const std::string& key)
{
    Slot& slot = card.slots[index];
    slot.sealed = seal(dataKey, key, slotContext(index));
    wipe(slot.key);
}

void sealLeftoversWhenOpen(CardState& card, Connection& conn, bool& changed)
{
    bool leftovers = masterCopyOutOfDate(card) && (card.masterPublic.empty() || masterPairProven(card, conn));
    for (const Slot& slot : card.slots)
        leftovers = leftovers || !slot.key.empty();
    if (leftovers && haveDataKey(card, conn, changed))
        sealLeftovers(card, conn, changed);
}

void authenticateFields(CardState& card, const Connection& conn, bool& changed)
{
    if (!conn.keysProven || conn.dataKey.empty())
        return;
    std::string mac = macOfFields(card, conn.dataKey);
    if (!mac.empty() && mac != card.fieldMac) {
        card.fieldMac = std::move(mac);
        changed = true;
    }
}

} // namespace bcsim
