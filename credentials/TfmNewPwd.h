#pragma once

#include "credentials/KeyEntryPause.h"
#include "core/SecureString.h"
#include "credentials/DictionaryFilter.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vmq {

class TSecretLineEdit;

// The modal dialog that asks for a new password twice and rates it while it is typed: bits and
// score as a bar and a text, and the test against the word list of weak passwords. Used when a
// drive is created or its key changed, and for the password of a protected key file.
class TfmNewPwd : public QDialog {
    Q_OBJECT
public:
    // 96 letters that overwrite the edits and the held password.
    static const QString& FillerText();

    explicit TfmNewPwd(QWidget* parent = nullptr);
    ~TfmNewPwd() override;

    void SetCaption(const QString& text) { setWindowTitle(text); }
    bool Cancelled() const { return FCancelled; }
    // Empty when cancelled or when the "$hh" escapes are malformed; else the decoded password.
    SecureString ReadPassword() const;
    bool GetExtraResult(int& value) const
    {
        value = -1;
        return false;
    }
    void WipeAll();
    // Both edits hold the same non-empty text.
    bool CheckEquality() const;

    void SetEnforceKeyBoard(bool on) { FEnforceKeyBoard = on; }
    bool EnforceKeyBoard() const { return FEnforceKeyBoard; }
    void SetDictionaryTest(DictionaryTest test) { FDictionaryTest = std::move(test); }

    // Whether Caps Lock is on, asked every 500 ms for the warning (tests replace it).
    using CapsLockProbe = std::function<bool()>;
    void SetCapsLockProbe(CapsLockProbe probe) { FCapsLockProbe = std::move(probe); }

    // Cancel, also by Escape or the window's close button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void PasswordChanged();
    // The rating text wraps; the dialog grows until all of it shows.
    void FitRatingText();
    void RepeatChanged();
    void PasswordReturn();
    void RepeatReturn();
    void AcceptClicked();
    void KeyboardClicked();
    void FirstShown();
    void ToggleMasked();
    void SetMasked(bool masked);
    void SetBothEdits(const SecureString& text);
    void WipeEdits();
    void WipeHeld();
    void PollCapsLock();

    bool FCancelled = true;
    SecureString FNewPassword;
    bool FFirstShowing = true;
    uint8_t FKeyboardOption = 0;
    bool FEnforceKeyBoard = false;
    bool FMasked = true;
    DictionaryTest FDictionaryTest;
    CapsLockProbe FCapsLockProbe;

    QLabel* lblTitle = nullptr;
    TSecretLineEdit* edPassword = nullptr;
    TSecretLineEdit* edRepeat = nullptr;
    QPushButton* btnShowPassword = nullptr;
    QPushButton* btnKeyboard = nullptr;
    QLabel* lblLength = nullptr;
    QLabel* lblKeyLength = nullptr;
    QProgressBar* pbStrength = nullptr;
    QLabel* lblRating = nullptr;
    QLabel* imgWordFound = nullptr;
    QLabel* imgWordNotFound = nullptr;
    QLabel* lblCapsLock = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;
    QTimer* FFocusTimer = nullptr;
    QTimer* FCapsTimer = nullptr;
};

// Whether Caps Lock is on, from the keyboard LEDs the kernel reports; false when none is found.
bool CapsLockLedOn();

} // namespace vmq
