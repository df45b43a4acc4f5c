#include "core/CheckCertificateInFile.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <iterator>

using namespace vmq;

namespace {

// A certificate with its key, made for the test: CA or leaf, signed by `issuer` or by itself.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Identity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

void Make(Identity& id, const char* commonName, const Identity* issuer, bool ca, const char* eku = nullptr,
    int nameNid = NID_commonName)
{
    id.key = EVP_EC_gen("P-256");
    ASSERT_NE(id.key, nullptr);
    id.cert = X509_new();
    X509_set_version(id.cert, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 3600L * 24 * 30);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME* name = X509_get_subject_name(id.cert);
    X509_NAME_add_entry_by_NID(name, nameNid, MBSTRING_UTF8, (const unsigned char*)commonName, -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : id.cert;
    X509_set_issuer_name(id.cert, X509_get_subject_name(issuerCert));
    AddExtension(id.cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ca)
        AddExtension(id.cert, issuerCert, NID_key_usage, "keyCertSign,cRLSign");
    if (eku)
        AddExtension(id.cert, issuerCert, NID_ext_key_usage, eku);
    ASSERT_GT(X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256()), 0);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "<file>.sig": a detached DER SignedData by each signer, carrying its certificate and `extra`.
void Sign(const std::string& file, std::initializer_list<const Identity*> signers, const Identity* extra = nullptr)
{
    const std::string content = ReadBytes(file);
    BIO* in = BIO_new_mem_buf(content.data(), int(content.size()));
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL);
    for (const Identity* signer : signers)
        ASSERT_NE(CMS_add1_signer(cms, signer->cert, signer->key, EVP_sha256(), CMS_BINARY), nullptr);
    if (extra)
        CMS_add1_cert(cms, extra->cert);
    ASSERT_EQ(CMS_final(cms, in, nullptr, CMS_BINARY | CMS_DETACHED), 1);
    BIO* out = BIO_new_file((file + ".sig").c_str(), "wb");
    ASSERT_EQ(i2d_CMS_bio(out, cms), 1);
    BIO_free(out);
    BIO_free(in);
    CMS_ContentInfo_free(cms);
}

void WritePem(const std::string& path, X509* cert)
{
    BIO* out = BIO_new_file(path.c_str(), "w");
    PEM_write_bio_X509(out, cert);
    BIO_free(out);
}

class ModuleSignatures : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        Make(anchor, "Velmorande Root", nullptr, true);
        Make(intermediate, "Velmorande Code CA", &anchor, true);
        Make(listed, "Velmorande Software", &intermediate, false, "codeSigning");
        Make(unlisted, "Someone Else", &anchor, false);
        Make(emailOnly, "Velmorande Software", &anchor, false, "emailProtection");
        Make(foreignCa, "Foreign Root", nullptr, true);
        Make(foreign, "Velmorande Software", &foreignCa, false, "codeSigning");
        Make(selfSigned, "Velmorande Software", nullptr, false);
        Make(byUnit, "Velmorande Unit", &anchor, false, nullptr, NID_organizationalUnitName);
    }
    static Identity anchor, intermediate, listed, unlisted, emailOnly, foreignCa, foreign, selfSigned, byUnit;

    vmqtest::TempSystemRoot root;
    std::string anchorFile = root.sub("codesign-anchor.pem");
    std::string module = root.sub("ZORA19.dll");
    void SetUp() override
    {
        WritePem(anchorFile, anchor.cert);
        WriteBytes(module, std::string("module bytes \0 with a zero", 26));
    }
    bool Trusted() { return IsFileTrusted(module, anchorFile); }
    bool SignedBy() { return IsFileSignedBy(module, { "Other", "Velmorande Software", "Velmorande Unit" }); }
};

Identity ModuleSignatures::anchor, ModuleSignatures::intermediate, ModuleSignatures::listed, ModuleSignatures::unlisted,
    ModuleSignatures::emailOnly, ModuleSignatures::foreignCa, ModuleSignatures::foreign, ModuleSignatures::selfSigned,
    ModuleSignatures::byUnit;

} // namespace

TEST_F(ModuleSignatures, TableOverBothChecks)
{
    struct Case {
        const char* what;
        std::function<void(ModuleSignatures&)> prepare;
        bool trusted, signedBy;
    };
    const Case cases[] = {
        { "unsigned", [](ModuleSignatures&) {}, false, false },
        { "listed signer through the intermediate", [](ModuleSignatures& t) { Sign(t.module, { &listed }, &intermediate); }, true, true },
        { "intermediate not carried", [](ModuleSignatures& t) { Sign(t.module, { &listed }); }, false, true },
        { "unlisted signer", [](ModuleSignatures& t) { Sign(t.module, { &unlisted }); }, true, false },
        { "usage without code signing", [](ModuleSignatures& t) { Sign(t.module, { &emailOnly }); }, false, true },
        { "foreign CA", [](ModuleSignatures& t) { Sign(t.module, { &foreign }, &foreignCa); }, false, true },
        { "self-signed", [](ModuleSignatures& t) { Sign(t.module, { &selfSigned }); }, false, true },
        { "two signers", [](ModuleSignatures& t) { Sign(t.module, { &unlisted, &byUnit }); }, true, false },
        { "name from the unit", [](ModuleSignatures& t) { Sign(t.module, { &byUnit }); }, true, true },
        { "tampered after signing",
            [](ModuleSignatures& t) {
                Sign(t.module, { &listed }, &intermediate);
                WriteBytes(t.module, "changed");
            },
            false, false },
        { "another file's signature",
            [](ModuleSignatures& t) {
                const std::string other = t.root.sub("other.dll");
                WriteBytes(other, "other module");
                Sign(other, { &listed }, &intermediate);
                WriteBytes(t.module + ".sig", ReadBytes(other + ".sig"));
            },
            false, false },
        { "garbage signature", [](ModuleSignatures& t) { WriteBytes(t.module + ".sig", "not DER"); }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::remove((module + ".sig").c_str());
        c.prepare(*this);
        EXPECT_EQ(Trusted(), c.trusted);
        EXPECT_EQ(SignedBy(), c.signedBy);
    }
}

TEST_F(ModuleSignatures, NamesCompareWithCaseAndTheAnchorMustExist)
{
    Sign(module, { &listed }, &intermediate);
    EXPECT_FALSE(IsFileSignedBy(module, { "velmorande software" }));
    EXPECT_FALSE(IsFileSignedBy(module, {}));
    EXPECT_FALSE(IsFileTrusted(module, root.sub("missing.pem")));
    WriteBytes(anchorFile, "no certificate here");
    EXPECT_FALSE(IsFileTrusted(module, anchorFile));
}
