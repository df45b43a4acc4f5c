// Favourites that follow a card or token: what each event opens, closes, shares and refuses,
// over a recording window.

#include "RunStateForTests.h"
#include "RecordingMessages.h"
#include "core/NetShare.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/ProgramSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <stdexcept>
#include <vector>

using namespace vmq;

namespace {

// The window beside the events: the favourites with the slots they open in, the road, the card
// and the token, and what the events did, recorded in one list.
class RecordingHost : public CardTokenEventsHost, public DriveRoad, public CardForEvents, public TokenForEvents {
public:
    // firstSmartCard stands for the options page box; firstSmartCardBefore holds its value while
    // the events keep it ticked.
    bool ctrl = false, firstSmartCard = false, firstSmartCardBefore = false;
    // cardOurs is ConnectCard's answer, libraryLoaded and tokenInSlot are what the token side
    // reports.
    bool cardOurs = true, libraryLoaded = true, tokenInSlot = true;
    std::map<std::string, bool> conflicts; // drive file -> write conflict
    // Twelve favourite places; FavouritePlace refuses any index outside them.
    std::array<CardBoundFavourite, 12> places;
    SlotTable table; // the drives open, by slot
    // Every mount, connect, close, share and told message goes into this one list, so tests check
    // their order together.
    std::vector<std::string> calls;
    // Runs inside OpenDrive after the mount is recorded and before its slot is filled, letting a
    // test re-enter the events or throw mid-round.
    std::function<void()> duringMount;

    bool CtrlDown() override { return ctrl; }
    bool FavouritePlace(int index, CardBoundFavourite& place) override
    {
        if (index < 0 || index >= int(places.size()))
            return false;
        place = places[index];
        return true;
    }
    bool UnmountDrive(bool) override { return false; }
    // The open is recorded with its letter, a ro tag for read-only, and card-first when the box is
    // held at that moment. A file marked in conflicts returns WriteConflict without being recorded
    // or opened.
    OpenOutcome OpenDrive(const MountRequest& r, PreOpen pre, const Prepare&) override
    {
        EXPECT_EQ(pre, PreOpen::Conflict) << "the workgroup's conflict test comes first";
        if (conflicts[r.file])
            return OpenOutcome::WriteConflict;
        calls.push_back("mount " + r.file + " " + r.letter + (r.readOnly ? " ro" : "") + (firstSmartCard ? " card-first" : ""));
        if (duringMount)
            duringMount();
        open(r.file, r.letter);
        return OpenOutcome::Opened;
    }
    // Records each connect attempt; the answer tells whether the card is one of ours.
    bool ConnectCard() override
    {
        calls.push_back("connect");
        return cardOurs;
    }
    bool TokenLibraryLoaded() const override { return libraryLoaded; }
    bool SlotHasToken(CK_SLOT_ID) override { return tokenInSlot; }
    void CloseTokenSession() override { calls.push_back("close session"); }

    // The drive file open in the next free slot, under its letter.
    void open(const std::string& file, const std::string& letter)
    {
        // Fills the first free slot with the drive, just as an open would.
        const int slot = table.FirstFreeSlot();
        table[slot].Letter = letter;
        table[slot].Path = file;
    }
    // The events' closes, and the shares they make, into the list.
    void listen(CardTokenEvents& events)
    {
        // The options page's box, held ticked around each open and given back after.
        QObject::connect(&events, &CardTokenEvents::firstSmartCardHeld, [this](bool held) {
            // A held signal saves the box's value and ticks it; the release puts the saved value
            // back, so the box ends as it was before the round.
            if (held)
                firstSmartCardBefore = std::exchange(firstSmartCard, true);
            else
                firstSmartCard = firstSmartCardBefore;
        });
        // A close frees the slot in the table, so later events see that drive as closed.
        QObject::connect(&events, &CardTokenEvents::closeSlotRequested, [this](int slot, bool forced) {
            calls.push_back("close " + std::to_string(slot) + (forced ? " forced" : ""));
            table[slot].MakeFree();
        });
        // Replaces the share command: for add, args 2 and 3 are the share name and path, and the
        // slot is found from the drive letter of that path; any other command is recorded as an
        // unshare of args 2. It returns 0 each time.
        vmq::SetNetShareCommandRunner([this](const QString&, const QStringList& args) {
            if (args.value(1) == "add") {
                const int slot = table.SlotIndexOfLetter(std::string(1, char(DriveLetters::letterOfPath(args.value(3).toStdString()))));
                calls.push_back("share " + std::to_string(slot) + " " + args.value(2).toStdString());
            } else {
                calls.push_back("unshare " + args.value(2).toStdString());
            }
            return 0;
        });
    }
};

// Builds a defined favourite with the given path, letter and insertion and removal flags.
CardBoundFavourite Favourite(const std::string& path, const std::string& letter, bool opens, bool closes)
{
    CardBoundFavourite f;
    f.defined = true;
    f.path = path;
    f.letter = letter;
    f.opensOnInsertion = opens;
    f.closesOnRemoval = closes;
    return f;
}

class CardTokenEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Told messages go into the host's call list, so they appear in order with the mounts and
        // closes.
        messages.onTold = [this](const QString& line) { host.calls.push_back(line.toStdString()); };
        host.listen(events);
        // A PIN is remembered at the start, so each test can see whether an event forgot it.
        keys.Material().rememberCardPin("4711");
    }
    // The share runner is set process-wide and its lambda holds this host, so it is cleared before
    // the host is destroyed.
    void TearDown() override { vmq::SetNetShareCommandRunner({}); }
    bool pinKept() { return keys.Material().hasRememberedCardPin(); }

    vmqtest::TempSystemRoot root;
    RecordingHost host;
    vmqtest::RecordingMessages messages;
    ProgramOptions options;
    KeyArea keys { options, messages, nullptr };
    vmqtest::RunStateForTests run;
    // The events are declared last, so every object they are given is already built.
    CardTokenEvents events { host, host, host, host, run, keys, host.table, options, messages };
};

} // namespace

// Only places 0 and 4 are opened: place 1 closes only, place 2 is already open in slot 4 under M,
// and place 3 is not defined. The card is connected before any mount.
TEST_F(CardTokenEventsTest, InsertionOpensBoundFavouritesInOrderWithTheCardFirst)
{
    host.places[0] = Favourite("/d/a.vmq", "K", true, false);
    host.places[1] = Favourite("/d/b.vmq", "L", false, true); // closes only
    host.places[2] = Favourite("/d/c.vmq", "M", true, true);
    host.places[2].readOnly = true;
    host.places[3] = Favourite("/d/d.vmq", "N", true, true);
    host.places[3].defined = false;
    host.table[4].Letter = "M"; // already open
    host.table[4].Path = "/d/c.vmq";
    host.places[4] = Favourite("/d/e.vmq", "O", true, false);
    host.places[4].readOnly = true;
    events.CardInserted();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "connect", "mount /d/a.vmq K card-first", "mount /d/e.vmq O ro card-first" }));
    EXPECT_FALSE(host.firstSmartCard); // restored

    host.calls.clear();
    // Both favourites are now open, so the token's slot event only closes the session.
    events.TokenSlotEvent(7);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "close session" })); // all open already
}

// With no bound favourites every event records nothing; Ctrl then stops them even when a bound
// favourite exists and is open.
TEST_F(CardTokenEventsTest, NothingHappensWithCtrlOrWithoutBoundFavourites)
{
    events.CardInserted();
    events.CardRemoved();
    events.TokenInserted();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(pinKept()) << "a removal forgets the card's PIN";
    EXPECT_FALSE(events.HasCardBoundFavourites());

    host.places[0] = Favourite("/d/a.vmq", "K", true, true);
    EXPECT_TRUE(events.HasCardBoundFavourites());
    host.ctrl = true;
    host.calls.clear();
    keys.Material().rememberCardPin("4711");
    events.CardInserted();
    events.TokenInserted();
    host.open("/d/a.vmq", "K");
    events.CardRemoved();
    events.TokenRemoved();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(pinKept()) << "also with Ctrl";
}

// While the create page is shown, token insertion and removal do nothing but card insertion still
// opens.
TEST_F(CardTokenEventsTest, TheCreatePageStopsTokensButNotCards)
{
    host.places[0] = Favourite("/d/a.vmq", "K", true, true);
    events.SetCreatePageShown(true);
    events.TokenInserted();
    EXPECT_TRUE(host.calls.empty());
    events.CardInserted();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "connect", "mount /d/a.vmq K card-first" }));
    host.calls.clear();
    events.TokenRemoved();
    EXPECT_TRUE(host.calls.empty());
    events.SetCreatePageShown(false);
    host.libraryLoaded = false;
    // The table is emptied, so a.vmq counts as closed and the silence that follows comes from the
    // unloaded token library alone.
    host.table = SlotTable();
    events.TokenInserted();
    EXPECT_TRUE(host.calls.empty());
}

// The conflict on the first favourite stops the round, so b.vmq is never opened, and the box and
// the token-open flag are given back.
TEST_F(CardTokenEventsTest, AWriteConflictEndsTheOpeningLoop)
{
    host.places[0] = Favourite("/d/a.vmq", "K", true, false);
    host.places[1] = Favourite("/d/b.vmq", "L", true, false);
    host.conflicts["/d/a.vmq"] = true;
    host.firstSmartCard = false;
    events.TokenInserted();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "close session" }));
    EXPECT_FALSE(host.firstSmartCard);
    EXPECT_FALSE(events.TokenOpen());
}

// A card that is not ours is reported unless CEBlock.err exists, and either way its next removal
// is ignored once: nothing closed, PIN kept, flag cleared.
TEST_F(CardTokenEventsTest, AWrongCardIsReportedAndItsRemovalClosesNothing)
{
    host.places[0] = Favourite("/d/a.vmq", "K", true, true);
    host.open("/d/a.vmq", "K");
    for (bool suppressed : { false, true }) {
        SCOPED_TRACE(suppressed);
        host.calls.clear();
        host.cardOurs = false;
        // "CEBlock.err" in the program folder keeps the message back.
        run.programFolder = QString::fromStdString(root.sub(suppressed ? "blocked" : "program"));
        if (suppressed) {
            ASSERT_TRUE(QDir().mkpath(run.programFolder));
            // An empty CEBlock.err is enough to keep the message back.
            QFile(run.programFolder + "/CEBlock.err").open(QIODevice::WriteOnly);
        }
        events.CardInserted();
        std::vector<std::string> expected { "connect" };
        if (!suppressed)
            expected.push_back("error: Die SmartCard hat ein falsches Format.<br><br> Sie benötigen eine <u>Velmorande Card</u>!");
        EXPECT_EQ(host.calls, expected);
        EXPECT_TRUE(events.IgnoreNextRemoval());
        events.CardRemoved();
        EXPECT_EQ(host.calls, expected);
        EXPECT_TRUE(pinKept()) << "not even the PIN is cleared";
        EXPECT_FALSE(events.IgnoreNextRemoval());
    }
    // After the wrong card, a plain removal closes slot 0 and forgets the PIN.
    host.calls.clear();
    events.CardRemoved();
    EXPECT_FALSE(pinKept());
    EXPECT_EQ(host.calls, (std::vector<std::string> { "close 0" }));
}

TEST_F(CardTokenEventsTest, SharedFavouritesAreSharedAfterOpeningAndUnsharedBeforeClosing)
{
    host.places[0] = Favourite("/d/a.vmq", "K", true, true);
    host.places[0].shareName = "Privat_K";
    // K gets a folder so the share runner can find the slot from the path's letter.
    ASSERT_TRUE(DriveLetters::assign('K', root.sub("K")));
    events.TokenInserted();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "close session", "mount /d/a.vmq K card-first", "share 0 Privat_K" }));
    host.calls.clear();
    options.VMCEmergency = true;
    host.tokenInSlot = false;
    // With the emergency option on and no token in slot 3, the share is removed before the slot is
    // closed, and the close is forced.
    events.TokenSlotEvent(3);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "unshare Privat_K", "close 0 forced" }));
}

TEST_F(CardTokenEventsTest, TheTokenOpenFlagMarksOnlyTheRunningLoop)
{
    host.places[0] = Favourite("/d/a.vmq", "K", true, false);
    host.places[1] = Favourite("/d/b.vmq", "L", true, false);
    std::vector<bool> seen;
    // Records the token-open flag at each mount and throws on the second, leaving the round
    // through an exception.
    host.duringMount = [&] {
        seen.push_back(events.TokenOpen());
        if (seen.size() == 2)
            throw std::runtime_error("mount failed");
    };
    EXPECT_THROW(events.TokenInserted(), std::runtime_error);
    EXPECT_EQ(seen, (std::vector<bool> { true, true }));
    EXPECT_FALSE(events.TokenOpen()); // cleared also when the loop is left by an exception
    EXPECT_FALSE(host.firstSmartCard);
    // Emptying the table makes both favourites closed again, so the card round mounts twice more
    // and adds entries 3 and 4 to seen.
    host.table = SlotTable();
    events.CardInserted();
    EXPECT_EQ(seen.size(), 4u);
    // During a card round the token-open flag stays false.
    EXPECT_FALSE(seen[2]);
}

// The card or token taken out and put back while its favourites are being opened (the password
// dialog of the first one lets events run): the round under way opens each favourite once, and
// neither the card is connected again nor the token's session closed under it.
TEST_F(CardTokenEventsTest, AnInsertionDuringTheOpeningRoundStartsNoSecondRound)
{
    // A case pairs an insertion event, called through a member pointer, with the calls its round
    // must produce.
    struct Case {
        const char* name;
        void (CardTokenEvents::*insert)();
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"card", &CardTokenEvents::CardInserted,
         {"connect", "mount /d/a.vmq K card-first", "mount /d/b.vmq L card-first"}},
        {"token", &CardTokenEvents::TokenInserted,
         {"close session", "mount /d/a.vmq K card-first", "mount /d/b.vmq L card-first"}},
    };
    // Each case builds its own host and events, so nothing from the card case reaches the token
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        vmqtest::RecordingMessages messages;
        ProgramOptions options;
        KeyArea keys { options, messages, nullptr };
        vmqtest::RunStateForTests run;
        CardTokenEvents events { host, host, host, host, run, keys, host.table, options, messages };
        host.listen(events);
        host.places[0] = Favourite("/d/a.vmq", "K", true, false);
        host.places[1] = Favourite("/d/b.vmq", "L", true, false);
        bool again = true;
        bool tokenOpenInside = false;
        // At the first mount the same insertion is fired once more; the expected lists show it
        // adds no second connect, session close or mount, and the token-open flag is read right
        // after it.
        host.duringMount = [&] {
            if (!again)
                return;
            again = false;
            (events.*c.insert)();
            tokenOpenInside = events.TokenOpen();
        };
        (events.*c.insert)();
        EXPECT_EQ(host.calls, c.expected);
        EXPECT_FALSE(host.firstSmartCard);
        // Only the token round is expected to keep the token-open flag set through the nested
        // insertion.
        if (c.insert == &CardTokenEvents::TokenInserted)
            EXPECT_TRUE(tokenOpenInside) << "the round under way is still the token's";
        EXPECT_FALSE(events.TokenOpen());
    }
}
