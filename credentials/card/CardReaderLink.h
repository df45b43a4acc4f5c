#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class QLineEdit;

namespace vmq {

class TVelmorandeCard;

// What the three card windows share: they borrow the card's two events while they are open
// (and give them back, disconnecting the card, when they close), find and open the reader and
// connect to a card already in it.
class CardReaderLink {
public:
    enum Outcome {
        NoDriver,     // "Fehler beim Initialisieren"
        NoReader,     // "Es wurde kein PC/SC - Kartenleser gefunden"
        NoCard,       // reader open, no card answers
        CardConnected // reader open, the card is connected
    };

    CardReaderLink() = default;
    ~CardReaderLink();
    CardReaderLink(const CardReaderLink&) = delete;
    CardReaderLink& operator=(const CardReaderLink&) = delete;

    // `readerOpened` runs once the reader is open (for its status text), before the connect.
    Outcome Attach(TVelmorandeCard& card, std::function<void()> inserted, std::function<void()> removed,
        const std::function<void()>& readerOpened);
    // Gives the events back and disconnects; also done on destruction.
    void Release();

    TVelmorandeCard* Card() const { return FCard; }
    bool ReaderFound() const { return FReaderFound; }
    // The first insertion after the link's own connect is the card already read.
    bool TakeSkipNextInsert();

private:
    TVelmorandeCard* FCard = nullptr;
    bool FBorrowed = false;
    bool FReaderFound = false;
    bool FSkipNextInsert = false;
    std::function<void()> FSavedInserted;
    std::function<void()> FSavedRemoved;
};

// The card windows' "*" button: the edits switch together between masked and plain text,
// following the first one.
void ToggleCardPinEcho(std::initializer_list<QLineEdit*> edits);

// A message box of the card windows, through the dialog seam. Returns the modal result.
int CardMessage(int kind, const QString& caption, const QString& text, unsigned buttons);
// The card's status text after a failed command, in a plain box.
void ShowCardStatus(const QString& text);

} // namespace vmq
