#pragma once

// The certificate page of the tools: the tab set `otsPKI` with its five panels (signing,
// checking, sending and receiving a key, making the own certificate), the partner's
// certificate below them, and the user's identity. It owns the own and the partner's
// certificate and acts on them (PkiPage_Actions.cpp), over what its host gives it.

#include "mainwindow/drives/SignatureOffer.h"
#include "mainwindow/pki/PkiHost.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTextEdit;
class QThread;
class QToolButton;
struct PkiState;

namespace vmq {
struct ProgramOptions;
class MessageDialogs;
class DriveEngine;
class SecureString;
class TCertificate;
}

class PkiPage : public QWidget, public vmq::SignatureOffer {
    Q_OBJECT
public:
    // The engine reads and writes the drives' "sig" and "pki" properties.
    PkiPage(vmq::DriveEngine& engine, PkiHost& host, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
        QWidget* parent = nullptr);
    ~PkiPage() override;

    // The drive file each panel acts on, shown in its label.
    enum class Panel { Sign = 0, Verify = 1, Send = 2, Receive = 3, Create = 4 };
    QLabel* FileLabel(Panel panel) const;
    QPushButton* ActionButton(Panel panel) const;
    QString ChosenFile(Panel panel) const;
    void SetChosenFile(Panel panel, const QString& file);

    void otsPKITabClick(int index);
    void ShowFirstTab();

    void ShowOwnCertificate(const QString& commonName, const QString& pem);
    void ShowNoCertificate();
    void SetKeyStatus(const QString& text);
    void ScrollPublicKeyToTop();
    void ClearPublicKey();
    bool ShortKeyChosen() const; // rb1024
    QString OwnCommonNameShown() const;

    void ShowPartner(const QString& commonName, const QString& file);
    void ShowNoPartner();
    QString PartnerCommonNameShown() const;

    void ShowIdentity(const QString& user, const QString& sid, const QString& domain, const QString& computer);

    // ---- the own certificate: from the settings at start, gone at the end ----
    // Reads the own certificate's thumbprint and store (once taken over from the previous
    // version's settings in `dataFolder`) and finds the certificate.
    void LoadCertificateSettings(const QString& dataFolder, const QString& settingsPath);
    void FreeCertificates();
    QString OwnFingerprint() const { return FOwnFingerprint; }
    QString OwnCertificateStore() const { return FOwnCertificateStore; }
    const vmq::TCertificate* OwnCertificateObject() const;
    const vmq::TCertificate* PartnerCertificateObject() const;

    // ---- before a drive file opens ----
    // Offers to check its signature or to read its exchanged key; true when the user took the
    // offer (the drive may be open then).
    bool OfferSignatureOrKeyExchange(const std::string& file, bool skipSignature) override;
    bool HasNamedProperty(const std::string& file, const char* name);
    bool ReadKeyExchangeProperty(const std::string& file, int64_t offset, std::string& bytes);
    bool ReadSignatureProperty(const std::string& file, int64_t offset, std::string& bytes);
    void VerifyDriveSignature();
    void PrepareKeyExchange();
    void ReceiveExchangedKey();
    // Saved only when the file, read back as key files are read, opens `drive`; else nothing is
    // left of it and an old file of the chosen name stays as it was.
    bool SavePasswordAsKeyFile(const vmq::SecureString& password, const std::string& drive, int64_t offset);

    // ---- the page's handlers ----
    void btnSetTimeoutClick();
    void btnSavePublicClick();
    void btnLoadPublicClick();
    void FlatSpeedButton1Click();
    void btnSaveForeignPublicKeyClick();
    void lblCertificateStatusClick();
    void lblPubKeyClick();
    void btnOpenVolumeToSignClick();
    void btnSignClick();
    void btnOpenVolumeToVerifyClick();
    void btncheckSigClick();
    void btnOpenVolumeToSendClick();
    void btnPrepareSendClick();
    void btnSelectVolumeReceivedClick();
    void btnDecryptReceivedClick();

private:
    QWidget* buildFilePanel(const char* name, const char* chooseName, const char* labelName, const char* actionName,
        const QString& caption, const QString& actionCaption, QLabel*& label, QPushButton*& action);
    QWidget* buildCreatePanel();
    QWidget* buildPartnerGroup();
    void clickable(QLabel* label, void (PkiPage::*handler)());

    void MigrateCertificateSettings(const QString& dataFolder, const QString& settingsPath);
    void FindOwnCertificate();
    bool RunPkiWorker(const std::function<void()>& start, QThread& worker, const QString& main);
    std::unique_ptr<vmq::TCertificate> CloneOwnCertificate();
    void ShowCertificateInformation(const vmq::TCertificate* cert);
    void OfferCertificateCreation();
    bool ChooseFileForPki(Panel panel, const QString& reason);
    // The panel's drive file when it exists and has the new format, with its volume offset.
    bool ExistingNewFormatDrive(Panel panel, std::string& file, int64_t& offset);
    void SaveCertificateToFile(const vmq::TCertificate* cert, const QString& commonName);
    void TakePartnerCertificate(std::unique_ptr<vmq::TCertificate> cert, const QString& file);

    vmq::DriveEngine& m_engine;
    PkiHost& m_host;

    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    std::shared_ptr<PkiState> m_pki; // the certificates, the workers and the cancel flag
    QString FOwnFingerprint, FOwnCertificateStore;
    bool FOwnCertificate = false, FPartnerCertificate = false;

    QTabBar* otsPKI = nullptr;
    QStackedWidget* pnlPKIPages = nullptr;
    QWidget *pnlSignieren = nullptr, *pnlVerifySignature = nullptr, *pnlSendEncrypted = nullptr,
            *pnlReceiveEncrypted = nullptr, *pnlCreateKeyPair = nullptr;
    QLabel *lblQuorVolumeName = nullptr, *lblVolumeToVerify = nullptr, *lblVolumetosend = nullptr,
           *lblVolumeReceived = nullptr;
    QPushButton *btnSign = nullptr, *btncheckSig = nullptr, *btnPrepareSend = nullptr, *btnDecryptReceived = nullptr;
    QLabel *indiMyCert = nullptr, *lblCertificateStatus = nullptr, *Label42 = nullptr, *lblKeyStatus = nullptr;
    QRadioButton *rb1024 = nullptr, *rb2048 = nullptr;
    QTextEdit* mmoPublicKey = nullptr;
    QLabel *indiPub = nullptr, *lblPubKey = nullptr;
    QLabel *lblUserName = nullptr, *lblSID = nullptr, *lblDomain = nullptr, *lblComputerName = nullptr;
};
