#pragma once

#include "credentials/KeyEntryPause.h"
#include "core/SecureString.h"
#include "credentials/card/CardReaderLink.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vmq {

class TVelmorandeCard;

// The small window that reads the drive key from the card: it finds the reader, waits for the
// card, asks for the PIN when the card has one, reads the key record and, when allowed, lets
// the card make one.
class TfmVelmorandeCard : public QDialog {
    Q_OBJECT
public:
    explicit TfmVelmorandeCard(QWidget* parent = nullptr);
    ~TfmVelmorandeCard() override;

    void SetAllowNewKey(bool allow) { FAllowNewKey = allow; }
    void SetPin(std::string_view pin);
    SecureString GetPin() const;
    SecureString GetKey() const { return FKey.clone(); }
    void AttachCard(TVelmorandeCard& card);
    bool KeyRead() const { return FKeyRead; }
    QString StatusText() const;
    bool PinPanelVisible() const;

    // The card events while the window is open; the card's poll calls them.
    void CardInserted();
    void CardRemoved();
    // From "&OK" and Enter in the PIN edit.
    void TryPin(const QString& pin);
    void Cancel();
    void WipeAll();

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void CardReady();
    [[nodiscard]] bool ReadOrCreateKey();
    void SetStatus(const QString& text);
    void ToggleMasked();
    void Finish();
    // After a refused PIN: the edit is wiped, so the next PIN is not typed behind the last one.
    void ClearPinEdit();
    bool CardChangedUnderneath();

    CardReaderLink FLink;
    TVelmorandeCard* FCard = nullptr;
    bool FAllowNewKey = false;
    SecureString FPin;
    bool FPinSet = false;
    SecureString FKey;
    bool FKeyRead = false;
    bool FHasPin = false;
    bool FPinVerified = false;

    QLabel* lblStatus = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* pnlMain = nullptr;
    QLineEdit* edtPIN = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnShowPin = nullptr;
};

} // namespace vmq

namespace vmq {

// The card key dialog as both callers run it: `pin` holds the PIN to offer and receives the one
// the card accepted (empty when none). Returns the key, empty when none was read.
SecureString ReadCardKeyWithDialog(QWidget* parent, TVelmorandeCard& card, const QString& caption, bool allowNewKey,
    SecureString& pin);

} // namespace vmq
