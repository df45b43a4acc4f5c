#pragma once

// The certificate page of the tools: the tab set `otsPKI` with its five panels (signing,
// checking, sending and receiving a key, making the own certificate), the partner's
// certificate below them, and the user's identity. The page only shows; the window's
// handlers (Tfmmain_Pki.cpp) act, through the signals.

#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTextEdit;
class QToolButton;

class PkiPage : public QWidget {
    Q_OBJECT
public:
    explicit PkiPage(QWidget* parent = nullptr);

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

signals:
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
    void clickable(QLabel* label, void (PkiPage::*signal)());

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
