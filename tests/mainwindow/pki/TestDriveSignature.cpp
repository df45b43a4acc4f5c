// Drive signatures and the key exchange over the real engine stand-in, without a window.

#include "support/MachineNeeds.h"
#include "EngineDrive.h"

#include "credentials/CertBasedEncryption.h"
#include "credentials/CertificateProfile.h"
#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/pki/DriveProperties.h"
#include "mainwindow/pki/DriveSignature.h"
#include "mainwindow/pki/KeyExchange.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

using namespace vmq;
using namespace vmqtest;

namespace {

// Loaded fresh for every test in SetUp, so no engine state carries over between tests.
const std::string kStandIn = std::string(VMQ_BIN_DIR) + "/ZORA19.dll";
const char* const kNotConfirmed = "Authentizität und Integrität NICHT bestätigt!";

std::unique_ptr<TCertificate> Person(const char* surname)
{
    // Only the surname (second field) and the country "DE" are filled; every other subject field
    // stays empty.
    return CertificateProfile::Make({ "", surname, "", "DE", "", "", "", "", "" }, 1024, QDateTime::currentDateTimeUtc());
}

// The byte is XORed with 0x40 and written back in place, so 'a' (0x61) becomes '!' (0x21). A
// failed ASSERT here returns only from this helper, not from the calling test.
void FlipByte(const std::string& file, int64_t at)
{
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    char c = 0;
    ASSERT_EQ(f.read(&c, 1), 1);
    c = static_cast<char>(c ^ 0x40);
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(&c, 1), 1);
}

class DriveSignatureTest : public ::testing::Test {
protected:
    // Both certificates are made once per suite and kept as raw pointers shared by every test;
    // they are deleted only in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        sender = Person("Sender").release();
        partner = Person("Partner").release();
    }
    static void TearDownTestSuite()
    {
        delete sender;
        delete partner;
    }
    // Each test gets its own fixture, engine, bound engine and property accessor, and a freshly
    // made drive with the password "geheim".
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
        ASSERT_TRUE(fx.start());
        engine = TVMQEngine::Create(kStandIn);
        ASSERT_TRUE(engine->IsLoaded());
        bound = std::make_unique<BoundDriveEngine>(*engine);
        props = std::make_unique<DriveProperties>(*bound);
        drive = fx.sub("Austausch.vmq");
        makeDrive(*engine, fx, drive, SecureString("geheim"));
    }
    // Signs with the flag set to true and the suite's sender certificate.
    TDriveSignatureResult sign(const std::string& file) { return DriveSignature::Sign(*props, file, true, sender); }
    TDriveSignatureResult check(const std::string& file, const TCertificate* cert = nullptr)
    {
        // Check is given a copy without the private key, of the sender's certificate or of the one
        // passed in. The copy lives until Check returns.
        std::unique_ptr<TCertificate> copy = (cert ? cert : sender)->CopyWithoutKey();
        return DriveSignature::Check(*props, file, copy.get());
    }

    static TCertificate *sender, *partner;
    DriverFixture fx;
    std::unique_ptr<TVMQEngine> engine;
    std::unique_ptr<BoundDriveEngine> bound;
    std::unique_ptr<DriveProperties> props;
    std::string drive;
};
TCertificate *DriveSignatureTest::sender, *DriveSignatureTest::partner;

} // namespace

TEST_F(DriveSignatureTest, DigestCoversTheFileAfterTheHeader)
{
    QFile f(QString::fromStdString(drive));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.seek(5632));
    // The expected value is the upper-case hex SHA-1 of every byte from offset 5632 to the end of
    // the file.
    const QByteArray expected = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().toUpper();
    std::string hex;
    ASSERT_TRUE(DriveSignature::DigestText(drive, 5632, hex));
    EXPECT_EQ(QByteArray::fromStdString(hex), expected);
    // A file that does not exist makes DigestText return false.
    EXPECT_FALSE(DriveSignature::DigestText(fx.sub("fehlt.vmq"), 0, hex));
}

TEST_F(DriveSignatureTest, SignedDriveChecksAndAChangeAfterTheHeaderIsFound)
{
    const TDriveSignatureResult signedResult = sign(drive);
    ASSERT_TRUE(signedResult.error.isEmpty()) << signedResult.error.toStdString();
    EXPECT_EQ(signedResult.status, DriveSignature::stSignStart);
    std::string sig;
    ASSERT_TRUE(props->Read(drive, "sig", 0, sig));
    // A signature must fit the 2048-byte property limit that
    // PropertyThatCouldNotBeReadBackIsRefused checks.
    EXPECT_LE(sig.size(), 2048u);

    TDriveSignatureResult checked = check(drive);
    EXPECT_TRUE(checked.error.isEmpty()) << checked.error.toStdString();
    EXPECT_EQ(checked.status, DriveSignature::stChecked);

    // Another sender's certificate does not confirm it.
    checked = check(drive, partner);
    EXPECT_EQ(checked.error, kNotConfirmed);

    // A header property is not covered; a byte of the data area is.
    ASSERT_EQ(props->Write(drive, "note", "Hallo", 0), 0);
    EXPECT_TRUE(check(drive).error.isEmpty());
    // The flipped byte is at 5632 + 12288 + 17 = 17937, past the offset where the digest starts.
    FlipByte(drive, 5632 + 4096 * 3 + 17);
    checked = check(drive);
    EXPECT_EQ(checked.error, kNotConfirmed);
    EXPECT_EQ(checked.status, DriveSignature::stChecked);
}

TEST_F(DriveSignatureTest, FailuresOfSigningAndChecking)
{
    TDriveSignatureResult r = check(drive);
    EXPECT_EQ(r.status, DriveSignature::stNotSigned);
    EXPECT_EQ(r.error, "Das Laufwerk ist nicht signiert!");

    // Checking an unsigned drive reports stNotSigned before the missing certificate matters. Once
    // the drive is signed, the same call reports stNoSenderCertificate.
    r = DriveSignature::Check(*props, drive, nullptr);
    EXPECT_EQ(r.status, DriveSignature::stNotSigned); // nothing to check yet
    ASSERT_TRUE(sign(drive).error.isEmpty());
    r = DriveSignature::Check(*props, drive, nullptr);
    EXPECT_EQ(r.status, DriveSignature::stNoSenderCertificate);

    r = DriveSignature::Check(*props, fx.sub("fehlt.vmq"), sender);
    EXPECT_EQ(r.status, DriveSignature::stFileMissing);
    EXPECT_EQ(r.error, "Kein Datei existiert nicht!");

    const std::string junk = fx.sub("junk.vmq");
    // 20000 bytes of 'x' contain no volume, so signing and checking both stop with their own "no
    // volume" status.
    ASSERT_TRUE(writeFile(junk, std::string(20000, 'x')));
    EXPECT_EQ(sign(junk).status, DriveSignature::stSignNoVolume);
    EXPECT_EQ(check(junk).status, DriveSignature::stCheckNoVolume);

    // With the flag false, signing refuses even though a certificate is given. With a null
    // certificate it reports stSignFailed instead.
    EXPECT_EQ(DriveSignature::Sign(*props, drive, false, sender).status, DriveSignature::stNoOwnCertificate);
    EXPECT_EQ(DriveSignature::Sign(*props, drive, true, nullptr).status, DriveSignature::stSignFailed);

    // The owner's permission bits do not stop root, so the read-only case runs only for other
    // users.
    if (::geteuid() != 0) {
        // 0400 lets the owner read only, so the signature cannot be written. The mode is set back
        // to 0600 afterwards so the fixture can clean up.
        ASSERT_EQ(::chmod(drive.c_str(), 0400), 0);
        r = sign(drive);
        EXPECT_EQ(r.status, DriveSignature::stReadOnly);
        EXPECT_EQ(r.error, "Das Velmorande Quor Laufwerk ist schreibgeschützt! Signatur kann nicht geschrieben werden.");
        ::chmod(drive.c_str(), 0600);
    }
}

TEST_F(DriveSignatureTest, GluedDriveIsHashedFromItsOffset)
{
    const std::string carrier = fx.sub("carrier.bin");
    ASSERT_TRUE(writeFile(carrier, std::string(12345, 'L')));
    const std::string glued = fx.sub("Tragbar.exe");
    // The 12345-byte carrier goes in front of the drive, so the volume no longer starts at 0.
    // FindVolume reports where it starts.
    ASSERT_EQ(engine->VMQGlueFiles(carrier.c_str(), drive.c_str(), glued.c_str(), noProgress, 0, 0, 0, 0, 0, 0), 0);
    int64_t offset = 0;
    int32_t version = 0;
    ASSERT_EQ(props->FindVolume(glued, offset, version), 0);
    ASSERT_GT(offset, 0);

    ASSERT_TRUE(sign(glued).error.isEmpty());
    EXPECT_TRUE(check(glued).error.isEmpty());
    std::string sig;
    // In the glued file the signature property is read at the volume's offset, not at 0.
    EXPECT_TRUE(props->Read(glued, "sig", offset, sig));
    // The launcher bytes in front are not covered.
    FlipByte(glued, 100);
    EXPECT_TRUE(check(glued).error.isEmpty());
    // Flipping offset + 5642 lands inside the part that is hashed, so the check now fails.
    FlipByte(glued, offset + 5632 + 10);
    EXPECT_EQ(check(glued).error, kNotConfirmed);
}

TEST_F(DriveSignatureTest, KeyExchangeHandsOverEveryKindOfKey)
{
    const KeyExchange exchange(*props);
    // A key-file key: 100 raw bytes, beginning with a tab and holding zero bytes.
    std::string raw(100, '\0');
    // Each value is truncated to a byte: for i = 7, 7*37+9 = 268 is stored as 12.
    for (int i = 0; i < 100; ++i)
        raw[i] = static_cast<char>(i * 37 + 9);
    raw[0] = '\t';
    const SecureString fileKey(raw);
    const std::string keyDrive = fx.sub("Schluessel.vmq");
    makeDrive(*engine, fx, keyDrive, fileKey);
    // Adds "gast" and " schreib " next to "geheim". The first case expects "geheim" still to give
    // kind 1024.
    ASSERT_EQ(engine->ChangeVMQVolumePasswordWithOffset(drive.c_str(), "geheim", "", "gast", 3, 0), 0);
    ASSERT_EQ(engine->ChangeVMQVolumePasswordWithOffset(drive.c_str(), "geheim", "", " schreib ", 5, 0), 0);

    const struct {
        const std::string* file;
        SecureString key;
        int32_t kind;
    } cases[] = {
        { &drive, SecureString("geheim"), 1024 },
        { &drive, SecureString("gast"), 1026 },
        { &drive, SecureString(" schreib "), 1028 }, // blanks at both ends stay
        { &keyDrive, fileKey.clone(), 1024 },
    };
    // For each key, the test checks its access kind, then seals the key for the partner and stores
    // it on the drive. It reads the envelope back, opens it with the partner's private key and
    // compares it with the original key. It then confirms that the received key opens the drive
    // with the same kind and that the sender cannot open the envelope.
    for (const auto& c : cases) {
        const int32_t kind = exchange.PasswordKind(*c.file, 0, c.key);
        EXPECT_EQ(kind, c.kind);
        EXPECT_FALSE(KeyExchange::AccessKindText(kind).isEmpty());
        ASSERT_EQ(exchange.Send(*c.file, 0, *partner->CopyWithoutKey(), c.key), 0);
        std::string envelope;
        ASSERT_TRUE(exchange.ReadEnvelope(*c.file, 0, envelope));
        SecureString received;
        ASSERT_TRUE(KeyExchange::OpenEnvelope(*partner, envelope, received));
        EXPECT_EQ(received.view(), c.key.view());
        // The partner's key opens the drive.
        EXPECT_EQ(exchange.PasswordKind(*c.file, 0, received), c.kind);
        // Nobody else reads it.
        EXPECT_FALSE(KeyExchange::OpenEnvelope(*sender, envelope, received));
    }
    // A wrong password yields a kind whose text is empty.
    EXPECT_TRUE(KeyExchange::AccessKindText(exchange.PasswordKind(drive, 0, SecureString("falsch"))).isEmpty());
}

TEST_F(DriveSignatureTest, PropertyThatCouldNotBeReadBackIsRefused)
{
    bool ok = true;
    // 2049 bytes are refused with kNoRoom and nothing is stored, so the Read below fails. 2048
    // bytes are accepted and read back whole.
    EXPECT_EQ(props->Write(drive, "pki", std::string(2049, 'p'), 0), DriveProperties::kNoRoom);
    // StoreResultText also clears ok for kNoRoom.
    EXPECT_EQ(KeyExchange::StoreResultText(DriveProperties::kNoRoom, ok),
        "Schlüssel konnte nicht abgelegt werden, nicht ausreichend Platz!");
    EXPECT_FALSE(ok);
    std::string bytes;
    EXPECT_FALSE(props->Read(drive, "pki", 0, bytes));
    EXPECT_EQ(props->Write(drive, "pki", std::string(2048, 'p'), 0), 0);
    EXPECT_TRUE(props->Read(drive, "pki", 0, bytes));
    EXPECT_EQ(bytes.size(), 2048u);
}
