// The options page alone, over a recording host: what the settings file gives the controls and
// what the controls give back to it, the AES-NI switch, the hot-key fields and the options that
// need administrator rights.

#include "DesktopForTests.h"
#include "RunStateForTests.h"
#include "RecordingMessages.h"
#include "mainwindow/services/HotKeyTags.h"
#include "mainwindow/services/TokenLibraryLoader.h"
#include "mainwindow/common/MessageIdArray.h"
#include "mainwindow/options/OptionsPage.h"
#include "platform/IniFile.h"
#include "support/FakeDriveEngine.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace vmqtest;

namespace {

// The window's start state, the elevated restart and the token provider, recorded in one list.
class RecordingOptionsHost : public vmq::Elevation, public vmq::TokenLibraryLoader {
public:
    // Records the offer and declines it, so the page always meets a refused restart.
    bool OfferElevatedRestart(const QString& action) override
    {
        told.push_back("restart: " + action);
        return false;
    }
    // Records the request and reports failure.
    bool RestartElevated(const QString& action, bool) override
    {
        told.push_back("restart elevated: " + action);
        return false;
    }
    // Records the library name and reports a failed load.
    bool LoadTokenLibrary(const QString& library) override
    {
        told.push_back("token: " + library);
        return false;
    }

    // Start-up flags such as inStartup and activated, which the tests flip by hand.
    RunStateForTests run;
    // One log shared by restarts, token loads, messages and saved hot keys, so a test can check
    // their joint order.
    QStringList told;
};

class OptionsPageAlone : public ::testing::Test {
protected:
    // Looks a child widget up by object name. A missing one is marked as a failure while null is
    // still returned.
    template <typename T> T* child(const char* name)
    {
        T* w = page.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString settingsPath() const { return QString::fromStdString(root.sub("settings.ini")); }

    TempSystemRoot root;
    FakeDriveEngine engine;
    RecordingOptionsHost host;
    // Messages append to the host's list, so shown warnings and errors sit in the same log.
    RecordingMessages messages { &host.told };
    vmq::ProgramOptions options;
    QWidget window;
    DesktopForTests desk { window, messages };
    // Declared last, so the engine, options, run state, desktop and messages it is built from
    // already exist.
    OptionsPage page { engine, options, host.run, desk.desktop, messages };

    OptionsPageAlone()
    {
        // Elevation requests from the desktop and token loads from the page both reach the
        // recording host.
        desk.elevation = &host;
        page.SetTokenLibraryLoader(&host);
        // The settings load's hot keys, as the system events get them.
        QObject::connect(&page, &OptionsPage::savedHotKeyLoaded, [this](int tag, const QString& key) {
            host.told.push_back(QString("hot key %1: %2").arg(tag).arg(key));
        });
    }
};

TEST_F(OptionsPageAlone, TheSettingsFileFillsTheControlsAndTheControlsReachTheSave)
{
    {
        vmq::IniFile ini(settingsPath());
        ini.writeBool("Settings", "AutoSort", false);
        ini.writeString("Settings", "AltExplorer", "/usr/bin/thunar");
        ini.writeInteger("Settings", "AutoCloseTime", 25);
        ini.writeBool("Settings", "AL_Aktiv", true);
        ini.writeString("Settings", "AL_KEY", "Ctrl+Alt+X");
        // The inner scope ends before the page reads a fresh IniFile from the same path.
        ASSERT_TRUE(ini.save());
    }
    vmq::IniFile ini(settingsPath());
    vmq::MessageIdArray messages;
    QSignalSpy autoClose(&page, &OptionsPage::autoCloseChanged);
    // The load fills the controls and emits the saved hot keys through the connection set up in
    // the constructor.
    page.LoadSettings(&ini, messages);

    EXPECT_FALSE(child<QCheckBox>("cbAutoSort")->isChecked());
    EXPECT_EQ(child<QLineEdit>("edtExplorer")->text(), "/usr/bin/thunar");
    EXPECT_EQ(child<QSpinBox>("sedtTimeOut")->value(), 25);
    EXPECT_TRUE(page.HotKeyTicked(vmq::HotKeyTags::CloseAll));
    EXPECT_EQ(page.HotKeyOfTag(vmq::HotKeyTags::CloseAll), QKeySequence("Ctrl+Alt+X"));
    // The saved keys are handed down to be registered; the idle close is told once.
    EXPECT_TRUE(host.told.contains(QString("hot key %1: Ctrl+Alt+X").arg(vmq::HotKeyTags::CloseAll))) << host.told.join('\n').toStdString();
    EXPECT_EQ(autoClose.count(), 1);

    // What the user changes is what the file gets.
    child<QCheckBox>("cbAutoSort")->click();
    child<QLineEdit>("edtExplorer")->setText("/opt/fm");
    child<QSpinBox>("sedtTimeOut")->setValue(7);
    QString error;
    // The reread below opens the file anew, so only what actually reached disk counts.
    ASSERT_TRUE(page.SaveSettings(&ini, {}, &error)) << error.toStdString();
    vmq::IniFile reread(settingsPath());
    EXPECT_TRUE(reread.readBool("Settings", "AutoSort", false));
    EXPECT_EQ(reread.readString("Settings", "AltExplorer"), "/opt/fm");
    EXPECT_EQ(reread.readInteger("Settings", "AutoCloseTime", 0), 7);
    // The saved value is also taken into the page's own options.
    EXPECT_EQ(page.Options().AutoCloseTime, 7);
}

TEST_F(OptionsPageAlone, ASaveThatCannotBeWrittenSaysWhy)
{
    // The settings file's folder is a file: nothing can be written there.
    QFile blocker(QString::fromStdString(root.sub("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    vmq::IniFile ini(QString::fromStdString(root.sub("blocked/settings.ini")));
    QString error;
    // A failed write returns false and fills error with a reason.
    EXPECT_FALSE(page.SaveSettings(&ini, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Before ShowAesNi the button shows its neutral text, and the tool tip stays the same after the
// state changes.
TEST_F(OptionsPageAlone, TheAesNiButtonSaysWhatItIsFor)
{
    auto* button = child<QPushButton>("btnUseAESNi");
    EXPECT_EQ(button->text(), "AES-NI Hardware verwenden");
    EXPECT_EQ(button->toolTip(), "AES-NI Hardware verwenden");
    page.ShowAesNi(OptionsPage::AesNi::Enabled);
    EXPECT_EQ(button->text(), "AES-NI aktiv - Jetzt deaktivieren");
    EXPECT_EQ(button->toolTip(), "AES-NI Hardware verwenden");
}

// As administrator, each click calls the engine and flips both the button and the tag. From
// enabled, the first click passes 0 and sets the tag to 1; the second passes -1 and sets it back
// to 0. Each successful switch shows the same restart warning.
TEST_F(OptionsPageAlone, TheAesNiSwitchAsAdministratorCallsTheEngineAndFlipsTheButton)
{
    desk.desktop.SetAdministrator(true);
    page.ShowAesNi(OptionsPage::AesNi::Enabled);
    auto* button = child<QPushButton>("btnUseAESNi");

    button->click();
    EXPECT_EQ(button->text(), "AES-NI deaktiviert - Jetzt aktivieren");
    EXPECT_EQ(page.AesNiTag(), 1);
    button->click();
    EXPECT_EQ(button->text(), "AES-NI aktiv - Jetzt deaktivieren");
    EXPECT_EQ(page.AesNiTag(), 0);
    const std::vector<std::string> calls = { "EnDisableNiSupport(0)", "EnDisableNiSupport(-1)" };
    EXPECT_EQ(engine.calls, calls);
    const QString restart = "warning: Damit die Änderung wirksam wird, müssen Sie den Rechner neu starten!";
    EXPECT_EQ(host.told, QStringList({ restart, restart }));

    // The engine refuses: its text is shown and the button keeps its direction.
    engine.results["EnDisableNiSupport"] = 5;
    host.told.clear();
    button->click();
    ASSERT_EQ(host.told.size(), 1);
    // The error is a fixed lead text followed by the engine's own text for code 5.
    EXPECT_EQ(host.told[0], "error: Es ist der folgende Fehler aufgetreten:\r\n\r\n"
            + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(5)));
    EXPECT_EQ(button->text(), "AES-NI aktiv - Jetzt deaktivieren");
    EXPECT_EQ(page.AesNiTag(), 0);
}

// Without rights, a click during start-up does nothing. After start-up it only offers the elevated
// restart with action aes, leaving the engine and the button text as they were.
TEST_F(OptionsPageAlone, TheAesNiSwitchWithoutRightsOffersTheRestartOnlyAfterTheStart)
{
    page.ShowAesNi(OptionsPage::AesNi::Disabled);
    auto* button = child<QPushButton>("btnUseAESNi");

    host.run.inStartup = true;
    button->click();
    EXPECT_TRUE(host.told.isEmpty());
    host.run.inStartup = false;
    button->click();
    EXPECT_EQ(host.told, QStringList({ "restart: aes" }));
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(button->text(), "AES-NI deaktiviert - Jetzt aktivieren");

    // Without an engine there is nothing to switch.
    engine.loaded = false;
    // Now administrator, yet with no engine loaded, the handler called directly still does
    // nothing.
    desk.desktop.SetAdministrator(true);
    host.told.clear();
    page.btnUseAESNiClick();
    EXPECT_TRUE(host.told.isEmpty());
    EXPECT_TRUE(engine.calls.empty());
}

// The close-all and quit boxes emit hotKeyClicked with their tag and tick state. The drive-content
// box emits slotHotKeysClicked instead, so three clicks give two and one signals.
TEST_F(OptionsPageAlone, TheHotKeyBoxesAndFieldsAreHandedDown)
{
    QSignalSpy clicked(&page, &OptionsPage::hotKeyClicked);
    QSignalSpy entered(&page, &OptionsPage::hotKeyFieldEntered);
    QSignalSpy slotKeys(&page, &OptionsPage::slotHotKeysClicked);
    child<QCheckBox>("cbAlleLaufwerke")->click();
    child<QCheckBox>("cbVMQBeenden")->click();
    child<QCheckBox>("cbLaufwerksinhalt")->click();
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked[0][0].toInt(), vmq::HotKeyTags::CloseAll);
    EXPECT_EQ(clicked[1][0].toInt(), vmq::HotKeyTags::Quit);
    EXPECT_TRUE(clicked[0][1].toBool()) << "the box's state goes with it";
    EXPECT_EQ(slotKeys.count(), 1);
    EXPECT_TRUE(slotKeys[0][0].toBool());

    // Entering a field frees its key; the window coming back to the front is no entering.
    auto* quit = child<QKeySequenceEdit>("HotVMQBeenden");
    // The event goes to the focus proxy when the edit has one, since that is the widget that
    // actually takes focus.
    QWidget* target = quit->focusProxy() ? quit->focusProxy() : quit;
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(target, &back);
    EXPECT_EQ(entered.count(), 0);
    QFocusEvent tabbed(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(target, &tabbed);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered[0][0].toInt(), vmq::HotKeyTags::Quit);

    // What the hot-key area decides shows on the page and in the options.
    page.SetHotKeyTicked(vmq::HotKeyTags::Quit, false);
    EXPECT_FALSE(child<QCheckBox>("cbVMQBeenden")->isChecked());
    // Unticking Quit clears AB_Aktiv in the options as well as the box.
    EXPECT_FALSE(page.Options().AB_Aktiv);
    page.SetSlotHotKeys(true, "STRG+1..8");
    EXPECT_TRUE(page.Options().LI_Aktiv);
    EXPECT_EQ(child<QLabel>("lblLaufwerksinhalt")->text(), "STRG+1..8");
}

// For both boxes: a click before activation offers nothing. After activation a click offers the
// restart with the box's action. Because the host refuses, the box goes back to unchecked.
TEST_F(OptionsPageAlone, AnAdministratorOptionWithoutRightsOffersTheRestartAndShowsTheTruth)
{
    struct Case {
        const char* box;
        const char* action;
    };
    for (const Case& c : { Case { "cbExtension", "rf" }, Case { "cbOverwriteNT", "opf" } }) {
        SCOPED_TRACE(c.box);
        auto* box = child<QCheckBox>(c.box);
        host.told.clear();
        host.run.activated = false; // the elevated restart's own change, before the first showing
        box->click();
        EXPECT_TRUE(host.told.isEmpty());
        // Undoes the tick from the first click, so the second click is again a tick.
        box->setChecked(false);
        host.run.activated = true;
        box->click();
        EXPECT_EQ(host.told, QStringList({ QString("restart: ") + c.action }));
        // Refused: the box shows what is set, not the wish.
        EXPECT_FALSE(box->isChecked());
    }
}

} // namespace

// "alle Sekunden:" is a spin edit of 30..600: a typed 5 becomes 30 when the entry ends, in the
// field, the timer and the file alike; a stored 5 is shown as 30.
TEST_F(OptionsPageAlone, TheSyncIntervalIsASpinEditOf30To600)
{
    {
        vmq::IniFile ini(settingsPath());
        ini.writeInteger("InterCom", "SyncFrequency", 5);
        ini.writeBool("InterCom", "Workgroup", true);
        ini.writeBool("InterCom", "LazySync", true);
        ASSERT_TRUE(ini.save());
    }
    vmq::IniFile ini(settingsPath());
    vmq::MessageIdArray messages;
    page.LoadSettings(&ini, messages);
    // Looked up as a plain QWidget, because the text is read either from it directly or from an
    // inner line edit.
    QWidget* field = child<QWidget>("edtSyncTimer");
    ASSERT_NE(field, nullptr);
    auto shown = [field] {
        auto* edit = qobject_cast<QLineEdit*>(field);
        // A QSpinBox keeps its text in a child QLineEdit, hence the fallback.
        return edit ? edit->text() : field->findChild<QLineEdit*>()->text();
    };
    EXPECT_EQ(shown(), "30");
    // The stored 5 is raised to 30, and the timer runs in milliseconds: 30 × 1000 = 30000.
    EXPECT_EQ(page.LazySyncTimer().interval(), 30000);

    auto type = [field](const char* text) {
        // Ctrl+A selects the old text so the typed digits replace it, and Return ends the entry.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    type("5");
    EXPECT_EQ(shown(), "30");
    EXPECT_EQ(page.LazySyncTimer().interval(), 30000);
    QString error;
    ASSERT_TRUE(page.SaveSettings(&ini, {}, &error)) << error.toStdString();
    // The file gets the corrected 30, not the typed 5.
    EXPECT_EQ(vmq::IniFile(settingsPath()).readString("InterCom", "SyncFrequency"), "30");

    type("120");
    EXPECT_EQ(shown(), "120");
    EXPECT_EQ(page.LazySyncTimer().interval(), 120000);
    // After a valid entry the lazy sync timer is running with the new interval.
    EXPECT_TRUE(page.LazySyncTimer().isActive());

    auto* spin = qobject_cast<QSpinBox*>(field);
    ASSERT_NE(spin, nullptr) << "a spin edit";
    EXPECT_EQ(spin->minimum(), 30);
    EXPECT_EQ(spin->maximum(), 600);
}

// HoldFirstSmartCard(true) forces the box and VelmorandeCard on whatever they were before.
// HoldFirstSmartCard(false) restores the state from before the hold. Both starting states are
// checked.
TEST_F(OptionsPageAlone, TheFirstSmartCardBoxIsHeldTickedAndGivenBackAsItWas)
{
    auto* box = child<QCheckBox>("cbFirstSmartCard");
    for (const bool before : { false, true }) {
        box->setChecked(before);
        page.HoldFirstSmartCard(true);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(page.Options().VelmorandeCard) << "the key dialogs read the option";
        page.HoldFirstSmartCard(false);
        EXPECT_EQ(box->isChecked(), before);
        EXPECT_EQ(page.Options().VelmorandeCard, before);
    }
}
