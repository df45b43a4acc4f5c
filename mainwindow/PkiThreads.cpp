/*
 * Runs the certificate jobs on worker threads: KeyThread makes a new certificate, SignThread signs
 * a drive file and TestSignThread checks a file's signature. Each Start copies its inputs into
 * fields, clears the previous result and only then calls start(), so run() on the worker sees that
 * job's inputs alone; callers read the result fields after the thread has finished.
 */
#include "mainwindow/PkiThreads.h"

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

void SignThread::Start(const DriveProperties& engine, const std::string& file, bool ownCertificatePresent,
    std::unique_ptr<TCertificate> signer)
{
    // Only the address is kept, so the engine must stay alive until run() returns.
    FEngine = &engine;
    FFile = file;
    FOwnPresent = ownCertificatePresent;
    FSigner = std::move(signer);
    FResult = {};
    start();
}

void SignThread::run()
{
    FResult = DriveSignature::Sign(*FEngine, FFile, FOwnPresent, FSigner.get());
    FSigner.reset(); // the open key goes with the job
}

void TestSignThread::Start(const DriveProperties& engine, const std::string& file,
    std::unique_ptr<TCertificate> sender)
{
    FEngine = &engine;
    FFile = file;
    FSender = std::move(sender);
    FResult = {};
    start();
}

void TestSignThread::run()
{
    FResult = DriveSignature::Check(*FEngine, FFile, FSender.get());
    FSender.reset();
}

} // namespace vmq
