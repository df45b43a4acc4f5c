#pragma once

// The certificate page's three workers. Each is given its inputs when it starts, touches no
// control, and its results are read by the user-interface thread after it finished.

#include "credentials/CertificateProfile.h"
#include "mainwindow/pki/DriveSignature.h"

#include <QThread>

#include <memory>
#include <string>

namespace vmq {

class DriveProperties;
class TCertificate;

// Makes the own certificate of the profile.
class KeyThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    void Start(bool ownCertificatePresent, const TCertSubject& subject, int bits);
    QString Error() const { return FError; }
    std::unique_ptr<TCertificate> TakeCertificate() { return std::move(FCertificate); }

protected:
    void run() override;

private:
    bool FOwnPresent = false;
    TCertSubject FSubject;
    int FBits = 2048;
    QString FError;
    std::unique_ptr<TCertificate> FCertificate;
};

// A job on one drive file with one certificate; the result is read after it finished.
class DriveFileThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    const TDriveSignatureResult& Result() const { return FResult; }

protected:
    void Begin(const DriveProperties& engine, const std::string& file, std::unique_ptr<TCertificate> cert);
    const DriveProperties* FEngine = nullptr;
    std::string FFile;
    std::unique_ptr<TCertificate> FCertificate;
    TDriveSignatureResult FResult;
};

// Signs a drive file with a copy of the own certificate that holds its open key.
class SignThread : public DriveFileThread {
    Q_OBJECT
public:
    using DriveFileThread::DriveFileThread;
    void Start(const DriveProperties& engine, const std::string& file, bool ownCertificatePresent,
        std::unique_ptr<TCertificate> signer);

protected:
    void run() override;

private:
    bool FOwnPresent = false;
};

// Checks a drive file's signature against a copy of the partner's certificate.
class TestSignThread : public DriveFileThread {
    Q_OBJECT
public:
    using DriveFileThread::DriveFileThread;
    void Start(const DriveProperties& engine, const std::string& file, std::unique_ptr<TCertificate> sender);

protected:
    void run() override;
};

} // namespace vmq
