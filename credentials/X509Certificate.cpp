/*
 * TCertificate owns an OpenSSL X509 certificate and EVP_PKEY key and frees them in its destructor.
 * A locked key is kept as PKCS#12 DER bytes and parsed only in Unlock. FromDer, FromPem and the
 * copy methods all pass through Adopt, which returns null when there is no certificate. The
 * results export as DER, as a SHA-1 thumbprint or as a new PKCS#12.
 */
#include "credentials/X509Certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace vmq {

namespace {

// More than OpenSSL's default of 2,048 rounds; the passphrase guards a private key at rest.
constexpr int kPkcs12Iterations = 200000;

// The passphrase as a zero-terminated text for OpenSSL, in a buffer that wipes itself.
SecureString Terminated(const SecureString& passphrase)
{
    SecureString text = passphrase.clone();
    text.push_back('\0');
    return text;
}

} // namespace

TCertificate::~TCertificate()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
    // The locked PKCS#12 bytes are overwritten before the string releases them.
    if (!m_lockedKey.empty())
        OPENSSL_cleanse(m_lockedKey.data(), m_lockedKey.size());
}

std::unique_ptr<TCertificate> TCertificate::Adopt(X509* cert, EVP_PKEY* key)
{
    // The key is freed even without a certificate, so ownership passes to Adopt on every path.
    if (!cert) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    auto result = std::make_unique<TCertificate>();
    result->m_cert = cert;
    result->m_key = key;
    return result;
}

void TCertificate::Assign(std::unique_ptr<TCertificate> other)
{
    if (!other)
        return;
    // The swapped-out old objects move into `other`, which frees them when it is destroyed at the
    // end of this call.
    std::swap(m_cert, other->m_cert);
    std::swap(m_key, other->m_key);
    std::swap(m_lockedKey, other->m_lockedKey);
}

std::unique_ptr<TCertificate> TCertificate::FromDer(std::string_view der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // Clears the thread's OpenSSL error queue, so a failed parse leaves nothing for later OpenSSL
    // calls to report. Bad input simply yields null.
    ERR_clear_error();
    return Adopt(cert, nullptr);
}

std::unique_ptr<TCertificate> TCertificate::FromPem(std::string_view pem)
{
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Only the first certificate in the PEM text is read.
    X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    ERR_clear_error();
    return Adopt(cert, nullptr);
}

bool TCertificate::Unlock(const SecureString& passphrase)
{
    // An already open key returns true without checking the passphrase.
    if (m_key)
        return true;
    if (m_lockedKey.empty())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(m_lockedKey.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(m_lockedKey.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const SecureString pass = Terminated(passphrase);
    // Success needs a parsed store, a key, and a match between that key and m_cert. The store's
    // own certificate is discarded, and m_lockedKey is kept.
    const bool ok = p12 && PKCS12_parse(p12, pass.view().data(), &key, &cert, nullptr) == 1 && key
        && X509_check_private_key(m_cert, key) == 1;
    PKCS12_free(p12);
    X509_free(cert);
    ERR_clear_error();
    if (!ok) {
        EVP_PKEY_free(key);
        return false;
    }
    m_key = key;
    return true;
}

std::string TCertificate::Der() const
{
    unsigned char* out = nullptr;
    const int length = i2d_X509(m_cert, &out);
    if (length <= 0)
        return std::string();
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return der;
}

std::string TCertificate::Thumbprint() const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-1 gives 20 bytes, and each byte becomes two digits, high half first. For example, the
    // byte 0x3c becomes "3c", for 40 digits in all.
    if (!m_cert || X509_digest(m_cert, EVP_sha1(), digest, &length) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::unique_ptr<TCertificate> TCertificate::CopyWithoutKey() const
{
    return m_cert ? Adopt(X509_dup(m_cert), nullptr) : nullptr;
}

std::unique_ptr<TCertificate> TCertificate::CopyWithKey() const
{
    if (!m_cert || !m_key)
        return nullptr;
    EVP_PKEY* key = EVP_PKEY_dup(m_key);
    if (!key)
        return nullptr;
    return Adopt(X509_dup(m_cert), key);
}

std::string TCertificate::ToPkcs12(const SecureString& passphrase) const
{
    // Without an open key or with an empty passphrase, the result is empty.
    if (!m_cert || !m_key || passphrase.empty())
        return std::string();
    const SecureString pass = Terminated(passphrase);
    PKCS12* p12 = PKCS12_create_ex(pass.view().data(), nullptr, m_key, m_cert, nullptr, NID_aes_256_cbc, NID_aes_256_cbc,
        kPkcs12Iterations, kPkcs12Iterations, 0, nullptr, nullptr);
    if (!p12)
        return std::string();
    // Sets a SHA-256 MAC over the store, keyed by the same passphrase, at the same iteration count
    // as the encryption.
    PKCS12_set_mac(p12, pass.view().data(), -1, nullptr, 0, kPkcs12Iterations, EVP_sha256());
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(p12, &out);
    PKCS12_free(p12);
    if (length <= 0)
        return std::string();
    std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    // The DER buffer holds the encrypted key, so it is wiped before it is freed.
    OPENSSL_clear_free(out, static_cast<size_t>(length));
    return bytes;
}

} // namespace vmq
