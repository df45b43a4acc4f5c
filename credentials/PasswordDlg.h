#pragma once

#include "credentials/KeyEntryPause.h"
#include "core/SecureString.h"
#include "credentials/DictionaryFilter.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

class QLabel;
class QPushButton;
class QTimer;

namespace vmq {

class TSecretLineEdit;
class TVelmorandeCard;
class TPKCS11Library;
class TPKCS11Session;

// Where the password dialog's source buttons get a key: the key-file dialog by default; the card
// and token dialogs fill theirs in. A source that is not filled in is treated as missing (the
// button does nothing and the dialog stays open).
struct TPasswordKeySources {
    // The key-file dialog in its reading mode, starting in `folder`: the key, empty when none.
    std::function<SecureString(QWidget* parent, const QString& folder)> ReadKeyFile;
    // The card key dialog "SmartCard einlesen" for `card`. `pin` holds the PIN to offer (empty
    // for none) and receives the PIN entered in the card dialog. Returns the key, empty when none.
    std::function<SecureString(QWidget* parent, TVelmorandeCard& card, SecureString& pin)> ReadCard;
    // A session for the library (the session given, or one opened and closed again by the
    // session dialog), then the token manager in mode 0: the selected key, empty when none.
    std::function<SecureString(QWidget* parent, TPKCS11Library& library, TPKCS11Session* session)> ReadToken;
};

// The program's key sources, for every password dialog that is not given its own.
TPasswordKeySources& PasswordKeySources();

// The modal dialog that asks for the key of an existing drive (or of a protected key file):
// a typed password, or a key from a key file, the smart card, a token or the on-screen
// keyboard. Key material is overwritten as soon as it is no longer needed.
class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    static const QString& MarkerText();

    explicit TPasswordDlg(QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    void SetPrompt(const QString& text);
    void SetKeyFileEnabled(bool enabled);
    void SetSmartCardVisible(bool visible);
    void SetTokenVisible(bool visible);
    void SetKeyFileFolder(const QString& folder) { FKeyFileFolder = folder; }
    void SetCard(TVelmorandeCard* card) { FCard = card; }
    void SetCardPin(std::string_view pin);
    SecureString GetCardPin() const;
    void SetPKCS11Library(TPKCS11Library* library) { FLibrary = library; }
    void SetPKCS11Session(TPKCS11Session* session) { FSession = session; }
    void SetSpareOption(bool) {}
    void SetKeySources(TPasswordKeySources sources) { FSources = std::move(sources); }
    void SetDictionaryTest(DictionaryTest test) { FDictionaryTest = std::move(test); }
    // The launcher's variant: the edit gets no focus by itself, and the wiped edit ends empty.
    void SetFocusOnShow(bool focus) { FFocusOnShow = focus; }
    void SetWipedEditEndsEmpty(bool empty) { FWipedEditEndsEmpty = empty; }

    // The password of a key file or a certificate is read back whole, as the new-password
    // dialog took it when the file was made; a drive password keeps the cut at 100.
    void SetWholePassword(bool whole) { FWholePassword = whole; }

    bool Cancelled() const { return FCancelled; }
    // A key from a card, token or key file as it is; a typed or clicked password with its
    // "$hh" escapes decoded (kept as typed when malformed), cut to 100 characters unless
    // SetWholePassword.
    SecureString ReadPassword() const;
    bool IsCardKey() const { return FCardKey; }
    bool IsTokenKey() const { return FTokenKey; }
    bool IsKeyFileKey() const { return FKeyFileKey; }
    void WipeAll();

    // Marker, empty, three pauses, marker again (marker, then empty, when asked to end empty).
    void WipePasswordEdit();

    // Cancel, also by Escape or the window's close button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void OkClicked();
    void ToggleMasked();
    void KeyFileClicked();
    void SmartCardClicked();
    void TokenClicked();
    void KeyboardClicked();
    // Closes after a source button; the caller reads the cancelled flag, not the result.
    void CloseAfterSource();
    void SetMasked(bool masked);

    bool FCancelled = true;
    SecureString FSecret;
    QString FKeyFileFolder;
    uint8_t FKeyboardOption = 0;
    TVelmorandeCard* FCard = nullptr;
    SecureString FCardPin;
    bool FPinSet = false;
    bool FCardKey = false;
    bool FTokenKey = false;
    bool FKeyFileKey = false;
    TPKCS11Library* FLibrary = nullptr;
    TPKCS11Session* FSession = nullptr;
    TPasswordKeySources FSources;
    DictionaryTest FDictionaryTest;
    bool FMasked = true;
    bool FWholePassword = false;
    bool FFocusOnShow = true;
    bool FWipedEditEndsEmpty = false;

    QLabel* lblHint = nullptr;
    TSecretLineEdit* edPassword = nullptr;
    QPushButton* btnShowPassword = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnKeyFile = nullptr;
    QPushButton* btnSmartCard = nullptr;
    QPushButton* btnToken = nullptr;
    QPushButton* btnKeyboard = nullptr;
    QTimer* FFocusTimer = nullptr;
    QTimer* FBlinkTimer = nullptr;
};

} // namespace vmq
