#pragma once

// The routines through which drives use X.509 certificates: a drive password enveloped for the
// holder of a certificate (the drive property "pki": DER EnvelopedData, AES-256-CBC, one RSA
// recipient), a signature of a drive's digest text (the property "sig": detached DER SignedData,
// SHA-1, no certificates), certificate validation against the stores, and the store access.
// None of them raises: failures give an empty result or false.

#include "core/SecureString.h"
#include "credentials/X509Certificate.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// Certificates a validation may take as anchors, with the revocation lists of their folder.
struct TCertStorage {
    std::vector<std::unique_ptr<TCertificate>> Certificates;
    std::vector<std::string> CrlFolders; // "*.crl" files (PEM or DER) in them are read
    // The store's certificates, the user's and the machine's, with both folders for revocation.
    static std::unique_ptr<TCertStorage> FromStore(const std::string& store);
};

// Bytes <= 32 removed at both ends.
std::string_view TrimCertText(std::string_view text);

// `trim` false envelopes the text exactly (a raw key may begin or end with such bytes).
[[nodiscard]] bool EncryptTextForCertificate(const TCertificate* recipient, std::string_view text, bool raw, std::string& result,
    bool trim = true);
[[nodiscard]] bool DecryptTextWithCertificate(const TCertificate* own, std::string_view base64, SecureString& result);
[[nodiscard]] bool SignTextWithCertificate(const TCertificate* signer, std::string_view text, bool raw, std::string& result,
    bool includeCertificates);
[[nodiscard]] bool VerifyTextSignature(const TCertificate* cert, std::string_view text, std::string_view base64Signature);
[[nodiscard]] bool ValidateCertificate(const TCertificate* cert, const TCertStorage* storage, QString& status);

// Asked for the passphrase of a locked private key; false when the user cancels.
using PrivateKeyPassphrase = std::function<bool(SecureString& passphrase)>;
void SetPrivateKeyPassphraseProvider(PrivateKeyPassphrase provider);
// A copy with its private key opened (asking the passphrase of a locked one); null without key.
std::unique_ptr<TCertificate> CloneCertificateWithKey(const TCertificate* cert);

// Adds the certificate with its private key, protected by `passphrase`; false (and nothing left
// in the store) when the key could not be stored with it.
[[nodiscard]] bool AddCertificateToWinStore(const std::string& store, const TCertificate* cert, const SecureString& passphrase);
// Fills `cert` with the store's certificate of that thumbprint and its (locked) key.
[[nodiscard]] bool ReadCertificateFromWinStore(const std::string& thumbprint, const std::string& store, TCertificate& cert,
    int& index);

std::string CertificateToPEMText(const TCertificate* cert); // line ends CR LF
std::string EncodeBase64Text(const void* bytes, size_t count);
void GetCertificateInfo(const TCertificate* cert, QStringList& lines);

} // namespace vmq
