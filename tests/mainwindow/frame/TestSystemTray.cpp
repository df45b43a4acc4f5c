// The tray alone: its image for the open drives, and the window's sleep and return through it.

#include "mainwindow/frame/SystemTray.h"
#include "mainwindow/services/SlotTable.h"
#include "support/FakeXdgOpen.h"
#include "support/Screenshot.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <vector>

using namespace std::chrono_literals;
using vmqtest::waitUntil;

TEST(SystemTray, TheImageFollowsTheOpenDrives)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, bool>> open; // letter, read-only
        int index;
    } cases[] = {
        { "none open", {}, 0 },
        { "writable", { { "E", false }, { "F", false } }, 2 },
        { "one read-only", { { "E", false }, { "F", true } }, 1 },
    };
    vmqtest::TempSystemRoot root;
    QWidget window;
    SystemTray tray(window, {});
    for (const Case& c : cases) {
        vmq::SlotTable table;
        int slot = 0;
        for (const auto& [letter, readOnly] : c.open) {
            table[slot].Letter = letter;
            table[slot++].ReadOnly = readOnly;
        }
        EXPECT_EQ(vmq::TrayIconIndexFor(table), c.index) << c.name;
        tray.UpdateTrayIcon(table);
        EXPECT_EQ(tray.TrayIconIndex(), c.index) << c.name;
    }
    EXPECT_EQ(tray.Icon()->objectName(), "TrayIcon");
    EXPECT_EQ(tray.Icon()->parent(), &window);
}

TEST(SystemTray, WithoutATraySleepMinimisesAndTheLockDecidesTheReturn)
{
    vmqtest::TempSystemRoot root;
    QWidget window;
    bool unlocked = false;
    SystemTray tray(window, [&] { return unlocked; });
    QAction show("Anzeigen"), sleep("Ruhen"), closeAll("Alle Schließen"), quit("Beenden");
    EXPECT_FALSE(tray.Menu());
    tray.SetActions({ &show, {}, &sleep, &closeAll, &quit });
    ASSERT_TRUE(tray.Menu());
    EXPECT_EQ(tray.Menu()->defaultAction(), &show);

    window.show();
    // The offscreen platform has no tray: the window goes to the task bar, never out of reach.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    tray.SleepToTray();
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());

    tray.RestoreMainWindow(); // locked: stays where it is
    QApplication::processEvents();
    EXPECT_FALSE(waitUntil([&] { return !window.isMinimized(); }, 500ms));
    unlocked = true;
    emit tray.Icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(waitUntil([&] { return !window.isMinimized() && window.isVisible(); }));
}

TEST(SystemTray, TheIconIsThereFromTheStartAndAMinimisedWindowGoesIntoIt)
{
    vmqtest::TempSystemRoot root;
    QWidget window;
    SystemTray tray(window, {});
    EXPECT_TRUE(tray.Icon()->isVisible()) << "the icon belongs in the tray before the window was ever hidden";

    // Where a tray exists, minimising puts the window away into it, as the menu's sleep does.
    tray.SetTrayAvailable([] { return true; });
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    window.showMinimized();
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    EXPECT_TRUE(tray.Icon()->isVisible());

    // Without a tray the minimised window stays on the task bar, within reach.
    tray.SetTrayAvailable([] { return false; });
    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && !window.isMinimized(); }));
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }));
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
}

// The balloon of a sleep goes to the tray icon once the tray has placed it; an icon that gets no
// place shows it at the bottom right of the screen, where the tray usually is, not in a corner
// far from everything.
TEST(SystemTray, TheBalloonGoesToTheIconOrTheScreensCornerNearTheTray)
{
    vmqtest::TempSystemRoot root;
    QWidget window;
    SystemTray tray(window, {});
    tray.SetTrayAvailable([] { return true; });
    QRect place;
    tray.SetIconPlace([&] { return place; });
    tray.SetBalloonWait(3);
    const auto balloon = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "trayBalloon" && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    window.show();
    tray.SleepToTray();
    EXPECT_TRUE(window.isHidden());
    ASSERT_TRUE(waitUntil([&] { return balloon() != nullptr; }, 5s));
    QWidget* shown = balloon();
    vmqtest::saveShot(*shown, "screen-balloon");
    const QRect screen = shown->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(shown->frameGeometry()));
    EXPECT_GT(shown->frameGeometry().center().x(), screen.center().x());
    EXPECT_GT(shown->frameGeometry().center().y(), screen.center().y());
    EXPECT_EQ(tray.BalloonPlace(), QRect());
    // A click closes it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), shown->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shown, &press);
    EXPECT_FALSE(shown->isVisible());

    // With the icon placed the balloon points at it.
    place = QRect(1000, 740, 22, 22);
    tray.RestoreMainWindow();
    tray.SleepToTray();
    ASSERT_TRUE(waitUntil([&] { return tray.BalloonPlace() == place; }, 5s));
    EXPECT_EQ(balloon(), nullptr);
}
