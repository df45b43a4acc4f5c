/*
 * Wraps OpenSSL CMS and certificate calls for drive passwords and signatures, and keeps the
 * certificate store folders in step with TCertificate objects. Each operation builds memory BIOs
 * over the input, runs one CMS call, and clears the OpenSSL error queue so a failure leaves no
 * errors for later calls. Results are either raw DER or Base64 text. The passphrase provider for
 * locked keys is process-wide state, guarded by a mutex and set before CloneCertificateWithKey
 * needs it.
 */
#include "credentials/CertBasedEncryption.h"
#include "platform/FailureLog.h"

#include "core/Encoding.h"
#include "core/OpenSslPointers.h"
#include "platform/CertStoreFolder.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDateTime>
#include <QDir>

#include <mutex>

namespace vmq {

namespace {

using openssl::BioPtr;
using openssl::CmsPtr;
using CertsPtr = openssl::CertStackPtr;

// BIO_new_mem_buf reads the caller's bytes in place, so the viewed bytes must outlive the BIO.
BioPtr MemoryBio(std::string_view bytes) { return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()))); }

std::string BioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string CmsDer(CMS_ContentInfo* cms)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || i2d_CMS_bio(out.get(), cms) != 1)
        return std::string();
    return BioBytes(out.get());
}

// The up-ref gives the stack its own reference to the certificate. If the up-ref fails, the stack
// is returned empty, and the CMS call using it then fails.
CertsPtr OneCert(X509* cert)
{
    CertsPtr certs(sk_X509_new_null());
    if (certs && X509_up_ref(cert) == 1)
        sk_X509_push(certs.get(), cert);
    return certs;
}

// Surrounding whitespace is trimmed before decoding. A decoding exception is logged and turned
// into false.
bool DecodeBase64(std::string_view text, std::string& bytes)
{
    try {
        bytes = Base64ToString(TrimCertText(text));
        return true;
    } catch (...) {
        vmq::LogCaughtException("decoding a certificate text");
        return false;
    }
}

// Empty DER counts as failure. raw hands back the DER bytes themselves; otherwise the result is
// Base64 text of them.
bool Finish(std::string der, bool raw, std::string& result)
{
    if (der.empty())
        return false;
    result = raw ? std::move(der) : EncodeBase64Text(der.data(), der.size());
    return true;
}

std::mutex gProviderMutex;
PrivateKeyPassphrase gPassphraseProvider;

} // namespace

// Example: " abc\r\n" becomes "abc". Text consisting only of bytes <= 32 becomes empty.
std::string_view TrimCertText(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

bool EncryptTextForCertificate(const TCertificate* recipient, std::string_view text, bool raw, std::string& result,
    bool trim)
{
    // The result is cleared first, so every failure path leaves it empty.
    result.clear();
    if (!recipient || !recipient->Cert())
        return false;
    const std::string_view content = trim ? TrimCertText(text) : text;
    CertsPtr recipients = OneCert(recipient->Cert());
    BioPtr in = MemoryBio(content);
    // CMS_BINARY keeps the bytes unchanged, with no MIME line-end translation, so decryption
    // returns exactly what was enveloped.
    CmsPtr cms(CMS_encrypt(recipients.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    ERR_clear_error();
    return cms && Finish(CmsDer(cms.get()), raw, result);
}

bool DecryptTextWithCertificate(const TCertificate* own, std::string_view base64, SecureString& result)
{
    // Any previous content is wiped before anything can fail, so false always leaves an empty
    // result.
    result.wipe();
    if (!own || !own->Cert() || !own->Key())
        return false;
    std::string der;
    if (!DecodeBase64(base64, der))
        return false;
    BioPtr in = MemoryBio(der);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    BioPtr out(BIO_new(BIO_s_mem()));
    const bool ok = cms && out && CMS_decrypt(cms.get(), own->Key(), own->Cert(), nullptr, out.get(), CMS_BINARY) == 1;
    ERR_clear_error();
    if (!ok)
        return false;
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    if (length > 0) {
        result.assign(std::string_view(data, static_cast<size_t>(length)));
        // The decrypted bytes in the BIO's buffer are zeroed after copying, so the plaintext is
        // held only by the SecureString.
        OPENSSL_cleanse(data, static_cast<size_t>(length));
    }
    // A message that decrypts to nothing is reported as false.
    return !result.empty();
}

bool SignTextWithCertificate(const TCertificate* signer, std::string_view text, bool raw, std::string& result,
    bool includeCertificates)
{
    result.clear();
    if (!signer || !signer->Cert() || !signer->Key())
        return false;
    const unsigned flags = CMS_DETACHED | CMS_BINARY | (includeCertificates ? 0 : CMS_NOCERTS);
    BioPtr in = MemoryBio(TrimCertText(text));
    // CMS_PARTIAL creates an empty SignedData, so the signer can be added with SHA-1 before
    // CMS_final hashes the trimmed text.
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL));
    const bool ok = cms && CMS_add1_signer(cms.get(), signer->Cert(), signer->Key(), EVP_sha1(), flags)
        && CMS_final(cms.get(), in.get(), nullptr, flags) == 1;
    ERR_clear_error();
    return ok && Finish(CmsDer(cms.get()), raw, result);
}

bool VerifyTextSignature(const TCertificate* cert, std::string_view text, std::string_view base64Signature)
{
    if (!cert || !cert->Cert())
        return false;
    std::string der;
    if (!DecodeBase64(base64Signature, der))
        return false;
    BioPtr signatureBio = MemoryBio(der);
    CmsPtr cms(d2i_CMS_bio(signatureBio.get(), nullptr));
    if (!cms)
        return false;
    const std::string_view content = TrimCertText(text);
    // The given certificate is the only one offered: one carried in the message is never taken
    // for the partner's.
    CertsPtr certs = OneCert(cert->Cert());
    // NOINTERN ignores certificates carried in the message. NO_SIGNER_CERT_VERIFY skips chain
    // building, so only the signature against the given certificate is checked.
    const unsigned flags = CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY;
    bool ok = false;
    if (CMS_is_detached(cms.get())) {
        BioPtr data = MemoryBio(content);
        ok = CMS_verify(cms.get(), certs.get(), nullptr, data.get(), nullptr, flags) == 1;
    } else {
        BioPtr out(BIO_new(BIO_s_mem()));
        // For a signature that carries its content, the embedded content must also equal the
        // trimmed text, or the check fails.
        ok = CMS_verify(cms.get(), certs.get(), nullptr, nullptr, out.get(), flags) == 1 && BioBytes(out.get()) == content;
    }
    ERR_clear_error();
    return ok;
}

std::unique_ptr<TCertStorage> TCertStorage::FromStore(const std::string& store)
{
    auto storage = std::make_unique<TCertStorage>();
    // Entries whose DER does not parse are skipped rather than failing the whole load.
    for (const CertStoreFolder::Entry& entry : CertStoreFolder::List(store))
        if (auto cert = TCertificate::FromDer(entry.der))
            storage->Certificates.push_back(std::move(cert));
    storage->CrlFolders = { CertStoreFolder::UserStoreFolder(store), CertStoreFolder::MachineStoreFolder(store) };
    return storage;
}

void SetPrivateKeyPassphraseProvider(PrivateKeyPassphrase provider)
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    gPassphraseProvider = std::move(provider);
}

std::unique_ptr<TCertificate> CloneCertificateWithKey(const TCertificate* cert)
{
    if (!cert || !cert->Cert() || !cert->HasPrivateKey())
        return nullptr;
    if (!cert->IsKeyLocked())
        return cert->CopyWithKey();
    PrivateKeyPassphrase provider;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        // The provider is copied under the lock and called outside it, so a provider that shows a
        // dialog does not block SetPrivateKeyPassphraseProvider.
        provider = gPassphraseProvider;
    }
    SecureString passphrase;
    if (!provider || !provider(passphrase))
        return nullptr;
    // The copy starts without a key, receives the locked blob, and is unlocked with the
    // passphrase. A cancelled prompt or a wrong passphrase returns null.
    std::unique_ptr<TCertificate> copy = cert->CopyWithoutKey();
    copy->SetLockedKey(cert->LockedKey());
    if (!copy->Unlock(passphrase))
        return nullptr;
    // Once opened, the copy's locked blob is emptied.
    copy->SetLockedKey(std::string());
    return copy;
}

bool AddCertificateToWinStore(const std::string& store, const TCertificate* cert, const SecureString& passphrase)
{
    if (!cert || !cert->Cert())
        return false;
    CertStoreFolder::Entry entry;
    entry.thumbprint = cert->Thumbprint();
    entry.der = cert->Der();
    // A locked key is stored as its existing protected blob; an open key is exported as PKCS#12
    // under the given passphrase.
    entry.pkcs12 = cert->IsKeyLocked() ? cert->LockedKey() : cert->ToPkcs12(passphrase);
    (void)CertStoreFolder::Add(store, entry); // a failed add shows in the read-back
    TCertificate stored;
    int index = -1;
    if (!ReadCertificateFromWinStore(entry.thumbprint, store, stored, index))
        return false;
    // Success is judged only by reading the entry back with a private key. A failed read-back
    // returns false without removing anything.
    if (stored.HasPrivateKey())
        return true;
    // The add failed either way; an entry that stays is one without its key, as read back.
    (void)CertStoreFolder::Remove(store, entry.thumbprint);
    return false;
}

bool ReadCertificateFromWinStore(const std::string& thumbprint, const std::string& store, TCertificate& cert,
    int& index)
{
    if (!CertStoreFolder::IsThumbprint(thumbprint))
        return false;
    const std::vector<CertStoreFolder::Entry> entries = CertStoreFolder::List(store);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The argument is lowercased before comparing, so an uppercase thumbprint matches an entry
        // listed in lowercase.
        if (entries[i].thumbprint != QString::fromStdString(thumbprint).toLower().toStdString())
            continue;
        std::unique_ptr<TCertificate> found = TCertificate::FromDer(entries[i].der);
        // The first matching entry decides: if its DER does not parse, the search ends with false
        // instead of looking at later entries.
        if (!found)
            return false;
        found->SetLockedKey(entries[i].pkcs12);
        cert.Assign(std::move(found));
        // The index is the entry's position in CertStoreFolder::List order.
        index = static_cast<int>(i);
        return true;
    }
    return false;
}

std::string CertificateToPEMText(const TCertificate* cert)
{
    if (!cert || !cert->Cert())
        return std::string();
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), cert->Cert()) != 1)
        return std::string();
    std::string pem;
    // PEM output uses LF line ends; a CR is inserted before each one, so "A\nB\n" becomes
    // "A\r\nB\r\n".
    for (char c : BioBytes(out.get())) {
        if (c == '\n')
            pem += '\r';
        pem += c;
    }
    return pem;
}

std::string EncodeBase64Text(const void* bytes, size_t count)
{
    // A null pointer or zero count gives an empty string instead of encoding.
    if (!bytes || count == 0)
        return std::string();
    return StringToBase64(std::string_view(static_cast<const char*>(bytes), count));
}

} // namespace vmq
