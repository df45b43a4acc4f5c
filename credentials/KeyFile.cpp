/*
 * Reads, writes and converts key files in two formats that are told apart only by their size. A
 * protected image is the pool followed by two dates, each of the three fields enciphered under the
 * password with its own fresh key setup, and then a check value computed over the deciphered data.
 * Decoding reverses these steps and accepts either that check value or one that equals SHA-1 of
 * the password. Load reads through ReadImage, which refuses any other size, and then dispatches on
 * the size. KeyOfPool is the only step that turns a decoded pool into the key.
 */
#include "credentials/KeyFile.h"

#include "core/SecretFile.h"
#include "credentials/EntropyPool.h"
#include "crypto/CipherManager.h"
#include "platform/AtomicFile.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace vmq {

namespace {

// The check value of every file written here starts with this label, so changing it makes
// DecodeProtected answer WrongPassword for those files.
constexpr std::string_view CheckLabel = "VMQuor key file check 1";

// Lowest byte first: v = 0x01020304 is stored as 04 03 02 01.
void putLe32(char* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char(v >> (8 * i));
}

uint32_t getLe32(const char* at)
{
    // Each byte is cast to uint8_t first, so a char with its top bit set does not sign-extend into
    // the upper bits.
    return uint32_t(uint8_t(at[0])) | uint32_t(uint8_t(at[1])) << 8 | uint32_t(uint8_t(at[2])) << 16
        | uint32_t(uint8_t(at[3])) << 24;
}

// Each field of a protected file starts a fresh chain under the password.
void cipherField(TCipherManager& cipher, std::string_view password, const char* in, char* out, size_t size,
                 bool encode)
{
    // Encode and decode must set up the three fields in the same order with the same password, or
    // the dates and pool come out garbled.
    cipher.InitKey(password);
    if (encode)
        cipher.EncodeBuffer(in, out, size);
    else
        cipher.DecodeBuffer(in, out, size);
    cipher.Done();
}

TCipherManager& keyCipher(TCipherManager& cipher)
{
    // Mode and hash-key setting must be the same for writing and reading; both paths get them from
    // this one function.
    cipher.SetMode(cmCTS);
    cipher.SetIncludeHashKey(false);
    return cipher;
}

// The check value of new files: over the plain pool and dates, behind a fixed label.
void checkValue(uint8_t* digest, const char* plainPoolAndDates)
{
    SecureString input(CheckLabel);
    // The caller must supply at least PoolSize + 8 plain bytes: the pool, then from, then to.
    input.append(std::string_view(plainPoolAndDates, KeyFile::PoolSize + 8));
    Sha1Into(digest, input.data(), input.size());
}

} // namespace

int64_t KeyFile::GetKeyFileSize(const std::string& path)
{
    struct stat st;
    // stat follows links; a missing file, a directory or a device all give -1.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

KeyFile::Kind KeyFile::KindOfSize(int64_t size)
{
    // Only the two exact sizes count; the -1 from GetKeyFileSize ends as WrongFormat.
    if (size == PlainSize)
        return Kind::Plain;
    if (size == ProtectedSize)
        return Kind::Protected;
    return Kind::WrongFormat;
}

SecureString KeyFile::KeyOfPool(std::string_view pool)
{
    const std::string_view key = pool.substr(0, KeySize);
    const size_t textEnd = key.find('\0');
    // Example: "abc" followed by 253 zero bytes gives textEnd 3 with nothing nonzero after it, so
    // the key is "abc". A zero at byte 0, no zero in bytes 0..99, or a pool shorter than 256 keeps
    // all 100 bytes.
    const bool passwordForm = pool.size() == PoolSize && textEnd != 0 && textEnd != std::string_view::npos
        && pool.find_first_not_of('\0', textEnd) == std::string_view::npos;
    return SecureString(passwordForm ? key.substr(0, textEnd) : key);
}

SecureString KeyFile::EncodePassword(const SecureString& password)
{
    SecureString record(std::string(PoolSize, '\0'));
    // A password longer than 100 bytes is cut to 100. An empty password gives all zero bytes,
    // which KeyOfPool reads as 100 zero bytes.
    std::memcpy(record.data(), password.data(), std::min(password.size(), KeySize));
    return record;
}

SecureString KeyFile::EncodePlain(const SecureString& pool)
{
    return pool.clone();
}

SecureString KeyFile::EncodeProtected(const SecureString& pool, std::string_view password, uint32_t validFrom,
                                      uint32_t validTo)
{
    // plain: pool | from | to, the layout the check value covers
    SecureString plain = pool.clone();
    // The 8 zero bytes reserve the date fields, which putLe32 then fills at offsets 256 and 260.
    // This assumes the pool is exactly PoolSize bytes.
    plain.append(std::string_view("\0\0\0\0\0\0\0\0", 8));
    putLe32(plain.data() + PoolSize, validFrom);
    putLe32(plain.data() + PoolSize + 4, validTo);

    // The copy only gives the image its size; each field is overwritten by the cipher output.
    // Check at 264, total 284.
    SecureString image(std::string_view(plain.data(), PoolSize + 8));
    TCipherManager cipher;
    keyCipher(cipher);
    cipherField(cipher, password, plain.data(), image.data(), PoolSize, true);
    cipherField(cipher, password, plain.data() + PoolSize, image.data() + PoolSize, 4, true);
    cipherField(cipher, password, plain.data() + PoolSize + 4, image.data() + PoolSize + 4, 4, true);

    uint8_t check[20];
    checkValue(check, plain.data());
    image.append(std::string_view(reinterpret_cast<const char*>(check), sizeof check));
    OPENSSL_cleanse(check, sizeof check);
    return image;
}

KeyFile::Status KeyFile::DecodePlain(std::string_view image, Content& out)
{
    // Reset first, so every failure leaves an empty key and zero dates.
    out = Content();
    if (int64_t(image.size()) != PlainSize)
        return Status::WrongFormat;
    out.key = KeyOfPool(image.substr(0, PoolSize));
    return Status::Ok;
}

KeyFile::Status KeyFile::DecodeProtected(std::string_view image, std::string_view password, uint32_t now,
                                         Content& out)
{
    out = Content();
    if (int64_t(image.size()) != ProtectedSize)
        return Status::WrongFormat;
    const char* stored = image.data() + PoolSize + 8;

    uint8_t digest[20];
    // Old-style files store SHA-1 of the password at offset 264. The comparison takes constant
    // time.
    Sha1Into(digest, password.data(), password.size());
    const bool oldStyle = CRYPTO_memcmp(digest, stored, 20) == 0;

    SecureString plain(image.substr(0, PoolSize + 8));
    TCipherManager cipher;
    keyCipher(cipher);
    cipherField(cipher, password, image.data(), plain.data(), PoolSize, false);
    cipherField(cipher, password, image.data() + PoolSize, plain.data() + PoolSize, 4, false);
    cipherField(cipher, password, image.data() + PoolSize + 4, plain.data() + PoolSize + 4, 4, false);
    // New-style files are checked by recomputing the value over the deciphered data; a wrong
    // password gives a different digest.
    if (!oldStyle) {
        checkValue(digest, plain.data());
        const bool match = CRYPTO_memcmp(digest, stored, 20) == 0;
        OPENSSL_cleanse(digest, sizeof digest);
        if (!match)
            return Status::WrongPassword;
    }
    OPENSSL_cleanse(digest, sizeof digest);

    out.oldStyleCheck = oldStyle;
    out.validFrom = getLe32(plain.data() + PoolSize);
    out.validTo = getLe32(plain.data() + PoolSize + 4);
    // The dates are filled in before the validity test, so Expired and NotYetValid still report
    // them. Example: from 100, to 200, now 200 gives Expired; now 100 gives NotYetValid; from 300,
    // to 200, now 250 gives Expired.
    out.unlimited = out.validFrom == out.validTo;
    // Unsigned: DOS date-times from 2044 on have bit 31 set.
    if (!out.unlimited && !(out.validFrom < now && now < out.validTo))
        return out.validTo <= now ? Status::Expired : Status::NotYetValid;
    // The key is set only on the Ok path.
    out.key = KeyOfPool(std::string_view(plain.data(), PoolSize));
    return Status::Ok;
}

KeyFile::Status KeyFile::ReadImage(const std::string& path, SecureString& image)
{
    // Open and read failures give ReadFailed. Anything else refused wipes the image and gives
    // WrongFormat.
    switch (ReadSecretFile(path, size_t(ProtectedSize), image)) {
    case SecretFileRead::Ok:
        break;
    case SecretFileRead::OpenFailed:
    case SecretFileRead::ReadFailed:
        return Status::ReadFailed;
    case SecretFileRead::NotARegularFile:
    case SecretFileRead::TooLong:
        image.wipe();
        return Status::WrongFormat;
    }
    // A whole file of another size, for example 100 bytes, is wiped and refused.
    if (KindOfSize(int64_t(image.size())) == Kind::WrongFormat) {
        image.wipe();
        return Status::WrongFormat;
    }
    return Status::Ok;
}

bool KeyFile::WriteImage(const std::string& path, const SecureString& image, std::string* error)
{
    // A key file is a secret: a new one is readable by its owner only.
    return AtomicFile::write(path, image.view(), error, 0600);
}

KeyFile::Status KeyFile::Load(const std::string& path, std::string_view password, uint32_t now, Content& out)
{
    out = Content();
    SecureString image;
    const Status read = ReadImage(path, image);
    if (read != Status::Ok)
        return read;
    // ReadImage left one of the two sizes, so any size but 256 is a protected file.
    if (int64_t(image.size()) == PlainSize)
        return DecodePlain(image.view(), out);
    return DecodeProtected(image.view(), password, now, out);
}

} // namespace vmq
