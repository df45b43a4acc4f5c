#pragma once

// Code-signing identities made at run time with OpenSSL, and detached module signatures by them.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace vmqtest {

// A certificate with its key, made for the test: CA or leaf, signed by `issuer` or by itself.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Both free functions accept null, so an Identity that Make never finished is still freed.
    ~Identity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is given so that extensions that refer to the issuer can be derived from it.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // An ASSERT in a void helper returns from the helper only; the test goes on unless it checks
    // for a failure.
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline void Make(Identity& id, const char* commonName, const Identity* issuer, bool ca, const char* eku = nullptr,
    int nameNid = NID_commonName)
{
    id.key = EVP_EC_gen("P-256");
    ASSERT_NE(id.key, nullptr);
    id.cert = X509_new();
    // The value 2 means X.509 v3, which extensions require.
    X509_set_version(id.cert, 2);
    // Shared by every call in the process, so the serials run 1, 2, 3 and none repeat.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), serial++);
    // Valid from one hour back until 30 days ahead (3600 × 24 × 30 seconds).
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 3600L * 24 * 30);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME* name = X509_get_subject_name(id.cert);
    X509_NAME_add_entry_by_NID(name, nameNid, MBSTRING_UTF8, (const unsigned char*)commonName, -1, -1, 0);
    // Without an issuer the certificate is self-signed: its own subject becomes the issuer name
    // and its own key signs it.
    X509* issuerCert = issuer ? issuer->cert : id.cert;
    X509_set_issuer_name(id.cert, X509_get_subject_name(issuerCert));
    AddExtension(id.cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ca)
        AddExtension(id.cert, issuerCert, NID_key_usage, "keyCertSign,cRLSign");
    if (eku)
        AddExtension(id.cert, issuerCert, NID_ext_key_usage, eku);
    ASSERT_GT(X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256()), 0);
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream flushes and closes at the end of this statement; trunc replaces any
    // earlier content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "<file>.sig": a detached DER SignedData by each signer, carrying its certificate and `extra`.
inline void Sign(const std::string& file, std::initializer_list<const Identity*> signers, const Identity* extra = nullptr)
{
    // Streamed: a module may be larger than the test wants to hold.
    BIO* in = BIO_new_file(file.c_str(), "rb");
    ASSERT_NE(in, nullptr) << file;
    // CMS_PARTIAL leaves the structure open, so that signers and the extra certificate can be
    // added before CMS_final.
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL);
    for (const Identity* signer : signers)
        ASSERT_NE(CMS_add1_signer(cms, signer->cert, signer->key, EVP_sha256(), CMS_BINARY), nullptr);
    if (extra)
        CMS_add1_cert(cms, extra->cert);
    // Reads the file through the BIO and signs its bytes; CMS_DETACHED keeps the content out of
    // the output.
    ASSERT_EQ(CMS_final(cms, in, nullptr, CMS_BINARY | CMS_DETACHED), 1);
    BIO* out = BIO_new_file((file + ".sig").c_str(), "wb");
    // Written as DER, not PEM.
    ASSERT_EQ(i2d_CMS_bio(out, cms), 1);
    BIO_free(out);
    BIO_free(in);
    CMS_ContentInfo_free(cms);
}

inline void WritePem(const std::string& path, X509* cert)
{
    // Text mode, since PEM is text.
    BIO* out = BIO_new_file(path.c_str(), "w");
    PEM_write_bio_X509(out, cert);
    BIO_free(out);
}

} // namespace vmqtest
