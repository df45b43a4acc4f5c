#pragma once

// TCipher: a block cipher with a key set up from a text and the cmCTS chaining mode.
//   TCipher_Blowfish bf;
//   bf.InitKey(keyText);                    // key = SHA-1(keyText), vector = E_K(FF x 8)
//   bf.EncodeBuffer(src, dst, n);           // output has the input's length
//   bf.Done();                              // the next field starts a fresh chain
// Using a cipher before Init/InitKey throws ECipherException (ErrorCode 3).

#include "crypto/Hash.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

enum TCipherMode : std::uint8_t { cmCTS = 0, cmCBC = 1, cmCFB = 2, cmOFB = 3, cmECB = 4 };

// Member names as form files store them ("cmCTS").
const char* CipherModeName(TCipherMode mode);
bool CipherModeFromName(std::string_view name, TCipherMode& mode);

class ECipherException : public std::runtime_error {
public:
    ECipherException(int errorCode, const std::string& message)
        : std::runtime_error(message)
        , ErrorCode(errorCode)
    {
    }
    int ErrorCode;
};

class TCipher;

struct TCipherClass {
    const char* className;
    int blockSize;
    int maxKeySize;
    int contextSize;
    std::unique_ptr<TCipher> (*create)();

    int MaxKeySize() const { return maxKeySize; }
};
using TCipherClassRef = const TCipherClass*;

class TCipher {
public:
    enum Flag { flKeyFromText = 0, flIncludeHashKey = 8, flInitialized = 9 };

    virtual ~TCipher();
    TCipher(const TCipher&) = delete;
    TCipher& operator=(const TCipher&) = delete;

    virtual TCipherClassRef ClassType() const = 0;

    TCipherMode Mode() const { return m_mode; }
    void SetMode(TCipherMode mode) { m_mode = mode; }

    // The class that hashes key texts; none means THash_SHA1. A new class drops the hash object.
    THashClassRef HashClass() const { return m_hashClass; }
    void SetHashClass(THashClassRef cls);

    void SetFlag(int bit, bool on);
    bool HasFlag(int bit) const { return (m_flags >> bit) & 1u; }

    // Key bytes beyond the maximal key size are ignored; without a vector the vector becomes the
    // encryption of eight (block size) 0xFF bytes.
    void Init(const void* key, int size, const void* vector = nullptr);
    // Key = digest of the text under the key-hash class.
    void InitKey(std::string_view keyText, const void* vector = nullptr);
    // Source and destination may be the same.
    void EncodeBuffer(const void* source, void* dest, size_t size);
    void DecodeBuffer(const void* source, void* dest, size_t size);
    std::string EncodeString(std::string_view text);
    std::string DecodeString(std::string_view text);
    // Feedback := vector, so the next buffer operation starts a new chain under the same key.
    void Done();
    // Forgets key, vector and feedback.
    virtual void Protect();

    int BlockSize() const { return ClassType()->blockSize; }
    const std::uint8_t* Vector() const { return m_vector.data(); }
    const std::uint8_t* Feedback() const { return m_feedback.data(); }

    virtual void EncodeBlock(std::uint8_t* block) = 0;
    virtual void DecodeBlock(std::uint8_t* block) = 0;

protected:
    explicit TCipher(const TCipherClass& cls);
    virtual void SetupKey(const std::uint8_t* key, int size) = 0;
    virtual void WipeContext() = 0;
    // cmCTS over whole blocks and a partial tail; feedback carried in m_feedback.
    virtual void EncodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size);
    virtual void DecodeCTS(const std::uint8_t* source, std::uint8_t* dest, size_t size);

    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_vector;
    std::vector<std::uint8_t> m_feedback;

private:
    void checkInitialized() const;
    void ctsTail(const std::uint8_t* source, std::uint8_t* dest, size_t m);

    TCipherMode m_mode = cmCTS;
    THashClassRef m_hashClass;
    std::unique_ptr<THash> m_hash;
    std::uint32_t m_flags = 0;
};

} // namespace vmq
