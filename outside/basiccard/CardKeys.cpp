#include "CardKeys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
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

// Under a PIN text: salt | seal(PBKDF2 of the PIN).
std::string sealUnderPin(const std::string& pin, const std::string& plain, const std::string& context)
{
    const std::string salt = randomBytes(kSaltSize);
    std::string key = derivePinKey(pin, salt);
    std::string out = salt + seal(key, plain, context);
    wipe(key);
    return out;
}

bool unsealUnderPin(const std::string& pin, const std::string& sealed, const std::string& context, std::string& plain)
{
    if (sealed.size() < kSaltSize)
        return false;
    std::string key = derivePinKey(pin, sealed.substr(0, kSaltSize));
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

const std::string kDataKeyContext = "vmq-basiccard data key";
const std::string kMasterPrivateContext = "vmq-basiccard master private key";
std::string slotContext(size_t index) { return "vmq-basiccard slot " + std::to_string(index + 1); }

// A new key pair for the master PIN; the connection keeps the private half.
void newMasterPair(CardState& card, Connection& conn)
{
    wipe(conn.masterPrivate);
    conn.masterPrivate = randomBytes(kKeySize);
    PKey pair = x25519Private(conn.masterPrivate);
    card.masterPublic = pair ? rawPublic(pair.get()) : std::string();
    card.keysUnderMaster.clear();
}

// Seals clear keys of an older file and makes a missing master copy.
void sealLeftovers(CardState& card, const Connection& conn, bool& changed)
{
    for (size_t i = 0; i < card.slots.size(); ++i) {
        Slot& slot = card.slots[i];
        if (slot.key.empty())
            continue;
        storeSlotKey(card, conn.dataKey, i, slot.key);
        changed = true;
    }
    if (!card.masterPublic.empty() && card.keysUnderMaster.empty()) {
        card.keysUnderMaster = sealToPublic(card.masterPublic, conn.dataKey, kDataKeyContext);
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

void initialiseKeys(CardState& card, const std::string& pin, const std::string& master)
{
    Connection conn;
    bool changed = false;
    setPin(card.pin, pin);
    setPin(card.master, master);
    openDataKey(card, conn, pin, changed);
    if (!master.empty())
        sealUnderNewMasterPin(card, conn, master);
}

bool openDataKey(CardState& card, Connection& conn, const std::string& pin, bool& changed)
{
    if (card.keysUnderPin.empty()) {
        // A card that never had one, or an older file: the keys it has are still in clear.
        if (conn.dataKey.empty())
            conn.dataKey = randomBytes(kKeySize);
        card.keysUnderPin = sealUnderPin(pin, conn.dataKey, kDataKeyContext);
        changed = true;
    } else if (!unsealUnderPin(pin, card.keysUnderPin, kDataKeyContext, conn.dataKey)) {
        return false;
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

void sealUnderNewPin(CardState& card, const Connection& conn, const std::string& pin)
{
    card.keysUnderPin = sealUnderPin(pin, conn.dataKey, kDataKeyContext);
}

void masterPinPresented(CardState& card, Connection& conn, const std::string& master, bool& changed)
{
    if (card.masterPrivate.empty() || card.masterPublic.empty()
        || !unsealUnderPin(master, card.masterPrivate, kMasterPrivateContext, conn.masterPrivate)) {
        // A card file from before the key pair, or a damaged one: the pair starts now.
        newMasterPair(card, conn);
        card.masterPrivate = sealUnderPin(master, conn.masterPrivate, kMasterPrivateContext);
        changed = true;
    }
    if (conn.dataKey.empty() && !card.keysUnderMaster.empty())
        unsealWithPrivate(conn.masterPrivate, card.keysUnderMaster, kDataKeyContext, conn.dataKey);
    if (haveDataKey(card, conn, changed))
        sealLeftovers(card, conn, changed);
}

void sealUnderNewMasterPin(CardState& card, Connection& conn, const std::string& master)
{
    if (master.empty()) {
        wipe(conn.masterPrivate);
        card.masterPublic.clear();
        card.masterPrivate.clear();
        card.keysUnderMaster.clear();
        return;
    }
    if (conn.masterPrivate.empty() || card.masterPublic.empty())
        newMasterPair(card, conn);
    card.masterPrivate = sealUnderPin(master, conn.masterPrivate, kMasterPrivateContext);
    bool changed = false;
    if (haveDataKey(card, conn, changed))
        sealLeftovers(card, conn, changed);
}

bool openDataKeyWithMaster(const CardState& card, const std::string& master, std::string& dataKey)
{
    std::string privateRaw;
    const bool ok = unsealUnderPin(master, card.masterPrivate, kMasterPrivateContext, privateRaw)
        && unsealWithPrivate(privateRaw, card.keysUnderMaster, kDataKeyContext, dataKey);
    wipe(privateRaw);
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
    bool leftovers = !card.masterPublic.empty() && card.keysUnderMaster.empty();
    for (const Slot& slot : card.slots)
        leftovers = leftovers || !slot.key.empty();
    if (leftovers && haveDataKey(card, conn, changed))
        sealLeftovers(card, conn, changed);
}

} // namespace bcsim
