/*
 * Builds the data area's sector ciphers: AES-256-XTS through EVP, AES-256-XTS over the
 * table-driven AES block function, and Blowfish-CBC with an encrypted sector number as IV.
 * CipherBase gives all three the same public calls and routes each to one run per direction. On
 * decrypt it leaves all-zero stored sectors untouched. makeSectorCipher checks key and sector
 * size, then picks the class from the algorithm number and, for XTS, from the settings and the
 * processor.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // the table-driven AES and Blowfish block functions
#include "SectorCiphers.h"

#include "EngineSettings.h"

#include <openssl/aes.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vmqe {

namespace {

void tweakFor(uint64_t sector, uint8_t* iv16)
{
    // The XTS tweak is the sector number in little-endian order, then eight zero bytes: sector 258
    // gives 02 01 00 … 00.
    std::memset(iv16, 0, 16);
    for (int i = 0; i < 8; ++i)
        iv16[i] = uint8_t(sector >> (8 * i));
}

bool allZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// Shared by all ciphers: an all-zero stored sector is an unwritten one and reads as zeros.
class CipherBase : public SectorCipher {
public:
    explicit CipherBase(uint32_t sectorSize) : m_sectorSize(sectorSize) {}
    uint32_t sectorSize() const override { return m_sectorSize; }
    void encrypt(uint64_t first, uint8_t* data, size_t bytes) override { run(first, data, data, bytes, true); }
    void encryptTo(uint64_t first, const uint8_t* plain, uint8_t* out, size_t bytes) override
    {
        run(first, plain, out, bytes, true);
    }
    void decrypt(uint64_t first, uint8_t* data, size_t bytes) override
    {
        // Example with four sectors Z A B Z, where Z is all zero. i skips sector 0, j stops at 3,
        // and one run decrypts sectors 1 and 2 starting from first + 1. A tail shorter than a
        // sector is not touched.
        size_t n = bytes / m_sectorSize;
        size_t i = 0;
        while (i < n) {
            if (allZero(data + i * m_sectorSize, m_sectorSize)) {
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < n && !allZero(data + j * m_sectorSize, m_sectorSize))
                ++j;
            run(first + i, data + i * m_sectorSize, data + i * m_sectorSize, (j - i) * m_sectorSize, false);
            i = j;
        }
    }

protected:
    // `in` and `out` are the same buffer or do not overlap.
    virtual void run(uint64_t first, const uint8_t* in, uint8_t* out, size_t bytes, bool enc) = 0;
    uint32_t m_sectorSize;
};

// EVP aes-256-xts; keyed contexts are pooled so that concurrent calls need no key set-up.
class EvpXtsCipher : public CipherBase {
public:
    // The whole 64-byte key is kept so that contexts made later can be keyed with it.
    EvpXtsCipher(const SecureBytes& key, uint32_t ss) : CipherBase(ss), m_key(key.clone()) {}
    ~EvpXtsCipher() override
    {
        for (auto* c : m_pool[0])
            EVP_CIPHER_CTX_free(c);
        for (auto* c : m_pool[1])
            EVP_CIPHER_CTX_free(c);
    }

protected:
    void run(uint64_t first, const uint8_t* in, uint8_t* out, size_t bytes, bool enc) override
    {
        EVP_CIPHER_CTX* ctx = acquire(enc);
        uint8_t iv[16];
        int outl = 0;
        for (size_t off = 0; off < bytes; off += m_sectorSize) {
            tweakFor(first + off / m_sectorSize, iv);
            // The context already holds the key, so each sector only sets its IV; the key schedule
            // is built once per pooled context.
            if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, enc ? 1 : 0) != 1 ||
                EVP_CipherUpdate(ctx, out + off, &outl, in + off, int(m_sectorSize)) != 1)
                throw std::runtime_error("aes-xts failed");
        }
        release(ctx, enc);
    }

private:
    EVP_CIPHER_CTX* acquire(bool enc)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto& pool = m_pool[enc ? 1 : 0];
            if (!pool.empty()) {
                EVP_CIPHER_CTX* c = pool.back();
                pool.pop_back();
                return c;
            }
        }
        // A new context is made and keyed outside the lock, so threads do not wait on one
        // another's key set-up.
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        if (!c || EVP_CipherInit_ex(c, EVP_aes_256_xts(), nullptr, m_key.data(), nullptr, enc ? 1 : 0) != 1) {
            EVP_CIPHER_CTX_free(c);
            throw std::runtime_error("aes-xts set-up failed");
        }
        return c;
    }
    void release(EVP_CIPHER_CTX* c, bool enc)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A pool grows to the largest number of calls that ran at once in that direction and is
        // kept until the destructor frees it.
        m_pool[enc ? 1 : 0].push_back(c);
    }

    SecureBytes m_key;
    std::mutex m_mutex;
    std::vector<EVP_CIPHER_CTX*> m_pool[2];
};

// XTS over OpenSSL's table-driven AES: the same bytes as EVP, without the AES instructions.
class SoftXtsCipher : public CipherBase {
public:
    SoftXtsCipher(const SecureBytes& key, uint32_t ss) : CipherBase(ss)
    {
        // The first 32 key bytes encrypt the data and the last 32 the tweak, the split XTS uses,
        // so this class gives the same bytes as the EVP one.
        AES_set_encrypt_key(key.data(), 256, &m_enc);
        AES_set_decrypt_key(key.data(), 256, &m_dec);
        AES_set_encrypt_key(key.data() + 32, 256, &m_tweak);
    }
    ~SoftXtsCipher() override
    {
        OPENSSL_cleanse(&m_enc, sizeof m_enc);
        OPENSSL_cleanse(&m_dec, sizeof m_dec);
        OPENSSL_cleanse(&m_tweak, sizeof m_tweak);
    }

protected:
    void run(uint64_t first, const uint8_t* in, uint8_t* out, size_t bytes, bool enc) override
    {
        for (size_t off = 0; off < bytes; off += m_sectorSize) {
            uint8_t t[16];
            tweakFor(first + off / m_sectorSize, t);
            // The tweak starts as the encrypted sector number; each 16-byte block is XORed with it
            // before and after the block cipher.
            AES_encrypt(t, t, &m_tweak);
            // 512 and 4096 are multiples of 16, so no partial block occurs.
            for (size_t b = 0; b < m_sectorSize; b += 16) {
                const uint8_t* src = in + off + b;
                uint8_t* dst = out + off + b;
                uint8_t x[16];
                for (int i = 0; i < 16; ++i)
                    x[i] = src[i] ^ t[i];
                if (enc)
                    AES_encrypt(x, x, &m_enc);
                else
                    AES_decrypt(x, x, &m_dec);
                for (int i = 0; i < 16; ++i)
                    dst[i] = x[i] ^ t[i];
                // Multiply the tweak by x in GF(2^128), little-endian bytes.
                uint8_t carry = 0;
                for (int i = 0; i < 16; ++i) {
                    uint8_t next = t[i] >> 7;
                    t[i] = uint8_t(t[i] << 1 | carry);
                    carry = next;
                }
                // A bit shifted out of byte 15 is folded back with 0x87, the low terms of x^128 +
                // x^7 + x^2 + x + 1. For example, tweak 00 … 00 80 becomes 87 00 … 00.
                if (carry)
                    t[0] ^= 0x87;
            }
        }
    }

private:
    AES_KEY m_enc{}, m_dec{}, m_tweak{};
};

// Blowfish-CBC within each sector, IV = Blowfish(sector number) under SHA-256 of the master key.
class BlowfishEssivCipher : public CipherBase {
public:
    BlowfishEssivCipher(const SecureBytes& key, uint32_t ss) : CipherBase(ss)
    {
        // The data key is the first 56 bytes of the master key, and the IV key is SHA-256 of all
        // 64.
        BF_set_key(&m_data, 56, key.data());
        uint8_t ivKey[SHA256_DIGEST_LENGTH];
        SHA256(key.data(), key.size(), ivKey);
        BF_set_key(&m_iv, sizeof ivKey, ivKey);
        OPENSSL_cleanse(ivKey, sizeof ivKey);
    }
    ~BlowfishEssivCipher() override
    {
        OPENSSL_cleanse(&m_data, sizeof m_data);
        OPENSSL_cleanse(&m_iv, sizeof m_iv);
    }

protected:
    void run(uint64_t first, const uint8_t* in, uint8_t* out, size_t bytes, bool enc) override
    {
        for (size_t off = 0; off < bytes; off += m_sectorSize) {
            uint64_t n = first + off / m_sectorSize;
            uint8_t iv[8];
            for (int i = 0; i < 8; ++i)
                iv[i] = uint8_t(n >> (8 * i));
            // BF_cbc_encrypt updates iv as it goes, so each sector starts from its own encrypted
            // number; 512 and 4096 divide evenly into 8-byte blocks.
            BF_ecb_encrypt(iv, iv, &m_iv, BF_ENCRYPT);
            BF_cbc_encrypt(in + off, out + off, long(m_sectorSize), &m_data, iv, enc ? BF_ENCRYPT : BF_DECRYPT);
        }
    }

private:
    BF_KEY m_data{}, m_iv{};
};

} // namespace

bool autoBackendUsesAesNi()
{
    // Both must hold: the switch as this process took it at first use, and OpenSSL here being able
    // to use the instructions.
    return EngineSettings::aesNiSettingInEffect() && EngineSettings::aesNiUsableInProcess();
}

std::unique_ptr<SectorCipher> makeSectorCipher(uint32_t algorithm, const SecureBytes& masterKey, uint32_t sectorSize,
                                               AesBackend backend)
{
    // Any other sector size or key length gives null, as does an algorithm other than 99 or 12.
    if ((sectorSize != 512 && sectorSize != 4096) || masterKey.size() != 64)
        return nullptr;
    if (algorithm == 99)
        return std::make_unique<BlowfishEssivCipher>(masterKey, sectorSize);
    if (algorithm != 12)
        return nullptr;
    // Auto picks Software only where the instructions exist but the switch is off or this process
    // cannot use them. For example, with AES instructions present and the switch off, the
    // table-driven class is built.
    if (backend == AesBackend::Auto)
        backend = autoBackendUsesAesNi() || !EngineSettings::aesNiHardwarePresent() ? AesBackend::Hardware
                                                                                     : AesBackend::Software;
    // Without the instructions EVP uses its own fastest software path; the switch only matters
    // where the instructions exist.
    if (backend == AesBackend::Hardware)
        return std::make_unique<EvpXtsCipher>(masterKey, sectorSize);
    return std::make_unique<SoftXtsCipher>(masterKey, sectorSize);
}

} // namespace vmqe
