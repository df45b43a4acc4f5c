/*
 * Puts OpenSSL's low-level Blowfish behind TCipher: the class descriptor supplies block size 8,
 * key size 56 and a factory, SetupKey fills the key schedule held in a separately allocated
 * Context, and every block path converts between bytes and the big-endian 32-bit words BF_encrypt
 * and BF_decrypt take. The chain overrides process whole 8-byte blocks themselves and hand any
 * shorter tail to TCipher's own cmCTS code, with the feedback already written back. Construction
 * and destruction both run Protect.
 */
#include "crypto/CipherBlowfish.h"

// OpenSSL keeps its low-level Blowfish for exactly this use: a fixed block cipher under a
// chaining mode of our own, which EVP does not offer.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstring>

namespace vmq {

struct TCipher_Blowfish::Context {
    BF_KEY key;
};

static_assert(sizeof(BF_KEY) == 4168, "Blowfish key context is 18 + 1024 words");

namespace {
// Stored in the class descriptor, so registries and managers can create an instance from a class
// reference alone.
std::unique_ptr<TCipher> makeBlowfish()
{
    return std::make_unique<TCipher_Blowfish>();
}

// Reads four bytes most significant first: 01 02 03 04 gives 0x01020304; storeBE writes them back
// in the same order.
inline BF_LONG loadBE(const std::uint8_t* p)
{
    return (static_cast<BF_LONG>(p[0]) << 24) | (static_cast<BF_LONG>(p[1]) << 16) | (static_cast<BF_LONG>(p[2]) << 8) | static_cast<BF_LONG>(p[3]);
}

inline void storeBE(BF_LONG v, std::uint8_t* p)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
} // namespace

const TCipherClass& TCipher_Blowfish::Class()
{
    // Built once on first call; ClassType() returns this one address, which the managers compare
    // against to recognise Blowfish.
    static const TCipherClass cls{"TCipher_Blowfish", 8, 56, int(sizeof(BF_KEY)), &makeBlowfish};
    return cls;
}

TCipher_Blowfish::TCipher_Blowfish()
    : TCipher(Class())
    , m_ctx(std::make_unique<Context>())
{
    // Starts the new object in the same forgotten state that Protect leaves, before any key is
    // set.
    Protect();
}

TCipher_Blowfish::~TCipher_Blowfish()
{
    // Runs in the derived destructor body, so m_ctx still exists while Protect runs.
    Protect();
}

void TCipher_Blowfish::WipeContext()
{
    OPENSSL_cleanse(&m_ctx->key, sizeof m_ctx->key);
}

void TCipher_Blowfish::SetupKey(const std::uint8_t* key, int size)
{
    // An empty key leaves the P-array as it is, which XOR with one zero byte does as well.
    static const unsigned char zero = 0;
    if (size <= 0)
        BF_set_key(&m_ctx->key, 1, &zero);
    else
        BF_set_key(&m_ctx->key, size, key);
}

void TCipher_Blowfish::EncodeBlock(std::uint8_t* block)
{
    BF_LONG d[2] = {loadBE(block), loadBE(block + 4)};
    BF_encrypt(d, &m_ctx->key);
    storeBE(d[0], block);
    storeBE(d[1], block + 4);
    // Clears the stack copy of the block so no plain or cipher words stay behind.
    OPENSSL_cleanse(d, sizeof d);
}

void TCipher_Blowfish::DecodeBlock(std::uint8_t* block)
{
    BF_LONG d[2] = {loadBE(block), loadBE(block + 4)};
    BF_decrypt(d, &m_ctx->key);
    storeBE(d[0], block);
    storeBE(d[1], block + 4);
    OPENSSL_cleanse(d, sizeof d);
}

// The generic chaining, on 32-bit words so Blowfish runs at its own speed.
void TCipher_Blowfish::EncodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size)
{
    BF_LONG f0 = loadBE(m_feedback.data()), f1 = loadBE(m_feedback.data() + 4);
    BF_LONG d[2];
    // Each block is encrypted as C = E(P xor F), then F becomes F xor C; DecodeCTS computes P =
    // D(C) xor F with the same update, so writer and reader keep equal feedback.
    for (; size >= 8; size -= 8, source += 8, dest += 8) {
        d[0] = loadBE(source) ^ f0;
        d[1] = loadBE(source + 4) ^ f1;
        BF_encrypt(d, &m_ctx->key);
        f0 ^= d[0];
        f1 ^= d[1];
        storeBE(d[0], dest);
        storeBE(d[1], dest + 4);
    }
    // Written back before the tail call because the base code takes its feedback from m_feedback;
    // 13 bytes, for example, run one block here and pass the last 5 on.
    storeBE(f0, m_feedback.data());
    storeBE(f1, m_feedback.data() + 4);
    f0 = f1 = d[0] = d[1] = 0;
    if (size > 0)
        TCipher::EncodeCTS(source, dest, size);
}

void TCipher_Blowfish::DecodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size)
{
    BF_LONG f0 = loadBE(m_feedback.data()), f1 = loadBE(m_feedback.data() + 4);
    BF_LONG d[2];
    for (; size >= 8; size -= 8, source += 8, dest += 8) {
        BF_LONG c0 = loadBE(source), c1 = loadBE(source + 4);
        d[0] = c0;
        d[1] = c1;
        BF_decrypt(d, &m_ctx->key);
        storeBE(d[0] ^ f0, dest);
        storeBE(d[1] ^ f1, dest + 4);
        f0 ^= c0;
        f1 ^= c1;
    }
    storeBE(f0, m_feedback.data());
    storeBE(f1, m_feedback.data() + 4);
    f0 = f1 = d[0] = d[1] = 0;
    if (size > 0)
        TCipher::DecodeCTS(source, dest, size);
}

} // namespace vmq
