/*
 * Dialog that gets a card's key for ReadCardKeyWithDialog. AttachCard connects to the reader, and
 * CardReady then reads the key, retries a PIN it was given, or shows the PIN panel. TryPin checks
 * a typed PIN and reads or, if allowed, creates the key. Once a key is read, Finish accepts the
 * dialog. This can happen inside AttachCard, in which case the dialog is never shown. The key and
 * PIN live in SecureString fields and are wiped on cancel and on destruction.
 */
#include "credentials/card/TfmVelmorandeCard.h"
#include "platform/FailureLog.h"

#include "core/WipeHelpers.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/card/VelmorandeCard.h"
#include "platform/DialogSeam.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vmq {

namespace {
const QString kPinPrompt = QStringLiteral(" -- Bitte PIN eingeben!");
const QString kNoKey = QStringLiteral(" -- Kein Schlüssel vorhanden!");
} // namespace

// A tool window with only a title bar: the custom hint drops the system buttons, so Abbruch is the
// visible way out.
TfmVelmorandeCard::TfmVelmorandeCard(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName("fmVelmorandeCard");
    setWindowTitle("Velmorande Card");
    auto* layout = new QVBoxLayout(this);
    auto* status = new QWidget(this);
    auto* statusRow = new QHBoxLayout(status);
    lblStatus = new QLabel(status);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumWidth(320);
    btnCancel = new QPushButton("&Abbruch", status);
    btnCancel->setObjectName("btnAbbruch");
    btnCancel->setAutoDefault(false);
    statusRow->addWidget(lblStatus, 1);
    statusRow->addWidget(btnCancel);
    layout->addWidget(status);

    pnlMain = new QWidget(this);
    pnlMain->setObjectName("pnlMain");
    auto* pinRow = new QHBoxLayout(pnlMain);
    pinRow->addWidget(new QLabel("PIN", pnlMain));
    edtPIN = new QLineEdit(pnlMain);
    edtPIN->setObjectName("edtPIN");
    btnOK = new QPushButton("&OK", pnlMain);
    btnOK->setObjectName("btnOK");
    // Enter in the PIN edit presses "&OK" (and only it): one try per Enter.
    btnOK->setDefault(true);
    btnShowPin = new QPushButton("*", pnlMain);
    btnShowPin->setObjectName("btnShowPin");
    btnShowPin->setAutoDefault(false);
    btnShowPin->setFixedWidth(28);
    pinRow->addWidget(edtPIN, 1);
    pinRow->addWidget(btnOK);
    pinRow->addWidget(btnShowPin);
    layout->addWidget(pnlMain);
    pnlMain->hide();

    connect(btnCancel, &QPushButton::clicked, this, &TfmVelmorandeCard::Cancel);
    connect(btnOK, &QPushButton::clicked, this, [this] { TryPin(edtPIN->text()); });
    connect(btnShowPin, &QPushButton::clicked, this, &TfmVelmorandeCard::ToggleMasked);
}

TfmVelmorandeCard::~TfmVelmorandeCard()
{
    FLink.Release();
    WipeAll();
}

// An equal PIN leaves FPinSet unchanged. A different one is stored and marked to be offered to the
// card.
void TfmVelmorandeCard::SetPin(std::string_view pin)
{
    if (pin != FPin.view()) {
        FPin.assign(pin);
        FPinSet = true;
    }
}

// Returns a copy, or an empty string when no PIN is set.
SecureString TfmVelmorandeCard::GetPin() const { return FPinSet ? FPin.clone() : SecureString(); }

QString TfmVelmorandeCard::StatusText() const { return lblStatus->text(); }
bool TfmVelmorandeCard::PinPanelVisible() const { return !pnlMain->isHidden(); }

void TfmVelmorandeCard::SetStatus(const QString& text) { lblStatus->setText(text); }

// If a card is already connected, CardReady runs straight away and can finish the dialog before it
// is shown.
void TfmVelmorandeCard::AttachCard(TVelmorandeCard& card)
{
    FCard = &card;
    FKeyRead = false;
    edtPIN->setFont(QFont("Tahoma"));
    edtPIN->setEchoMode(QLineEdit::Password);
    try {
        const CardReaderLink::Outcome outcome = FLink.Attach(
            card, [this] { CardInserted(); }, [this] { CardRemoved(); },
            [this] { SetStatus("Verbindung zum SmartCard-Leser hergestellt"); });
        switch (outcome) {
        case CardReaderLink::NoDriver: SetStatus("Fehler beim Initialisieren"); break;
        case CardReaderLink::NoReader: SetStatus("Es wurde kein PC/SC - Kartenleser gefunden"); break;
        case CardReaderLink::NoCard: SetStatus("Bitte Karte einlegen..."); break;
        case CardReaderLink::CardConnected: CardReady(); break;
        }
    } catch (...) {
        vmq::LogCaughtException("initialising the card reader");
        SetStatus("Fehler beim Initialisieren");
    }
}

void TfmVelmorandeCard::CardReady()
{
    pnlMain->hide();
    if (!FCard || !FCard->Connected())
        return;
    SetStatus("Karte verfügbar");
    // The flags are reset before the query, so a previous card's answers cannot carry over.
    FHasPin = false;
    FPinVerified = false;
    FCard->HasPin(FHasPin);
    (void)FCard->PinVerified(FPinVerified); // unanswered: not verified, the PIN is asked
    if (CardChangedUnderneath())
        return;
    if (!FHasPin || FPinVerified) {
        // A read counts only when it actually produced a key.
        if (ReadOrCreateKey() && !FKey.empty()) {
            FKeyRead = true;
            Finish();
        }
    } else if (FPinSet && !FPin.empty()) {
        TryPin(QString::fromUtf8(FPin.data(), static_cast<int>(FPin.size())));
    } else {
        pnlMain->show();
        SetStatus(lblStatus->text() + kPinPrompt);
        if (isVisible())
            edtPIN->setFocus();
    }
}

// A key found on the card is taken. Without FAllowNewKey, a missing key is reported and false
// returned. Otherwise one key is created and FAllowNewKey is cleared, so a later card in the same
// dialog gets no new key. FPinSet is also cleared, so GetPin then returns an empty PIN.
bool TfmVelmorandeCard::ReadOrCreateKey()
{
    bool found = false;
    SecureString key;
    if (!FCard->ReadCardKey(key, found))
        return false;
    if (found) {
        FKey = std::move(key);
        return true;
    }
    if (!FAllowNewKey) {
        SetStatus(lblStatus->text() + kNoKey);
        return false;
    }
    if (!FCard->CreateCardKey(key))
        return false;
    FKey = std::move(key);
    FAllowNewKey = false;
    FPinSet = false;
    CardMessage(static_cast<int>(MessageKind::Information), "Velmorande Quor", "Neuer 800 BIT Schlüssel wurde erstellt", mbOK);
    return true;
}

void TfmVelmorandeCard::TryPin(const QString& pin)
{
    if (!FCard || !FCard->Connected())
        return;
    const QByteArray bytes = pin.toUtf8();
    if (!FCard->VerifyPin(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        // A PIN the card refused is not kept: offered again it would use up the card's tries.
        WipeStringWithMarker(FPin);
        FPinSet = false;
        ClearPinEdit();
        if (CardChangedUnderneath())
            return;
        ShowCardStatus(FCard->StatusText());
        pnlMain->show();
        edtPIN->setFocus();
        return;
    }
    // The accepted PIN is stored, so GetPin hands it back and a reinserted card is unlocked
    // without asking again.
    SetPin(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (ReadOrCreateKey()) {
        FKeyRead = !FKey.empty();
        Finish();
        return;
    }
    // After a card swap, the failed read is answered by the new card's own CardReady.
    if (CardChangedUnderneath())
        return;
    // Only a status low byte of 0x85 shows "PIN Fehlerhaft" and asks again; other failures leave
    // the card's status as it is.
    if (FCard->StatusLowByte() == 0x85) {
        ClearPinEdit();
        ShowCardStatus("PIN Fehlerhaft");
        pnlMain->show();
        edtPIN->setFocus();
    }
}

bool TfmVelmorandeCard::CardChangedUnderneath()
{
    // The card went or was swapped between two polls: the answer (and the status word of the
    // card before) is not this card's, so the card in the reader is connected and asked anew.
    if (FCard->Connected())
        return false;
    if (FCard->Connect())
        CardReady();
    else
        SetStatus("Bitte Karte einlegen...");
    return true;
}

void TfmVelmorandeCard::Finish()
{
    // Called from AttachCard before the window is shown, too: the caller then does not show it.
    if (isVisible())
        accept();
    else
        setResult(QDialog::Accepted);
}

void TfmVelmorandeCard::CardInserted()
{
    if (FLink.TakeSkipNextInsert())
        return;
    if (FCard->Connected() || FCard->Connect())
        CardReady();
    else
        SetStatus("Ungültige Karte");
}

// Only the status changes; the key, the PIN and FKeyRead are kept.
void TfmVelmorandeCard::CardRemoved() { SetStatus("Bitte Karte einlegen..."); }

void TfmVelmorandeCard::Cancel()
{
    // FKeyRead is cleared first, so ReadCardKeyWithDialog returns an empty key.
    FKeyRead = false;
    WipeAll();
    reject();
}

void TfmVelmorandeCard::WipeAll()
{
    WipeStringWithMarker(FPin);
    WipeStringWithMarker(FKey);
    ClearPinEdit();
}

void TfmVelmorandeCard::ClearPinEdit()
{
    // The echo mode is switched to Normal for the wipe and restored afterwards, so the user's
    // chosen masking is kept.
    const QLineEdit::EchoMode mode = edtPIN->echoMode();
    edtPIN->setEchoMode(QLineEdit::Normal);
    WipePasswordEditsAtOnce({ edtPIN }, QString::fromLatin1(kWipeMarker));
    edtPIN->clear();
    edtPIN->setEchoMode(mode);
}

void TfmVelmorandeCard::ToggleMasked() { ToggleCardPinEcho({ edtPIN }); }

void TfmVelmorandeCard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!pnlMain->isHidden())
        edtPIN->setFocus();
}

} // namespace vmq

namespace vmq {

// pin is both input and output. A PIN passed in is offered to the card first. If AttachCard
// already read the key, the dialog is never executed. Afterwards pin is replaced by the dialog's
// PIN, which is empty if none is set, for example after a refusal or a newly created key. The key
// is empty unless one was read.
SecureString ReadCardKeyWithDialog(QWidget* parent, TVelmorandeCard& card, const QString& caption, bool allowNewKey,
    SecureString& pin)
{
    TfmVelmorandeCard form(parent);
    form.setWindowTitle(caption);
    form.SetAllowNewKey(allowNewKey);
    if (!pin.empty())
        form.SetPin(pin.view());
    form.AttachCard(card);
    if (!form.KeyRead())
        execDialog(form);
    SecureString key = form.KeyRead() ? form.GetKey() : SecureString();
    pin = form.GetPin();
    return key;
}

} // namespace vmq
