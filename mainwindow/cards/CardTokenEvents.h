#pragma once

// What the window does when a card or token comes or goes: favourites bound to the insertion
// are opened (the key looked for on the card or token first), favourites bound to the removal
// are closed. Holding Ctrl suppresses both.

#include "mainwindow/drives/DriveRoad.h"

#include <QObject>
#include <QString>

#include <p11-kit/pkcs11.h>

#include <string>

namespace vmq {

class KeyArea;
class MessageDialogs;
class RunState;
class SlotTable;
struct ProgramOptions;

// A favourite place as the card and token events see it.
struct CardBoundFavourite {
    bool defined = false;
    std::string path, letter;
    int kind = 0; // as the road takes it
    bool readOnly = false;
    bool opensOnInsertion = false, closesOnRemoval = false;
    std::string shareName; // empty: the drive is not shared
};

// What the card and token events need from beside them: the keyboard and the favourites.
class CardTokenEventsHost {
public:
    virtual ~CardTokenEventsHost() = default;
    virtual bool CtrlDown() = 0;
    // The favourite place `index`; false past the last place.
    virtual bool FavouritePlace(int index, CardBoundFavourite& place) = 0;
};

// The card as its events ask it; the card area answers.
class CardForEvents {
public:
    virtual ~CardForEvents() = default;
    // Whether the card in the reader is one of ours (connected and disconnected again).
    virtual bool ConnectCard() = 0;
};

// The token as its events ask it; the token area answers.
class TokenForEvents {
public:
    virtual ~TokenForEvents() = default;
    virtual bool TokenLibraryLoaded() const = 0;
    virtual bool SlotHasToken(CK_SLOT_ID slot) = 0;
    virtual void CloseTokenSession() = 0;
};

class CardTokenEvents : public QObject {
    Q_OBJECT
public:
    // While a token insertion opens favourites, `keys` takes their key from the token; a removal
    // forgets the card's PIN there. The slots say which favourites are open; the options whether
    // a removal closes in an emergency; the program folder whether a wrong card is told.
    // The favourites open through `road`, the workgroup's conflict test first.
    CardTokenEvents(CardTokenEventsHost& host, DriveRoad& road, CardForEvents& card, TokenForEvents& token, const RunState& run,
        KeyArea& keys, const SlotTable& slotTable, const ProgramOptions& options, MessageDialogs& messages,
        QObject* parent = nullptr);

    void CardInserted();
    void CardRemoved();
    void TokenSlotEvent(CK_SLOT_ID slot);
    void TokenInserted();
    void TokenRemoved();
    // Some defined favourite opens on insertion or closes on removal.
    bool HasCardBoundFavourites();

    // True while favourites are opened after a token insertion.
    bool TokenOpen() const;
    bool IgnoreNextRemoval() const { return m_ignoreNextRemoval; }
    // On the create page a token's insertion or removal does nothing.
    void SetCreatePageShown(bool shown) { m_createPageShown = shown; }

signals:
    // Around each open of a bound favourite: "Schlüssel zuerst auf Velmorande Card suchen?" is
    // held ticked, and given back as it was after.
    void firstSmartCardHeld(bool held);
    // A favourite bound to the removal closes (forced: "Notaus bei Schließen mit Velmorande Card/Token").
    void closeSlotRequested(int slot, bool forced);

private:
    void OpenBoundFavourites();
    void CloseBoundFavourites();

    CardTokenEventsHost& m_host;
    DriveRoad& m_road;
    CardForEvents& m_card;
    TokenForEvents& m_token;
    const RunState& m_run;
    KeyArea& m_keys;
    const SlotTable& m_slots;
    const ProgramOptions& m_options;
    MessageDialogs& m_messages;
    bool m_opening = false; // a round of opens is under way
    bool m_ignoreNextRemoval = false;
    bool m_createPageShown = false;
};

} // namespace vmq
