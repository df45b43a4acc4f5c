#pragma once

// "Token Sitzung öffnen": the user picks a token of the loaded library and logs in; on OK the
// dialog hands out the open, logged-in session.

#include "credentials/KeyEntryPause.h"
#include "credentials/pkcs11/PKCS11Session.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vmq {

class TSecretLineEdit;

class TfmInitPKCS11Session : public QDialog {
    Q_OBJECT
public:
    explicit TfmInitPKCS11Session(QWidget* parent = nullptr);
    ~TfmInitPKCS11Session() override;

    void SetLibrary(TPKCS11Library* library) { FLibrary = library; }
    void Prepare() { }
    void FillTokens();
    // The session after an OK result; the caller logs out and closes it.
    std::unique_ptr<TPKCS11Session> TakeSession() { return std::move(FSession); }

    void btnOKClick();
    void cbSecureAuthClick(bool checked);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void WipePin();
    void ShowError(const QString& text);

    TPKCS11Library* FLibrary = nullptr;
    std::unique_ptr<TPKCS11Session> FSession;
    QLabel* lblInfo = nullptr;
    QLabel* lblToken = nullptr;
    QComboBox* cbToken = nullptr;
    QLabel* lblPIN = nullptr;
    TSecretLineEdit* edtPIN = nullptr;
    QCheckBox* cbSecureAuth = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSkip = nullptr;
};

} // namespace vmq
