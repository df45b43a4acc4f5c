#include "core/CheckCertificateInFile.h"

#include "core/OpenSslPointers.h"
#include "core/RuntimeLibrary.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace vmq {

namespace {

using openssl::BioPtr;
using openssl::CertStackPtr;
using openssl::CmsPtr;
using openssl::StoreCtxPtr;
using openssl::StorePtr;
using SignerStackPtr = openssl::BorrowedCertStackPtr;

bool ReadWhole(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The parsed detached signature, verified over the file's bytes (the signer's certificate is not
// judged here).
struct VerifiedSignature {
    CmsPtr cms;
    // Declared after cms so it is destroyed first; the certificates it lists belong to cms.
    SignerStackPtr signers;
};

bool VerifyOverFile(const std::string& file, VerifiedSignature& result)
{
    std::string signature;
    // The signature first: an unsigned module fails without a look at the module.
    if (!ReadWhole(file + ".sig", signature) || signature.empty())
        return false;
    BioPtr signatureBio(BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
    result.cms.reset(d2i_CMS_bio(signatureBio.get(), nullptr));
    if (!result.cms)
        return false;
    // The module is hashed as it is read, in the verifier's small pieces: a module of any size is
    // read once and never held whole.
    BioPtr contentBio(BIO_new_file(file.c_str(), "rb"));
    if (!contentBio) {
        ERR_clear_error();
        return false;
    }
    // CMS_BINARY keeps the bytes as they are, CMS_DETACHED reads them from contentBio, and
    // CMS_NO_SIGNER_CERT_VERIFY leaves the signer's certificate to SignersChainToAnchor.
    const bool verified = CMS_verify(result.cms.get(), nullptr, nullptr, contentBio.get(), nullptr,
                              CMS_BINARY | CMS_DETACHED | CMS_NO_SIGNER_CERT_VERIFY)
        == 1;
    // Cleared whatever the outcome, so this failure's errors do not surface in later OpenSSL calls
    // on this thread.
    ERR_clear_error();
    if (!verified)
        return false;
    result.signers.reset(CMS_get0_signers(result.cms.get()));
    // A verified signature without signer certificates fails here, so OneListedSigner can take
    // element 0.
    return result.signers && sk_X509_num(result.signers.get()) > 0;
}

// A missing anchor file, or one from which no certificate was added, gives null and so fails every
// chain check.
StorePtr AnchorStore(const std::string& anchorPemFile)
{
    StorePtr store(X509_STORE_new());
    BioPtr in(BIO_new_file(anchorPemFile.c_str(), "r"));
    if (!store || !in)
        return nullptr;
    int anchors = 0;
    // Reading stops at the end of the file or at the first certificate that does not parse.
    while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        anchors += X509_STORE_add_cert(store.get(), cert) == 1 ? 1 : 0;
        X509_free(cert);
    }
    ERR_clear_error();
    return anchors > 0 ? std::move(store) : nullptr;
}

bool AllowsCodeSigning(X509* cert)
{
    // A certificate without the extended key usage extension is unrestricted and passes.
    if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE))
        return true;
    return (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) != 0;
}

bool ChainsToAnchor(X509* signer, STACK_OF(X509) * carried, X509_STORE* anchors)
{
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    // The signature's own certificates serve only as untrusted intermediates; a chain must end at
    // an anchor of the store.
    if (!ctx || X509_STORE_CTX_init(ctx.get(), anchors, signer, carried) != 1)
        return false;
    // Any purpose: the code-signing rule is checked on the extended key usage below, since this
    // OpenSSL has no code-signing purpose.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_ANY);
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    ERR_clear_error();
    return ok;
}

std::string SubjectEntry(X509* cert, int nid)
{
    X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (index < 0)
        return std::string();
    unsigned char* utf8 = nullptr;
    // Takes the first entry of that kind; the UTF-8 buffer is allocated by OpenSSL and freed after
    // the copy.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0)
        return std::string();
    std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::string SimpleDisplayName(X509* cert)
{
    // A certificate with common name "Build" and an organisation yields "Build"; with none of the
    // four entries the name is empty.
    for (int nid : { NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress }) {
        std::string name = SubjectEntry(cert, nid);
        if (!name.empty())
            return name;
    }
    return std::string();
}

} // namespace

std::string CodeSigningAnchorPath() { return RuntimeLibrary::programFolder() + "/codesign-anchor.pem"; }

bool IsFileTrusted(const std::string& file) { return IsFileTrusted(file, CodeSigningAnchorPath()); }

namespace {

bool SignersChainToAnchor(const VerifiedSignature& signature, const std::string& anchorPemFile)
{
    StorePtr anchors = AnchorStore(anchorPemFile);
    if (!anchors)
        return false;
    CertStackPtr carried(CMS_get1_certs(signature.cms.get()));
    for (int i = 0; i < sk_X509_num(signature.signers.get()); ++i) {
        X509* signer = sk_X509_value(signature.signers.get(), i);
        // Every signer must allow code signing and chain to an anchor; one failing signer rejects
        // the file.
        if (!AllowsCodeSigning(signer) || !ChainsToAnchor(signer, carried.get(), anchors.get()))
            return false;
    }
    return true;
}

bool OneListedSigner(const VerifiedSignature& signature, const std::vector<std::string>& signerNames)
{
    // Counts signer infos, so a signature with two signers is refused even when both names are
    // listed.
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(signature.cms.get())) != 1)
        return false;
    const std::string name = SimpleDisplayName(sk_X509_value(signature.signers.get(), 0));
    // The comparison is exact; an empty display name matches nothing, not even an empty list
    // entry.
    for (const std::string& listed : signerNames)
        if (!name.empty() && name == listed)
            return true;
    return false;
}

} // namespace

bool IsFileTrusted(const std::string& file, const std::string& anchorPemFile)
{
    VerifiedSignature signature;
    return VerifyOverFile(file, signature) && SignersChainToAnchor(signature, anchorPemFile);
}

bool IsFileSignedBy(const std::string& file, const std::vector<std::string>& signerNames)
{
    VerifiedSignature signature;
    return VerifyOverFile(file, signature) && OneListedSigner(signature, signerNames);
}

bool IsFileTrustedAndSignedBy(
    const std::string& file, const std::string& anchorPemFile, const std::vector<std::string>& signerNames)
{
    VerifiedSignature signature;
    return VerifyOverFile(file, signature) && SignersChainToAnchor(signature, anchorPemFile)
        && OneListedSigner(signature, signerNames);
}

} // namespace vmq
