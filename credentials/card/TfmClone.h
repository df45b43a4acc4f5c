#pragma once

#include "credentials/KeyEntryPause.h"
#include "core/SecureString.h"
#include "credentials/card/CardReaderLink.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vmq {

class TVelmorandeCard;

// Copies the key record of one card onto blank cards: the card to copy is read (with its PIN),
// then every blank card inserted receives the same 100-byte record.
class TfmClone : public QDialog {
    Q_OBJECT
public:
    enum Phase { WaitingForSource = 0, KeyHeld = 1, Writing = 2 };

    explicit TfmClone(QWidget* parent = nullptr);
    ~TfmClone() override;

    void AttachCard(TVelmorandeCard& card);
    Phase ClonePhase() const { return FPhase; }
    bool KeyLoaded() const { return FKeyLoaded; }
    QString StatusText() const;
    QString MemoText() const;
    bool PinPanelVisible() const;

    void btnPINOKClick(const QString& pin);
    void btnResetClick();
    void btnShowPinClick();
    void CardInserted();
    void CardRemoved();

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void SourceCardReady();
    [[nodiscard]] bool ReadSourceKey();
    void TryPin(const QString& pin);
    bool TargetIsBlank();
    [[nodiscard]] bool WriteKeyToCard();
    void ShowChecksum();
    void StartOver();
    void SetStatus(const QString& text);
    void KeyTaken();

    CardReaderLink FLink;
    TVelmorandeCard* FCard = nullptr;
    Phase FPhase = WaitingForSource;
    SecureString FKey;
    bool FKeyLoaded = false;
    SecureString FPin;
    bool FPinSet = false;

    QLabel* lblStatus = nullptr;
    QPlainTextEdit* mmoKey = nullptr;
    QWidget* pnlPIN = nullptr;
    QLineEdit* edtPIN = nullptr;
    QPushButton *btnShowPin = nullptr, *btnPINOK = nullptr, *btnReset = nullptr, *btnClose = nullptr;
};

} // namespace vmq
