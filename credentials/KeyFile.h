#pragma once

#include "core/SecureString.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vmq {

// The two key-file formats (extension "vmk"; integers little-endian, the size tells the kind):
//   plain, 256 bytes:     the mixed entropy pool; bytes 0..99 are the key.
//   protected, 284 bytes: 0 the pool enciphered (Blowfish cmCTS, key text = the password),
//                         256 valid-from and 260 valid-to (DOS date-times, each enciphered from a
//                         fresh InitKey), 264 a 20-byte check value, not enciphered.
// Files written here carry the check value SHA-1("VMQuor key file check 1" | pool | from | to),
// from which the key cannot be derived; files whose check value is SHA-1 of the password (that
// digest is also the cipher key) are still read.
class KeyFile {
public:
    static constexpr size_t PoolSize = 256;
    static constexpr size_t KeySize = 100;
    static constexpr int64_t PlainSize = 256;
    static constexpr int64_t ProtectedSize = 284;

    enum class Kind { Plain, Protected, WrongFormat };
    enum class Status { Ok, ReadFailed, WrongFormat, WrongPassword, Expired, NotYetValid };

    struct Content {
        SecureString key;         // the key (KeyOfPool); empty unless Status::Ok
        bool unlimited = true;    // valid-from equal to valid-to
        uint32_t validFrom = 0;   // DOS date-times as stored
        uint32_t validTo = 0;
        bool oldStyleCheck = false; // the check value was SHA-1 of the password
    };

    // Size of the file, or -1 when it cannot be examined.
    static int64_t GetKeyFileSize(const std::string& path);
    static Kind KindOfSize(int64_t size);
    static Kind DetectKeyFileKind(const std::string& path) { return KindOfSize(GetKeyFileSize(path)); }

    // The key a pool gives, the one rule for every reader of key files: bytes 0..99; but a pool
    // that is a text followed by nothing but zero bytes (bytes 100..255 included), the form in
    // which a password is saved as a key file, gives that text, so the file opens what the
    // password opens. A pool made from mouse movement is never zero from byte 100 on, so its key
    // stays the 100 bytes it always was (zero bytes and all).
    static SecureString KeyOfPool(std::string_view pool);
    // The plain image of a password saved as a key file: its first 100 bytes, zero bytes after.
    static SecureString EncodePassword(const SecureString& password);

    // The file images, byte for byte.
    static SecureString EncodePlain(const SecureString& pool);
    static SecureString EncodeProtected(const SecureString& pool, std::string_view password, uint32_t validFrom,
                                        uint32_t validTo);
    [[nodiscard]] static Status DecodePlain(std::string_view image, Content& out);
    // `now` is the current local time as a DOS date-time; valid strictly between the two dates.
    [[nodiscard]] static Status DecodeProtected(std::string_view image, std::string_view password, uint32_t now, Content& out);

    // Reads the whole file (at most 284 bytes are kept; a longer file is a wrong format).
    [[nodiscard]] static Status ReadImage(const std::string& path, SecureString& image);
    // Writes a new file beside the target and renames it over the target only when it was
    // written whole, so a failed save leaves an existing file as it was.
    [[nodiscard]] static bool WriteImage(const std::string& path, const SecureString& image, std::string* error);

    // Reads either kind; the password is used only for a protected file.
    [[nodiscard]] static Status Load(const std::string& path, std::string_view password, uint32_t now, Content& out);
};

} // namespace vmq
