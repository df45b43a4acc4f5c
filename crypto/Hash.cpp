/*
 * Implements digest-to-text conversion and two hash classes: SHA-1 over an OpenSSL EVP context and
 * CRC-32 over zlib's crc32. Each hash object runs Init, any number of Calc calls, then Done, after
 * which DigestKey holds the digest. THashClass::CalcBuffer performs that whole sequence on a fresh
 * object made by the class's factory, and both it and THash::DigestText format through
 * DigestToText.
 */
#include "crypto/Hash.h"

#include "core/Encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vmq {

namespace {
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename T>
std::unique_ptr<THash> makeHash()
{
    return std::make_unique<T>();
}
} // namespace

std::string TrimmedBase64(const std::uint8_t* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        // Packs up to three bytes into the top 24 bits; bytes past the end stay zero.
        std::uint32_t value = std::uint32_t(data[i]) << 24;
        if (i + 1 < size)
            value |= std::uint32_t(data[i + 1]) << 16;
        if (i + 2 < size)
            value |= std::uint32_t(data[i + 2]) << 8;
        // Emit 6-bit units from the top until only zero units are left.
        while (value != 0) {
            // Rotates the top six bits to the bottom, emits them and clears them, so the loop ends
            // once only zero bits remain: "Man" (4D 61 6E) gives "TWFu", and a lone 0x40 gives
            // "Q", which the padding below turns into "Q==".
            value = (value << 6) | (value >> 26);
            out.push_back(kBase64Alphabet[value & 63]);
            value &= ~std::uint32_t(63);
        }
    }
    if (size % 3 == 1)
        out += "==";
    else if (size % 3 == 2)
        out += "=";
    return out;
}

std::string DigestToText(const std::uint8_t* digest, size_t size, int form)
{
    // Form 0 is the default and maps to the Base64 text.
    if (form == 0)
        form = 64;
    if (form == 16)
        return BytesToHexText(digest, size);
    if (form == 64)
        return TrimmedBase64(digest, size);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string THash::DigestText(int form) const
{
    return DigestToText(DigestKey(), size_t(DigestSize()), form);
}

std::string THashClass::CalcBuffer(void* digest, const void* data, std::int64_t size, int form) const
{
    // A new object per call, so no state carries over between calculations.
    std::unique_ptr<THash> hash = create();
    hash->Init();
    hash->Calc(data, size);
    hash->Done();
    if (digest)
        std::copy_n(hash->DigestKey(), digestSize, static_cast<std::uint8_t*>(digest));
    return hash->DigestText(form);
}

std::string THashClass::CalcString(void* digest, std::string_view text, int form) const
{
    return CalcBuffer(digest, text.data(), std::int64_t(text.size()), form);
}

// --- SHA-1 ---

const THashClass& THash_SHA1::Class()
{
    static const THashClass cls{"THash_SHA1", kDigestSize, &makeHash<THash_SHA1>};
    return cls;
}

THash_SHA1::THash_SHA1()
    : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx)
        throw std::bad_alloc();
    Init();
}

THash_SHA1::~THash_SHA1()
{
    OPENSSL_cleanse(m_digest, sizeof m_digest);
    EVP_MD_CTX_free(m_ctx); // cleanses the chaining state
}

void THash_SHA1::Init()
{
    if (EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 initialisation failed");
}

void THash_SHA1::Calc(const void* data, std::int64_t size)
{
    if (size <= 0)
        return;
    EVP_DigestUpdate(m_ctx, data, size_t(size));
}

void THash_SHA1::Done()
{
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_ctx, m_digest, &len);
}

// --- CRC-32 ---

const THashClass& THash_CRC32::Class()
{
    static const THashClass cls{"THash_CRC32", kDigestSize, &makeHash<THash_CRC32>};
    return cls;
}

THash_CRC32::~THash_CRC32()
{
    OPENSSL_cleanse(m_digest, sizeof m_digest);
}

void THash_CRC32::Init()
{
    // crc32 with a null buffer returns zlib's starting value for a new checksum.
    m_crc = std::uint32_t(crc32(0L, Z_NULL, 0));
}

void THash_CRC32::Calc(const void* data, std::int64_t size)
{
    const Bytef* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib's crc32 takes an unsigned int length, so a 64-bit size is fed in pieces of at most
        // 2^30 bytes.
        uInt chunk = uInt(std::min<std::int64_t>(size, 1 << 30));
        m_crc = std::uint32_t(crc32(m_crc, p, chunk));
        p += chunk;
        size -= chunk;
    }
}

void THash_CRC32::Done()
{
    // Most significant byte first: a checksum of 0x12345678 becomes 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        m_digest[i] = std::uint8_t(m_crc >> (24 - 8 * i));
}

} // namespace vmq
