/*
 * Lets a card window take over the card's insert and remove events while it is open. Attach checks
 * the driver, finds a reader (the default, or one chosen in a dialog), swaps in the window's
 * handlers, opens the reader and connects. Release restores the saved handlers and disconnects.
 * The free functions give the windows a shared PIN echo toggle and message boxes routed through
 * the dialog seam.
 */
#include "credentials/card/CardReaderLink.h"

#include "credentials/card/VelmorandeCard.h"
#include "platform/DialogSeam.h"

#include <QFont>
#include <QLineEdit>
#include <QMessageBox>

namespace vmq {

CardReaderLink::~CardReaderLink() { Release(); }

CardReaderLink::Outcome CardReaderLink::Attach(TVelmorandeCard& card, std::function<void()> inserted,
    std::function<void()> removed, const std::function<void()>& readerOpened)
{
    FCard = &card;
    FReaderFound = false;
    if (!card.DriverLoaded())
        return NoDriver;
    // The selection dialog appears only when no default reader is named.
    FReaderFound = !card.DefaultReaderName().empty() || card.SelectReader();
    if (!FReaderFound)
        return NoReader;
    // The handlers are swapped before the reader opens, so the first poll already reaches the
    // window.
    FSavedInserted = card.OnCardInserted;
    FSavedRemoved = card.OnCardRemoved;
    card.OnCardInserted = std::move(inserted);
    card.OnCardRemoved = std::move(removed);
    FBorrowed = true;
    // Returning here keeps FBorrowed set, so Release still restores the saved handlers.
    if (!card.ReaderOpen() && !card.OpenReader(std::string()))
        return NoReader;
    if (readerOpened)
        readerOpened();
    FSkipNextInsert = false;
    if (card.Connected())
        return CardConnected;
    if (card.Connect()) {
        // The poll may still report this card as inserted; the flag lets the window ignore that
        // one event.
        FSkipNextInsert = true;
        return CardConnected;
    }
    return NoCard;
}

void CardReaderLink::Release()
{
    if (!FCard)
        return;
    if (FBorrowed) {
        FCard->OnCardInserted = std::move(FSavedInserted);
        FCard->OnCardRemoved = std::move(FSavedRemoved);
        FBorrowed = false;
    }
    (void)FCard->Disconnect(); // the link ends either way
    FCard = nullptr;
}

bool CardReaderLink::TakeSkipNextInsert()
{
    const bool skip = FSkipNextInsert;
    FSkipNextInsert = false;
    return skip;
}

void ToggleCardPinEcho(std::initializer_list<QLineEdit*> edits)
{
    if (edits.size() == 0)
        return;
    // The mode follows the first edit, so edits that were out of step all end up with the same
    // mode.
    const QLineEdit::EchoMode mode = (*edits.begin())->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password;
    for (QLineEdit* e : edits) {
        e->setFont(QFont("Tahoma"));
        e->setEchoMode(mode);
    }
}

int CardMessage(int kind, const QString& caption, const QString& text, unsigned buttons)
{
    MessageRequest r;
    r.source = QStringLiteral("CardDialog");
    r.kind = static_cast<MessageKind>(kind);
    r.caption = caption;
    r.text = text;
    r.buttons = buttons;
    return runMessage(r, [&] {
        QMessageBox::StandardButtons qb;
        if (buttons & mbYes) qb |= QMessageBox::Yes;
        if (buttons & mbNo) qb |= QMessageBox::No;
        if (buttons & mbOK) qb |= QMessageBox::Ok;
        if (buttons & mbCancel) qb |= QMessageBox::Cancel;
        QMessageBox box(r.kind == MessageKind::Error ? QMessageBox::Critical
                : r.kind == MessageKind::Warning ? QMessageBox::Warning
                : r.kind == MessageKind::Confirmation ? QMessageBox::Question
                                                      : QMessageBox::Information,
            caption, text, qb);
        const int b = box.exec();
        // Yes, No and Cancel map to their results; any other button, including Ok, counts as OK.
        const int result = b == QMessageBox::Yes ? mrYes : b == QMessageBox::No ? mrNo
            : b == QMessageBox::Cancel ? mrCancel : mrOk;
        return MessageAnswer { result, false };
    }).result;
}

void ShowCardStatus(const QString& text)
{
    CardMessage(static_cast<int>(MessageKind::Information), QStringLiteral("Velmorande Quor"), text, mbOK);
}

} // namespace vmq
