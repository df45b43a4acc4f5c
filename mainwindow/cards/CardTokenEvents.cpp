#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/common/MessageDialogs.h"
#include "core/NetShare.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/RunState.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DriveLetters.h"
#include "platform/FailureLog.h"

#include <QFileInfo>

namespace vmq {

namespace {

// Sets a flag for as long as it lives.
struct FlagWhile {
    explicit FlagWhile(bool& flag) : flag(flag) { flag = true; }
    ~FlagWhile() { flag = false; }
    bool& flag;
};

// The key area's token opening for as long as it lives.
struct TokenOpeningWhile {
    explicit TokenOpeningWhile(KeyArea& keys) : keys(keys) { keys.SetTokenOpening(true); }
    ~TokenOpeningWhile() { keys.SetTokenOpening(false); }
    KeyArea& keys;
};

} // namespace

CardTokenEvents::CardTokenEvents(CardTokenEventsHost& host, DriveRoad& road, CardForEvents& card, TokenForEvents& token,
    const RunState& run, KeyArea& keys, const SlotTable& slotTable, const ProgramOptions& options,
    MessageDialogs& messages, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_road(road)
    , m_card(card)
    , m_token(token)
    , m_run(run)
    , m_keys(keys)
    , m_slots(slotTable)
    , m_options(options)
    , m_messages(messages)
{
}

bool CardTokenEvents::TokenOpen() const { return m_keys.TokenOpening(); }

bool CardTokenEvents::HasCardBoundFavourites()
{
    CardBoundFavourite f;
    for (int i = 0; m_host.FavouritePlace(i, f); ++i)
        if (f.defined && (f.opensOnInsertion || f.closesOnRemoval))
            return true;
    return false;
}

void CardTokenEvents::OpenBoundFavourites()
{
    const FlagWhile opening(m_opening);
    // Each place is read at its turn: opening changes the places underneath.
    CardBoundFavourite f;
    for (int i = 0; m_host.FavouritePlace(i, f); ++i) {
        if (!f.defined || !f.opensOnInsertion || m_slots.SlotIndexOfPath(f.path) >= 0)
            continue;
        emit firstSmartCardHeld(true);
        try {
            MountRequest request;
            request.kind = static_cast<MountKind>(f.kind);
            request.useArguments = true;
            request.file = f.path;
            request.letter = f.letter;
            request.readOnly = f.readOnly;
            // A conflict ends the round; an open that failed was told, and the next one is tried.
            if (m_road.OpenDrive(request, PreOpen::Conflict) == OpenOutcome::WriteConflict) {
                emit firstSmartCardHeld(false);
                return;
            }
            const int slot = m_slots.SlotIndexOfPath(f.path);
            if (!f.shareName.empty() && slot >= 0) {
                try {
                    // The root of the drive open in the slot; the share is an extra, the drive is open either way.
                    const std::string root = DriveLetters::mountPoint(m_slots[slot].Letter[0]);
                    (void)AddNetShare(QString::fromStdString(root), QString::fromStdString(f.shareName), QString(),
                        m_slots[slot].ReadOnly);
                } catch (...) {
                    LogCaughtException("AddShare");
                }
            }
        } catch (...) {
            emit firstSmartCardHeld(false);
            throw;
        }
        emit firstSmartCardHeld(false);
    }
}

void CardTokenEvents::CloseBoundFavourites()
{
    CardBoundFavourite f;
    for (int i = 0; m_host.FavouritePlace(i, f); ++i) {
        if (!f.defined || !f.closesOnRemoval)
            continue;
        const int slot = m_slots.SlotIndexOfPath(f.path);
        if (slot < 0)
            continue;
        try {
            if (!f.shareName.empty()) {
                try {
                    (void)DeleteNetShare(QString::fromStdString(f.shareName));
                } catch (...) {
                    LogCaughtException("DeleteShare");
                }
            }
            emit closeSlotRequested(slot, m_options.VMCEmergency);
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
    if (!m_card.ConnectCard()) {
        m_ignoreNextRemoval = true;
        // "CEBlock.err" in the program folder keeps the message back.
        if (!QFileInfo::exists(m_run.ProgramFolder() + "/CEBlock.err"))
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
    m_keys.Material().forgetCardPin();
    if (m_host.CtrlDown() || !HasCardBoundFavourites())
        return;
    CloseBoundFavourites();
}

void CardTokenEvents::TokenSlotEvent(CK_SLOT_ID slot)
{
    if (m_token.SlotHasToken(slot))
        TokenInserted();
    else
        TokenRemoved();
}

void CardTokenEvents::TokenInserted()
{
    if (m_opening)
        return;
    if (m_host.CtrlDown() || !HasCardBoundFavourites() || m_createPageShown || !m_token.TokenLibraryLoaded())
        return;
    m_token.CloseTokenSession();
    const TokenOpeningWhile tokenOpen(m_keys);
    OpenBoundFavourites();
}

void CardTokenEvents::TokenRemoved()
{
    if (m_host.CtrlDown() || !HasCardBoundFavourites() || m_createPageShown)
        return;
    CloseBoundFavourites();
}

} // namespace vmq
