#include "core/CheckCertificateInFile.h"

#include "support/SigningIdentity.h"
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
using namespace vmqtest;

namespace {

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
