#include "mainwindow/pki/PkiThreads.h"

#include "credentials/X509Certificate.h"

#include <QDateTime>

namespace vmq {

void KeyThread::Start(bool ownCertificatePresent, const TCertSubject& subject, int bits)
{
    FOwnPresent = ownCertificatePresent;
    FSubject = subject;
    FBits = bits;
    FError.clear();
    FCertificate.reset();
    start();
}

void KeyThread::run()
{
    if (FOwnPresent) {
        FError = "Sie verfügen bereits über ein Zertifikat für Velmorande Quor";
        return;
    }
    FCertificate = CertificateProfile::Make(FSubject, FBits, QDateTime::currentDateTimeUtc());
    if (!FCertificate)
        FError = "Fehler beim Erstellen von Velmorande Quor Encryption Certificate";
}

void DriveFileThread::Begin(const DriveProperties& engine, const std::string& file,
    std::unique_ptr<TCertificate> cert)
{
    FEngine = &engine;
    FFile = file;
    FCertificate = std::move(cert);
    FResult = {};
    start();
}

void SignThread::Start(const DriveProperties& engine, const std::string& file, bool ownCertificatePresent,
    std::unique_ptr<TCertificate> signer)
{
    FOwnPresent = ownCertificatePresent;
    Begin(engine, file, std::move(signer));
}

void SignThread::run()
{
    FResult = DriveSignature::Sign(*FEngine, FFile, FOwnPresent, FCertificate.get());
    FCertificate.reset(); // the open key goes with the job
}

void TestSignThread::Start(const DriveProperties& engine, const std::string& file,
    std::unique_ptr<TCertificate> sender)
{
    Begin(engine, file, std::move(sender));
}

void TestSignThread::run()
{
    FResult = DriveSignature::Check(*FEngine, FFile, FCertificate.get());
    FCertificate.reset();
}

} // namespace vmq
