/*
 * Exercises how the main window loads, saves and applies its program options through an INI file,
 * using the fixture's window(), its recorded dialogs and fmmain.reset() to simulate restarts. Most
 * tests write or damage the settings file between a reset and the next FormCreate(), then check
 * controls, option fields or the saved file. The later tests cover options that need administrator
 * rights: with rights they change system state at once; without rights the user is asked about a
 * restart. The restart tests put a script named pkexec first on PATH so the elevated restart can
 * be inspected without really elevating.
 */
#include "TfmmainFixture.h"

#include "mainwindow/DesktopIntegration.h"
#include "mainwindow/MainWindowUtils.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/ShellFolders.h"

#include <QCheckBox>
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
#include <cstdlib>

namespace {

class TfmmainSettings : public vmqtest::TfmmainFixture {
protected:
    QString settingsPath() const { return QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::AppData)) + "/VMQuor5/"; }
};

TEST_F(TfmmainSettings, OptionsSurviveARestartAndLeavingTheSettingsPageSaves)
{
    ASSERT_TRUE(window().FormCreate());
    EXPECT_FALSE(window().cbCloseOnEnd->isChecked()); // the form state
    window().ShowPage(1);
    window().cbStartMinimized->setChecked(true);
    window().cbCloseOnEnd->setChecked(true);
    window().edtSyncTimer->setText("5");
    // The path is read while the form exists, because the checks after each reset still need it.
    const QString ini = window().FSettings->path();
    window().ShowPage(0); // leaving the settings page saves
    {
        vmq::IniFile saved(ini);
        EXPECT_EQ(saved.readString("Settings", "StartMinimized"), "1");
        EXPECT_EQ(saved.readString("Settings", "CloseOnExit"), "1");
        // The edit held 5, yet the test expects 30 in the file, and after the restart 30 becomes a
        // 30000 ms lazy-sync timer interval.
        EXPECT_EQ(saved.readString("InterCom", "SyncFrequency"), "30");
    }
    // Home to create does not save.
    window().ShowPage(3);
    window().cbCloseOnEnd->setChecked(false);
    window().ShowPage(0);
    EXPECT_EQ(vmq::IniFile(ini).readString("Settings", "CloseOnExit"), "1");
    window().cbCloseOnEnd->setChecked(true); // the exit saves again

    // Destroying the form performs the exit save, so the re-checked CloseOnExit and the other
    // options are in the file before FormCreate reads it again.
    fmmain.reset();
    ASSERT_TRUE(window().FormCreate());
    EXPECT_TRUE(window().cbStartMinimized->isChecked());
    EXPECT_TRUE(window().cbCloseOnEnd->isChecked());
    EXPECT_EQ(window().tmrLazySync->interval(), 30000);
}

// Token support is kept on only when its provider library loads.
TEST_F(TfmmainSettings, TokenSupportNeedsALoadingLibrary)
{
    ASSERT_TRUE(window().FormCreate());
    const QString ini = window().FSettings->path();
    // Three cases: an installed SoftHSM2 module should keep token support on, while a library
    // missing from the program folder or an empty path should switch it off even though Active is
    // written true.
    const std::vector<std::pair<QString, bool>> cases = { { "/usr/lib/softhsm/libsofthsm2.so", true },
        { programFolder + "/fehlt.so", false }, { QString(), false } };
    for (const auto& [library, active] : cases) {
        SCOPED_TRACE(library.toStdString());
        if (active && !QFile::exists(library))
            continue; // without SoftHSM2 there is no provider to load
        // The form is destroyed before the file is edited, because its exit save would otherwise
        // overwrite the hand-written Token entries.
        fmmain.reset();
        {
            vmq::IniFile file(ini);
            file.writeString("Token", "Library", library);
            file.writeBool("Token", "Active", true);
            ASSERT_TRUE(file.save());
        }
        ASSERT_TRUE(window().FormCreate());
        EXPECT_EQ(window().cbTokenActive->isChecked(), active);
        EXPECT_EQ(window().edtTokenLibrary->text(), library);
    }
}

TEST_F(TfmmainSettings, ReactivatingHiddenMessagesShowsThemAllAgain)
{
    ASSERT_TRUE(window().FormCreate());
    EXPECT_FALSE(window().btnResetMessageIDArray->isEnabled());
    const QString ini = window().FSettings->path();
    fmmain.reset();
    {
        vmq::IniFile file(ini);
        for (int id = 0; id < 100; ++id)
            file.writeBool("Messages", QString::number(id), id != 42);
        ASSERT_TRUE(file.save());
    }
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.btnResetMessageIDArray->isEnabled());
    w.btnResetMessageIDArray->click();
    EXPECT_FALSE(w.btnResetMessageIDArray->isEnabled());
    w.SaveSettings();
    const vmq::IniFile saved(ini);
    EXPECT_EQ(saved.readString("Messages", "42"), "1");
    EXPECT_EQ(saved.readString("Messages", "Rookie"), "2");
}

TEST_F(TfmmainSettings, MinimisingSaves)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.cbHistory->setChecked(false);
    w.setWindowState(Qt::WindowMinimized);
    // The state change reaches the window only through the event loop, so events are processed
    // before the file is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(vmq::IniFile(w.FSettings->path()).readString("Settings", "History"), "0");
}

TEST_F(TfmmainSettings, ADamagedSettingsFileStartsFromDefaultsAndIsKept)
{
    ASSERT_TRUE(window().FormCreate());
    const QString ini = window().FSettings->path();
    fmmain.reset();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Settings]\r\nCloseOnExit=1\r\n\0\x01\x02", 30));
    f.close();
    ASSERT_TRUE(window().FormCreate());
    // The CloseOnExit=1 in the damaged file must not be applied, and the damaged file is expected
    // to be kept beside it with the suffix ".bad".
    EXPECT_FALSE(window().cbCloseOnEnd->isChecked());
    EXPECT_TRUE(QFile::exists(ini + ".bad"));
}

// Every option of the settings table has its control: an option loaded from the file reaches
// the control, and what the controls hold is what is saved.
TEST_F(TfmmainSettings, EveryOptionOfTheTableHasAControl)
{
    ASSERT_TRUE(window().FormCreate());
    const QString ini = window().FSettings->path();
    fmmain.reset();
    const vmq::ProgramOptions formState;
    vmq::ProgramOptions expected;
    {
        vmq::IniFile file(ini);
        for (const vmq::SettingsKey& k : vmq::ProgramSettings::Keys()) {
            const QString section = k.section, key = k.key;
            if (k.kind == vmq::SettingsKey::Bool) {
                // Token support stays off while no token library loads.
                const bool value = section == "Token" ? false : !(formState.*k.boolField);
                file.writeBool(section, key, value);
                expected.*k.boolField = value;
            } else if (k.kind == vmq::SettingsKey::Text) {
                // A key ending in "_KEY" gets a shortcut made from its first letter, for example a
                // key "X_KEY" gets "Ctrl+Shift+X"; any other text option gets "/opt/" followed by
                // its key name.
                const QString value = key.endsWith("_KEY") ? "Ctrl+Shift+" + key.left(1) : "/opt/" + key;
                file.writeString(section, key, value);
                expected.*k.textField = value;
            } else if (key != "Rookie") {
                const int value = key == "AutoCloseTime" ? 25 : 120;
                file.writeInteger(section, key, value);
                expected.*k.intField = value;
            }
        }
        expected.Autorun = false; // the Run value is written on load; keep the machine's test root tidy
        file.writeBool("Settings", "Autorun", false);
        ASSERT_TRUE(file.save());
    }
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_TRUE(dialogs.messages().empty()) << "loading asks nothing";
    // The options are cleared first, so every value compared afterwards must have come from the
    // controls through ControlsToOptions().
    w.FOptions = vmq::ProgramOptions();
    w.ControlsToOptions();
    for (const vmq::SettingsKey& k : vmq::ProgramSettings::Keys()) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        if (k.kind == vmq::SettingsKey::Bool)
            EXPECT_EQ(w.FOptions.*k.boolField, expected.*k.boolField);
        else if (k.kind == vmq::SettingsKey::Text)
            EXPECT_EQ(w.FOptions.*k.textField, expected.*k.textField);
        else if (std::string(k.key) != "Rookie")
            EXPECT_EQ(w.FOptions.*k.intField, expected.*k.intField);
    }
    // A change on screen reaches the options at once.
    w.cbAutoSort->setChecked(!w.cbAutoSort->isChecked());
    EXPECT_EQ(w.FOptions.AutoSort, w.cbAutoSort->isChecked());
    w.seAutoCloseTime->setValue(7);
    EXPECT_EQ(w.FOptions.AutoCloseTime, 7);
}

TEST_F(TfmmainSettings, OptionTabsShowTheirPanels)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // A negative index means no tab has that caption, hence the assertion before the index is
    // used.
    const int hotKeys = vmq::TabIndexByCaption(w.otsOptionen, "Tastenkürzel");
    ASSERT_GE(hotKeys, 0);
    w.otsOptionen->setCurrentIndex(hotKeys);
    EXPECT_TRUE(w.pnlTastenkuerzel->isVisibleTo(w.pnlOptionPages));
    EXPECT_EQ(w.FOptionsTab, hotKeys);
}

// The mirrors as a user with administrator rights switches them on the page.
TEST_F(TfmmainSettings, AdministratorSwitchesTheMirrorsOnThePage)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // Both flags are set directly: with rights the options act at once, and FActivatedOnce makes
    // the clicks behave as on a window already shown.
    w.FIsAdministrator = true;
    w.FActivatedOnce = true;

    w.cbExtension->click();
    EXPECT_TRUE(w.FileAssociationExists());
    EXPECT_TRUE(w.cbExtension->isChecked());
    w.cbExtension->click();
    EXPECT_FALSE(w.FileAssociationExists());
    // The association is also checked through the desktop integration by program ID and extension,
    // not only through the window's own query.
    EXPECT_FALSE(vmq::DesktopIntegration::IsFileAssociationRegistered("VelmorandeQuor8", "vmqy"));

    w.cbOverwriteNT->click();
    EXPECT_TRUE(vmq::IsClearPageFileAtShutdownSet());
    ASSERT_FALSE(dialogs.messages().empty());
    // Changing the page-file option reports success in a message box, and its text is compared
    // exactly.
    EXPECT_EQ(dialogs.lastMessage().text, "Option für Überschreiben der Auslagerungsdatei wurde erfolgreich geändert");

    w.cbAutorun->click();
    EXPECT_TRUE(vmq::DesktopIntegration::IsAutorunSet());
    w.cbAutorun->click();
    EXPECT_FALSE(vmq::DesktopIntegration::IsAutorunSet());
}

// Compared exactly, including the <b> markup and the \r\n line break, by every test that expects
// the restart question.
const QString kAdminQuestion = "Um diese Funktionen ausführen zu können, benötigt Velmorande Quor "
                               "<b>Administratorrechte</b>!\r\nSoll Velmorande Quor mit Administratorrechten neu "
                               "gestartet werden?";

TEST_F(TfmmainSettings, WithoutRightsTheOptionsAskForTheRestartAndStayAsTheyAre)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.FIsAdministrator = false;
    // Before the window was shown nothing is asked.
    w.cbExtension->click();
    EXPECT_TRUE(dialogs.messages().empty());

    w.FActivatedOnce = true;
    dialogs.answer(vmq::mrNo);
    w.cbExtension->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, kAdminQuestion);
    EXPECT_FALSE(w.cbExtension->isChecked()); // refused: the box shows what is registered
    EXPECT_FALSE(w.FileAssociationExists());

    dialogs.answer(vmq::mrNo);
    w.cbOverwriteNT->click();
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_FALSE(w.cbOverwriteNT->isChecked());
    EXPECT_FALSE(vmq::IsClearPageFileAtShutdownSet());

    // The partitions tab is refused; the others change freely.
    const int partitions = vmq::TabIndexByCaption(w.otsVerwaltung, "Partitionen");
    ASSERT_GE(partitions, 0);
    // The tab is disabled by hand as start-up does without rights, and the bar is widened so the
    // tab has a rectangle whose centre a mouse click can hit.
    w.otsVerwaltung->setTabEnabled(partitions, false); // as start-up leaves it without rights
    w.otsVerwaltung->resize(800, 30);
    dialogs.answer(vmq::mrNo);
    QTest::mouseClick(w.otsVerwaltung, Qt::LeftButton, {}, w.otsVerwaltung->tabRect(partitions).center());
    EXPECT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.lastMessage().text, kAdminQuestion);
    EXPECT_NE(w.otsVerwaltung->currentIndex(), partitions);
    // The PKI tab may be entered, and since the message count stays at 3, nothing is asked for it.
    EXPECT_TRUE(w.otsVerwaltungChanging(vmq::TabIndexByCaption(w.otsVerwaltung, "PKI")));
    EXPECT_EQ(dialogs.messages().size(), 3u);
}

// The elevated restart through a stand-in pkexec on the PATH, which records its arguments and
// either refuses or becomes a long-running program, as pkexec does after the password.
class TfmmainRestart : public TfmmainSettings {
protected:
    // The script writes each argument on its own line to "args" and its process ID to "pid" in its
    // own directory, exits with 126 when a "refuse" file exists there, and otherwise execs sleep
    // 30 under the same process ID; prepending its directory to PATH makes the program find it
    // first.
    void SetUp() override
    {
        TfmmainSettings::SetUp();
        const std::string bin = root.sub("bin");
        QDir().mkpath(QString::fromStdString(bin));
        vmq::AtomicFile::write(bin + "/pkexec",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\necho $$ > \"$(dirname \"$0\")/pid\"\n"
            "[ -f \"$(dirname \"$0\")/refuse\" ] && exit 126\nexec sleep 30\n",
            nullptr, 0755);
        binDir = QString::fromStdString(bin);
        oldPath = qgetenv("PATH");
        qputenv("PATH", binDir.toLocal8Bit() + ":" + oldPath);
    }
    void TearDown() override
    {
        // The sleep started by an accepted restart would keep running for 30 seconds, so the ID
        // recorded by the script is killed before the base fixture cleans up.
        qputenv("PATH", oldPath);
        QFile pidFile(binDir + "/pid");
        if (pidFile.open(QIODevice::ReadOnly)) {
            const int pid = pidFile.readAll().trimmed().toInt();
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
        // An argument containing a newline would be split into several entries here.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // What pkexec was asked to run, behind "env" and the handed-on settings of the environment.
    QStringList startedProgram()
    {
        QStringList args = recordedArguments();
        if (args.isEmpty() || args.takeFirst() != "env")
            return {};
        // For example "env DISPLAY=:0 /path/app -elev=rf" leaves "/path/app" and "-elev=rf"; a
        // path starting with '/' stops the loop even if it contains '=', and "-elev=rf" is never
        // reached because the path comes first.
        while (!args.isEmpty() && args.first().contains('=') && !args.first().startsWith('/'))
            args.removeFirst();
        return args;
    }
    QString binDir;
    QByteArray oldPath;
};

TEST_F(TfmmainRestart, RefusedElevationKeepsTheProgramAndItsMutex)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.FInstanceMutex.create("VMQuor"));
    w.FIsAdministrator = false;
    w.FActivatedOnce = true;
    // The empty "refuse" file makes the script exit with 126, as a refused password would.
    vmq::AtomicFile::write((binDir + "/refuse").toStdString(), "", nullptr, 0644);
    // CloseOnExit is changed just before the click, so the saved file shows whether settings were
    // written before the restart was attempted.
    w.cbCloseOnEnd->setChecked(true);
    dialogs.answer(vmq::mrYes);
    w.cbExtension->click();
    // The restart is still started with the program path and an argument naming the pending
    // action, even though it ends refused.
    EXPECT_EQ(startedProgram(), QStringList({ QCoreApplication::applicationFilePath(), "-elev=rf" }));
    EXPECT_FALSE(w.FElevatedHandOver);
    EXPECT_FALSE(w.FSessionEnding);
    EXPECT_TRUE(w.FInstanceMutex.isHeld());
    EXPECT_FALSE(w.cbExtension->isChecked());
    // The settings were saved before the restart was tried.
    EXPECT_EQ(vmq::IniFile(w.FSettings->path()).readString("Settings", "CloseOnExit"), "1");
}

TEST_F(TfmmainRestart, AcceptedElevationHandsOverAndReleasesTheMutex)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.FInstanceMutex.create("VMQuor"));
    w.FIsAdministrator = false;
    w.FActivatedOnce = true;
    dialogs.answer(vmq::mrYes);
    // Without a "refuse" file the script stays running, so the restart counts as accepted: the
    // window hands over, ends its session and the named mutex no longer exists.
    w.cbOverwriteNT->click();
    EXPECT_EQ(startedProgram(), QStringList({ QCoreApplication::applicationFilePath(), "-elev=opf" }));
    EXPECT_TRUE(w.FElevatedHandOver);
    EXPECT_TRUE(w.FSessionEnding);
    EXPECT_FALSE(w.FInstanceMutex.isHeld());
    EXPECT_FALSE(vmq::NamedMutex::exists("VMQuor"));
}

TEST_F(TfmmainSettings, CertificateSettingsAreTakenOverOnceFromThePreviousVersion)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(w.lblCertificateStatus->text(), "KEIN Zertifikat vorhanden");
    EXPECT_FALSE(w.lblUserName->text().isEmpty());
    EXPECT_TRUE(w.lblSID->text().startsWith("S-1-22-1-"));
    const QString ini = w.FSettings->path();
    // The earlier version's file is looked for in the data folder under the name VMQuor7.ini.
    const QString old = w.FDataFolder + "VMQuor7.ini";
    fmmain.reset();
    {
        vmq::IniFile previous(old);
        previous.writeString("Certificate", "Fingerprint", "0A1B2C");
        previous.writeString("Certificate", "WinStore", "ROOT");
        ASSERT_TRUE(previous.save());
    }
    ASSERT_TRUE(window().FormCreate());
    // Both values from the earlier file are used on load, but only the fingerprint is expected in
    // the new settings file.
    EXPECT_EQ(window().FOwnFingerprint, "0A1B2C");
    EXPECT_EQ(window().FOwnCertificateStore, "ROOT");
    vmq::IniFile settings(ini);
    EXPECT_EQ(settings.readString("Certificate", "Fingerprint"), "0A1B2C");
    EXPECT_FALSE(settings.valueExists("Certificate", "WinStore")); // used, not written
}

} // namespace
