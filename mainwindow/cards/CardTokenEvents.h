#pragma once

// What the window does when a card or token comes or goes: favourites bound to the insertion
// are opened (the key looked for on the card or token first), favourites bound to the removal
// are closed. Holding Ctrl suppresses both.

#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/services/FastAccessInfo.h"

#include <QString>

#include <p11-kit/pkcs11.h>

#include <string>

namespace vmq {

class MessageDialogs;

class CardTokenEventsHost {
public:
    virtual ~CardTokenEventsHost() = default;
    virtual bool CtrlDown() = 0;
    virtual bool CreatePageShown() = 0;
    virtual const FavouritePlaces& Places() = 0;
    virtual int SlotIndexOfPath(const std::string& path) = 0;
    virtual bool FirstSmartCardChecked() = 0;
    virtual void SetFirstSmartCardChecked(bool checked) = 0;
    // The window's road, the workgroup's conflict test first.
    virtual OpenOutcome OpenFavourite(const TFastAccessInfo& favourite) = 0;
    // The root of the drive open in `slot` ("X:\"), shared under `name`; errors are the share's.
    virtual void AddShare(int slot, const std::string& name) = 0;
    virtual void DeleteShare(const std::string& name) = 0;
    virtual void CloseSlot(int slot, bool forced) = 0;
    virtual bool EmergencyCloseChecked() = 0;
    // Cards: whether the card in the reader is one of ours (connected and disconnected again).
    virtual bool ConnectCard() = 0;
    virtual bool CardErrorSuppressed() = 0; // "CEBlock.err" in the program folder
    virtual void ClearCardPin() = 0;
    // Tokens.
    virtual bool TokenLibraryLoaded() = 0;
    virtual bool SlotHasToken(CK_SLOT_ID slot) = 0;
    virtual void CloseTokenSession() = 0;
};

class CardTokenEvents {
public:
    CardTokenEvents(CardTokenEventsHost& host, MessageDialogs& messages)
        : m_host(host)
        , m_messages(messages)
    {
    }

    void CardInserted();
    void CardRemoved();
    void TokenSlotEvent(CK_SLOT_ID slot);
    void TokenInserted();
    void TokenRemoved();
    // Some defined favourite opens on insertion or closes on removal.
    bool HasCardBoundFavourites();

    // True while favourites are opened after a token insertion.
    bool TokenOpen() const { return m_tokenOpen; }
    bool IgnoreNextRemoval() const { return m_ignoreNextRemoval; }

private:
    void OpenBoundFavourites();
    void CloseBoundFavourites();

    CardTokenEventsHost& m_host;
    MessageDialogs& m_messages;
    bool m_tokenOpen = false;
    bool m_opening = false; // a round of opens is under way
    bool m_ignoreNextRemoval = false;
};

} // namespace vmq
