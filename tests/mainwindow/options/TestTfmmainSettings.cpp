/*
 * Tests the main window's options end to end through TfmmainFixture. FormCreate builds the window
 * from the settings file. Leaving the settings page, minimising, SaveSettings and the save on
 * destruction write that file, and fmmain.reset() followed by FormCreate acts as a restart. The
 * fixture's services hook decides administrator rights, and its dialogs object records messages
 * and supplies answers. TfmmainRestart puts a pkexec shell script first on PATH, so a requested
 * elevated restart leaves a record of the program and arguments it was asked to start.
 */
#include "TfmmainFixture.h"
#include "mainwindow/pages/Navigation.h"

#include "support/SoftHsm.h"
#include "support/Screenshot.h"

#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsPage.h"

#include "mainwindow/options/DesktopIntegration.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/ShellFolders.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QStackedWidget>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>
#include <cstdlib>

using namespace vmqtest;

namespace {

class TfmmainSettings : public vmqtest::TfmmainFixture {
protected:
    QString settingsPath() const { return QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::AppData)) + "/VMQuor5/"; }
};

// Options set on the settings page are saved when that page is left. A change made while another
// page shows is not saved by switching pages, and a restart shows the saved values.
TEST_F(TfmmainSettings, OptionsSurviveARestartAndLeavingTheSettingsPageSaves)
{
    ASSERT_TRUE(window().FormCreate());
    // Before any settings file exists, the box shows the form's default, unchecked.
    EXPECT_FALSE(child<QCheckBox>(window(), "cbCloseOnEnd")->isChecked()); // the form state
    window().Nav().ShowPage(Page(1));
    child<QCheckBox>(window(), "cbStartMinimized")->setChecked(true);
    child<QCheckBox>(window(), "cbCloseOnEnd")->setChecked(true);
    child<QSpinBox>(window(), "edtSyncTimer")->setValue(5);
    // The path is taken here so the file can be reread independently of the window.
    const QString ini = window().Settings()->path();
    window().Nav().ShowPage(Page(0)); // leaving the settings page saves
    {
        vmq::IniFile saved(ini);
        EXPECT_EQ(saved.readString("Settings", "StartMinimized"), "1");
        EXPECT_EQ(saved.readString("Settings", "CloseOnExit"), "1");
        // SyncFrequency is expected as 30, not the 5 entered into edtSyncTimer.
        EXPECT_EQ(saved.readString("InterCom", "SyncFrequency"), "30");
    }
    // Home to create does not save.
    window().Nav().ShowPage(Page(3));
    // Changed while Page(3) shows; going from there to Page(0) writes nothing, so the file still
    // holds 1.
    child<QCheckBox>(window(), "cbCloseOnEnd")->setChecked(false);
    window().Nav().ShowPage(Page(0));
    EXPECT_EQ(vmq::IniFile(ini).readString("Settings", "CloseOnExit"), "1");
    // Checked again so that the save made when the window is destroyed below writes 1 and the
    // restart sees it.
    child<QCheckBox>(window(), "cbCloseOnEnd")->setChecked(true); // the exit saves again

    // Destroying the window and calling FormCreate again acts as a program restart on the same
    // settings file.
    fmmain.reset();
    ASSERT_TRUE(window().FormCreate());
    EXPECT_TRUE(child<QCheckBox>(window(), "cbStartMinimized")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(window(), "cbCloseOnEnd")->isChecked());
    EXPECT_EQ(child<QTimer>(window(), "tmrLazySync")->interval(), 30000);
}

// Any key of the settings file, read and written by name; the write reaches the file at once.
TEST_F(TfmmainSettings, AnyKeyOfTheSettingsFileIsReadAndWrittenByName)
{
    // No settings file yet: nothing to read, nothing written.
    EXPECT_EQ(window().ReadStringFromIni("Eigenes", "Wert"), "");
    // Before FormCreate there is no settings object. The write returns an empty string as it does
    // on success, and the read after FormCreate shows that nothing was stored.
    EXPECT_EQ(window().WriteStringToIni("Eigenes", "Wert", "vorher"), "");
    ASSERT_TRUE(window().FormCreate());
    EXPECT_EQ(window().ReadStringFromIni("Eigenes", "Wert"), "");
    EXPECT_EQ(window().WriteStringToIni("Eigenes", "Wert", "Grüße an alle"), "");
    // Section and key names match regardless of case, and non-ASCII text survives the round trip.
    EXPECT_EQ(window().ReadStringFromIni("eigenes", "WERT"), "Grüße an alle");
    // Rereading from disk shows the write was saved at once.
    EXPECT_EQ(vmq::IniFile(window().Settings()->path()).readString("Eigenes", "Wert"), "Grüße an alle");
}

// Token support is kept on only when its provider library loads.
TEST_F(TfmmainSettings, TokenSupportNeedsALoadingLibrary)
{
    CK_SLOT_ID slot = 0;
    std::string error;
    // SoftHSM2 with a configuration of the test's own, never the machine's.
    if (vmqtest::softHsmInstalled())
        ASSERT_TRUE(vmqtest::setUpSoftHsm(root, "Quor Test", "1234", slot, error)) << error;
    ASSERT_TRUE(window().FormCreate());
    const QString ini = window().Settings()->path();
    // Each case gives the library path written to the file and whether token support must stay on;
    // a missing file and an empty path both turn it off.
    const std::vector<std::pair<QString, bool>> cases = { { "/usr/lib/softhsm/libsofthsm2.so", true },
        { programFolder + "/fehlt.so", false }, { QString(), false } };
    for (const auto& [library, active] : cases) {
        SCOPED_TRACE(library.toStdString());
        if (active && !QFile::exists(library))
            continue; // without SoftHSM2 there is no provider to load
        // The window is destroyed before the file is edited, so its save on destruction cannot
        // overwrite the edit.
        fmmain.reset();
        {
            vmq::IniFile file(ini);
            EXPECT_TRUE(file.writeString("Token", "Library", library));
            // Active is written true in every case, so the checkbox outcome depends only on
            // whether the library loads.
            EXPECT_TRUE(file.writeBool("Token", "Active", true));
            ASSERT_TRUE(file.save());
        }
        ASSERT_TRUE(window().FormCreate());
        EXPECT_EQ(child<QCheckBox>(window(), "cbUsePKCS11Lib")->isChecked(), active);
        // The path is shown as written even when loading fails.
        EXPECT_EQ(child<QLineEdit>(window(), "edtPKCS11Library")->text(), library);
    }
}

TEST_F(TfmmainSettings, ReactivatingHiddenMessagesShowsThemAllAgain)
{
    ASSERT_TRUE(window().FormCreate());
    // In a fresh file the reset button starts disabled.
    EXPECT_FALSE(child<QPushButton>(window(), "btnResetMessageIDArray")->isEnabled());
    const QString ini = window().Settings()->path();
    fmmain.reset();
    {
        vmq::IniFile file(ini);
        // Every ID from 0 to 99 is written true except 42, which is written false; with this
        // content the button is enabled after loading.
        for (int id = 0; id < 100; ++id)
            EXPECT_TRUE(file.writeBool("Messages", QString::number(id), id != 42));
        ASSERT_TRUE(file.save());
    }
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
    child<QPushButton>(w, "btnResetMessageIDArray")->click();
    EXPECT_FALSE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
    // The reset is checked in the file only after an explicit save.
    w.SaveSettings();
    const vmq::IniFile saved(ini);
    EXPECT_EQ(saved.readString("Messages", "42"), "1");
    EXPECT_EQ(saved.readString("Messages", "Rookie"), "2");
}

TEST_F(TfmmainSettings, MinimisingSaves)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    child<QCheckBox>(w, "cbHistory")->setChecked(false);
    w.setWindowState(Qt::WindowMinimized);
    // processEvents lets any queued handling of the state change run before the file is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(vmq::IniFile(w.Settings()->path()).readString("Settings", "History"), "0");
}

// A few bad bytes at the end of the settings file: the options on its readable lines hold (the
// user still relies on the idle close), the damaged file is kept aside before anything is saved
// over it, and the next save writes a sound file with the same options.
TEST_F(TfmmainSettings, ADamagedSettingsFileKeepsTheOptionsOfItsReadableLines)
{
    ASSERT_TRUE(window().FormCreate());
    window().Nav().ShowPage(Page(1));
    child<QSpinBox>(window(), "sedtTimeOut")->setValue(2);
    child<QCheckBox>(window(), "cbCloseAutomatic")->setChecked(true);
    window().Nav().ShowPage(Page(0)); // leaving the settings page saves
    const QString ini = window().Settings()->path();
    fmmain.reset();
    std::string sound;
    ASSERT_TRUE(vmq::AtomicFile::read(ini.toStdString(), sound));
    // The sound file must already contain the option, or the later checks would prove nothing.
    ASSERT_NE(sound.find("AutoClose=1"), std::string::npos);
    // The explicit length 12 covers all appended bytes: four escapes, seven letters and the final
    // escape, including the zero byte a plain literal would stop at.
    const std::string damaged = sound + std::string("\xff\xfe\0\x01garbage\x80", 12);
    ASSERT_TRUE(vmq::AtomicFile::write(ini.toStdString(), damaged));

    ASSERT_TRUE(window().FormCreate());
    EXPECT_TRUE(child<QCheckBox>(window(), "cbCloseAutomatic")->isChecked());
    EXPECT_EQ(child<QSpinBox>(window(), "sedtTimeOut")->value(), 2);
    std::string aside;
    // Here .bad is still free, so the damaged file goes there byte for byte.
    ASSERT_TRUE(vmq::AtomicFile::read((ini + ".bad").toStdString(), aside));
    EXPECT_EQ(aside, damaged);

    window().Nav().ShowPage(Page(1));
    window().show();
    // Selects the behaviour tab by its caption so the screenshot shows the restored options.
    for (QTabBar* tabs : window().findChildren<QTabBar*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Verhalten")
                tabs->setCurrentIndex(i);
    saveShot(window(), "w63-settings-from-a-damaged-file");
    window().Nav().ShowPage(Page(0));
    // Destroying the window saves the options; the checks below read that save.
    fmmain.reset();
    std::string saved;
    ASSERT_TRUE(vmq::AtomicFile::read(ini.toStdString(), saved));
    // The save rewrote the whole file from the options, so none of the appended bytes remain.
    EXPECT_EQ(saved.find("garbage"), std::string::npos);
    EXPECT_EQ(vmq::IniFile(ini).readString("Settings", "AutoClose"), "1");
    EXPECT_EQ(vmq::IniFile(ini).readString("Settings", "AutoCloseTime"), "2");
    ASSERT_TRUE(vmq::AtomicFile::read((ini + ".bad").toStdString(), aside));
    EXPECT_EQ(aside, damaged);
    // Saving over the damaged file moves nothing aside a second time.
    EXPECT_FALSE(QFile::exists(ini + ".bad.1"));
}

// Every option of the settings table has its control: an option loaded from the file reaches
// the control, and what the controls hold is what is saved.
TEST_F(TfmmainSettings, EveryOptionOfTheTableHasAControl)
{
    ASSERT_TRUE(window().FormCreate());
    const QString ini = window().Settings()->path();
    fmmain.reset();
    // The default options are what each boolean is flipped from, so every loaded value differs
    // from the default and a control that ignores the file is caught.
    const vmq::ProgramOptions formState;
    vmq::ProgramOptions expected;
    {
        vmq::IniFile file(ini);
        // Keys() is the option table; each entry names a section, a key, its kind and a pointer to
        // the matching ProgramOptions member.
        for (const vmq::SettingsKey& k : vmq::ProgramSettings::Keys()) {
            const QString section = k.section, key = k.key;
            if (k.kind == vmq::SettingsKey::Bool) {
                // Token support stays off while no token library loads.
                const bool value = section == "Token" ? false : !(formState.*k.boolField);
                EXPECT_TRUE(file.writeBool(section, key, value));
                expected.*k.boolField = value;
            } else if (k.kind == vmq::SettingsKey::Text) {
                // Keys ending in _KEY get a shortcut built from the key's first letter, so a key
                // beginning with H gets Ctrl+Shift+H; every other text key gets a path under
                // /opt/.
                const QString value = key.endsWith("_KEY") ? "Ctrl+Shift+" + key.left(1) : "/opt/" + key;
                EXPECT_TRUE(file.writeString(section, key, value));
                expected.*k.textField = value;
            } else if (key != "Rookie") {
                const int value = key == "AutoCloseTime" ? 25 : 120;
                EXPECT_TRUE(file.writeInteger(section, key, value));
                expected.*k.intField = value;
            }
        }
        expected.Autorun = false; // the Run value is written on load; keep the machine's test root tidy
        EXPECT_TRUE(file.writeBool("Settings", "Autorun", false));
        ASSERT_TRUE(file.save());
    }
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // Loading a file whose options all differ from the defaults must raise no message.
    EXPECT_TRUE(dialogs.messages().empty()) << "loading asks nothing";
    OptionsPage* page = w.findChild<OptionsPage*>();
    ASSERT_TRUE(page);
    // Copies the controls back into the page's options, so the comparison covers what the controls
    // hold and not just what was loaded.
    page->ControlsToOptions();
    for (const vmq::SettingsKey& k : vmq::ProgramSettings::Keys()) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        if (k.kind == vmq::SettingsKey::Bool)
            EXPECT_EQ(page->Options().*k.boolField, expected.*k.boolField);
        else if (k.kind == vmq::SettingsKey::Text)
            EXPECT_EQ(page->Options().*k.textField, expected.*k.textField);
        else if (std::string(k.key) != "Rookie")
            EXPECT_EQ(page->Options().*k.intField, expected.*k.intField);
    }
    // A change on screen reaches the options at once.
    child<QCheckBox>(w, "cbAutoSort")->setChecked(!child<QCheckBox>(w, "cbAutoSort")->isChecked());
    // No ControlsToOptions call here: the toggled box must reach the window's options by itself.
    EXPECT_EQ(w.Options().AutoSort, child<QCheckBox>(w, "cbAutoSort")->isChecked());
    child<QSpinBox>(w, "sedtTimeOut")->setValue(7);
    EXPECT_EQ(w.Options().AutoCloseTime, 7);
}

TEST_F(TfmmainSettings, OptionTabsShowTheirPanels)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // The tab is found by caption, so the test does not depend on tab order.
    const int hotKeys = vmq::TabIndexByCaption(child<QTabBar>(w, "otsOptionen"), "Tastenkürzel");
    ASSERT_GE(hotKeys, 0);
    child<QTabBar>(w, "otsOptionen")->setCurrentIndex(hotKeys);
    // isVisibleTo the stacked widget checks that the panel is the stack's current page even though
    // the window is never shown.
    EXPECT_TRUE(child<QWidget>(w, "pnlTastenkuerzel")->isVisibleTo(child<QStackedWidget>(w, "pnlOptionPages")));
    EXPECT_EQ(w.findChild<OptionsPage*>()->OptionsTab(), hotKeys);
}

// A first start in a fresh system root shows the welcome panel instead of the new-version
// question; once it has been shown, the settings say so and the next start shows it no more.
TEST_F(TfmmainSettings, TheFirstStartShowsTheWelcomePanelOnce)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // The welcome panel is decided on activation, so FormActivate must run before the check.
    w.FormActivate();
    EXPECT_FALSE(child<QWidget>(w, "pnlFirstStart")->isHidden());
    for (const vmq::MessageRequest& m : dialogs.messages())
        EXPECT_FALSE(m.text.contains("zum ersten Mal")) << m.text.toStdString();
    ASSERT_TRUE(w.SaveSettings());
    const QString settings = w.Settings()->path();
    // This saved entry is what the next start reads to keep the panel hidden.
    EXPECT_TRUE(vmq::IniFile(settings).valueExists("Status", "FirstStart"));

    fmmain.reset();
    Tfmmain& again = window();
    ASSERT_TRUE(again.FormCreate());
    again.FormActivate();
    EXPECT_TRUE(child<QWidget>(again, "pnlFirstStart")->isHidden());
}

// The mirrors as a user with administrator rights switches them on the page.
TEST_F(TfmmainSettings, AdministratorSwitchesTheMirrorsOnThePage)
{
    // With administrator rights reported, each switch acts directly instead of asking for a
    // restart.
    services.isAdministrator = [] { return true; };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.FormActivate();
    // Drops the messages raised by activation, so later checks see only those caused by the
    // clicks.
    dialogs.clear();

    child<QCheckBox>(w, "cbExtension")->click();
    EXPECT_TRUE(OptionsPage::FileAssociationRegistered());
    EXPECT_TRUE(child<QCheckBox>(w, "cbExtension")->isChecked());
    child<QCheckBox>(w, "cbExtension")->click();
    EXPECT_FALSE(OptionsPage::FileAssociationRegistered());
    // The association is also checked directly through DesktopIntegration, not only through the
    // page.
    EXPECT_FALSE(vmq::DesktopIntegration::IsFileAssociationRegistered("VelmorandeQuor8", "vmqy"));

    child<QCheckBox>(w, "cbOverwriteNT")->click();
    EXPECT_TRUE(vmq::IsClearPageFileAtShutdownSet());
    ASSERT_FALSE(dialogs.messages().empty());
    // Switching the page file option ends with a success message rather than a question.
    EXPECT_EQ(dialogs.lastMessage().text, "Option für Überschreiben der Auslagerungsdatei wurde erfolgreich geändert");

    child<QCheckBox>(w, "cbAutorun")->click();
    EXPECT_TRUE(vmq::DesktopIntegration::IsAutorunSet());
    child<QCheckBox>(w, "cbAutorun")->click();
    EXPECT_FALSE(vmq::DesktopIntegration::IsAutorunSet());
}

// The exact question shown when an action needs administrator rights; the tests compare the whole
// text.
const QString kAdminQuestion = "Um diese Funktionen ausführen zu können, benötigt Velmorande Quor "
                               "<b>Administratorrechte</b>!\r\nSoll Velmorande Quor mit Administratorrechten neu "
                               "gestartet werden?";

TEST_F(TfmmainSettings, WithoutRightsTheOptionsAskForTheRestartAndStayAsTheyAre)
{
    services.isAdministrator = [] { return false; };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // Before the window was shown nothing is asked.
    child<QCheckBox>(w, "cbExtension")->click();
    EXPECT_TRUE(dialogs.messages().empty());

    w.FormActivate();
    dialogs.clear();
    // The answer is set before the click, so the question is answered No and no restart is tried.
    dialogs.answer(vmq::mrNo);
    child<QCheckBox>(w, "cbExtension")->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, kAdminQuestion);
    EXPECT_FALSE(child<QCheckBox>(w, "cbExtension")->isChecked()); // refused: the box shows what is registered
    EXPECT_FALSE(OptionsPage::FileAssociationRegistered());

    dialogs.answer(vmq::mrNo);
    child<QCheckBox>(w, "cbOverwriteNT")->click();
    // The page file switch asks once more, raising the count to 2.
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_FALSE(child<QCheckBox>(w, "cbOverwriteNT")->isChecked());
    EXPECT_FALSE(vmq::IsClearPageFileAtShutdownSet());

    // The partitions tab is refused; the others change freely.
    const int partitions = vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "Partitionen");
    ASSERT_GE(partitions, 0);
    child<QTabBar>(w, "otsVerwaltung")->setTabEnabled(partitions, false); // as start-up leaves it without rights
    // Given a size so tabRect returns a real area to click in.
    child<QTabBar>(w, "otsVerwaltung")->resize(800, 30);
    dialogs.answer(vmq::mrNo);
    // A click on the disabled tab still reaches the bar and asks for the restart.
    QTest::mouseClick(child<QTabBar>(w, "otsVerwaltung"), Qt::LeftButton, {}, child<QTabBar>(w, "otsVerwaltung")->tabRect(partitions).center());
    EXPECT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.lastMessage().text, kAdminQuestion);
    EXPECT_NE(child<QTabBar>(w, "otsVerwaltung")->currentIndex(), partitions);
    // Changing to the PKI tab is allowed and asks nothing, so the count stays at 3.
    EXPECT_TRUE(w.findChild<ToolsPage*>()->otsVerwaltungChanging(vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "PKI")));
    EXPECT_EQ(dialogs.messages().size(), 3u);
}

// The elevated restart through a stand-in pkexec on the PATH, which records its arguments and
// either refuses or becomes a long-running program, as pkexec does after the password.
class TfmmainRestart : public TfmmainSettings {
protected:
    // Writes an executable pkexec script into the root's bin folder and puts that folder first on
    // PATH, so a restart finds it before any system pkexec.
    void SetUp() override
    {
        TfmmainSettings::SetUp();
        const std::string bin = root.sub("bin");
        QDir().mkpath(QString::fromStdString(bin));
        // The script writes each argument on its own line to args and its process id to pid. It
        // exits with 126 when a refuse file sits beside it, and otherwise replaces itself with a
        // 30-second sleep.
        EXPECT_TRUE(vmq::AtomicFile::write(bin + "/pkexec",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\necho $$ > \"$(dirname \"$0\")/pid\"\n"
            "[ -f \"$(dirname \"$0\")/refuse\" ] && exit 126\nexec sleep 30\n",
            nullptr, 0755));
        binDir = QString::fromStdString(bin);
        oldPath = qgetenv("PATH");
        qputenv("PATH", binDir.toLocal8Bit() + ":" + oldPath);
    }
    void TearDown() override
    {
        // PATH is restored, and the sleeping script is then killed by its recorded pid so no
        // process outlives the test.
        qputenv("PATH", oldPath);
        QFile pidFile(binDir + "/pid");
        if (pidFile.open(QIODevice::ReadOnly)) {
            const int pid = pidFile.readAll().trimmed().toInt();
            // A missing pid file leaves nothing to kill, and unreadable content gives 0, which is
            // skipped.
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
        TfmmainSettings::TearDown();
    }
    QStringList recordedArguments()
    {
        QFile f(binDir + "/args");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the last newline.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // What pkexec was asked to run, behind "env" and the handed-on settings of the environment.
    QStringList startedProgram()
    {
        QStringList args = recordedArguments();
        // The restart is expected to go through env; anything else yields an empty list.
        if (args.isEmpty() || args.takeFirst() != "env")
            return {};
        // Skips NAME=value assignments; a leading slash marks the program path even if it contains
        // an equals sign.
        while (!args.isEmpty() && args.first().contains('=') && !args.first().startsWith('/'))
            args.removeFirst();
        return args;
    }
    QString binDir;
    QByteArray oldPath;
};

TEST_F(TfmmainRestart, RefusedElevationKeepsTheProgramAndItsMutex)
{
    services.isAdministrator = [] { return false; };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // The mutex is held before the attempt so the test can check that a refusal keeps it.
    ASSERT_TRUE(w.InstanceMutex().create("VMQuor"));
    w.FormActivate();
    dialogs.clear();
    // With the refuse file present the script exits at once instead of staying alive.
    EXPECT_TRUE(vmq::AtomicFile::write((binDir + "/refuse").toStdString(), "", nullptr, 0644));
    // An unsaved change, checked at the end to have been saved before the restart was tried.
    child<QCheckBox>(w, "cbCloseOnEnd")->setChecked(true);
    dialogs.answer(vmq::mrYes);
    child<QCheckBox>(w, "cbExtension")->click();
    // The restart passes the program's own path and one -elev argument whose value depends on the
    // action, here rf and opf for the page file switch below.
    EXPECT_EQ(startedProgram(), QStringList({ QCoreApplication::applicationFilePath(), "-elev=rf" }));
    EXPECT_FALSE(w.ElevatedHandOver());
    EXPECT_FALSE(w.SessionEnding());
    EXPECT_TRUE(w.InstanceMutex().isHeld());
    EXPECT_FALSE(child<QCheckBox>(w, "cbExtension")->isChecked());
    // The settings were saved before the restart was tried.
    EXPECT_EQ(vmq::IniFile(w.Settings()->path()).readString("Settings", "CloseOnExit"), "1");
}

TEST_F(TfmmainRestart, AcceptedElevationHandsOverAndReleasesTheMutex)
{
    services.isAdministrator = [] { return false; };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.InstanceMutex().create("VMQuor"));
    w.FormActivate();
    dialogs.clear();
    dialogs.answer(vmq::mrYes);
    // No refuse file, so the script keeps running as a started elevated process.
    child<QCheckBox>(w, "cbOverwriteNT")->click();
    EXPECT_EQ(startedProgram(), QStringList({ QCoreApplication::applicationFilePath(), "-elev=opf" }));
    EXPECT_TRUE(w.ElevatedHandOver());
    EXPECT_TRUE(w.SessionEnding());
    EXPECT_FALSE(w.InstanceMutex().isHeld());
    // The named mutex is gone entirely, not merely unheld by this window.
    EXPECT_FALSE(vmq::NamedMutex::exists("VMQuor"));
}

TEST_F(TfmmainSettings, CertificateSettingsAreTakenOverOnceFromThePreviousVersion)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(child<QLabel>(w, "lblCertificateStatus")->text(), "KEIN Zertifikat vorhanden");
    // A fresh root holds no certificate, but the user name and account id labels are still filled.
    EXPECT_FALSE(child<QLabel>(w, "lblUserName")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>(w, "lblSID")->text().startsWith("S-1-5-21-"));
    const QString ini = w.Settings()->path();
    // A settings file under another name in the data folder is the source the certificate settings
    // are taken from.
    const QString old = w.DataFolder() + "VMQuor7.ini";
    fmmain.reset();
    {
        vmq::IniFile previous(old);
        EXPECT_TRUE(previous.writeString("Certificate", "Fingerprint", "0A1B2C"));
        EXPECT_TRUE(previous.writeString("Certificate", "WinStore", "ROOT"));
        ASSERT_TRUE(previous.save());
    }
    ASSERT_TRUE(window().FormCreate());
    // Taken over into the settings file; no store holds that certificate, so none is in use.
    EXPECT_TRUE(window().Pki().OwnFingerprint().isEmpty());
    EXPECT_EQ(window().Pki().OwnCertificateStore(), "ROOT");
    vmq::IniFile settings(ini);
    EXPECT_EQ(settings.readString("Certificate", "Fingerprint"), "0A1B2C");
    EXPECT_FALSE(settings.valueExists("Certificate", "WinStore")); // used, not written
}

} // namespace

namespace {

// The data folder can't take a file any more: read-only, or (for root, who writes anywhere) a file.
void makeUnwritable(const QString& folder)
{
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile blocker(folder);
        // The open creates an empty file where the folder was; it closes when blocker goes out of
        // scope.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    } else {
        // The owner may read and enter the folder but not create files in it.
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
}

} // namespace

TEST_F(TfmmainSettings, ASaveOntoAReadOnlyFolderShowsTheFile)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    const QString ini = w.Settings()->path();
    const QString folder = QFileInfo(ini).absolutePath();
    makeUnwritable(folder);
    dialogs.clear();
    // The failed save returns false and raises exactly one message naming the settings file.
    EXPECT_FALSE(w.SaveSettings());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Die Einstellungen konnten nicht in " + ini + " gespeichert werden."))
        << dialogs.lastMessage().text.toStdString();

    // At the end nothing fails silently: each list that could not be written says so.
    dialogs.clear();
    // ShutdownCleanup also returns false. At least two messages must come, each naming the folder,
    // and the last one must be about the settings.
    EXPECT_FALSE(w.ShutdownCleanup());
    ASSERT_GE(dialogs.messages().size(), 2u);
    for (const vmq::MessageRequest& m : dialogs.messages())
        EXPECT_TRUE(m.text.contains(folder)) << m.text.toStdString();
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Die Einstellungen konnten nicht in " + ini));
    // Gives write access back so the temporary root can be removed afterwards.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
