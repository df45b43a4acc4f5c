/*
 * Tests the certificate functions built on OpenSSL. These cover enveloping a text for a
 * certificate's key and opening it again, and signing a digest text and verifying it. They also
 * cover validating a certificate against trust anchors, storing keyed certificates in per-user
 * store folders, and describing a certificate as text lines. A suite fixture creates one
 * self-signed root and two leaves it signs, once for all tests, while each test gets its own
 * TempSystemRoot. One test passes the produced DER to the openssl command line, and the last
 * drives the certificate info form through scripted dialogs.
 */
#include "credentials/CertBasedEncryption.h"

#include "credentials/TfmCertInfo.h"
#include "platform/CertStoreFolder.h"
#include "platform/DialogSeam.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

using namespace vmq;

namespace {

// Adds one X509v3 extension given in openssl config syntax. The context names issuer and subject
// for extensions that need them. The extension is freed here because X509_add_ext stores its own
// copy.
void Extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// An RSA certificate with its key; `signingKey` signs it (the issuer's, or its own).
std::unique_ptr<TCertificate> MakeCert(const char* cn, const TCertificate* issuer, bool ca, long fromSeconds = -3600,
    long toSeconds = 3600L * 24, EVP_PKEY* signingKey = nullptr)
{
    // Each call creates a new 1024-bit RSA key pair, which is handed to TCertificate::Adopt
    // together with the certificate.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    X509* cert = X509_new();
    // Version value 2 means an X.509 v3 certificate, the version that carries extensions.
    X509_set_version(cert, 2);
    // A static counter gives each certificate made during the run a distinct serial number,
    // starting at 100.
    static long serial = 100;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Validity runs from fromSeconds to toSeconds relative to now. The defaults span one hour ago
    // to one day ahead. Two negative offsets make an expired certificate, and two positive ones
    // make one not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8, (const unsigned char*)cn, -1, -1, 0);
    // Without an issuer the certificate takes its own subject as issuer name and extension issuer,
    // which makes it self-signed.
    X509* issuerCert = issuer ? issuer->Cert() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    Extension(cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    // The signing key is chosen in order: an explicit key, then the issuer's key, then the new key
    // itself. Passing another certificate's key gives a certificate whose signature does not match
    // its named issuer.
    X509_sign(cert, signingKey ? signingKey : issuer ? issuer->Key() : key, EVP_sha256());
    return TCertificate::Adopt(cert, key);
}

// Turns raw DER bytes into the Base64 text that the decrypt function takes.
std::string Base64Of(const std::string& bytes) { return EncodeBase64Text(bytes.data(), bytes.size()); }

class Certificates : public ::testing::Test {
public:
    // Key generation runs once per suite. The three certificates are released to raw pointers and
    // deleted again in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        root = MakeCert("Velmorande Test Root", nullptr, true).release();
        // partner and other both have the root as issuer, so they differ only in subject and key.
        partner = MakeCert("Partner", root, false).release();
        other = MakeCert("Someone Else", root, false).release();
    }
    static void TearDownTestSuite()
    {
        delete root;
        delete partner;
        delete other;
    }
    static TCertificate *root, *partner, *other;
    // Each test gets a fresh temporary root, since the store and command-line tests write files
    // below it.
    vmqtest::TempSystemRoot systemRoot;
};
TCertificate *Certificates::root, *Certificates::partner, *Certificates::other;

} // namespace

TEST_F(Certificates, PasswordEnvelopedForTheRecipientOnly)
{
    std::string pki;
    // With false as fourth argument the result is Base64 text on one line. The default last
    // argument trims surrounding whitespace, as the opened "geheim" shows.
    ASSERT_TRUE(EncryptTextForCertificate(partner, " \tgeheim \n", false, pki));
    EXPECT_EQ(pki.find('\n'), std::string::npos);
    SecureString opened;
    ASSERT_TRUE(DecryptTextWithCertificate(partner, pki, opened));
    EXPECT_EQ(opened.view(), "geheim");
    // Opening with another certificate's key fails and leaves the output empty, so no partial text
    // survives a failure.
    EXPECT_FALSE(DecryptTextWithCertificate(other, pki, opened));
    EXPECT_TRUE(opened.empty());
    // A raw key is enveloped exactly, edge bytes included.
    const std::string rawKey("\x09key\0with zero ", 15);
    // True as fourth argument returns DER bytes, hence Base64Of before opening. False as last
    // argument keeps the text as given instead of trimming it.
    ASSERT_TRUE(EncryptTextForCertificate(partner, rawKey, true, pki, false));
    ASSERT_TRUE(DecryptTextWithCertificate(partner, Base64Of(pki), opened));
    EXPECT_EQ(opened.view(), rawKey);
    EXPECT_FALSE(EncryptTextForCertificate(nullptr, "x", false, pki));
    // Text that is not Base64 is rejected rather than decrypted.
    EXPECT_FALSE(DecryptTextWithCertificate(partner, "not base64!", opened));
}

TEST_F(Certificates, SignatureOverTheDigestText)
{
    // The signed text is a 40-character hexadecimal digest.
    const std::string digest = "0123456789ABCDEF0123456789ABCDEF01234567";
    std::string sig;
    ASSERT_TRUE(SignTextWithCertificate(partner, digest, false, sig, false));
    // A trailing CRLF on the text still verifies, but changing its first character breaks the
    // signature, and a different certificate is refused.
    EXPECT_TRUE(VerifyTextSignature(partner, digest + "\r\n", sig));
    EXPECT_FALSE(VerifyTextSignature(partner, "1123456789ABCDEF0123456789ABCDEF01234567", sig));
    EXPECT_FALSE(VerifyTextSignature(other, digest, sig));
    // Signed by someone else who carries his own certificate: never taken for the partner's.
    std::string foreign;
    // True as last argument embeds the signer's certificate. Verification still checks against the
    // certificate passed in, so the embedded one cannot make the partner's check succeed.
    ASSERT_TRUE(SignTextWithCertificate(other, digest, false, foreign, true));
    EXPECT_FALSE(VerifyTextSignature(partner, digest, foreign));
    EXPECT_TRUE(VerifyTextSignature(other, digest, foreign));
    // A signature that does not decode gives false rather than an exception.
    EXPECT_FALSE(VerifyTextSignature(partner, digest, "####"));
}

TEST_F(Certificates, OpenSslCommandLineReadsBothProperties)
{
    // The test is skipped where no openssl executable can be found on the PATH.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command here";
    // Writes the bytes to a file below the temporary root and returns its path for the command
    // line.
    const auto write = [&](const char* name, const std::string& bytes) {
        QFile file(QString::fromStdString(systemRoot.sub(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), qint64(bytes.size()));
        return file.fileName();
    };
    BIO* pem = BIO_new(BIO_s_mem());
    // The private key is written unencrypted as PEM, because the cipher argument is null.
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into a string
    // before BIO_free.
    PEM_write_bio_PrivateKey(pem, partner->Key(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(pem, &data);
    const QString keyFile = write("partner.key", std::string(data, size_t(length)));
    BIO_free(pem);
    const QString certFile = write("partner.pem", CertificateToPEMText(partner));

    std::string pki;
    ASSERT_TRUE(EncryptTextForCertificate(partner, "Kennwort", true, pki));
    QProcess decrypt;
    // The stock cms tool opens the DER envelope with the partner's key and certificate. Exit code
    // 0 and the exact plaintext show that the output is standard CMS enveloped data.
    decrypt.start(openssl, { "cms", "-decrypt", "-inform", "DER", "-in", write("pki.der", pki), "-inkey", keyFile,
                               "-recip", certFile, "-binary" });
    ASSERT_TRUE(decrypt.waitForFinished(30000));
    EXPECT_EQ(decrypt.exitCode(), 0) << decrypt.readAllStandardError().toStdString();
    EXPECT_EQ(decrypt.readAllStandardOutput(), QByteArray("Kennwort"));

    std::string sig;
    const std::string digest = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";
    // True as third argument gives DER, and false as last leaves the signer certificate out. That
    // is why the verify call supplies it with -certfile and the printed structure shows the
    // certificates field absent.
    ASSERT_TRUE(SignTextWithCertificate(partner, digest, true, sig, false));
    QProcess verify;
    // -noverify skips chain validation, so only the signature over the detached content file is
    // checked.
    verify.start(openssl, { "cms", "-verify", "-binary", "-nointern", "-noverify", "-inform", "DER", "-in",
                              write("sig.der", sig), "-content", write("digest.txt", digest), "-certfile", certFile,
                              "-out", "/dev/null" });
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    QProcess count;
    count.start(openssl, { "cms", "-cmsout", "-print", "-inform", "DER", "-in", write("sig2.der", sig) });
    ASSERT_TRUE(count.waitForFinished(30000));
    EXPECT_TRUE(count.readAllStandardOutput().simplified().contains("certificates: <ABSENT>"));
}

TEST_F(Certificates, ValidationTexts)
{
    // Only the root, without its key, serves as trust anchor.
    auto anchors = std::make_unique<TCertStorage>();
    anchors->Certificates.push_back(root->CopyWithoutKey());
    auto selfSigned = MakeCert("Alone", nullptr, false);
    auto expired = MakeCert("Old", root, false, -7200, -3600);
    auto notYet = MakeCert("Early", root, false, 3600, 7200);
    // The issuing CA is a temporary that is destroyed at the end of this statement; only its
    // signature on the new certificate remains needed.
    auto unknownCa = MakeCert("Stranger", MakeCert("Other CA", nullptr, true).get(), false);
    // This certificate names the root as issuer but is signed with other's key, so its signature
    // fails against the root.
    auto forged = MakeCert("Forged", root, false, -3600, 3600, other->Key());
    struct Case {
        const char* what;
        const TCertificate* cert;
        const TCertStorage* storage;
        bool valid;
        QString status;
    };
    // The status starts with a valid or invalid line, and each failure adds its reason after CRLF.
    // A self-signed certificate gets a warning text of its own, and a null certificate or storage
    // reports the data error text, with its two blanks.
    const Case cases[] = {
        { "issued by the root", partner, anchors.get(), true, "Zertifikat ist gültig\r\n" },
        { "self-signed", selfSigned.get(), anchors.get(), false,
            "Zertifikat ist vom Typ SelfSigned (vom Besitzer selbst unterschrieben). Bitte vergewissern Sie sich, dass "
            "das Zertifikat echt ist!\r\n" },
        { "expired", expired.get(), anchors.get(), false, "Zertifikat ist nicht gültig\r\nAbgelaufen" },
        { "not yet valid", notYet.get(), anchors.get(), false, "Zertifikat ist nicht gültig\r\nNoch nicht gültig" },
        { "unknown CA", unknownCa.get(), anchors.get(), false, "Zertifikat ist nicht gültig\r\nUnbekannte CA" },
        { "bad signature", forged.get(), anchors.get(), false, "Zertifikat ist nicht gültig\r\nUngültige Signatur" },
        { "no storage", partner, nullptr, false, "Zertifikat ist nicht gültig\r\nFehlerhafte  Daten" },
        { "no certificate", nullptr, anchors.get(), false, "Zertifikat ist nicht gültig\r\nFehlerhafte  Daten" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString status;
        EXPECT_EQ(ValidateCertificate(c.cert, c.storage, status), c.valid);
        EXPECT_EQ(status, c.status);
    }
    // The user's ROOT store serves as well when the given storage does not.
    CertStoreFolder::Entry entry { root->Thumbprint(), root->Der(), "", false };
    ASSERT_TRUE(CertStoreFolder::Add("ROOT", entry));
    QString status;
    EXPECT_TRUE(ValidateCertificate(partner, nullptr, status));
}

TEST_F(Certificates, StoresKeepKeysOnlyLockedAndPrivately)
{
    SecureString passphrase("Sicherheitsstufe");
    ASSERT_TRUE(AddCertificateToWinStore("MY", partner, passphrase));
    const std::string folder = CertStoreFolder::UserStoreFolder("MY");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The store folder is created with mode 0700, and each keyed certificate file, named after its
    // thumbprint with .p12, with mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/" + partner->Thumbprint() + ".p12").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TCertificate read;
    int index = -1;
    // The store name matches regardless of case, since "my" finds what was added under "MY", and
    // index reports position 0 for the single entry.
    ASSERT_TRUE(ReadCertificateFromWinStore(partner->Thumbprint(), "my", read, index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(read.HasPrivateKey());
    // A certificate read from the store has its key still locked by the passphrase given to
    // AddCertificateToWinStore.
    EXPECT_TRUE(read.IsKeyLocked());
    SetPrivateKeyPassphraseProvider([](SecureString& p) {
        p.assign("falsch");
        return true;
    });
    // CloneCertificateWithKey asks the installed provider for the passphrase; a wrong one yields
    // null instead of a clone.
    EXPECT_EQ(CloneCertificateWithKey(&read), nullptr);
    SetPrivateKeyPassphraseProvider([](SecureString& p) {
        p.assign("Sicherheitsstufe");
        return true;
    });
    auto opened = CloneCertificateWithKey(&read);
    ASSERT_NE(opened, nullptr);
    std::string pki;
    ASSERT_TRUE(EncryptTextForCertificate(partner, "Kennwort", false, pki));
    SecureString text;
    // The clone whose key has been opened can decrypt what was enveloped for the partner.
    EXPECT_TRUE(DecryptTextWithCertificate(opened.get(), pki, text));
    EXPECT_EQ(text.view(), "Kennwort");
    // An empty provider is installed again, since the provider setting outlives this test.
    SetPrivateKeyPassphraseProvider({});

    // Without a key the certificate does not stay.
    auto noKey = other->CopyWithoutKey();
    // A certificate without a private key is refused, and nothing is stored for its thumbprint.
    EXPECT_FALSE(AddCertificateToWinStore("MY", noKey.get(), passphrase));
    EXPECT_FALSE(ReadCertificateFromWinStore(other->Thumbprint(), "MY", read, index));
    // A thumbprint or a store name that contains a path step is rejected.
    EXPECT_FALSE(ReadCertificateFromWinStore("../x", "MY", read, index));
    EXPECT_FALSE(ReadCertificateFromWinStore(partner->Thumbprint(), "../MY", read, index));
}

TEST_F(Certificates, DescriptionAndPem)
{
    QStringList lines;
    // Lines follow a fixed order: issuer first, then subject, with the signature algorithm at
    // index 3. The list ends with an empty line.
    GetCertificateInfo(partner, lines);
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], "CN=Velmorande Test Root");
    EXPECT_EQ(lines[1], "CN=Partner");
    EXPECT_EQ(lines[3], "Unknown"); // sha256WithRSAEncryption has no name of its own
    EXPECT_TRUE(lines.contains("RSA Encr."));
    EXPECT_TRUE(lines.contains("1024"));
    EXPECT_TRUE(lines.contains("Certificate is not self signed"));
    EXPECT_TRUE(lines.contains("Private Key exists"));
    EXPECT_EQ(lines.last(), QString());
    const std::string pem = CertificateToPEMText(partner);
    // The PEM text starts with the standard header and uses CRLF line ends, with no blank lines.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\r\n", 0), 0u);
    EXPECT_EQ(pem.find("\r\n") != std::string::npos && pem.find("\n\n") == std::string::npos, true);
}

TEST(TfmCertInfo, OkNeedsLastNameOrCompany)
{
    vmqtest::TempSystemRoot root;
    // ScriptedDialogs answers each message box with mrOk and records it, so the validation message
    // can be read back.
    ScriptedDialogs dialogs;
    dialogs.answer(mrOk);
    TfmCertInfo form;
    EXPECT_EQ(form.Country(), "DE");
    // With both last name and company empty, OK shows one message and leaves the form unaccepted.
    // Filling in the company alone is then enough.
    form.btnOKClick();
    EXPECT_FALSE(form.Accepted());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, "Sie müssen mindesten Ihren Nachnamen oder den Firmennamen eintragen!");
    form.findChild<QLineEdit*>("edtCompany")->setText("Velmorande");
    form.btnOKClick();
    EXPECT_TRUE(form.Accepted());
    // The first-name field is limited to 20 characters.
    EXPECT_EQ(form.findChild<QLineEdit*>("edtFirstName")->maxLength(), 20);
}
