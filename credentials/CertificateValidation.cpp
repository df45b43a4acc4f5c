// Validation of a certificate against stores of anchors, and the readable description of one.

#include "credentials/CertBasedEncryption.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace vmq {

namespace {

// Valid and SelfSigned are only chosen when no reason bit is set; StorageError means the OpenSSL
// store or context could not be created.
enum class Outcome { Valid, SelfSigned, Invalid, StorageError };

// Reasons in the order the status text lists them.
enum Reason : unsigned {
    BadData = 1,
    Revoked = 2,
    NotYetValid = 4,
    Expired = 8,
    BadSignature = 16,
    UnknownCa = 32,
};

// Shared with CollectErrors through the context's app data while X509_verify_cert runs.
struct Validation {
    Outcome outcome = Outcome::Invalid;
    unsigned reasons = 0;
    bool selfSigned = false;
};

// The verify callback. Returning 1 for every error keeps verification going, so all reasons end up
// as bits. The self-signed errors only set the flag, so a self-signed certificate with no other
// fault ends as SelfSigned rather than Invalid.
int CollectErrors(int ok, X509_STORE_CTX* ctx)
{
    if (ok)
        return 1;
    auto* result = static_cast<Validation*>(X509_STORE_CTX_get_app_data(ctx));
    switch (X509_STORE_CTX_get_error(ctx)) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        result->selfSigned = true;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID:
        result->reasons |= NotYetValid;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        result->reasons |= Expired;
        break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        result->reasons |= BadSignature;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        result->reasons |= UnknownCa;
        break;
    case X509_V_ERR_CERT_REVOKED:
        result->reasons |= Revoked;
        break;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
        break; // revocation is known only from a list in the store's folder
    default:
        result->reasons |= BadData;
        break;
    }
    return 1; // go on, so that every reason is collected
}

// Reads each *.crl file in each folder, at most 4 MiB of it, first as PEM and then as DER. `any`
// becomes true once one list is added. The store keeps its own reference, so the local CRL is
// freed. Clearing the queue drops the errors from failed PEM attempts.
void AddCrls(X509_STORE* store, const std::vector<std::string>& folders, bool& any)
{
    for (const std::string& folder : folders) {
        const QStringList files = QDir(QString::fromStdString(folder)).entryList({ "*.crl" }, QDir::Files);
        for (const QString& name : files) {
            QFile file(QString::fromStdString(folder) + '/' + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.read(4 * 1024 * 1024);
            BIO* in = BIO_new_mem_buf(bytes.constData(), int(bytes.size()));
            X509_CRL* crl = PEM_read_bio_X509_CRL(in, nullptr, nullptr, nullptr);
            if (!crl) {
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
                crl = d2i_X509_CRL(nullptr, &p, long(bytes.size()));
            }
            BIO_free(in);
            if (crl) {
                any = X509_STORE_add_crl(store, crl) == 1 || any;
                X509_CRL_free(crl);
            }
        }
    }
    ERR_clear_error();
}

// A null storage gives Invalid with BadData. PARTIAL_CHAIN lets any anchor in the store end the
// chain even if it is not a root. CRL checking is switched on only when a list was loaded. The
// return of X509_verify_cert is not used: the outcome comes only from what the callback collected.
Validation ValidateAgainst(const TCertificate& cert, const TCertStorage* storage)
{
    Validation result;
    if (!storage) {
        result.reasons = BadData;
        return result;
    }
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (!store || !ctx) {
        X509_STORE_free(store);
        X509_STORE_CTX_free(ctx);
        result.outcome = Outcome::StorageError;
        return result;
    }
    for (const auto& anchor : storage->Certificates)
        X509_STORE_add_cert(store, anchor->Cert());
    bool crls = false;
    AddCrls(store, storage->CrlFolders, crls);
    unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_CHECK_SS_SIGNATURE;
    if (crls)
        flags |= X509_V_FLAG_CRL_CHECK;
    X509_STORE_set_flags(store, flags);
    X509_STORE_set_verify_cb(store, CollectErrors);
    X509_STORE_CTX_init(ctx, store, cert.Cert(), nullptr);
    X509_STORE_CTX_set_app_data(ctx, &result);
    X509_verify_cert(ctx);
    ERR_clear_error();
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    if (result.reasons == 0)
        result.outcome = result.selfSigned ? Outcome::SelfSigned : Outcome::Valid;
    else
        result.outcome = Outcome::Invalid;
    return result;
}

// Example: Invalid with Expired and UnknownCa gives "Zertifikat ist nicht gültig\r\nAbgelaufen,
// Unbekannte CA". The chop removes only the separator after the last reason, since the first line
// ends in "\r\n".
QString StatusText(const Validation& v)
{
    QString text;
    switch (v.outcome) {
    case Outcome::Valid:
        text = QStringLiteral("Zertifikat ist gültig\r\n");
        break;
    case Outcome::SelfSigned:
        text = QStringLiteral("Zertifikat ist vom Typ SelfSigned (vom Besitzer selbst unterschrieben). Bitte "
                              "vergewissern Sie sich, dass das Zertifikat echt ist!\r\n");
        break;
    case Outcome::Invalid:
        text = QStringLiteral("Zertifikat ist nicht gültig\r\n");
        break;
    case Outcome::StorageError:
        text = QStringLiteral("Zertifikat ist Speicher Fehler\r\n");
        break;
    }
    const std::pair<unsigned, const char*> reasons[] = {
        { BadData, "Fehlerhafte  Daten, " },
        { Revoked, "Widerrufen, " },
        { NotYetValid, "Noch nicht gültig, " },
        { Expired, "Abgelaufen, " },
        { BadSignature, "Ungültige Signatur, " },
        { UnknownCa, "Unbekannte CA, " },
    };
    for (const auto& [bit, words] : reasons)
        if (v.reasons & bit)
            text += QString::fromUtf8(words);
    if (text.endsWith(QStringLiteral(", ")))
        text.chop(2);
    return text;
}

} // namespace

// Tries the given storage first, then the system stores ROOT, CA, MY and SPC in that order, and
// stops at the first Valid or SelfSigned. If FromStore yields null, ValidateAgainst reports
// BadData and the loop goes on.
bool ValidateCertificate(const TCertificate* cert, const TCertStorage* storage, QString& status)
{
    if (!cert || !cert->Cert()) {
        status = StatusText(Validation { Outcome::Invalid, BadData, false });
        return false;
    }
    Validation v = ValidateAgainst(*cert, storage);
    const auto settled = [&] { return v.outcome == Outcome::Valid || v.outcome == Outcome::SelfSigned; };
    for (const char* store : { "ROOT", "CA", "MY", "SPC" }) {
        if (settled())
            break;
        const std::unique_ptr<TCertStorage> system = TCertStorage::FromStore(store);
        v = ValidateAgainst(*cert, system.get());
    }
    // When nothing settled, the given storage is checked again, so the status reports its reasons
    // rather than those of the last system store.
    if (!settled())
        v = ValidateAgainst(*cert, storage);
    status = StatusText(v);
    // Only Valid returns true; a self-signed certificate returns false, and its warning text is in
    // status.
    return v.outcome == Outcome::Valid;
}

} // namespace vmq
