/*
 * Tests the drive tools as they are wired into the main window, over LinkingEngine, the recording
 * filter and scripted dialogs that answer pickers and questions. LinkingEngine records mounts like
 * RecordingEngine and, when a mount succeeds, assigns its letter to a folder under root/drives, so
 * drive Z is zRoot and rule files written there are read when the drive opens. SetUp fills in the
 * services, start() creates the window with or without the filter, and open() mounts the drive as
 * Z in slot 0. The tests then click buttons and compare filter calls, slot flags, rule files and
 * status-bar labels.
 */
#include "RecordingEngine.h"
#include "RecordingFilter.h"
#include "drivetools/DriveFolder.h"
#include "TfmmainFixture.h"

#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/drivetools/FilterServiceKey.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "mainwindow/services/ProgramSettings.h"
#include "platform/DriveLetters.h"
#include "platform/IniFile.h"
#include "platform/RegistryHive.h"
#include "support/MachineNeeds.h"
#include "support/Screenshot.h"
#include "mainwindow/instance/InstanceArea.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>

#include <fstream>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace vmqtest;

namespace {

// Opens every drive as a folder of the test's root under its letter, so the drive can be written.
class LinkingEngine : public RecordingEngine {
public:
    explicit LinkingEngine(std::string folder) : m_folder(std::move(folder)) { }
    // Assigns the letter only when the recorded mount returned 0, to m_folder + "/" + letter, for
    // example "Z" gives root/drives/Z; a failed mount assigns nothing.
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file, int32_t& cacheFlag,
        int32_t& readOnlyFlag, const char* key) override
    {
        const int32_t r = RecordingEngine::Mount(fixed, offset, letter, file, cacheFlag, readOnlyFlag, key);
        if (r == 0)
            EXPECT_TRUE(vmq::DriveLetters::assign(letter[0], m_folder + "/" + letter));
        return r;
    }
    // Releases the letter only when the unmount returned 0, so a refused close keeps the drive's
    // folder reachable.
    int32_t UnMount(const std::string& letter, int32_t& force) override
    {
        const int32_t r = RecordingEngine::UnMount(letter, force);
        if (r == 0)
            EXPECT_TRUE(vmq::DriveLetters::release(letter[0]));
        return r;
    }

private:
    std::string m_folder;
};

// Returns an empty array for a file that cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The drive tools of a drive opened in the window, over a recording filter and scripted dialogs.
class TfmmainDriveTools : public TfmmainFixture {
protected:
    // The engine is shared with the services while a raw pointer is kept for scripting its
    // results. closePause does nothing so that closing never waits. isAdministrator reads the
    // member each time it is called, so a test may change it before start(). Started programs are
    // logged as the program followed by its arguments joined with spaces.
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        resetRecordingFilter();
        auto recording = std::make_shared<LinkingEngine>(root.sub("drives"));
        engine = recording.get();
        services.openCloseEngine = recording;
        services.closePause = [](int) { };
        services.isAdministrator = [this] { return administrator; };
        services.programStarter = [this](const QString& program, const QStringList& arguments) {
            started << (program + (arguments.isEmpty() ? QString() : " " + arguments.join(' ')));
            return true;
        };
        drive = root.sub("Daten.vmq");
        std::ofstream(drive) << std::string(4096, 'd');
        engine->probes[drive] = { 0, 0, 5 };
        source = QString::fromStdString(root.sub("Quelle"));
        QDir().mkpath(source);
        sourceLetter = vmq::DriveRuleFiles::LetterForm(source);
        zRoot = QString::fromStdString(root.sub("drives/Z"));
        QDir().mkpath(zRoot);
    }
    // createFilter must be set before FormCreate; start(false) leaves it unset, so the window runs
    // without the filter library.
    void start(bool withFilter = true)
    {
        if (withFilter)
            services.createFilter = [](const std::string&) { return makeRecordingFilter(); };
        ASSERT_TRUE(window().FormCreate());
    }
    // Opens the drive as Z in slot 0 and selects it.
    void open()
    {
        // The cached password lets the mount go through without a password dialog, and the empty
        // letter lets the engine choose Z.
        window().Keys().SetCachedPassword("k", "/k.vmk");
        ASSERT_TRUE(window().Drives().MountDrive(openRequest(QString::fromStdString(drive), "")));
        ASSERT_EQ(window().SlotsArea().Slots()[0].Letter, "Z");
        ASSERT_FALSE(window().SlotsArea().Slots()[0].ReadOnly);
        window().SlotsArea().SelectSlot(0);
    }
    QString vmqFile(const char* name) const { return zRoot + "/VMQ/" + name; }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    // Answers the next folder or file picker with `path`; an empty path cancels it.
    void pick(const QString& path, QString* title = nullptr)
    {
        dialogs.onDialog([path, title](QDialog& d) {
            auto* files = qobject_cast<QFileDialog*>(&d);
            // A dialog that is not a file picker is rejected as well, and the title is captured
            // only from a picker.
            if (!files || path.isEmpty())
                return int(QDialog::Rejected);
            if (title)
                *title = files->windowTitle();
            files->selectFile(path);
            d.accept();
            return int(QDialog::Accepted);
        });
    }
    // Calls starting with "Get" are dropped, so status queries cannot disturb the ordered
    // comparisons.
    std::vector<std::string> filterCalls() const
    {
        std::vector<std::string> calls;
        for (const auto& c : recordingFilter().calls)
            if (c.rfind("Get", 0) != 0)
                calls.push_back(c);
        return calls;
    }

    LinkingEngine* engine = nullptr;
    std::string drive;
    QString source, sourceLetter, zRoot;
    QStringList started;
    bool administrator = true;
};

// The rule files and an owner-executable start.sh exist before the drive opens, so opening applies
// the redirection, then the access list, and runs the autostart. The own-program rule uses the
// running executable's file name, for example "*tests" for a binary named tests.
TEST_F(TfmmainDriveTools, ADrivesRulesApplyWhenItOpensAndAgainAfterARefusedClose)
{
    writeFile(zRoot + "/VMQ/detour.ini", (sourceLetter + "\r\n").toUtf8());
    writeFile(zRoot + "/VMQ/processes.ini", "[0]\r\nactive=0\r\n[1]\r\n/usr/bin/gedit=read\r\n");
    writeFile(zRoot + "/start.sh", "#!/bin/sh\n");
    QFile(zRoot + "/start.sh").setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    writeFile(zRoot + "/VMQ/vmqstart.ini", "local:\\start.sh\r\n");
    start();
    open();
    const std::string target = ("Z" + sourceLetter.mid(1)).toStdString();
    const std::vector<std::string> applied = { "RemoveReparseDataForDrive Z",
        "AddReparseData " + sourceLetter.toStdString() + " -> " + target, "RemoveAccessFlagsForDrive Z",
        "AddAccessFlagsForProcess *explorer.exe Z 2",
        "AddAccessFlagsForProcess *" + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() + " Z 2",
        "AddAccessFlagsForProcess /usr/bin/gedit Z 1", "AddAccessFlagsForProcess *.exe Z 0" };
    EXPECT_EQ(filterCalls(), applied);
    EXPECT_EQ(started, QStringList { zRoot + "/start.sh" });
    const vmq::TSlotInfo& slot = window().SlotsArea().Slots()[0];
    EXPECT_TRUE(slot.RedirectionActive);
    EXPECT_TRUE(slot.AccessControlActive);
    EXPECT_TRUE(slotInfo(window(), 0)->text().contains(QString::fromUtf8("\u21C4")));
    EXPECT_TRUE(slotInfo(window(), 0)->text().contains(QString::fromUtf8("\u2691")));
    EXPECT_EQ(slotInfo(window(), 0)->toolTip(), "Linksklick öffnet Explorer\r\n" + QString::fromStdString(drive));
    EXPECT_EQ(button("btnDetour")->text(), "Umleitung deaktivieren/löschen");
    EXPECT_EQ(button("btnDetour")->property("tag").toInt(), 1);
    EXPECT_EQ(child<QLabel>("statusPanel1")->text(),
        QString("Quelle: <a href=\"%1\">C:</a> - Ziel: <a href=\"%2\">Z:</a>").arg(sourceLetter, QString::fromStdString(target)));
    vmqtest::saveShot(window(), "drive-tools-active");

    // The close removes the entries first; the engine refuses, so the rules come back.
    recordingFilter().calls.clear();
    // Scripts the engine's unmount of Z to refuse, so the close fails.
    engine->unmountResults["Z"] = { 7, 7 };
    button("btnSchlieszen")->click();
    ASSERT_FALSE(window().SlotsArea().Slots()[0].IsFree());
    // The close first removes both kinds of entries; after the refusal the whole applied sequence
    // is replayed. Only the tail is compared, so calls in between do not matter.
    std::vector<std::string> expected = { "RemoveReparseDataForDrive Z", "RemoveAccessFlagsForDrive Z" };
    expected.insert(expected.end(), applied.begin(), applied.end());
    const std::vector<std::string> calls = filterCalls();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(applied.size()), calls.end()), applied);
    EXPECT_TRUE(window().SlotsArea().Slots()[0].AccessControlActive);
    // The autostart runs only when a drive opens, never after a refused close.
    EXPECT_TRUE(started.size() == 1) << "the autostart runs only when a drive opens";
}

// The close takes every rule of the drive out of the filter, whatever the options; a refused close
// brings back what it took out (a redirection set up by hand) and nothing that was not in force.
TEST_F(TfmmainDriveTools, ARefusedCloseBringsBackWhatItTookOutWhateverTheOptions)
{
    writeFile(zRoot + "/VMQ/processes.ini", "[0]\r\nactive=0\r\n[1]\r\n/usr/bin/gedit=read\r\n");
    start();
    for (const char* name : { "cbAutoDetour", "cbAutoProcesses" }) {
        auto* box = child<QCheckBox>(name);
        ASSERT_TRUE(box->isChecked()) << name;
        box->click();
    }
    ASSERT_FALSE(window().Options().Detour);
    ASSERT_FALSE(window().Options().Processes);
    open();
    const vmq::TSlotInfo& slot = window().SlotsArea().Slots()[0];
    ASSERT_FALSE(slot.AccessControlActive) << "the carried list is not applied with the option off";
    pick(source);
    button("btnDetour")->click();
    ASSERT_TRUE(slot.RedirectionActive);

    recordingFilter().calls.clear();
    engine->unmountResults["Z"] = { 7, 7 };
    button("btnSchlieszen")->click();
    ASSERT_FALSE(slot.IsFree());
    const std::vector<std::string> calls = filterCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "RemoveReparseDataForDrive Z");
    EXPECT_EQ(calls.back(), ("AddReparseData " + sourceLetter + " -> Z" + sourceLetter.mid(1)).toStdString());
    EXPECT_TRUE(slot.RedirectionActive);
    EXPECT_EQ(button("btnDetour")->property("tag").toInt(), 1);
    EXPECT_FALSE(slot.AccessControlActive);
    for (const std::string& c : calls)
        EXPECT_EQ(c.find("AddAccessFlagsForProcess"), std::string::npos) << c;
}

// A source on drive Z itself is refused, and so is a source holding a file; neither writes
// detour.ini. Once the source is empty, the stored rule is the source's letter form followed by
// CRLF, the tag becomes 1, and the tooltip mentions Ctrl.
TEST_F(TfmmainDriveTools, RedirectionIsSetUpFromAnEmptyFolderOffTheDriveAndRemovedAgain)
{
    start();
    open();
    QPushButton* detour = button("btnDetour");
    EXPECT_EQ(detour->text(), "Umleitung einrichten");
    EXPECT_EQ(detour->toolTip(), "Quelle auswählen");

    QString title;
    pick(zRoot + "/innen", &title);
    // The folder is created before the click that opens the picker.
    QDir().mkpath(zRoot + "/innen");
    detour->click();
    EXPECT_EQ(title, "Umzuleitendes Verzeichnis");
    EXPECT_EQ(dialogs.lastMessage().text, "Die Quelle darf nicht auf dem Quor Laufwerk Z selbst liegen!");
    writeFile(source + "/voll.txt", "x");
    pick(source);
    detour->click();
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Das Quell-Verzeichnis " + sourceLetter + " muss leer sein"));
    EXPECT_FALSE(QFileInfo::exists(vmqFile("detour.ini")));

    QFile::remove(source + "/voll.txt");
    recordingFilter().calls.clear();
    // No new pick: the handler installed for source answers this picker too.
    detour->click();
    EXPECT_EQ(readFile(vmqFile("detour.ini")), (sourceLetter + "\r\n").toUtf8());
    EXPECT_EQ(filterCalls().back(), ("AddReparseData " + sourceLetter + " -> Z" + sourceLetter.mid(1)).toStdString());
    EXPECT_EQ(detour->property("tag").toInt(), 1);
    EXPECT_TRUE(detour->toolTip().endsWith("\r\nStrg + Linksklick löscht Umleitung dauerhaft"));

    // Removed: the stored rule stays and can be activated again as it is.
    detour->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Umleitung erfolgreich entfernt");
    EXPECT_EQ(detour->text(), "Umleitung aktivieren");
    EXPECT_EQ(detour->property("tag").toInt(), 0);
    EXPECT_FALSE(child<QLabel>("statusImage2")->isHidden());
    detour->click();
    EXPECT_EQ(detour->property("tag").toInt(), 1);

    // With Ctrl the rule file goes too; the status bar shows the engine's version again.
    window().DriveTools().btnDetourClick(true);
    EXPECT_FALSE(QFileInfo::exists(vmqFile("detour.ini")));
    EXPECT_EQ(detour->property("tag").toInt(), 2);
    EXPECT_TRUE(child<QLabel>("statusPanel1")->text().startsWith("Verschlüsselung: "));
    EXPECT_TRUE(child<QLabel>("statusPanel1")->toolTip().isEmpty());
    EXPECT_TRUE(child<QLabel>("statusImage2")->isHidden());
}

// The engine version shown after start must survive both opening and closing a drive.
TEST_F(TfmmainDriveTools, TheEngineVersionStaysInTheStatusBarWhenDrivesOpenAndClose)
{
    start();
    const QString version = child<QLabel>("statusPanel1")->text();
    ASSERT_TRUE(version.startsWith("Verschlüsselung: ")) << version.toStdString();
    open();
    EXPECT_EQ(child<QLabel>("statusPanel1")->text(), version);
    button("btnSchlieszen")->click();
    ASSERT_TRUE(window().SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(child<QLabel>("statusPanel1")->text(), version);
    vmqtest::saveShot(window(), "status-bar-after-close");
}

// A file on the drive is stored under "local:", for example zRoot/tools/start.sh gives
// "local:\tools\start.sh". A second click deletes the rule and resets the tag to 0.
TEST_F(TfmmainDriveTools, AutostartIsStoredUnderLocalAndDeletedAgain)
{
    start();
    open();
    writeFile(zRoot + "/tools/start.sh", "#!/bin/sh\n");
    QPushButton* autostart = button("btnAutostart");
    EXPECT_EQ(autostart->text(), "Autostart festlegen");
    QString title;
    pick(zRoot + "/tools/start.sh", &title);
    autostart->click();
    EXPECT_EQ(title, "Datei oder Anwendung auswählen");
    EXPECT_EQ(readFile(vmqFile("vmqstart.ini")), "local:\\tools\\start.sh\r\n");
    EXPECT_EQ(autostart->text(), "Autostart löschen");
    EXPECT_EQ(autostart->toolTip(), "Autostart wird gelöscht...");

    autostart->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Autostart gelöscht");
    EXPECT_FALSE(QFileInfo::exists(vmqFile("vmqstart.ini")));
    EXPECT_EQ(autostart->property("tag").toInt(), 0);

    // A file outside the drive keeps its own letter.
    pick(source);
    writeFile(source + "/aussen.txt", "x");
    // This pick replaces the one above; the file outside the drive is stored under its own letter
    // form.
    pick(source + "/aussen.txt");
    autostart->click();
    EXPECT_EQ(readFile(vmqFile("vmqstart.ini")), (sourceLetter + "\\aussen.txt\r\n").toUtf8());
}

// The dialog opens unrestricted with the program field disabled. After the restriction is switched
// on and two programs are added, the ini holds "[0] active=0" and one section per program with
// read or read/write.
TEST_F(TfmmainDriveTools, TheAccessDialogWritesTheListAndAnEmptyGridRemovesIt)
{
    start();
    open();
    dialogs.onDialog([this](QDialog& d) {
        auto* dialog = qobject_cast<TfmAccessControl*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        EXPECT_TRUE(child<QCheckBox>(d, "cbNoRestriction")->isChecked());
        EXPECT_FALSE(child<QLineEdit>(d, "edtProgram")->isEnabled());
        child<QCheckBox>(d, "cbNoRestriction")->click();
        child<QLineEdit>(d, "edtProgram")->setText("/usr/bin/gedit");
        child<QCheckBox>(d, "cbReadOnly")->setChecked(true);
        child<QPushButton>(d, "btnAdd")->click();
        child<QLineEdit>(d, "edtProgram")->setText("*cp");
        child<QCheckBox>(d, "cbReadOnly")->setChecked(false);
        child<QPushButton>(d, "btnAdd")->click();
        vmqtest::saveShot(d, "access-control");
        d.accept();
        return int(QDialog::Accepted);
    });
    button("btnProcessAccess")->click();
    vmq::IniFile ini(vmqFile("processes.ini"));
    EXPECT_EQ(ini.readString("0", "active"), "0");
    EXPECT_EQ(ini.readString("1", "/usr/bin/gedit"), "read");
    EXPECT_EQ(ini.readString("2", "*cp"), "read/write");
    EXPECT_TRUE(window().SlotsArea().Slots()[0].AccessControlActive);
    // Five calls: explorer, the own program, the two listed programs and the final "*.exe".
    EXPECT_EQ(recordingFilter().withPrefix("AddAccessFlagsForProcess").size(), 5u);

    // Opened again, the list is shown; both rows deleted, the file goes and the restriction with it.
    dialogs.onDialog([this](QDialog& d) {
        EXPECT_FALSE(child<QCheckBox>(d, "cbNoRestriction")->isChecked());
        auto* grid = child<QTableWidget>(d, "sgProcesses");
        EXPECT_EQ(grid->item(0, 1)->text(), "Lesen");
        EXPECT_EQ(grid->item(1, 1)->text(), "Lesen und Schreiben");
        for (int i = 0; i < 2; ++i) {
            static_cast<TfmAccessControl&>(d).gridSelectCell(0);
            child<QPushButton>(d, "btnDelete")->click();
        }
        EXPECT_TRUE(grid->item(0, 0)->text().isEmpty());
        d.accept();
        return int(QDialog::Accepted);
    });
    button("btnProcessAccess")->click();
    EXPECT_FALSE(QFileInfo::exists(vmqFile("processes.ini")));
    EXPECT_FALSE(window().SlotsArea().Slots()[0].AccessControlActive);
}

// The drive's rule folder is full: every rule write fails, and what was there before stays as it
// was (no empty rule file in place of the old one or of none).
TEST_F(TfmmainDriveTools, AFailedRuleWriteLeavesThePreviousRules)
{
    // Needs root to mount a 16 KiB tmpfs over the VMQ folder. Mounted detaches it on scope exit,
    // even when an assertion returns early.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root);
    start();
    open();
    const QString folder = zRoot + "/VMQ";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Mounted {
        std::string dir;
        ~Mounted()
        {
            if (!dir.empty())
                ::umount2(dir.c_str(), MNT_DETACH);
        }
    } mounted;
    ASSERT_EQ(::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
    mounted.dir = folder.toStdString();
    const QByteArray oldList = "[0]\r\nactive=0\r\n[1]\r\n/usr/bin/gedit=read\r\n";
    writeFile(vmqFile("processes.ini"), oldList);
    {
        // The rest of the folder's file system is filled up.
        std::ofstream filler((folder + "/fuellung").toStdString(), std::ios::binary);
        const std::string block(4096, 'f');
        // Writes up to 16 blocks of 4096 bytes and stops at the first failed write, that is, once
        // the tmpfs is full.
        for (int i = 0; i < 16 && filler.write(block.data(), block.size()); ++i)
            filler.flush();
    }

    // A longer access list than the old one: it does not fit. Each failure is logged with its cause.
    testing::internal::CaptureStderr();
    dialogs.onDialog([this](QDialog& d) {
        for (int i = 0; i < 12; ++i) {
            // Each name is about 600 characters of a different letter ('a' for i=0, 'b' for i=1,
            // and so on), so no row replaces another and the list outgrows the space left.
            child<QLineEdit>(d, "edtProgram")->setText("/opt/" + QString(600, QChar('a' + i)) + "/programm");
            child<QPushButton>(d, "btnAdd")->click();
        }
        d.accept();
        return int(QDialog::Accepted);
    });
    button("btnProcessAccess")->click();
    // The failed write must leave the old list byte for byte.
    EXPECT_EQ(readFile(vmqFile("processes.ini")), oldList);

    // No autostart and no redirection before: still none, and no empty rule file.
    writeFile(zRoot + "/start.sh", "#!/bin/sh\n");
    pick(zRoot + "/start.sh");
    button("btnAutostart")->click();
    EXPECT_FALSE(QFileInfo::exists(vmqFile("vmqstart.ini")));
    EXPECT_EQ(button("btnAutostart")->property("tag").toInt(), 0);

    recordingFilter().calls.clear();
    pick(source);
    button("btnDetour")->click();
    EXPECT_FALSE(QFileInfo::exists(vmqFile("detour.ini")));
    EXPECT_TRUE(recordingFilter().withPrefix("AddReparseData").empty());
    EXPECT_EQ(button("btnDetour")->property("tag").toInt(), 2);
    EXPECT_FALSE(window().SlotsArea().Slots()[0].RedirectionActive);
    // Every failed write must be logged with its cause, and the cause here is ENOSPC.
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* line : { "writing the access list failed: ", "writing the autostart rule failed: ",
             "writing the redirection rule failed: " })
        EXPECT_NE(log.find(line), std::string::npos) << line << " not in " << log;
    EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
}

// Without the filter library both filter buttons show the unavailable text and tooltip, their
// clicks open no dialog, and the module button reports the missing module.
TEST_F(TfmmainDriveTools, WithoutTheFilterLibraryTheFilterToolsAreNotAvailable)
{
    start(false);
    open();
    for (const char* name : { "btnDetour", "btnProcessAccess" }) {
        EXPECT_EQ(button(name)->text(), "nicht verfügbar") << name;
        EXPECT_EQ(button(name)->toolTip(), "Notwendige Komponente nicht installiert") << name;
    }
    window().DriveTools().btnDetourClick(false);
    window().DriveTools().btnProcessAccessClick();
    EXPECT_TRUE(dialogs.dialogs().empty());
    window().DriveTools().btnQuorFilterClick();
    EXPECT_EQ(dialogs.lastMessage().text, "Das Modul scheint nicht installiert zu sein");
}

TEST_F(TfmmainDriveTools, RemovingTheModuleClosesTheDrivesStopsItAndDeletesItsKey)
{
    start();
    open();
    // The key is written first so that its deletion can be checked afterwards.
    vmq::FilterServiceKey::Write();
    dialogs.answer(vmq::mrYes);
    child<QPushButton>("btnQuorFilter")->click();
    EXPECT_TRUE(dialogs.messages().front().text.endsWith("<br><br>Soll das Modul entfernt werden?"));
    EXPECT_TRUE(window().SlotsArea().Slots()[0].IsFree());
    // Removing the module closes the drive with force 1, pauses 500 ms, and makes StopFilter the
    // last filter call.
    EXPECT_EQ(engine->unmounts.back().force, 1);
    EXPECT_EQ(pauses.back(), 500);
    EXPECT_EQ(filterCalls().back(), "StopFilter");
    EXPECT_FALSE(vmq::Registry::keyExists(vmq::RegistryRoot::LocalMachine, vmq::FilterServiceKey::Key));
    EXPECT_EQ(dialogs.lastMessage().text, "Sie müssen den Rechner neu starten, damit die Änderungen wirksam werden!");
}

TEST_F(TfmmainDriveTools, ActivatingWritesTheServiceKeyAndReportsTheStart)
{
    // The library is there but its module doesn't answer: the button offers activation.
    recordingFilter().results["GetVolumeMinifilterVersion"] = 1;
    writeProgramFile("VMQuorFlt.inf", "x");
    writeProgramFile("VMQuorFlt.sys", "x");
    administrator = false;
    start();
    QPushButton* module = child<QPushButton>("btnQuorFilter");
    ASSERT_EQ(module->property("tag").toInt(), 2);
    dialogs.answer(vmq::mrNo); // no restart with the rights: on without them
    dialogs.answer(vmq::mrYes);
    dialogs.answer(vmq::mrNo); // no restart of the program
    module->click();
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_TRUE(dialogs.messages()[2].text.startsWith("Das Modul wurde erfolgreich aktiviert."));

    vmq::RegistryHive hive(vmq::RegistryRoot::LocalMachine);
    ASSERT_TRUE(hive.load());
    const QString key = vmq::FilterServiceKey::Key;
    QStringList depends;
    QString text;
    uint32_t dword = 0;
    EXPECT_TRUE(hive.readMultiString(key, "DependOnService", &depends));
    EXPECT_EQ(depends, QStringList { "FltMgr" });
    EXPECT_TRUE(hive.readExpandString(key, "ImagePath", &text));
    EXPECT_EQ(text, "\\SystemRoot\\System32\\drivers\\VMQuorFlt.sys");
    // Each DWORD value is read and compared in turn.
    for (auto [name, value] : { std::pair { "ErrorControl", 1u }, { "Start", 1u }, { "Tag", 5u }, { "Type", 2u } }) {
        EXPECT_TRUE(hive.readDword(key, name, &dword)) << name;
        EXPECT_EQ(dword, value) << name;
    }
    EXPECT_TRUE(hive.readString(key, "Group", &text));
    EXPECT_EQ(text, "FSFilter Content Screener");
    EXPECT_TRUE(hive.readString(key + "\\Instances\\VMQuorFlt Instance", "Altitude", &text));
    EXPECT_EQ(text, "265000");
    EXPECT_TRUE(hive.readDword(key + "\\Instances\\VMQuorFlt Instance", "Flags", &dword));
    // A 64-bit machine marks the key as such.
    EXPECT_EQ(hive.readDword(key, "WOW64", &dword), sizeof(void*) == 8);
    if (sizeof(void*) == 8)
        EXPECT_EQ(dword, 1u);

    // A start that fails asks for a restart of the machine.
    dialogs.clear();
    // A nonzero StartFilter result makes the elevated "if" action, the one the panel test saw
    // offered, ask for a restart of the machine.
    recordingFilter().results["StartFilter"] = 1053;
    dialogs.answer(vmq::mrYes);
    window().Instance().RunElevatedAction("if");
    EXPECT_EQ(dialogs.lastMessage().text, "Sie müssen den Rechner neu starten, damit die Änderungen wirksam werden!");
}
