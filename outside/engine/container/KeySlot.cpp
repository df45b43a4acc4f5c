/*
 * Seals a drive's master key and region into a slot with AES-256-GCM, under a key derived from the
 * key text by PBKDF2-SHA512 or scrypt, and opens such a slot again. The caller's prefix, the slot
 * number and the 20 cost bytes are bound in as associated data. So a slot moved to another number,
 * or given another cost, no longer opens. parse and serialize map the 192-byte layout.
 */
#include "KeySlot.h"

#include "ByteOrder.h"
#include "DerivationGate.h"
#include "ResultCodes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace vmqe {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Payload layout: key at 0..63, region start at 64, region size at 72, algorithm at 80, sector
// size at 84; bytes 88..95 stay zero.
void serializePayload(const SlotPayload& p, uint8_t* out)
{
    std::memset(out, 0, kPayloadSize);
    std::memcpy(out, p.masterKey.data(), kMasterKeySize);
    putLe64(out + 64, p.regionStart);
    putLe64(out + 72, p.regionSize);
    putLe32(out + 80, p.algorithm);
    putLe32(out + 84, p.sectorSize);
}

} // namespace

bool deriveKek(std::string_view keyText, const KdfParams& kdf, const uint8_t* salt, size_t saltLen, SecureBytes& out)
{
    out = SecureBytes(32);
    // The gate's Place lives until return, so both derivations run within its lifetime.
    DerivationGate::Place place(DerivationGate::instance());
    if (kdf.kind == KdfParams::Pbkdf2Sha512)
        return PKCS5_PBKDF2_HMAC(keyText.data(), int(keyText.size()), salt, int(saltLen), int(kdf.p1), EVP_sha512(),
                                 int(out.size()), out.data()) == 1;
    // Any kind other than PBKDF2 is treated as scrypt. With the defaults p1 = 16, r = 8, p = 1, N
    // is 65536 and scrypt needs 128 * 65536 * 8 = 64 MiB. maxmem is therefore 128 MiB, leaving 64
    // MiB to spare.
    uint64_t n = 1ull << kdf.p1;
    uint64_t maxmem = 128ull * n * kdf.p2 * kdf.p3 + (64ull << 20);
    return EVP_PBE_scrypt(keyText.data(), keyText.size(), salt, saltLen, n, kdf.p2, kdf.p3, maxmem, out.data(),
                          out.size()) == 1;
}

KeySlot KeySlot::parse(const uint8_t* b)
{
    KeySlot s;
    // Fields are taken as stored and inUse() and valid() judge them; bytes 176 to 191 are not
    // read.
    s.m_state = getLe32(b);
    s.m_kdf.kind = getLe32(b + 4);
    s.m_kdf.p1 = getLe32(b + 8);
    s.m_kdf.p2 = getLe32(b + 12);
    s.m_kdf.p3 = getLe32(b + 16);
    std::memcpy(s.m_nonce.data(), b + 20, 12);
    std::memcpy(s.m_salt.data(), b + 32, 32);
    std::memcpy(s.m_wrapped.data(), b + 64, kPayloadSize);
    std::memcpy(s.m_tag.data(), b + 160, 16);
    return s;
}

void KeySlot::costBytes(uint8_t* out) const
{
    putLe32(out, m_state);
    putLe32(out + 4, m_kdf.kind);
    putLe32(out + 8, m_kdf.p1);
    putLe32(out + 12, m_kdf.p2);
    putLe32(out + 16, m_kdf.p3);
}

void KeySlot::serialize(uint8_t* b) const
{
    // An empty slot is written as 192 zero bytes, so nothing of an earlier key stays behind.
    std::memset(b, 0, kSlotSize);
    if (m_state == 0)
        return;
    costBytes(b);
    std::memcpy(b + 20, m_nonce.data(), 12);
    std::memcpy(b + 32, m_salt.data(), 32);
    std::memcpy(b + 64, m_wrapped.data(), kPayloadSize);
    std::memcpy(b + 160, m_tag.data(), 16);
}

int KeySlot::seal(std::string_view keyText, const KdfParams& kdf, const SlotPayload& payload,
                  const uint8_t* aadPrefix, size_t aadPrefixLen, int slotNumber, KeySlot& out)
{
    KeySlot s;
    s.m_state = 1;
    s.m_kdf = kdf;
    // A fresh salt and nonce for each seal mean the same key text and payload never give the same
    // slot.
    if (RAND_bytes(s.m_salt.data(), int(s.m_salt.size())) != 1 || RAND_bytes(s.m_nonce.data(), 12) != 1)
        return rc::NoEntropy;
    SecureBytes kek;
    if (!deriveKek(keyText, kdf, s.m_salt.data(), s.m_salt.size(), kek))
        return rc::NoMemory;
    SecureBytes plain(kPayloadSize);
    serializePayload(payload, plain.data());

    CtxPtr ctx(EVP_CIPHER_CTX_new());
    uint8_t cost[20];
    s.costBytes(cost);
    uint8_t num = uint8_t(slotNumber);
    int len = 0;
    // Associated data goes in this order: prefix, slot number byte, cost bytes. open must feed the
    // same bytes in the same order.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.data(), s.m_nonce.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, aadPrefix, int(aadPrefixLen)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, &num, 1) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, cost, 20) == 1 &&
              EVP_EncryptUpdate(ctx.get(), s.m_wrapped.data(), &len, plain.data(), int(kPayloadSize)) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), s.m_wrapped.data() + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, s.m_tag.data()) == 1;
    if (!ok)
        return rc::General;
    out = s;
    return rc::Ok;
}

bool KeySlot::open(std::string_view keyText, const uint8_t* aadPrefix, size_t aadPrefixLen, int slotNumber,
                   SlotPayload& out) const
{
    // The cost is checked before deriving because the tag that covers it is only checked after the
    // derivation. Without this, a header with a cost beyond the bounds would keep the derivation
    // busy.
    if (!inUse() || !m_kdf.plausible())
        return false;
    SecureBytes kek;
    if (!deriveKek(keyText, m_kdf, m_salt.data(), m_salt.size(), kek))
        return false;
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    uint8_t cost[20];
    costBytes(cost);
    uint8_t num = uint8_t(slotNumber);
    SecureBytes plain(kPayloadSize);
    // A copy, since setting the tag takes a writable pointer and this method is const.
    std::array<uint8_t, 16> tag = m_tag;
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.data(), m_nonce.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, aadPrefix, int(aadPrefixLen)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, &num, 1) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, cost, 20) == 1 &&
              EVP_DecryptUpdate(ctx.get(), plain.data(), &len, m_wrapped.data(), int(kPayloadSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) == 1;
    // DecryptFinal fails when the tag does not match, as with a wrong key text or any changed slot
    // byte, prefix or slot number; out is filled only after it succeeds.
    if (!ok)
        return false;
    std::memcpy(out.masterKey.data(), plain.data(), kMasterKeySize);
    out.regionStart = getLe64(plain.data() + 64);
    out.regionSize = getLe64(plain.data() + 72);
    out.algorithm = getLe32(plain.data() + 80);
    out.sectorSize = getLe32(plain.data() + 84);
    return true;
}

} // namespace vmqe
