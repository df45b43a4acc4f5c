/*
 * Dialog that reads the key from one card and writes it onto blank cards. The reader link calls
 * CardInserted and CardRemoved, and FPhase decides what an insert means. In WaitingForSource the
 * card is read, with its PIN if needed. KeyHeld waits for a blank target. Writing lasts only while
 * one target is being written. The key and the last accepted PIN are kept in SecureString fields
 * until Reset, a removal outside KeyHeld, or destruction wipes them. The memo shows only a CRC32
 * of the key.
 */
#include "credentials/card/TfmClone.h"
#include "platform/FailureLog.h"

#include "core/Encoding.h"
#include "core/WipeHelpers.h"
#include "credentials/card/VelmorandeCard.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vmq {

namespace {
const QString kInsertSource = QStringLiteral("Bitte zu kopierende Karte einlegen...");
// %1 is filled by CardInserted with "Um Eine" or "Um eine", depending on whether the target card
// was already connected when it was inserted.
const QString kNextCard = QStringLiteral(
    "Sie können eine weitere leere Velmorande Card einlegen, um den Schlüssel auch auf diese Karte zu übertragen. "
    "%1 andere Karte zu duplizieren, betätigen Sie bitte die Schaltfläche Reset!");
} // namespace

TfmClone::TfmClone(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("fmClone");
    setWindowTitle("Velmorande Card clonen");
    auto* layout = new QVBoxLayout(this);
    lblStatus = new QLabel(kInsertSource, this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setStyleSheet("color: red");
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    layout->addWidget(new QLabel("Prüfsumme Schlüssel", this));
    mmoKey = new QPlainTextEdit(this);
    mmoKey->setObjectName("mmoKey");
    mmoKey->setReadOnly(true);
    layout->addWidget(mmoKey, 1);
    pnlPIN = new QWidget(this);
    pnlPIN->setObjectName("pnlPIN");
    auto* pinRow = new QHBoxLayout(pnlPIN);
    pinRow->addWidget(new QLabel("PIN:", pnlPIN));
    edtPIN = new QLineEdit(pnlPIN);
    edtPIN->setObjectName("edtPIN");
    btnShowPin = new QPushButton("*", pnlPIN);
    btnShowPin->setObjectName("btnShowPin");
    btnPINOK = new QPushButton("OK", pnlPIN);
    btnPINOK->setObjectName("btnPINOK");
    pinRow->addWidget(edtPIN, 1);
    pinRow->addWidget(btnShowPin);
    pinRow->addWidget(btnPINOK);
    layout->addWidget(pnlPIN);
    pnlPIN->hide();
    auto* buttons = new QHBoxLayout;
    btnReset = new QPushButton("Reset", this);
    btnReset->setObjectName("btnReset");
    btnReset->setEnabled(false);
    btnClose = new QPushButton("Beenden", this);
    btnClose->setObjectName("FlatButton1");
    buttons->addWidget(btnReset);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(420, 300);

    // The edit is read at click time; btnPINOKClick takes the PIN as a parameter so it can also be
    // called with a PIN directly.
    connect(btnPINOK, &QPushButton::clicked, this, [this] { btnPINOKClick(edtPIN->text()); });
    connect(btnShowPin, &QPushButton::clicked, this, &TfmClone::btnShowPinClick);
    connect(btnReset, &QPushButton::clicked, this, &TfmClone::btnResetClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TfmClone::~TfmClone()
{
    // The reader link is released before the key and PIN held by the dialog are overwritten.
    FLink.Release();
    WipeStringWithMarker(FKey);
    WipeStringWithMarker(FPin);
}

QString TfmClone::StatusText() const { return lblStatus->text(); }
QString TfmClone::MemoText() const { return mmoKey->toPlainText(); }
bool TfmClone::PinPanelVisible() const { return !pnlPIN->isHidden(); }
void TfmClone::SetStatus(const QString& text) { lblStatus->setText(text); }

// Resets the phase and the key-loaded flag, then lets the outcome of attaching the reader set the
// first status. If a card is already connected, the source is read at once. Any exception while
// attaching is logged and shown as an initialisation error.
void TfmClone::AttachCard(TVelmorandeCard& card)
{
    FCard = &card;
    FPhase = WaitingForSource;
    FKeyLoaded = false;
    edtPIN->setEchoMode(QLineEdit::Password);
    try {
        const CardReaderLink::Outcome outcome = FLink.Attach(
            card, [this] { CardInserted(); }, [this] { CardRemoved(); },
            [this] { SetStatus("Verbindung zum SmartCard-Leser hergestellt"); });
        switch (outcome) {
        case CardReaderLink::NoDriver: SetStatus("Fehler beim Initialisieren"); break;
        case CardReaderLink::NoReader: SetStatus("Es wurde kein PC/SC - Kartenleser gefunden"); break;
        case CardReaderLink::NoCard: SetStatus(kInsertSource); break;
        case CardReaderLink::CardConnected: SourceCardReady(); break;
        }
    } catch (...) {
        vmq::LogCaughtException("initialising the card reader");
        SetStatus("Fehler beim Initialisieren");
    }
}

// If the card has no PIN, or its PIN is already verified, the key is read. Otherwise a PIN
// accepted earlier is offered again, and only if there is none is the PIN panel shown. The
// checksum appears only once a key has been loaded.
void TfmClone::SourceCardReady()
{
    if (!FCard->Connected())
        return;
    SetStatus("Karte verfügbar");
    bool hasPin = false, verified = false;
    FCard->HasPin(hasPin);
    (void)FCard->PinVerified(verified); // unanswered: not verified, the PIN is asked
    if (!hasPin || verified) {
        if (ReadSourceKey())
            KeyTaken();
    } else if (FPinSet && !FPin.empty()) {
        TryPin(QString::fromUtf8(FPin.data(), static_cast<int>(FPin.size())));
    } else {
        pnlPIN->show();
        SetStatus(lblStatus->text() + " -- Bitte PIN eingeben!");
        if (isVisible())
            edtPIN->setFocus();
    }
    if (FKeyLoaded)
        ShowChecksum();
}

// Returns false when the card read fails or the card has no key. In the second case " -- Kein
// Schlüssel vorhanden!" is added to the current status. FKey is replaced only on success.
bool TfmClone::ReadSourceKey()
{
    bool found = false;
    SecureString key;
    if (!FCard->ReadCardKey(key, found))
        return false;
    if (!found) {
        SetStatus(lblStatus->text() + " -- Kein Schlüssel vorhanden!");
        return false;
    }
    FKey = std::move(key);
    return true;
}

// With an empty key the phase stays unchanged. Otherwise the dialog moves to KeyHeld, so the next
// insert is treated as a target.
void TfmClone::KeyTaken()
{
    if (FKey.empty())
        return;
    FKeyLoaded = true;
    FPhase = KeyHeld;
    btnReset->setEnabled(true);
    pnlPIN->hide();
    SetStatus("Schlüssel eingelesen bitte Velmorande Card entnehmen!");
}

// A refused PIN is wiped and FPinSet is cleared, so SourceCardReady will not offer it again. An
// accepted PIN is kept for the same card when it is reinserted. If the read fails after the PIN
// was accepted and the card's status low byte is 0x85, "PIN Fehlerhaft" is shown.
void TfmClone::TryPin(const QString& pin)
{
    const QByteArray bytes = pin.toUtf8();
    const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!FCard->VerifyPin(view)) {
        WipeStringWithMarker(FPin);
        FPinSet = false;
        ShowCardStatus(FCard->StatusText());
        return;
    }
    FPin.assign(view);
    FPinSet = true;
    if (ReadSourceKey()) {
        KeyTaken();
    } else if (FCard->StatusLowByte() == 0x85) {
        ShowCardStatus("PIN Fehlerhaft");
        edtPIN->setFocus();
    }
}

void TfmClone::btnPINOKClick(const QString& pin)
{
    // Clicks count only while waiting for the source card and while a card is connected.
    if (FPhase != WaitingForSource || !FCard || !FCard->Connected())
        return;
    TryPin(pin);
    if (FKeyLoaded)
        ShowChecksum();
}

void TfmClone::ShowChecksum()
{
    mmoKey->clear();
    // Only the decimal CRC32 of the key is displayed, never the key itself.
    mmoKey->setPlainText(QString::number(StringCrc32(FKey.view())));
}

// A target is accepted only if it has no PIN, or its PIN is verified, and FindKey reports slot 0
// for the key record name. A nonzero slot means the card already holds a key. A FindKey failure
// returns false without setting a status of its own.
bool TfmClone::TargetIsBlank()
{
    if (!FCard->Connected())
        return false;
    bool hasPin = false, verified = false;
    FCard->HasPin(hasPin);
    (void)FCard->PinVerified(verified); // unanswered: not verified, the PIN is asked
    if (hasPin && !verified) {
        SetStatus("Bitte eine Karte ohne PIN Schutz einlegen!");
        return false;
    }
    uint8_t slot = 0;
    if (!FCard->FindKey(TVelmorandeCard::KeyRecordName(), slot))
        return false;
    if (slot != 0) {
        SetStatus("Velmorande Card enthält bereits einen Schlüssel!");
        return false;
    }
    return true;
}

// The phase returns to KeyHeld only after both the key and its name have been written, so the next
// blank card can receive the same key.
bool TfmClone::WriteKeyToCard()
{
    if (FPhase != Writing || !FCard->Connected() || FKey.empty())
        return false;
    if (!FCard->WriteKey(FKey)) {
        ShowCardStatus(FCard->StatusText());
        return false;
    }
    if (!FCard->SetKeyName(TVelmorandeCard::KeyRecordName()))
        return false;
    SetStatus("Schlüssel der Velmorande Card wurde übertragen!");
    FPhase = KeyHeld;
    return true;
}

void TfmClone::CardInserted()
{
    // A pending skip is consumed by this one insert.
    if (FLink.TakeSkipNextInsert())
        return;
    const bool wasConnected = FCard->Connected();
    if (!wasConnected && !FCard->Connect()) {
        SetStatus("Ungültige Karte");
        return;
    }
    // In the Writing phase an insert does nothing.
    if (FPhase == WaitingForSource) {
        SourceCardReady();
    } else if (FPhase == KeyHeld) {
        if (TargetIsBlank()) {
            FPhase = Writing;
            SetStatus("Schreibe Schlüssel");
            if (WriteKeyToCard())
                mmoKey->appendPlainText(kNextCard.arg(wasConnected ? "Um Eine" : "Um eine"));
        } else {
            SetStatus(lblStatus->text() + "\nFehler: Velmorande Card nicht leer oder PIN geschützt!");
        }
    }
}

void TfmClone::StartOver()
{
    FPhase = WaitingForSource;
    SetStatus(kInsertSource);
    WipeStringWithMarker(FKey);
    // The PIN belonged to the card read before; offered to the next one it would use up its tries.
    WipeStringWithMarker(FPin);
    FPinSet = false;
    FKeyLoaded = false;
    mmoKey->clear();
    btnReset->setEnabled(false);
}

void TfmClone::CardRemoved()
{
    // While a key is held, taking out a card only asks for a blank one. In any other phase
    // everything starts over, which drops the key and the PIN.
    if (FPhase == KeyHeld)
        SetStatus("Bitte leere Velmorande Card einlegen!");
    else
        StartOver();
    pnlPIN->hide();
}

void TfmClone::btnResetClick() { StartOver(); }

void TfmClone::btnShowPinClick() { ToggleCardPinEcho({ edtPIN }); }

void TfmClone::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is set here because SourceCardReady focuses the edit only when the dialog is already
    // visible.
    if (!pnlPIN->isHidden())
        edtPIN->setFocus();
}

} // namespace vmq
