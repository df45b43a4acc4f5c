/*
 * Runs the installer's start-up through the fixture's run() in a private system root and checks
 * what it leaves: file modes, owners and inodes, the service and uninstall keys in the
 * local-machine hive, the service's process id, the installed engine's open drives, the host log
 * and the scripted dialogs. EngineInstallerTest adds an engine bound by its bare name, which is
 * created once per test, and a helper that creates and mounts a small drive through it. Most tests
 * start with a silent install and then run a second install, an uninstall or an elevation round
 * against that state. Switches work alike as -s, /S or /s.
 */
#include "InstallerFixture.h"

#include "core/CheckCertificateInFile.h"
#include "core/MessageBoxes.h"
#include "core/VMQEngine.h"
#include "installer/InstallerExitCode.h"
#include "installer/TmxStorage.h"
#include "installer/TmxStoredItem.h"
#include "platform/RegistryHive.h"

#include <fcntl.h>
#include <unistd.h>

using namespace installertest;
using vmq::Registry;
using vmq::RegistryRoot;

namespace {

const QString ServiceKey = "SYSTEM\\CurrentControlSet\\Services\\VMQE8Quor";
const QString EntryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VMQE8ENG";

std::string slurp(const std::string& path)
{
    // Reads the whole file as bytes, so contents can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gone, or only a zombie that nobody has reaped yet (an orphan in a container whose first
// process does not reap).
bool processGone(int64_t pid)
{
    // A zombie has no exe link under /proc, so it counts as gone. The error_code form keeps exists
    // from throwing when the entry cannot be read.
    std::error_code ec;
    return !std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe", ec);
}

int64_t servicePid()
{
    vmq::ServiceManager services;
    vmq::ServiceStatus status;
    // Yields 0 when the query fails or the service is not running. Callers therefore test for a
    // positive pid and compare pids across runs to see a restart.
    if (services.queryStatus("VMQE8Quor", &status) != 0 || status.currentState != vmq::ServiceRunning)
        return 0;
    return status.processId;
}

class EngineInstallerTest : public InstallerFixture {
protected:
    std::unique_ptr<vmq::TVMQEngine> engine;

    // The installed engine as a user's program binds it: by its bare name, from a program
    // folder that holds no library.
    vmq::TVMQEngine& installedEngine()
    {
        // The engine is created at first use and kept for the rest of the test, so one test talks
        // to one engine across all of its installs and uninstalls.
        if (!engine)
            engine = vmq::TVMQEngine::Create("ZORA19.dll");
        EXPECT_TRUE(engine && engine->IsLoaded());
        return *engine;
    }

    void openDrive(char letter)
    {
        vmq::TVMQEngine& e = installedEngine();
        // Creates a 64 KiB container named drive-<letter>.vmq in the root with password "geheim",
        // then mounts it at the letter. An ASSERT here returns only from this helper, so callers
        // check mountedMask themselves.
        const std::string path = fx.sub(std::string("drive-") + letter + ".vmq");
        int64_t size = 64 * 1024;
        int32_t fs = 1, reserved = 0, quick = 1, expandable = 0;
        ASSERT_EQ(e.CreateNewVolumeEx(path.c_str(), "geheim", "Z", &size, nullptr, 12, 0, 0, 0, 0, 0, 0, &fs,
                                      &reserved, &quick, &reserved, &expandable),
                  0);
        int32_t cache = 0, readOnly = 0;
        // The letter as a one-character C string for the mount call.
        const char l[2] = {letter, 0};
        ASSERT_EQ(e.KalvoMountWithOffset(0, l, path.c_str(), &cache, &readOnly, "geheim"), 0);
    }

    uint32_t mountedMask()
    {
        vmq::MountedDrivesInfo info {};
        // An engine error reads as no drive open, so a mask of 0 alone does not tell the two cases
        // apart.
        if (installedEngine().GetMountedDrives(&info) != 0)
            return 0;
        return info.LetterMask;
    }
};

TEST_F(EngineInstallerTest, SilentInstallPutsTheEngineInPlaceAndStartsItsService)
{
    // No daemon answers yet (17): the install goes on as if no drive were open.
    ASSERT_EQ(run({"-s"}), 0);

    // The library goes to system32 at 0644, owned by root and byte-equal to the build's copy. The
    // daemon goes to the caselessly found drivers folder at 0755, and the installer copies itself
    // as VMQN8Engine.exe at 0755.
    const FileFacts library = facts(systemFile("ZORA19.dll"));
    const FileFacts daemon = facts(driverFile("ZORA1964.sys"));
    const FileFacts copy = facts(fx.sub("VMQN8Engine.exe"));
    EXPECT_TRUE(library.regular);
    EXPECT_EQ(library.mode, 0644u);
    EXPECT_EQ(library.uid, 0u);
    EXPECT_EQ(slurp(systemFile("ZORA19.dll")), slurp(std::string(VMQ_BIN_DIR) + "/ZORA19.dll"));
    EXPECT_TRUE(daemon.regular);
    EXPECT_EQ(daemon.mode, 0755u);
    EXPECT_FALSE(facts(driverFile("ZORA19.sys")).exists); // a 64-bit machine takes ZORA1964.sys only
    EXPECT_EQ(copy.mode, 0755u);
    EXPECT_EQ(slurp(fx.sub("VMQN8Engine.exe")), "the installer program");

    vmq::RegistryHive hklm(RegistryRoot::LocalMachine);
    ASSERT_TRUE(hklm.load());
    uint32_t type = 0, start = 0, errorControl = 0;
    QString image, display;
    EXPECT_TRUE(hklm.readDword(ServiceKey, "Type", &type));
    EXPECT_TRUE(hklm.readDword(ServiceKey, "Start", &start));
    EXPECT_TRUE(hklm.readDword(ServiceKey, "ErrorControl", &errorControl));
    EXPECT_TRUE(hklm.readString(ServiceKey, "ImagePath", &image));
    EXPECT_TRUE(hklm.readString(ServiceKey, "DisplayName", &display));
    // Type, Start and ErrorControl are each expected to read 1.
    EXPECT_EQ(std::make_tuple(type, start, errorControl), std::make_tuple(1u, 1u, 1u));
    EXPECT_EQ(image, "\\SystemRoot\\System32\\drivers\\ZORA1964.sys");
    EXPECT_EQ(display, "VMQE8Quor");
    EXPECT_GT(servicePid(), 0);

    // The values are compared as an ordered list, so their written order is checked and no extra
    // value may appear.
    EXPECT_EQ(hklm.valueNames(EntryKey),
              QStringList({"UninstallString", "NoModify", "NoRepair", "DisplayName", "Publisher"}));
    QString text;
    uint32_t dword = 0;
    EXPECT_TRUE(hklm.readString(EntryKey, "UninstallString", &text));
    // The uninstall string runs the installer's copy in the root with /s /u, which is why an
    // uninstall leaves that copy behind.
    EXPECT_EQ(text.toStdString(), fx.root() + "/VMQN8Engine.exe /s /u");
    EXPECT_TRUE(hklm.readDword(EntryKey, "NoModify", &dword) && dword == 1);
    EXPECT_TRUE(hklm.readDword(EntryKey, "NoRepair", &dword) && dword == 1);
    EXPECT_TRUE(hklm.readString(EntryKey, "DisplayName", &text) && text == "Velmorande Quor 8 Encryption");
    EXPECT_TRUE(hklm.readString(EntryKey, "Publisher", &text) && text == "Velmorande Test");

    EXPECT_EQ(installedEngine().GetDriverStatus(), 0);
    EXPECT_TRUE(extractionFolders().empty());
    // The log is matched line for line. Stopping and deleting the service are logged even on this
    // first install, before any copy.
    EXPECT_EQ(host.log, QStringList({"Deinitialisiere Quor Bibliotheken", "Installiere Treiber für 64 BIT AMD Systeme",
                                     "Halte Service VMQE8Quor an", "Lösche VMQE8Quor", "Kopiere ZORA19.dll",
                                     "Kopiere ZORA1964.sys", "Kopiere VMQN8Engine.exe",
                                     "Installiere Treiber ZORA1964.sys", "Starte Treiber ZORA1964.sys"}));
    EXPECT_TRUE(dialogs.messages().empty());
}

// Each installed module carries the build's signature beside it, so the self-test finds it
// validly signed; an uninstall takes the signatures too. A payload without signatures (an older
// one) still installs, and leaves no signature of the version before beside its modules.
TEST_F(EngineInstallerTest, InstalledModulesCarryTheirSignatures)
{
    // The trust anchor from the build folder, against which each installed module's .sig must
    // verify.
    const std::string anchor = std::string(VMQ_BIN_DIR) + "/codesign-anchor.pem";
    ASSERT_EQ(run({"-s"}), 0);
    const std::vector<std::string> modules = {systemFile("ZORA19.dll"), driverFile("ZORA1964.sys")};
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        EXPECT_EQ(facts(module + ".sig").mode, 0644u);
        EXPECT_TRUE(vmq::IsFileTrusted(module, anchor));
        EXPECT_TRUE(vmq::IsFileSignedBy(module, {"Velmorande Code Signing"}));
    }
    // Three copy lines, as in the plain silent install: the .sig files add no "Kopiere" line of
    // their own.
    EXPECT_EQ(host.log.filter("Kopiere").size(), 3);
    ASSERT_EQ(run({"-s", "-u"}), 0);
    for (const std::string& module : modules)
        EXPECT_FALSE(facts(module + ".sig").exists) << module;

    // Drops every item whose name ends in "Sig" from both stores. The walk goes backwards so a
    // deletion does not shift the indices still to visit, and the next install then has no
    // signatures to lay down.
    for (vmq::TmxStorage* store : {&stores.EngineN, &stores.Engine10})
        for (int i = store->StoredItems().Count() - 1; i >= 0; --i)
            if (QString::fromStdString(store->StoredItemAt(i)->Name()).endsWith("Sig", Qt::CaseInsensitive))
                store->StoredItems().Delete(i);
    // A stale signature beside the library, which the unsigned install must take away.
    ASSERT_TRUE(vmq::AtomicFile::write(modules[0] + ".sig", "of the version before", nullptr, 0644));
    ASSERT_EQ(run({"-s"}), 0);
    for (const std::string& module : modules) {
        EXPECT_TRUE(facts(module).regular) << module;
        EXPECT_FALSE(facts(module + ".sig").exists) << module;
    }
}

TEST_F(EngineInstallerTest, InstallOverARunningEngineClosesItsDrivesAndRestartsTheService)
{
    ASSERT_EQ(run({"-s"}), 0);
    const int64_t first = servicePid();
    openDrive('K');
    ASSERT_EQ(mountedMask(), 1u << ('K' - 'A'));
    // The inode is recorded so the reinstall can show the library was replaced by rename: a new
    // inode, not new bytes in the old file.
    const ino_t oldLibrary = facts(systemFile("ZORA19.dll")).inode;

    ASSERT_EQ(run({"/S"}), 0);
    const int64_t second = servicePid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The first service process has ended and a different one runs.
    EXPECT_TRUE(processGone(first));
    EXPECT_NE(facts(systemFile("ZORA19.dll")).inode, oldLibrary); // renamed over, not written into
    EXPECT_EQ(mountedMask(), 0u);
    // Closing the drive also removed its letter link.
    EXPECT_FALSE(std::filesystem::exists(fx.letterLink('K')));
    EXPECT_EQ(installedEngine().GetDriverStatus(), 0);
}

TEST_F(EngineInstallerTest, AFileOpenOnADriveLeavesEverythingAsItWas)
{
    ASSERT_EQ(run({"-s"}), 0);
    const int64_t pid = servicePid();
    openDrive('L');
    const std::string file = fx.mountPoint('L') + "/offen.txt";
    // A file held open on the mounted drive keeps the drive busy, so the installer cannot close
    // it.
    int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const ino_t library = facts(systemFile("ZORA19.dll")).inode;

    // The elevation table below maps a status of 249 to iecSilentFailed. The log names the unmount
    // error, and the service, the library's inode and the open drive stay as before.
    EXPECT_EQ(vmq::ProcessExitStatus(run({"-s"})), 249);
    EXPECT_TRUE(host.log.contains("Kritischer Fehler:UnmountError"));
    EXPECT_EQ(servicePid(), pid);
    EXPECT_EQ(facts(systemFile("ZORA19.dll")).inode, library);
    EXPECT_EQ(mountedMask(), 1u << ('L' - 'A'));
    ::close(fd);
    // Extraction folders are cleared even though the run failed.
    EXPECT_TRUE(extractionFolders().empty());

    // An uninstall meets the same open file.
    fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    // The file is reopened without O_CREAT, since it now exists, to hold the drive busy for the
    // uninstall too.
    EXPECT_EQ(vmq::ProcessExitStatus(run({"-s", "-u"})), 249);
    EXPECT_EQ(servicePid(), pid);
    ::close(fd);
}

TEST_F(EngineInstallerTest, SilentUninstallTakesAllButTheCopy)
{
    ASSERT_EQ(run({"-s"}), 0);
    const int64_t pid = servicePid();
    ASSERT_EQ(run({"/s", "/u"}), 0);
    EXPECT_FALSE(facts(systemFile("ZORA19.dll")).exists);
    EXPECT_FALSE(facts(driverFile("ZORA1964.sys")).exists);
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, ServiceKey));
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, EntryKey));
    EXPECT_TRUE(processGone(pid));
    // The copy stays because the uninstall string points at it.
    EXPECT_TRUE(facts(fx.sub("VMQN8Engine.exe")).exists);
    EXPECT_TRUE(extractionFolders().empty());
    // The log names each deleted file by its full path.
    EXPECT_TRUE(host.log.contains(QString::fromStdString("Lösche " + systemFile("ZORA19.dll"))));

    // Nothing left to take: a missing key, service or file counts as removed.
    EXPECT_EQ(run({"-S", "-U"}), 0);
}

TEST_F(EngineInstallerTest, SwitchRLeavesTheEntryAlone)
{
    // An entry written beforehand with one value. With -r the install leaves it at that one value,
    // yet an uninstall with -r still deletes the key.
    ASSERT_TRUE(Registry::writeString(RegistryRoot::LocalMachine, EntryKey, "DisplayName", "älter"));
    ASSERT_EQ(run({"-s", "-r"}), 0);
    vmq::RegistryHive hklm(RegistryRoot::LocalMachine);
    ASSERT_TRUE(hklm.load());
    EXPECT_EQ(hklm.valueNames(EntryKey), QStringList({"DisplayName"}));
    ASSERT_EQ(run({"-s", "-u", "-r"}), 0);
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, EntryKey));
}

TEST_F(EngineInstallerTest, ANewerRunningDriverIsNotUninstalled)
{
    ASSERT_EQ(run({"-s"}), 0);
    const int64_t pid = servicePid();
    // Appending a [Driver] Version of 2202 to the engine's ini makes the running driver count as
    // newer. The silent uninstall then exits with 251 and leaves the service, library, entry and
    // extraction folders as they were.
    std::ofstream(fx.sub("engine/engine.ini"), std::ios::app) << "[Driver]\nVersion=2202\n";
    EXPECT_EQ(vmq::ProcessExitStatus(run({"-s", "-u"})), 251);
    EXPECT_EQ(servicePid(), pid);
    EXPECT_TRUE(facts(systemFile("ZORA19.dll")).exists);
    EXPECT_TRUE(Registry::keyExists(RegistryRoot::LocalMachine, EntryKey));
    EXPECT_TRUE(extractionFolders().empty());

    // Interactive uninstall: one error dialog, answered OK, and exit code iecDriverTooNew. The
    // expected text goes through ReflowMessageText, as the shown text does.
    dialogs.answer(vmq::mrOk);
    EXPECT_EQ(run({"-u"}), vmq::iecDriverTooNew);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().kind, vmq::MessageKind::Error);
    EXPECT_EQ(dialogs.lastMessage().text.toStdString(),
              vmq::ReflowMessageText(QString::fromUtf8("Die aktuelle Velmorande Quor Engine Version kann nicht mit "
                                                       "diesem \r\nDeinstallationsprogramm deinstalliert werden!"))
                  .toStdString());

    // A second [Driver] header is appended, then the first "2202" in the file is rewritten to
    // "2201". After that, the same silent uninstall succeeds and removes the library.
    std::ofstream(fx.sub("engine/engine.ini"), std::ios::app) << "[Driver]\n";
    std::string ini = slurp(fx.sub("engine/engine.ini"));
    ini.replace(ini.find("2202"), 4, "2201");
    std::ofstream(fx.sub("engine/engine.ini"), std::ios::trunc) << ini;
    EXPECT_EQ(run({"-s", "-u"}), 0);
    EXPECT_FALSE(facts(systemFile("ZORA19.dll")).exists);
}

TEST_F(EngineInstallerTest, AFolderInTheWayFailsTheStep)
{
    // A folder at the library's path makes the library's copy step fail.
    ASSERT_TRUE(vmq::SystemRoot::ensureFolder(systemFile("ZORA19.dll")));
    EXPECT_EQ(vmq::ProcessExitStatus(run({"-s"})), 249);
    EXPECT_TRUE(host.log.contains("Fehler bei: ZORA19.dll"));
    EXPECT_TRUE(host.log.contains("Kopiere ZORA1964.sys")); // went on without asking
    // After a failed step neither the service key nor the uninstall entry is written, and a silent
    // run shows no dialog.
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, ServiceKey));
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, EntryKey));
    EXPECT_TRUE(dialogs.messages().empty());

    // Interactive: the user is asked, and "No" ends the step.
    dialogs.answer(vmq::mrNo);
    // The installer is built directly so Install can be called after FormCreate, given no
    // parameters, returns ShowWindow.
    vmq::EngineInstaller rules(stores.EngineN, stores.Engine10, host, setup());
    ASSERT_EQ(rules.FormCreate({}), vmq::EngineInstaller::StartOutcome::ShowWindow);
    EXPECT_FALSE(rules.Install());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().kind, vmq::MessageKind::Warning);
    EXPECT_EQ(dialogs.lastMessage().text,
              QString::fromUtf8("Die Installation von ZORA19.dll ist fehlgeschlagen. Wollen Sie mit der "
                                "Installation fortfahren?"));
    // The "No" answer stopped the run before the daemon's copy.
    EXPECT_FALSE(host.log.contains("Kopiere ZORA1964.sys"));
}

// The temporary engine used to be written under a fixed name in the shared temporary folder.
TEST_F(EngineInstallerTest, AFileOrLinkPlantedAtTheOldFixedNameIsNeitherFollowedNorLoaded)
{
    // The victim must stay untouched while two links point at it: one at the fixed name in the
    // shared temporary folder and one at the library's install path.
    const std::string victim = fx.sub("victim");
    ASSERT_TRUE(vmq::AtomicFile::write(victim, "untouched", nullptr, 0644));
    const std::string planted = vmq::SystemRoot::tempFolder() + "/ZORA19.dll";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    // A link at a target is replaced, never written through.
    ASSERT_TRUE(vmq::SystemRoot::ensureFolder(fx.sub("system32")));
    ASSERT_EQ(::symlink(victim.c_str(), systemFile("ZORA19.dll").c_str()), 0);
    ASSERT_EQ(run({"-s"}), 0);
    EXPECT_EQ(slurp(victim), "untouched");
    // The planted link is left as it was, still naming the victim.
    EXPECT_EQ(std::filesystem::read_symlink(planted).string(), victim);
    // The link at the install path has become a regular file.
    EXPECT_TRUE(facts(systemFile("ZORA19.dll")).regular);

    // The temporary copy lies in a folder of its own, and a copy that does not match its
    // item is never loaded.
    vmq::TemporaryEngineLibrary library;
    vmq::TmxStoredItem* item = stores.EngineN.FindStoredItem("lenginedll");
    ASSERT_NE(item, nullptr);
    std::string error;
    // Load extracts into a fresh VMQInstaller- folder under the temporary folder, made 0700.
    ASSERT_TRUE(library.Load(*item, "ZORA19.dll", vmq::SystemRoot::tempFolder(), &error)) << error;
    EXPECT_EQ(library.LibraryPath().rfind(vmq::SystemRoot::tempFolder() + "/VMQInstaller-", 0), 0u);
    EXPECT_EQ(facts(library.LibraryPath().substr(0, library.LibraryPath().rfind('/'))).mode, 0700u);
    library.Release();
    library.Remove();
    std::vector<uint8_t> damaged = item->StoredBytes(); // unpacked by the first load: the raw library
    // One bit is flipped in the middle of the library. Load must refuse it and leave nothing
    // loaded.
    damaged[damaged.size() / 2] ^= 1;
    item->SetStoredBytes(damaged);
    EXPECT_FALSE(library.Load(*item, "ZORA19.dll", vmq::SystemRoot::tempFolder(), &error));
    EXPECT_FALSE(library.Loaded());
    library.Remove();
    // After Remove, no extraction folder is left in the temporary folder.
    EXPECT_TRUE(extractionFolders().empty());
}

// Without root: the refusal, or a run of the installer through pkexec whose outcome is shown.
TEST_F(EngineInstallerTest, WithoutRootTheInstallerOffersElevation)
{
    // One elevation round: the answer to the confirmation, the status the elevated child returns
    // (-1 in the refused case), the expected exit code and the start of the second dialog's text.
    struct Case {
        int answer;
        int childStatus;
        int exitCode;
        QString shown;
    } cases[] = {
        {vmq::mrNo, -1, vmq::iecNoRights, "Sie verfügen nicht"},
        {vmq::mrYes, 0, 0, "Der Installationsvorgang wurde erfolgreich abgeschlossen. "},
        {vmq::mrYes, 126, vmq::iecNoRights, "Sie verfügen nicht"},
        {vmq::mrYes, 127, vmq::iecNoRights, "Sie verfügen nicht"},
        {vmq::mrYes, 249, vmq::iecSilentFailed, "Die Installation ist fehgeschlagen!"},
        {vmq::mrYes, 251, vmq::iecDriverTooNew, "Die aktuelle Velmorande Quor Engine Version"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        // Two answers are queued: the case's answer for the confirmation, then OK for the result
        // message.
        dialogs.answer(c.answer);
        dialogs.answer(vmq::mrOk);
        std::vector<QStringList> elevated;
        vmq::InstallerSetup s = setup();
        // Rights are denied, and runElevated records the switches and returns the case's status
        // instead of starting anything.
        s.hasInstallRights = [] { return false; };
        s.runElevated = [&](const QStringList& switches) {
            elevated.push_back(switches);
            return c.childStatus;
        };
        // Child statuses 126 and 127 end like a refusal, with iecNoRights.
        EXPECT_EQ(run({"/r"}, s), c.exitCode) << c.childStatus;
        ASSERT_EQ(dialogs.messages().size(), 2u);
        EXPECT_EQ(dialogs.messages()[0].kind, vmq::MessageKind::Confirmation);
        EXPECT_TRUE(dialogs.messages()[1].text.startsWith(QString::fromUtf8(c.shown.toUtf8())))
            << dialogs.messages()[1].text.toStdString();
        if (c.answer == vmq::mrYes) {
            ASSERT_EQ(elevated.size(), 1u);
            // The given "/r" reaches the child as "-R", together with "-S" so that it runs
            // silently.
            EXPECT_EQ(elevated[0], QStringList({"-S", "-R"}));
        }
    }
    // Nothing was installed, since each elevated run was only recorded.
    EXPECT_FALSE(facts(systemFile("ZORA19.dll")).exists);

    // Silent: refused at once, nothing asked.
    dialogs.clear();
    vmq::InstallerSetup s = setup();
    s.hasInstallRights = [] { return false; };
    s.runElevated = [](const QStringList&) { return 0; };
    // A silent run without rights ends at once with iecNoRights, shows no dialog and leaves no
    // extraction folder.
    EXPECT_EQ(run({"-s"}, s), vmq::iecNoRights);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(extractionFolders().empty());
}

} // namespace
