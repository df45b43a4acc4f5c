/*
 * Tests the tray and the handling of termination signals on the offscreen platform, where no
 * system tray exists. Plain rule functions map the window's visibility to the tray double-click
 * action, and tray availability to where sleeping goes. The window tests emit the tray icon's
 * activated signal and trigger its context menu. They route a raised SIGTERM through
 * TerminationSignals to the session-end handler. They send a WindowActivate event that frees slots
 * whose drives the fake engine no longer lists.
 */
#include "TfmmainFixture.h"
#include "mainwindow/frame/SystemTray.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"

#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/frame/TerminationSignals.h"
#include "mainwindow/common/TrayMenu.h"
#include "platform/DriveLetters.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <csignal>

using namespace vmqtest;

namespace {

// Collects the texts of a menu's actions, skipping separators, so that items can be checked by
// name.
QStringList texts(const QMenu* menu)
{
    QStringList all;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator())
            all << a->text();
    }
    return all;
}

class TfmmainTray : public TfmmainFixture { };

} // namespace

TEST(TrayRules, DoubleClickTogglesAndSleepNeedsATray)
{
    // A double click hides a visible window and shows a hidden one. Sleep goes to the tray only
    // when a tray exists; otherwise the window is minimised.
    EXPECT_EQ(vmq::TrayDoubleClickAction(true), vmq::TrayDoubleClick::HideWindow);
    EXPECT_EQ(vmq::TrayDoubleClickAction(false), vmq::TrayDoubleClick::ShowWindow);
    EXPECT_EQ(vmq::SleepPlaceFor(true), vmq::SleepPlace::Tray);
    EXPECT_EQ(vmq::SleepPlaceFor(false), vmq::SleepPlace::Minimised);
}

TEST_F(TfmmainTray, TheTrayMenuOffersTheWindowsActionsAndADoubleClickComesBack)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.show();
    auto* tray = child<QSystemTrayIcon>(w, "TrayIcon");
    ASSERT_TRUE(tray->contextMenu());
    const QStringList items = texts(tray->contextMenu());
    for (const char* item : { "Anzeigen", "Öffnen", "Erstellen", "Verwalten", "Einstellungen", "Alle Schließen",
             "Ruhen", "Beenden" })
        EXPECT_TRUE(items.contains(QString::fromUtf8(item))) << item;
    EXPECT_EQ(tray->contextMenu()->defaultAction()->text(), "Anzeigen");
    tray->contextMenu()->adjustSize();
    // The menu is sized before the shot so that the image has its full extent.
    saveShot(*tray->contextMenu(), "w19-tray-menu");

    // The offscreen platform has no tray: "Ruhen" minimises, so the window is never lost.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // With no tray, SleepToTray minimises the window instead of hiding it, so the window stays
    // visible and a double click can restore it.
    w.Tray().SleepToTray();
    EXPECT_TRUE(waitUntil([&] { return w.isMinimized(); }));
    EXPECT_TRUE(w.isVisible());
    // The offscreen platform has no icon to click, so the icon's signal is emitted by hand.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(waitUntil([&] { return !w.isMinimized(); }));

    // Visible: a double click puts it away; a single click does nothing.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QApplication::processEvents();
    EXPECT_FALSE(w.isMinimized());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(waitUntil([&] { return w.isMinimized(); }));

    // "Anzeigen" from the menu brings back the minimised window too.
    tray->contextMenu()->defaultAction()->trigger();
    EXPECT_TRUE(waitUntil([&] { return !w.isMinimized() && w.isVisible(); }));
}

TEST(TerminationSignals, EachEndingSignalArrivesInTheEventLoop)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.Installed());
    std::vector<int> arrived;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&](int number) { arrived.push_back(number); });
    // Each signal raised in this process must reach the connected slot exactly once, carrying its
    // own number.
    for (int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(number);
        arrived.clear();
        ASSERT_EQ(::raise(number), 0);
        EXPECT_TRUE(waitUntil([&] { return !arrived.empty(); }));
        EXPECT_EQ(arrived, std::vector<int> { number });
    }
    // Only one owner of the handlers at a time.
    TerminationSignals second;
    EXPECT_FALSE(second.Installed());
}

TEST_F(TfmmainTray, AKillEndsLikeTheSessionWithoutAQuestion)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.show();
    TerminationSignals termination;
    // The kill is wired to the same handler as a session end, so the window must close without
    // asking.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &w, [&w] { w.HandleQueryEndSession(); });
    // The first start's own notes come first; only what follows the kill counts.
    waitUntil([&] { return !dialogs.messages().empty(); });
    dialogs.clear();
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return w.SessionEnding(); }));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.lastMessage().text.toStdString();
}

TEST_F(TfmmainTray, SlotsWhoseDriveIsGoneAreFreedWhenTheWindowIsActivated)
{
    for (char letter : { 'E', 'F' }) {
        // Maps E and F to folders under the temporary root, so both letters exist when the window
        // starts.
        const std::string folder = root.sub(std::string("drives/") + letter);
        QDir().mkpath(QString::fromStdString(folder));
        EXPECT_TRUE(vmq::DriveLetters::assign(letter, folder));
    }
    fakeEngine().mounted = { { 'E', u"\\??\\/home/u/a.vmq" }, { 'F', u"\\??\\/home/u/b.vmq" } };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_EQ(w.SlotsArea().Slots()[1].Letter, "F");
    // Selecting the slot that is about to vanish shows that freeing it also resets the selection
    // to -1.
    w.SlotsArea().SetSelectedSlot(1);

    // F was closed by another program.
    fakeEngine().mounted.erase('F');
    dialogs.clear();
    QEvent activate(QEvent::WindowActivate);
    // Activating the window drops each slot whose letter the engine no longer lists, without
    // showing a message.
    QApplication::sendEvent(&w, &activate);
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "E");
    EXPECT_TRUE(w.SlotsArea().Slots()[1].IsFree());
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
    EXPECT_EQ(w.SlotsArea().SelectedSlot(), -1);
    EXPECT_TRUE(dialogs.messages().empty());

    // An engine that cannot list its drives frees nothing.
    fakeEngine().mounted.clear();
    // Once the listing fails, DropVanishedDrives frees nothing and returns 0, even though the list
    // is now empty.
    fakeEngine().mountedResult = 17;
    EXPECT_EQ(w.findChild<DriveSlots*>()->DropVanishedDrives(), 0);
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "E");
}
