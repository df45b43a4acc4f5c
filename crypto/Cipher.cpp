/*
 * Base of block ciphers that are keyed directly or through a hash of a key text, with CTS as the
 * only chaining mode accepted at run time. A subclass supplies the class data (block size, maximum
 * key size, name) and the block and key routines. Init or InitKey must run before EncodeBuffer or
 * DecodeBuffer. The feedback register carries the chain from one buffer call to the next until
 * Done resets it to the initialisation vector. The scratch block is wiped after each buffer call,
 * and Protect clears the key state.
 */
#include "crypto/Cipher.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace vmq {

namespace {
// Indexed by TCipherMode, so the order must follow the enumeration up to cmECB.
const char* const kModeNames[] = {"cmCTS", "cmCBC", "cmCFB", "cmOFB", "cmECB"};

// Wipes the scratch block however a buffer operation ends.
struct ScratchWiper {
    std::vector<std::uint8_t>& buffer;
    ~ScratchWiper() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
};
} // namespace

const char* CipherModeName(TCipherMode mode)
{
    return mode <= cmECB ? kModeNames[mode] : "";
}

bool CipherModeFromName(std::string_view name, TCipherMode& mode)
{
    for (int i = 0; i <= cmECB; ++i) {
        // Exact, case-sensitive match; mode is left unchanged when no name matches.
        if (name == kModeNames[i]) {
            mode = TCipherMode(i);
            return true;
        }
    }
    return false;
}

TCipher::TCipher(const TCipherClass& cls)
    : m_buffer(size_t(cls.blockSize), 0)
    , m_vector(size_t(cls.blockSize), 0xFF)
    , m_feedback(size_t(cls.blockSize), 0xFF)
    , m_hashClass(&THash_SHA1::Class())
{
}

TCipher::~TCipher()
{
    // The descendant has already wiped its key context; these are the base's buffers.
    OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
    OPENSSL_cleanse(m_vector.data(), m_vector.size());
    OPENSSL_cleanse(m_feedback.data(), m_feedback.size());
    m_flags = 0;
}

void TCipher::SetHashClass(THashClassRef cls)
{
    if (!cls)
        cls = &THash_SHA1::Class();
    // A changed hash class drops the existing hash object, and InitKey creates one of the new
    // class on demand.
    if (cls != m_hashClass) {
        m_hash.reset();
        m_hashClass = cls;
    }
}

void TCipher::SetFlag(int bit, bool on)
{
    if (on)
        m_flags |= 1u << bit;
    else
        m_flags &= ~(1u << bit);
}

void TCipher::Protect()
{
    SetFlag(flKeyFromText, false);
    SetFlag(flInitialized, false);
    // After Protect the vector is all 0xFF bytes, which Init relies on when no vector is given.
    std::fill(m_vector.begin(), m_vector.end(), 0xFF);
    std::fill(m_feedback.begin(), m_feedback.end(), 0xFF);
    OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
    WipeContext();
}

void TCipher::Init(const void* key, int size, const void* vector)
{
    SetFlag(flInitialized, false);
    Protect();
    // A size outside 0 to maxKeySize is cut to that range, so a longer key uses only its first
    // maxKeySize bytes.
    size = std::clamp(size, 0, ClassType()->maxKeySize);
    SetupKey(static_cast<const std::uint8_t*>(key), size);
    if (vector)
        std::memcpy(m_vector.data(), vector, m_vector.size());
    else
        EncodeBlock(m_vector.data()); // 0xFF bytes after Protect
    // The chain starts from the vector.
    m_feedback = m_vector;
    SetFlag(flInitialized, true);
}

void TCipher::InitKey(std::string_view keyText, const void* vector)
{
    if (!m_hash)
        m_hash = m_hashClass->create();
    m_hash->Init();
    m_hash->Calc(keyText.data(), std::int64_t(keyText.size()));
    m_hash->Done();
    // The digest is cut to the cipher's key size; a 20-byte SHA-1 digest under a 16-byte maximum
    // uses 16 bytes.
    int size = std::min(m_hash->DigestSize(), ClassType()->maxKeySize);
    Init(m_hash->DigestKey(), size, vector);
    // The hash object keeps its copy of the key: scramble it, then restart the chain.
    std::uint8_t* digest = const_cast<std::uint8_t*>(m_hash->DigestKey());
    // EncodeBuffer throws in any mode other than cmCTS, so other modes only wipe the digest.
    // Encrypting it moved the feedback on, which Done resets.
    if (m_mode == cmCTS)
        EncodeBuffer(digest, digest, size_t(m_hash->DigestSize()));
    else
        OPENSSL_cleanse(digest, size_t(m_hash->DigestSize()));
    Done();
    // Set after Init because Init's Protect clears this flag.
    SetFlag(flKeyFromText, true);
}

void TCipher::checkInitialized() const
{
    if (!HasFlag(flInitialized))
        throw ECipherException(3, std::string(ClassType()->className)
                + " is not initialized call Init() or InitKey() before.");
    if (m_mode != cmCTS)
        throw ECipherException(4, std::string(ClassType()->className) + ": chaining mode "
                + CipherModeName(m_mode) + " is not available, use cmCTS.");
}

void TCipher::EncodeBuffer(const void* source, void* dest, size_t size)
{
    checkInitialized();
    // The wiper's destructor cleanses the scratch block on return and on exceptions alike.
    ScratchWiper wiper{m_buffer};
    EncodeCTS(static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(dest), size);
}

void TCipher::DecodeBuffer(const void* source, void* dest, size_t size)
{
    checkInitialized();
    ScratchWiper wiper{m_buffer};
    DecodeCTS(static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(dest), size);
}

std::string TCipher::EncodeString(std::string_view text)
{
    // CTS keeps the length, so the text is processed in place in a copy of the same size.
    std::string out(text);
    EncodeBuffer(out.data(), out.data(), out.size());
    return out;
}

std::string TCipher::DecodeString(std::string_view text)
{
    std::string out(text);
    DecodeBuffer(out.data(), out.data(), out.size());
    return out;
}

void TCipher::Done()
{
    // Without Done, the next buffer call continues the chain from the last feedback.
    m_feedback = m_vector;
}

// Final partial block: K' = E(F), out = in xor K' (m bytes), F := K' xor F.
void TCipher::ctsTail(const std::uint8_t* source, std::uint8_t* dest, size_t m)
{
    std::uint8_t* k = m_buffer.data();
    std::memcpy(k, m_feedback.data(), m_buffer.size());
    // Only block encryption is used, so encoding and decoding share this tail. The m output bytes
    // equal the input size: a 21-byte buffer with 8-byte blocks ends in a 5-byte tail.
    EncodeBlock(k);
    for (size_t i = 0; i < m; ++i)
        dest[i] = source[i] ^ k[i];
    for (size_t i = 0; i < m_buffer.size(); ++i)
        m_feedback[i] ^= k[i];
}

// Whole block: C = E(P xor F), F := C xor F.
void TCipher::EncodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size)
{
    const size_t bs = m_buffer.size();
    std::uint8_t* b = m_buffer.data();
    std::uint8_t* f = m_feedback.data();
    for (; size >= bs; size -= bs, source += bs, dest += bs) {
        for (size_t i = 0; i < bs; ++i)
            b[i] = source[i] ^ f[i];
        EncodeBlock(b);
        for (size_t i = 0; i < bs; ++i) {
            f[i] ^= b[i];
            // The new feedback is computed from the ciphertext before dest is written, so source
            // and dest may be the same buffer.
            dest[i] = b[i];
        }
    }
    if (size > 0)
        ctsTail(source, dest, size);
}

// Whole block: P = D(C) xor F, F := C xor F.
void TCipher::DecodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size)
{
    const size_t bs = m_buffer.size();
    std::uint8_t* b = m_buffer.data();
    std::uint8_t* f = m_feedback.data();
    for (; size >= bs; size -= bs, source += bs, dest += bs) {
        std::memcpy(b, source, bs);
        DecodeBlock(b);
        for (size_t i = 0; i < bs; ++i) {
            // In-place decoding overwrites the ciphertext byte, so it is saved first for the
            // feedback update.
            std::uint8_t c = source[i]; // source may be dest
            dest[i] = b[i] ^ f[i];
            f[i] ^= c;
        }
    }
    if (size > 0)
        ctsTail(source, dest, size);
}

} // namespace vmq
