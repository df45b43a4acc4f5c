// The window's system events alone, over a recording host: the idle close, the hot keys, the
// machine going to sleep, a medium that comes and goes, and the application lock.

#include "DesktopForTests.h"
#include "RunStateForTests.h"
#include "RecordingMessages.h"
#include "credentials/PasswordDlg.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/events/HotKeyArea.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/events/SystemEventsHost.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "mainwindow/services/ProgramSettings.h"
#include "platform/GlobalHotKeys.h"
#include "platform/InputActivity.h"
#include "platform/SessionIdleTime.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <map>
#include <set>

namespace {

// The window beside the events: its state and tray, the favourites' trigger words, and what the
// events told upward by their signals, recorded in one list.
class RecordingHost : public SystemEventsHost {
public:
    bool ShowTrayBalloon(const QString&, const QString&) override { return true; }

    // The signals of `events` into the list, as the window wires them.
    void listen(SystemEvents& events)
    {
        QObject::connect(&events, &SystemEvents::hotKeyUnticked, [this](int tag, bool focus) {
            ticked.erase(tag);
            if (focus)
                did("focus " + QString::number(tag));
        });
        // The quiet flag as it was during the call: nobody may be asked while the machine sleeps.
        QObject::connect(&events, &SystemEvents::closeAllDrivesRequested,
            [this] { did(messages.Quiet() ? "close all (quiet)" : "close all"); });
        QObject::connect(&events, &SystemEvents::closeAllDrivesForcedRequested,
            [this] { did(messages.Quiet() ? "close all forced (quiet)" : "close all forced"); });
        QObject::connect(&events, &SystemEvents::workgroupMarkersRemovalRequested, [this] { did("remove markers"); });
        QObject::connect(&events, &SystemEvents::driveLettersChanged, [this] { ++letterRefreshes; });
        QObject::connect(&events, &SystemEvents::driveFileFound, [this](const std::string& path) { opened.insert(path); });
        QObject::connect(&events, &SystemEvents::trayFavouritesChanged, [this] { did("tray favourites"); });
        QObject::connect(&events, &SystemEvents::quitRequested, [this] { did("close window"); });
        QObject::connect(&events, &SystemEvents::sleepToTrayRequested, [this] { did("to tray"); });
        QObject::connect(&events, &SystemEvents::rookieCountChanged, [this](int count) { options.Rookie = count; });
    }

    // The key dialogs answered as the case says: the new lock password, and the lock dialog.
    void answerDialogs()
    {
        dialogs.onDialog([this](QDialog& d) {
            if (auto* fresh = qobject_cast<vmq::TfmNewPwd*>(&d)) {
                if (newPassword.empty()) {
                    fresh->reject();
                } else {
                    fresh->findChild<QLineEdit*>("edPassword")->setText(QString::fromStdString(newPassword));
                    fresh->findChild<QLineEdit*>("edRepeat")->setText(QString::fromStdString(newPassword));
                    fresh->findChild<QPushButton*>("btnAccept")->click();
                }
            } else if (auto* ask = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                did(keys.Session().RecentKeysSuppressed() ? "asked (ring off)" : "asked");
                if (!lockAnswer) {
                    ask->reject();
                } else {
                    ask->findChild<QLineEdit*>("edPassword")->setText(QString::fromStdString(*lockAnswer));
                    ask->findChild<QPushButton*>("btnOK")->click();
                }
            }
            return d.result();
        });
    }

    // A drive open in `slot` from `path`.
    void openIn(int slot, const std::string& path)
    {
        slotTable[slot].Letter = std::string(1, char('K' + slot));
        slotTable[slot].Path = path;
    }

    void did(const QString& what) { calls << what; }

    vmq::ProgramOptions options;
    vmqtest::RunStateForTests run;
    QStringList calls;
    vmqtest::RecordingMessages messages { &calls };
    QWidget window;
    vmq::ScriptedDialogs dialogs;
    vmq::ScopedEditWipePause noWipePauses { [](int) { } };
    vmq::KeyArea keys { options, messages, &window };
    vmq::SlotTable slotTable;
    vmqtest::DesktopForTests desk { window, messages, &slotTable };
    std::set<int> ticked;
    std::set<std::string> opened;
    int letterRefreshes = 0;
    std::string newPassword;
    std::optional<std::string> lockAnswer; // empty: the dialog is cancelled
};

class DeskHotKeys : public vmq::GlobalHotKeys {
public:
    explicit DeskHotKeys(std::set<QString>& taken) : m_taken(taken) { }
    bool Available() const override { return true; }
    bool Register(int id, const QKeySequence& key) override
    {
        if (m_taken.count(key.toString(QKeySequence::PortableText)))
            return false;
        registered.insert(id);
        return true;
    }
    void Unregister(int id) override { registered.erase(id); }
    bool IsRegistered(int id) const override { return registered.count(id) != 0; }
    std::set<int> registered;

private:
    std::set<QString>& m_taken;
};

class ActiveInput : public vmq::InputActivity {
public:
    bool Active() const override { return true; }
};

class NoIdleTime : public vmq::SessionIdleTime {
public:
    bool Available() const override { return false; }
    std::optional<int64_t> IdleMilliseconds() override { return std::nullopt; }
};

class SystemEventsAlone : public ::testing::Test {
protected:
    SystemEvents& events()
    {
        if (!m_events) {
            vmq::SystemEventSources sources;
            sources.createHotKeys = [this] {
                auto keys = std::make_unique<DeskHotKeys>(taken);
                hotKeys = keys.get();
                return keys;
            };
            sources.tickClock = [this] { return now; };
            // No bus here: the sleep and media watchers are the window test's.
            sources.systemBus = [] { return QDBusConnection(QString()); };
            sources.createInputActivity = [] { return std::make_unique<ActiveInput>(); };
            sources.createIdleTime = [] { return std::make_unique<NoIdleTime>(); };
            m_events = std::make_unique<SystemEvents>(
                host, host.run, host.keys, host.slotTable, host.desk.desktop, host.messages, host.options, std::move(sources));
            host.listen(*m_events);
            host.keys.Session().MakeSessionPad();
            host.answerDialogs();
        }
        return *m_events;
    }

    vmqtest::TempSystemRoot root;
    RecordingHost host;
    std::set<QString> taken;
    DeskHotKeys* hotKeys = nullptr;
    int64_t now = 1'000'000;
    std::unique_ptr<SystemEvents> m_events;
};

} // namespace

TEST_F(SystemEventsAlone, IdleCloseComesQuietlyAfterMoreThanTheLimitAndActivityMovesIt)
{
    host.options.AutoClose = true;
    host.options.AutoCloseTime = 1;
    SystemEvents& e = events();
    e.StartInputHooks();
    ASSERT_TRUE(e.HooksActive());
    ASSERT_TRUE(e.IdleTimer()->isActive());

    now += 60'000; // one whole minute is not more than the limit
    e.tmrIdleTimer();
    EXPECT_TRUE(host.calls.isEmpty());
    e.MouseHookMouseMove();
    now += 60'999;
    e.tmrIdleTimer();
    EXPECT_TRUE(host.calls.isEmpty());
    now += 2;
    e.tmrIdleTimer();
    EXPECT_EQ(host.calls, QStringList { "close all (quiet)" });
    EXPECT_FALSE(host.messages.Quiet());

    // Unticked, the timer stops; without hooks it never starts.
    host.options.AutoClose = false;
    e.cbCloseAutomaticClick();
    EXPECT_FALSE(e.IdleTimer()->isActive());
    host.options.AutoClose = true;
    e.StopInputHooks();
    e.cbCloseAutomaticClick();
    EXPECT_FALSE(e.IdleTimer()->isActive());
}

TEST_F(SystemEventsAlone, HotKeysActOnTheirIdsAndATakenFieldKeyIsRefused)
{
    host.openIn(1, "/d/eins.vmq");
    ASSERT_TRUE(vmq::DriveLetters::assign('L', root.sub("L")));
    SystemEvents& e = events();
    struct Case {
        int id;
        QStringList calls;
    };
    const Case cases[] = {
        { 256, {} }, // shown in the file manager, below
        { 257, {} }, // a free slot shows nothing
        { vmq::HotKeyArea::CloseAllId, { "close all" } },
        { vmq::HotKeyArea::QuitId, { "close window" } },
        { 264, {} },
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.desk.started.clear();
        e.HandleHotKey(c.id);
        EXPECT_EQ(host.calls, c.calls) << c.id;
        // Only the occupied slot's key shows its drive.
        EXPECT_EQ(host.desk.started.size(), c.id == 256 ? 1u : 0u) << c.id;
    }
    // A key arrives from the desktop and is handled once the event that brought it is done.
    host.calls.clear();
    ASSERT_TRUE(hotKeys);
    hotKeys->onActivated(vmq::HotKeyArea::CloseAllId);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(vmqtest::waitUntil([&] { return !host.calls.isEmpty(); }));
    // While the program closes, no key does anything.
    host.run.closing = true;
    host.calls.clear();
    e.HandleHotKey(vmq::HotKeyArea::CloseAllId);
    EXPECT_TRUE(host.calls.isEmpty());

    taken = { "Ctrl+Alt+A" };
    host.ticked = { vmq::HotKeyArea::CloseAllTag };
    e.RegisterHotKeyFromField(vmq::HotKeyArea::CloseAllTag, true, QKeySequence("Ctrl+Alt+A"));
    EXPECT_EQ(host.calls, (QStringList { "error: Dieser Hotkey ist bereits vergeben!", "focus 8" }));
    EXPECT_TRUE(host.ticked.empty());
    EXPECT_FALSE(hotKeys->IsRegistered(vmq::HotKeyArea::CloseAllId));
}

TEST_F(SystemEventsAlone, SleepClosesAllDrivesForcedAndQuietlyOnlyWhenTheOptionSaysSo)
{
    SystemEvents& e = events();
    QList<bool> announced;
    QObject::connect(&e, &SystemEvents::suspendResumeNotified, [&](bool s) { announced << s; });
    e.PrepareForSleep(true);
    EXPECT_EQ(host.calls, (QStringList { "close all forced (quiet)", "remove markers" }));
    EXPECT_FALSE(host.messages.Quiet());
    host.calls.clear();
    e.PrepareForSleep(false);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(announced, (QList<bool> { true, false }));

    // Standby closes as suspend does; other events and an unticked option close nothing.
    e.HandlePowerBroadcast(5);
    EXPECT_EQ(host.calls.size(), 2);
    host.calls.clear();
    e.HandlePowerBroadcast(7);
    host.options.CloseOnHibernate = false;
    e.HandlePowerBroadcast(4);
    EXPECT_TRUE(host.calls.isEmpty());
    // Without a bus there are no sleep events, and saying so is no failure of the program.
    EXPECT_FALSE(e.SetSuspendResumeNotification(true));
    EXPECT_TRUE(e.SetSuspendResumeNotification(false));
}

TEST_F(SystemEventsAlone, AMediumThatArrivesIsSearchedForDriveFilesAndItsRemovalAsksNothing)
{
    const std::string stick = root.sub("STICK");
    QDir().mkpath(QString::fromStdString(stick + "/Ordner"));
    for (const char* name : { "/Eins.vmq", "/Zwei.vmqy", "/Offen.vmq", "/Ordner/Drei.vmq", "/Notiz.txt" })
        std::ofstream(stick + name) << "d";
    host.openIn(0, stick + "/Offen.vmq");
    SystemEvents& e = events();
    e.RememberCurrentDriveLetters();

    e.HandleDeviceChange(true, QString::fromStdString(stick));
    EXPECT_TRUE(vmqtest::waitUntil([&] { return !e.ScanningMedia(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.opened, (std::set<std::string> { stick + "/Eins.vmq", stick + "/Zwei.vmqy" }));
    EXPECT_EQ(host.letterRefreshes, 2);

    host.opened.clear();
    e.HandleDeviceChange(false, QString::fromStdString(stick));
    EXPECT_FALSE(e.ScanningMedia());
    EXPECT_EQ(host.letterRefreshes, 4);

    // While the program ends or closes in an emergency, and with the option off, nothing is searched.
    for (const bool paused : { true, false }) {
        host.run.paused = paused;
        host.options.AutoAskPassword = paused;
        e.HandleDeviceChange(true, QString::fromStdString(stick));
        EXPECT_FALSE(e.ScanningMedia());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(host.letterRefreshes, 4);
}

TEST_F(SystemEventsAlone, TheLockLetsOnlyTheRightPasswordThroughAndOnlyAQuitLiftsIt)
{
    SystemEvents& e = events();
    e.btnLockApplicationClick(); // the new-password dialog cancelled
    EXPECT_FALSE(e.ApplicationLocked());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(e.CheckApplicationLock(false)); // unlocked: nothing is asked

    host.newPassword = "schloss";
    e.btnLockApplicationClick();
    ASSERT_TRUE(e.ApplicationLocked());
    EXPECT_EQ(host.calls, (QStringList { "tray favourites", "to tray" }));

    struct Case {
        std::optional<std::string> answer;
        bool keepLocked;
        bool passes;
        bool lockedAfter;
    };
    const Case cases[] = {
        { std::nullopt, false, false, true },
        { "falsch", false, false, true },
        { "", false, false, true },
        { "schlos", false, false, true },
        { "schloss", true, true, true },
        { "schloss", false, true, false },
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.lockAnswer = c.answer;
        host.keys.Session().StoreRecentKey("x");
        EXPECT_EQ(e.CheckApplicationLock(c.keepLocked), c.passes) << c.answer.value_or("(cancelled)");
        EXPECT_EQ(e.ApplicationLocked(), c.lockedAfter) << c.answer.value_or("(cancelled)");
        // Nothing typed into the lock dialog enters the ring, and the ring is empty afterwards.
        EXPECT_EQ(host.calls.value(0), "asked (ring off)");
        EXPECT_EQ(host.calls.contains("tray favourites"), c.passes);
        EXPECT_FALSE(host.keys.Session().RecentKeysSuppressed());
        vmq::SecureString ring = host.keys.Session().RecentKeysText();
        host.keys.Session().Scramble(ring);
        EXPECT_TRUE(ring.empty());
    }
    // The quit hot key asks, and a right password both quits and lifts the lock.
    host.newPassword = "neu";
    e.btnLockApplicationClick();
    host.lockAnswer = "neu";
    host.calls.clear();
    e.HandleHotKey(vmq::HotKeyArea::QuitId);
    EXPECT_EQ(host.calls, (QStringList { "asked (ring off)", "tray favourites", "close window" }));
    EXPECT_FALSE(e.ApplicationLocked());
}
