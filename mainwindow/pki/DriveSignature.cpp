/*
 * Computes a drive file's SHA-1 digest as hexadecimal text, counted from just past the header.
 * Sign writes the signed digest into the "sig" property, and Check reads it back and verifies it
 * against the partner's certificate. Both first locate the volume through DriveProperties, because
 * the digest starts at the volume offset plus kHeaderBytes. Each returns a TDriveSignatureResult
 * whose status names the last step reached and whose error holds the message. In Check the status
 * stays stChecked after verification either way, and only an empty error marks a valid signature.
 */
#include "mainwindow/pki/DriveSignature.h"

#include "credentials/CertBasedEncryption.h"
#include "mainwindow/pki/DriveProperties.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace vmq {

namespace {

constexpr const char* kSig = "sig";
constexpr const char* kNoParameters = "Kann Parameter des Laufwerks nicht auslesen!";

// Closes the descriptor on every return path of DigestText; a negative descriptor from a failed
// open is left alone.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool DriveSignature::DigestText(const std::string& file, int64_t start, std::string& hex)
{
    hex.clear();
    FdCloser in { ::open(file.c_str(), O_RDONLY | O_CLOEXEC) };
    // lseek returns the new position, so any other value means the seek failed. A start past the
    // end still succeeds, reads nothing and yields the digest of empty input.
    if (in.fd < 0 || ::lseek(in.fd, start, SEEK_SET) != start)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
        return false;
    (void)::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One 1,048,576-byte buffer is reused for every read, so memory stays flat whatever the
    // drive's size.
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is retried instead of being treated as an error.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
            return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return false;
    // Each byte becomes two upper-case digits, high nibble first: 0xA7 gives "A7", and SHA-1's 20
    // bytes give 40 characters.
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return true;
}

TDriveSignatureResult DriveSignature::Sign(const DriveProperties& engine, const std::string& file,
    bool ownCertificate, const TCertificate* signer)
{
    // The result starts with an empty error and the start status. fail overwrites both and returns
    // a copy, so each early return carries its own status.
    TDriveSignatureResult r { QString(), stSignStart };
    auto fail = [&r](int status, const char* text) {
        r.status = status;
        r.error = QString::fromUtf8(text);
        return r;
    };
    if (!ownCertificate)
        return fail(stNoOwnCertificate, "Kein Zertifikat geladen!");
    // Only a file that exists yet is not writable is refused here; a missing file is left to the
    // later steps.
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
        return fail(stReadOnly,
            "Das Velmorande Quor Laufwerk ist schreibgeschützt! Signatur kann nicht geschrieben werden.");
    int64_t offset = 0;
    int32_t version = 0;
    if (engine.FindVolume(file, offset, version) != 0)
        return fail(stSignNoVolume, kNoParameters);
    std::string digest;
    // The digest skips the header, where "sig" is stored, so writing the signature does not change
    // what it signs.
    if (!DigestText(file, offset + kHeaderBytes, digest))
        return fail(stSignNoVolume, kNoParameters);
    std::string signature;
    // A null signer is reported the same way as a signing call that failed.
    if (!signer || !SignTextWithCertificate(signer, digest, true, signature, false))
        return fail(stSignFailed, "Laufwerk konnte mit diesem Zertifikat nicht signiert werden!");
    // Only kOldFormat gets its own status; any other non-zero result, kNoRoom included, becomes
    // stNotStored.
    const int32_t stored = engine.Write(file, kSig, signature, offset);
    if (stored == DriveProperties::kOldFormat)
        return fail(stOldFormat, "Funktion kann auf altem Laufwerksformat nicht ausgeführt werden!");
    if (stored != 0)
        return fail(stNotStored, "Signatur konnte nicht abgelegt werden!");
    return r;
}

TDriveSignatureResult DriveSignature::Check(const DriveProperties& engine, const std::string& file,
    const TCertificate* sender)
{
    TDriveSignatureResult r { QString(), stCheckStart };
    auto fail = [&r](int status, const char* text) {
        r.status = status;
        r.error = QString::fromUtf8(text);
        return r;
    };
    if (::access(file.c_str(), F_OK) != 0)
        return fail(stFileMissing, "Kein Datei existiert nicht!");
    int64_t offset = 0;
    int32_t version = 0;
    if (engine.FindVolume(file, offset, version) != 0)
        return fail(stCheckNoVolume, kNoParameters);
    std::string signature;
    // A missing or empty "sig" ends the check before the whole file is hashed.
    if (!engine.Read(file, kSig, offset, signature))
        return fail(stNotSigned, "Das Laufwerk ist nicht signiert!");
    std::string digest;
    if (!DigestText(file, offset + kHeaderBytes, digest))
        return fail(stCheckNoVolume, kNoParameters);
    if (!sender)
        return fail(stNoSenderCertificate, "Signatur konnte mit dem vorliegenden Zertifikat (Öffentlichen Schlüssel) "
                                           "des Absenders nicht überprüft werden");
    // fail is called only for its side effect: it sets stChecked and the negative message in
    // advance. A successful verification clears the message and leaves the status as it is.
    fail(stChecked, "Authentizität und Integrität NICHT bestätigt!");
    // The stored signature bytes are handed to verification as Base64 text.
    if (VerifyTextSignature(sender, digest, EncodeBase64Text(signature.data(), signature.size())))
        r.error.clear();
    return r;
}

} // namespace vmq
