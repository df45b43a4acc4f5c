#pragma once

// One X.509 certificate with an optional private key. The key is either open (an EVP_PKEY) or
// locked: the passphrase-protected PKCS#12 bytes of a store, opened only when a passphrase is
// given. A locked key counts as present.

#include "core/SecureString.h"

#include <memory>
#include <string>
#include <string_view>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace vmq {

class TCertificate {
public:
    TCertificate() = default;
    ~TCertificate();
    TCertificate(const TCertificate&) = delete;
    TCertificate& operator=(const TCertificate&) = delete;

    static std::unique_ptr<TCertificate> FromDer(std::string_view der);
    static std::unique_ptr<TCertificate> FromPem(std::string_view pem);
    // Takes ownership of both; `key` may be null.
    static std::unique_ptr<TCertificate> Adopt(X509* cert, EVP_PKEY* key);

    // Takes over the other's certificate, key and locked key.
    void Assign(std::unique_ptr<TCertificate> other);

    X509* Cert() const { return m_cert; }
    EVP_PKEY* Key() const { return m_key; }
    bool HasPrivateKey() const { return m_key || !m_lockedKey.empty(); }
    bool IsKeyLocked() const { return !m_key && !m_lockedKey.empty(); }

    void SetLockedKey(std::string pkcs12) { m_lockedKey = std::move(pkcs12); }
    const std::string& LockedKey() const { return m_lockedKey; }
    // Opens the locked key with the passphrase; false for a wrong one.
    [[nodiscard]] bool Unlock(const SecureString& passphrase);

    std::string Der() const;
    std::string Thumbprint() const; // SHA-1 of the DER bytes, 40 lower-case hexadecimal digits
    std::unique_ptr<TCertificate> CopyWithoutKey() const;
    // The open key's copy; null when the key is locked or missing.
    std::unique_ptr<TCertificate> CopyWithKey() const;
    // The certificate with its open key as PKCS#12: PBES2 with AES-256 and a high iteration count.
    std::string ToPkcs12(const SecureString& passphrase) const;

private:
    X509* m_cert = nullptr;
    EVP_PKEY* m_key = nullptr;
    std::string m_lockedKey;
};

} // namespace vmq
