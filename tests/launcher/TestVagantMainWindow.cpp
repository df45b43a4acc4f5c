// The launcher's window over a real session and the stand-in engine: where it goes after an
// opening (tray or, without one, the task bar), its automatic opening at start, and closing the
// drive before the machine sleeps.

#include "support/FakeLogind.h"
#include "support/FakeXdgOpen.h"
#include "support/PrivateBus.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"
#include "launcher/VagantMainWindow.h"

#include "LauncherSessionTest.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using vmq::VagantSession;
using vmq::VagantStart;
using vmq::vagant::Tfmmain;
using vmqtest::waitUntil;
using namespace std::chrono_literals;

namespace {

class VagantWindowTest : public vmqtest::LauncherSessionTest {
protected:
    void SetUp() override
    {
        LauncherSessionTest::SetUp();
        if (IsSkipped())
            return;
        key = f.fx.sub("stick/key.txt");
        vmqtest::writeFile(key, vmqtest::DrivePassword);
    }

    // A desktop with or without a tray, and without a system bus unless a test gives one.
    static Tfmmain::Desktop desktop(bool trayAvailable)
    {
        Tfmmain::Desktop d;
        d.trayAvailable = [trayAvailable] { return trayAvailable; };
        d.systemBus = [] { return QDBusConnection(QString()); };
        return d;
    }

    std::unique_ptr<Tfmmain> window(VagantSession& session, Tfmmain::Desktop d)
    {
        auto w = std::make_unique<Tfmmain>(session, std::move(d));
        session.SetUi([w = w.get()](const QString& caption) { w->SetMainButtonCaption(caption); },
                      [w = w.get()](bool afterAutoMount) { w->ToTray(afterAutoMount); }, w.get());
        return w;
    }

    // The drive file, its letter H and the key file: nothing to ask.
    std::vector<std::string> switches() const { return { "-v=" + f.drive, "-d=H", "-se", "-nw", "-k=" + key }; }

    bool driveOpen() const { return vmqtest::readFile(f.fx.letterLink('H') + "/hallo.txt") == vmqtest::DriveFileText; }

    std::string key;
};

} // namespace

// Opening, "Ruhen" and coming back, twice: with a tray the window hides behind its icon; without
// one it stays in the task bar, minimised, and comes back from there to close its drive.
TEST_F(VagantWindowTest, AfterOpeningTheWindowGoesWhereTheUserCanBringItBack)
{
    for (bool tray : { false, true }) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        VagantSession session(environment());
        ASSERT_EQ(VagantStart::ShowWindow, session.Start(switches()));
        session.ClearAutoMount(); // the user opens it with the main button
        auto w = window(session, desktop(tray));
        w->show();
        auto away = [&] { return tray ? !w->isVisible() : (w->isVisible() && w->isMinimized()); };
        auto back = [&] {
            if (tray)
                w->trayShow();
            else
                w->showNormal(); // what the task bar does
            return w->isVisible() && !w->isMinimized();
        };

        w->btnLaufwerkeeinbinden->click();
        ASSERT_TRUE(driveOpen());
        EXPECT_TRUE(away());
        EXPECT_TRUE(back());
        EXPECT_EQ("Laufwerk schließen", w->btnLaufwerkeeinbinden->text());
        // With "-se" no file manager shows the drive: the window says where it is.
        EXPECT_TRUE(w->lblDrive->isVisible());
        EXPECT_EQ("Das Laufwerk ist eingehängt unter: " + f.fx.mountPoint('H'), w->lblDrive->text().toStdString());
        vmqtest::saveShot(*w, tray ? "launcher-back-from-tray" : "launcher-back-from-taskbar");
        w->btnRuhen->click();
        EXPECT_TRUE(away());
        EXPECT_TRUE(back());

        w->btnLaufwerkeeinbinden->click();
        EXPECT_TRUE(session.Ending());
        EXPECT_FALSE(std::filesystem::exists(f.fx.letterLink('H')));
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

// An opening that ran by itself at start leaves the window on screen until Timer1 fires.
TEST_F(VagantWindowTest, AnOpeningAtStartGoesAwayWhenTimer1Fires)
{
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start(switches()));
    ASSERT_TRUE(session.AutoMount());
    auto w = window(session, desktop(false));
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driveOpen(); }, 30s));
    EXPECT_FALSE(session.AutoMount());
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_TRUE(w->isVisible() && !w->isMinimized());
    EXPECT_TRUE(waitUntil([&] { return w->isMinimized(); }));
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_TRUE(session.CloseAndExit());
}

// The window holds a sleep inhibitor, so that the machine waits while the drive closes; with the
// check box cleared the drive stays open.
TEST_F(VagantWindowTest, BeforeTheMachineSleepsTheDriveClosesWhileTheInhibitorHoldsIt)
{
    vmqtest::PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    vmqtest::FakeLogind logind;
    {
        QDBusConnection logindBus = QDBusConnection::connectToBus(bus.Address(), "fake-logind");
        ASSERT_TRUE(logindBus.registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(logindBus.registerService("org.freedesktop.login1"));
        Tfmmain::Desktop d = desktop(false);
        d.systemBus = [&] { return QDBusConnection::connectToBus(bus.Address(), "launcher-system-bus"); };
        VagantSession session(environment());
        ASSERT_EQ(VagantStart::ShowWindow, session.Start(switches()));
        session.ClearAutoMount();
        auto w = window(session, std::move(d));
        w->show();
        ASSERT_TRUE(waitUntil([&] { return logind.newestHeld(); }));
        EXPECT_EQ(QStringList { "sleep/delay" }, logind.requests);

        w->btnLaufwerkeeinbinden->click();
        ASSERT_TRUE(driveOpen());
        vmqtest::announce(logindBus, "PrepareForSleep", true);
        ASSERT_TRUE(waitUntil([&] { return session.Slots()[0].Letter == "0"; }));
        EXPECT_FALSE(std::filesystem::exists(f.fx.letterLink('H')));
        EXPECT_EQ("Laufwerk laden", w->btnLaufwerkeeinbinden->text());
        EXPECT_TRUE(waitUntil([&] { return !logind.newestHeld(); }));
        vmqtest::announce(logindBus, "PrepareForSleep", false);
        EXPECT_TRUE(waitUntil([&] { return logind.requests.size() == 2 && logind.newestHeld(); }));

        w->showNormal();
        w->AdvOfficeCheckBox1->setChecked(false);
        w->btnLaufwerkeeinbinden->click();
        ASSERT_TRUE(driveOpen());
        vmqtest::announce(logindBus, "PrepareForSleep", true);
        EXPECT_TRUE(waitUntil([&] { return !logind.newestHeld(); }));
        EXPECT_TRUE(driveOpen());
        EXPECT_TRUE(session.CloseAndExit());
        w.reset();
    }
    QDBusConnection::disconnectFromBus("launcher-system-bus");
    QDBusConnection::disconnectFromBus("fake-logind");
}

// A tool window whose border offers no minimising or maximising; only without a tray, where the
// task bar is the way back, can it be minimised.
TEST(VagantWindow, BorderIconsFollowTheTray)
{
    vmqtest::TempSystemRoot root;
    VagantSession session;
    for (bool tray : { true, false }) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        Tfmmain::Desktop d;
        d.trayAvailable = [tray] { return tray; };
        d.systemBus = [] { return QDBusConnection(QString()); };
        Tfmmain w(session, d);
        w.show();
        const Qt::WindowFlags flags = w.windowFlags();
        EXPECT_EQ(tray ? Qt::Tool : Qt::Window, flags & Qt::WindowType_Mask);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(!tray, bool(flags & Qt::WindowMinimizeButtonHint));
        // Qt hands the window manager a list of allowed functions only when the close button is in it.
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "a window of fixed size cannot be maximised";
        vmqtest::saveShot(w, tray ? "launcher-window" : "launcher-window-no-tray");
    }
}
