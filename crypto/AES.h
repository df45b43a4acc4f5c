#pragma once

// AES-256-CBC over texts and streams, keyed directly by a key text (its first 32 bytes, zero
// padded; not hashed), zero initialisation vector, last block zero-filled. These weak forms are
// what the remote-control peers speak; keep them for that use only.
//   std::string line  = EncryptStringAES(plain, password);   // Base64 of the AesStringForm
//   std::string plain = DecryptStringAES(line, password);    // throws EAESError / runtime_error
//   bool ok = EncryptStreamAES(src, dst, password, false, false, 1);
//   bool ok = DecryptStreamAES(src, dst, password, false, false, 0);
// The stream routines never throw: any failure gives false.

#include <QIODevice>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vmq {

class EAESError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called with the bytes processed so far and the caller's value.
using TAESProgress = std::function<void(std::int64_t processed, std::int32_t callerValue)>;

// The wire form before Base64: 8-byte plaintext length L (signed, least significant byte first),
// then the CBC ciphertext of the plaintext padded with zero bytes to whole 16-byte blocks.
class AesStringForm {
public:
    static constexpr size_t kLengthSize = 8;
    static constexpr size_t kBlockSize = 16;

    static std::string Seal(std::string_view plain, std::string_view keyText);
    // Throws EAESError("Invalid buffer size for decryption") when the ciphertext is not whole
    // blocks or the length field does not fit the data.
    static std::string Open(std::string_view sealed, std::string_view keyText);
};

std::string EncryptStringAES(std::string_view text, std::string_view keyText);
std::string DecryptStringAES(std::string_view base64, std::string_view keyText);

// Encrypts the whole source (from position 0) to the destination at its position.
bool EncryptStreamAES(QIODevice& source, QIODevice& dest, std::string_view keyText, bool writeLength,
    bool rewindDest, std::int32_t callerValue = 0, const TAESProgress& progress = {});
// Decrypts from position 0 (or the source's position with keepPosition) to the end; the
// destination is rewound afterwards.
bool DecryptStreamAES(QIODevice& source, QIODevice& dest, std::string_view keyText, bool readLength,
    bool keepPosition, std::int32_t callerValue = 0, const TAESProgress& progress = {});

} // namespace vmq
