#pragma once

// Owning pointers for OpenSSL objects, so every way out of a routine frees what it made.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace vmq::openssl {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

inline void FreeCertStack(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }
// A stack whose certificates belong to someone else (CMS_get0_signers).
inline void FreeBorrowedCertStack(STACK_OF(X509) * certs) { sk_X509_free(certs); }

using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;
using BorrowedCertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeBorrowedCertStack>>;

} // namespace vmq::openssl
