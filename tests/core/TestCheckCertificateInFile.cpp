/*
 * Tests IsFileTrusted, IsFileSignedBy and IsFileTrustedAndSignedBy on modules with detached
 * signatures in "<module>.sig". The suite builds its signing identities once and shares them. Each
 * case gets a fresh temp root holding the anchor PEM and a module with an embedded zero byte. A
 * table runs both checks per scenario, one case covers name matching and anchor files, and the
 * last measures in a forked child how a large module is read.
 */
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <iterator>

using namespace vmq;
using namespace vmqtest;

namespace {

class ModuleSignatures : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Identities with a null parent stand alone; listed chains through intermediate to anchor;
        // foreign chains to foreignCa; byUnit's name is given with NID_organizationalUnitName.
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
    // Static, so every case and every table row signs with the same identities; they are defined
    // at namespace scope below.
    static Identity anchor, intermediate, listed, unlisted, emailOnly, foreignCa, foreign, selfSigned, byUnit;

    vmqtest::TempSystemRoot root;
    // Members initialise in declaration order, so root exists before these two paths are made from
    // it.
    std::string anchorFile = root.sub("codesign-anchor.pem");
    std::string module = root.sub("ZORA19.dll");
    void SetUp() override
    {
        WritePem(anchorFile, anchor.cert);
        // The explicit length of 26 keeps the zero byte and the text after it, which a plain C
        // string would cut off.
        WriteBytes(module, std::string("module bytes \0 with a zero", 26));
    }
    bool Trusted() { return IsFileTrusted(module, anchorFile); }
    // The three names are the acceptable signers for every row.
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
    // Read from the rows: trust fails on a missing chain link, a wrong key usage, a foreign or
    // self-signed root, or a bad signature, but holds when no usage is given. SignedBy ignores the
    // chain, needs every signer's name in the list (two signers with one unlisted fail), and fails
    // on bytes that no longer match the signature.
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
        // SetUp is called again to rewrite the anchor and the module, and the old .sig is removed,
        // so no row sees the previous row's signature.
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
    // Names compare with case, and an empty list accepts nobody.
    EXPECT_FALSE(IsFileSignedBy(module, { "velmorande software" }));
    EXPECT_FALSE(IsFileSignedBy(module, {}));
    // A missing anchor file, or one without a certificate in it, makes any module untrusted.
    EXPECT_FALSE(IsFileTrusted(module, root.sub("missing.pem")));
    WriteBytes(anchorFile, "no certificate here");
    EXPECT_FALSE(IsFileTrusted(module, anchorFile));
}

namespace {

// What the process read and the most memory it held, from the kernel's own counts.
struct ProcessCounts {
    // rchar from /proc/self/io: bytes passed through read calls, whether or not they came from the
    // disk.
    long long bytesRead = 0;
    // ru_maxrss, which Linux reports in KiB.
    long long peakKiB = 0;
};

ProcessCounts CountsNow()
{
    ProcessCounts counts;
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    // The file is "key: value" lines; only rchar is kept.
    while (io >> key >> value)
        if (key == "rchar:")
            counts.bytesRead = value;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    counts.peakKiB = usage.ru_maxrss;
    return counts;
}

} // namespace

// Both checks of a large module in one pass over its bytes, in pieces: the process reads the
// module once and holds far less than its size. Counted in a child, whose peak is its own.
TEST_F(ModuleSignatures, ALargeModuleIsReadOnceInPiecesForBothChecks)
{
    // 256 MiB.
    constexpr long long kSize = 256LL << 20;
    {
        std::ofstream out(module, std::ios::binary | std::ios::trunc);
        out << "module head";
    }
    // truncate extends the file with zeros as a hole, so signing and reading it cost no disk
    // blocks.
    ASSERT_EQ(::truncate(module.c_str(), kSize), 0); // sparse: no disk space
    Sign(module, { &listed }, &intermediate);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        const ProcessCounts before = CountsNow();
        const bool good = IsFileTrustedAndSignedBy(module, anchorFile, { "Velmorande Software" });
        const ProcessCounts after = CountsNow();
        // Sent to the parent as three numbers: 1 if good, the bytes read during the call, and the
        // peak growth in KiB.
        const long long report[3] = { good ? 1 : 0, after.bytesRead - before.bytesRead, after.peakKiB - before.peakKiB };
        const bool written = ::write(pipeFds[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    long long report[3] = { -1, -1, -1 };
    const ssize_t got = ::read(pipeFds[0], report, sizeof report);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Anything short of the full report means the child failed before writing it.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));
    RecordProperty("bytes_read", std::to_string(report[1]));
    RecordProperty("peak_growth_kib", std::to_string(report[2]));
    EXPECT_EQ(report[0], 1) << "signed and trusted";
    EXPECT_GE(report[1], kSize) << "the whole module was read";
    // One pass reads at least 256 MiB; a second would bring it near 512 MiB, far past the 1 MiB
    // slack.
    EXPECT_LT(report[1], kSize + (1LL << 20)) << "read once, not " << double(report[1]) / kSize << " times";
    // 32 << 10 KiB is 32 MiB, an eighth of the module.
    EXPECT_LT(report[2], 32LL << 10) << "held " << report[2] / 1024 << " MiB of a 256 MiB module";
}
