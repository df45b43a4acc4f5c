#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/FailureLog.h"

#include "mainwindow/services/FavouriteList.h"

namespace vmq {

namespace {

// Sets a flag for as long as it lives.
struct FlagWhile {
    explicit FlagWhile(bool& flag) : flag(flag) { flag = true; }
    ~FlagWhile() { flag = false; }
    bool& flag;
};

} // namespace

bool CardTokenEvents::HasCardBoundFavourites()
{
    for (const TFastAccessInfo& f : m_host.Places())
        if (f.defined() && (f.openOnCard || f.closeOnCardRemoval))
            return true;
    return false;
}

void CardTokenEvents::OpenBoundFavourites()
{
    const FlagWhile opening(m_opening);
    for (const TFastAccessInfo& place : m_host.Places()) {
        // A copy: opening changes the place underneath.
        const TFastAccessInfo f = place;
        if (!f.defined() || !f.openOnCard || m_host.SlotIndexOfPath(f.path) >= 0)
            continue;
        const bool firstSmartCard = m_host.FirstSmartCardChecked();
        m_host.SetFirstSmartCardChecked(true);
        try {
            // A conflict ends the round; an open that failed was told, and the next one is tried.
            if (m_host.OpenFavourite(f) == OpenOutcome::WriteConflict) {
                m_host.SetFirstSmartCardChecked(firstSmartCard);
                return;
            }
            const int slot = m_host.SlotIndexOfPath(f.path);
            if (f.share && slot >= 0) {
                try {
                    m_host.AddShare(slot, FavouriteList::ShareName(f));
                } catch (...) {
                    LogCaughtException("AddShare");
                }
            }
        } catch (...) {
            m_host.SetFirstSmartCardChecked(firstSmartCard);
            throw;
        }
        m_host.SetFirstSmartCardChecked(firstSmartCard);
    }
}

void CardTokenEvents::CloseBoundFavourites()
{
    for (const TFastAccessInfo& place : m_host.Places()) {
        const TFastAccessInfo f = place;
        if (!f.defined() || !f.closeOnCardRemoval)
            continue;
        const int slot = m_host.SlotIndexOfPath(f.path);
        if (slot < 0)
            continue;
        try {
            if (f.share) {
                try {
                    m_host.DeleteShare(FavouriteList::ShareName(f));
                } catch (...) {
                    LogCaughtException("DeleteShare");
                }
            }
            m_host.CloseSlot(slot, m_host.EmergencyCloseChecked());
        } catch (...) {
            // One favourite's failure does not keep the others open.
            LogCaughtException("closing a favourite on card removal");
        }
    }
}

void CardTokenEvents::CardInserted()
{
    // The password dialog of a round under way lets events run; that round opens what is bound.
    if (m_opening)
        return;
    if (m_host.CtrlDown() || !HasCardBoundFavourites())
        return;
    if (!m_host.ConnectCard()) {
        m_ignoreNextRemoval = true;
        if (!m_host.CardErrorSuppressed())
            m_messages.ShowErrorMessage(QStringLiteral(
                "Die SmartCard hat ein falsches Format.<br><br> Sie benötigen eine <u>Velmorande Card</u>!"));
        return;
    }
    OpenBoundFavourites();
}

void CardTokenEvents::CardRemoved()
{
    if (m_ignoreNextRemoval) {
        m_ignoreNextRemoval = false;
        return;
    }
    m_host.ClearCardPin();
    if (m_host.CtrlDown() || !HasCardBoundFavourites())
        return;
    CloseBoundFavourites();
}

void CardTokenEvents::TokenSlotEvent(CK_SLOT_ID slot)
{
    if (m_host.SlotHasToken(slot))
        TokenInserted();
    else
        TokenRemoved();
}

void CardTokenEvents::TokenInserted()
{
    if (m_opening)
        return;
    if (m_host.CtrlDown() || !HasCardBoundFavourites() || m_host.CreatePageShown() || !m_host.TokenLibraryLoaded())
        return;
    m_host.CloseTokenSession();
    const FlagWhile tokenOpen(m_tokenOpen);
    OpenBoundFavourites();
}

void CardTokenEvents::TokenRemoved()
{
    if (m_host.CtrlDown() || !HasCardBoundFavourites() || m_host.CreatePageShown())
        return;
    CloseBoundFavourites();
}

} // namespace vmq
