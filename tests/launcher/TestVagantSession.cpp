/*
 * Tests the launcher's session against the real engine, with every dialog scripted through the
 * fixture's `dialogs`. Each test builds a VagantSession from `environment()`, calls Start with
 * command-line switches and then OpenDrive, and where the session is not already ending, finishes
 * with CloseAndExit. The checks cover the VagantStart or VagantOpen result, the texts and captions
 * of the messages shown, the letter in the first slot ("0" when no drive is open), the main
 * button's caption, and the extraction folder, session engine and named mutex that Start creates
 * and the end removes.
 */
#include "support/CompressionFlag.h"
#include "support/FakeXdgOpen.h"
#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "launcher/VagantSession.h"

#include "core/EngineKeyText.h"
#include "credentials/KeyFile.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmKeyDisk.h"
#include "launcher/TfmDriveSelection.h"
#include "platform/DialogSeam.h"
#include "platform/NamedMutex.h"

#include "LauncherSessionTest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

#include <csignal>
#include <iostream>
#include <filesystem>
#include <sys/stat.h>

using vmq::VagantOpen;
using vmq::VagantSession;
using vmq::VagantStart;

namespace {

using VagantSessionTest = vmqtest::LauncherSessionTest;

// Permission bits of `path`; if stat fails, `st` stays zero-initialised, so the result is 0 rather
// than garbage.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

// One full run: the switches give no key, so one password dialog is answered. After CloseAndExit
// nothing of the session is left: no letter link, no extraction folder, no answering engine, no
// named mutex.
TEST_F(VagantSessionTest, OpensTheDriveGivenWithVAndTakesEverythingAwayAtExit)
{
    // Kept outside the block so the folder's name is still known for the checks after
    // CloseAndExit.
    std::string folder;
    {
        VagantSession session(environment());
        ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive, "-nw" }));
        folder = session.ExtractionPath();
        // rfind with position 0 is a prefix test: the folder must start with the fixture's
        // tmp/VMQVagant- prefix, which is also what later starts look for.
        EXPECT_EQ(0u, folder.rfind(f.fx.sub("tmp/VMQVagant-"), 0)) << folder;
        // Only the owner may enter the folder the library and driver are extracted to.
        EXPECT_EQ(0700u, modeOf(folder));
        EXPECT_EQ(folder + "VMQM19.dll", session.LibraryPath());
        EXPECT_EQ(folder + "VMQM19.sys", session.DriverPath());
        EXPECT_TRUE(session.TemporaryDriver());
        EXPECT_TRUE(session.AutoMount()); // no setup program to offer: loaded for this session
        EXPECT_EQ("Engine_GE", session.PayloadSetName());
        EXPECT_TRUE(f.sessionEngineAnswers());

        scriptPassword("geh$65im"); // "$65" is an "e"
        ASSERT_EQ(VagantOpen::Opened, session.OpenDrive());
        EXPECT_EQ(1, passwordDialogs);
        EXPECT_EQ(vmqtest::DriveFileText, vmqtest::readFile(f.fx.letterLink('H') + "/hallo.txt"));
        EXPECT_EQ("H", session.Slots()[0].Letter);
        EXPECT_EQ(f.drive, session.Slots()[0].Path);
        EXPECT_TRUE(session.CachedPasswordIsWiped());
        EXPECT_EQ("Laufwerk schließen", session.MainButtonCaption());
        ASSERT_EQ(1u, opened.size()); // the file manager on the drive
        EXPECT_EQ(f.fx.mountPoint('H'), opened[0]);

        // CloseAndExit must undo everything Start and OpenDrive made, in one call that reports
        // success.
        EXPECT_TRUE(session.CloseAndExit());
        EXPECT_FALSE(std::filesystem::exists(f.fx.letterLink('H')));
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_FALSE(f.sessionEngineAnswers()); // the session's driver is gone
        EXPECT_FALSE(vmq::NamedMutex::exists("VMQVaGlue"));
    }
    // Checked again after the destructor ran, so that destroying the session does not recreate or
    // leave a folder.
    EXPECT_EQ(0, f.extractionFolders());
    EXPECT_TRUE(dialogs.messages().empty());
}

// The key file ends in a CRLF line end and still opens the drive, and the bare file name
// "drive.vmq" finds the fixture's drive. Without "-d", the letter comes out as Z.
TEST_F(VagantSessionTest, KeyFileAndLastFreeLetterOpenWithoutAnyDialog)
{
    const std::string key = f.fx.sub("stick/key.txt");
    vmqtest::writeFile(key, std::string(vmqtest::DrivePassword) + "\r\n");
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-ts", "-se", "-nw", "-k=" + key, "-v=drive.vmq" }));
    ASSERT_EQ(VagantOpen::Opened, session.OpenDrive());
    EXPECT_EQ("Z", session.Slots()[0].Letter);
    EXPECT_EQ(vmqtest::DriveFileText, vmqtest::readFile(f.fx.letterLink('Z') + "/hallo.txt"));
    EXPECT_TRUE(opened.empty()); // "-se": no file manager
    EXPECT_TRUE(session.CloseAndExit());
}

// With `openPath` cleared the session falls back to xdg-open. Exit code 0 means a file manager
// showed the mount point. Exit code 3 must lead to the "Fehler" message that names the mount
// point.
TEST_F(VagantSessionTest, FileManagerShowsTheDriveOrTheUserIsToldWhereItIsMounted)
{
    // The desktop's own file manager, through xdg-open, which ends with 3 when there is none.
    vmqtest::FakeXdgOpen xdgOpen(f.fx.sub("fakebin"));
    const std::string mountPoint = f.fx.mountPoint('H');
    for (int exitCode : { 0, 3 }) {
        SCOPED_TRACE(exitCode);
        xdgOpen.exitWith(exitCode);
        VagantSession::Environment env = environment();
        env.openPath = nullptr;
        VagantSession session(std::move(env));
        ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive, "-nw", "-d=H" }));
        scriptPassword(vmqtest::DrivePassword);
        // Cleared after Start so that only messages from OpenDrive are counted.
        dialogs.clear();
        ASSERT_EQ(VagantOpen::Opened, session.OpenDrive());
        // xdg-open runs as a separate process, so its target and any resulting message arrive
        // later; both are polled rather than read at once.
        ASSERT_TRUE(vmqtest::waitUntil([&] { return !xdgOpen.target().isEmpty(); }));
        EXPECT_EQ(QString::fromStdString(mountPoint), xdgOpen.target());
        if (exitCode == 0) {
            EXPECT_TRUE(dialogs.messages().empty());
        } else {
            ASSERT_TRUE(vmqtest::waitUntil([&] { return !dialogs.messages().empty(); }));
            EXPECT_EQ("Fehler", dialogs.messages()[0].caption);
            EXPECT_EQ(QString::fromStdString("Kann Explorer nicht finden!\r\n\r\nDas Laufwerk ist eingehängt unter: "
                                             + mountPoint),
                      dialogs.messages()[0].text);
        }
        EXPECT_TRUE(session.CloseAndExit());
        dialogs.clear();
    }
}

// While a first session holds the drive, a second Start ends silently. It extracts nothing and
// leaves the first session's library, engine and single folder as they were.
TEST_F(VagantSessionTest, SecondStartEndsSilentlyAndLeavesTheFirstAlone)
{
    VagantSession first(environment());
    ASSERT_EQ(VagantStart::ShowWindow, first.Start({ "-v=" + f.drive }));
    VagantSession second(environment());
    EXPECT_EQ(VagantStart::EndSilently, second.Start({ "-v=" + f.drive }));
    EXPECT_TRUE(second.ExtractionPath().empty());
    EXPECT_TRUE(std::filesystem::exists(first.LibraryPath()));
    EXPECT_TRUE(f.sessionEngineAnswers());
    EXPECT_EQ(1, f.extractionFolders());
    EXPECT_TRUE(dialogs.messages().empty());
}

// The second argument of scriptPassword is the letter chosen in the letter dialog. The queued mrOk
// answers the wrong-password message. The result is Stopped rather than Ended, so the same session
// can open the drive on the next call.
TEST_F(VagantSessionTest, WrongPasswordIsToldAndTheLauncherWaitsForAnotherTry)
{
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive, "-d=h", "-se" }));
    scriptPassword("falsch", "J");
    dialogs.answer(vmq::mrOk);
    EXPECT_EQ(VagantOpen::Stopped, session.OpenDrive());
    ASSERT_EQ(1u, dialogs.messages().size());
    EXPECT_EQ("Der Zugangscode für dieses Laufwerk ist fehlerhaft", dialogs.messages()[0].text);
    EXPECT_EQ("Velmorande Quor Vagant", dialogs.messages()[0].caption);
    EXPECT_TRUE(session.CachedPasswordIsWiped());
    // Letter "0" in the slot means the failed attempt left no drive in it.
    EXPECT_EQ("0", session.Slots()[0].Letter);

    // "-d=h" is not a free letter (they are upper case): the letter dialog chose J.
    scriptPassword(vmqtest::DrivePassword, "J");
    ASSERT_EQ(VagantOpen::Opened, session.OpenDrive());
    EXPECT_EQ("J", session.Slots()[0].Letter);
    EXPECT_TRUE(session.CloseAndExit());
}

// The password dialog is cancelled through its own button; handing back the dialog's result lets
// the session see the rejection. Nothing opens and the button keeps its opening caption.
TEST_F(VagantSessionTest, CancelledPasswordDialogOpensNothing)
{
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive, "-ts", "-se" }));
    dialogs.onDialog([](QDialog& d) {
        if (auto* p = qobject_cast<vmq::TPasswordDlg*>(&d))
            p->findChild<QPushButton*>("btnCancel")->click();
        return d.result();
    });
    EXPECT_EQ(VagantOpen::Stopped, session.OpenDrive());
    EXPECT_EQ("0", session.Slots()[0].Letter);
    EXPECT_EQ("Laufwerk laden", session.MainButtonCaption());
}

// 100000 bytes of 'n' are not a drive: the session ends (Ended, Ending) and removes its extraction
// folder and engine at once, without a CloseAndExit.
TEST_F(VagantSessionTest, FileThatIsNoDriveIsRefusedAndEverythingCloses)
{
    const std::string notADrive = f.fx.sub("stick/notes.vmq");
    vmqtest::writeFile(notADrive, std::string(100000, 'n'));
    std::string folder;
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + notADrive, "-ts" }));
    folder = session.ExtractionPath();
    scriptPassword("egal");
    dialogs.answer(vmq::mrOk);
    EXPECT_EQ(VagantOpen::Ended, session.OpenDrive());
    ASSERT_EQ(1u, dialogs.messages().size());
    EXPECT_EQ("Scheinbar kein gültiges Quor Laufwerk", dialogs.messages()[0].text);
    EXPECT_TRUE(session.Ending());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(f.sessionEngineAnswers());
}

// f.fx.start() runs the engine that serves all users, and the drive is mounted there as Y first.
// The launcher's attempt then ends with the engine's busy text, while Y stays readable.
TEST_F(VagantSessionTest, DriveOpenElsewhereIsToldWithTheEnginesTextAndEverythingCloses)
{
    // The drive is open in another program, through the engine that serves all users.
    ASSERT_TRUE(f.fx.start());
    int32_t cache = 0, ro = 0, force = 1;
    ASSERT_EQ(0, f.api.KalvoMountWithOffset(0, "Y", f.drive.c_str(), &cache, &ro, vmqtest::DrivePassword));
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive, "-d=K", "-se", "-nw" }));
    scriptPassword(vmqtest::DrivePassword);
    dialogs.answer(vmq::mrOk);
    EXPECT_EQ(VagantOpen::Ended, session.OpenDrive());
    ASSERT_EQ(1u, dialogs.messages().size());
    EXPECT_EQ("Device oder Datei wird durch anderen Prozess benutzt", dialogs.messages()[0].text.toStdString());
    EXPECT_TRUE(session.Ending());
    EXPECT_TRUE(session.CachedPasswordIsWiped());
    // The other program's drive is left as it was.
    EXPECT_EQ(vmqtest::DriveFileText, vmqtest::readFile(f.fx.letterLink('Y') + "/hallo.txt"));
    // force = 1 so the unmount succeeds even if something still holds Y.
    EXPECT_EQ(0, f.api.UnMount("Y", &force));
}

// A non-administrator who answers mrNo to the one-time installation question ends after that
// message. Neither an extraction folder nor the VMQVaGlue mutex remains.
TEST_F(VagantSessionTest, NonAdministratorDecliningElevationEndsAndRemovesTheLibrary)
{
    auto env = environment();
    env.isAdministrator = [] { return false; };
    VagantSession session(env);
    dialogs.answer(vmq::mrNo);
    EXPECT_EQ(VagantStart::EndAfterMessage, session.Start({ "-v=" + f.drive }));
    ASSERT_EQ(1u, dialogs.messages().size());
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(
        "Eine Komponente von Velmorande Quor Vagant muss einmalig mit Administratorrechten installiert werden."));
    EXPECT_EQ(0, f.extractionFolders());
    EXPECT_FALSE(vmq::NamedMutex::exists("VMQVaGlue"));
}

// pkexec clears the environment: the elevated launcher gets the display, the user's folders and
// the system root handed on, so it shows on the user's screen and works in the same root. A
// restart that cannot start is told, and the launcher stays.
TEST_F(VagantSessionTest, ElevatedRestartHandsTheDesktopOnAndAFailedStartIsTold)
{
    // A fake pkexec placed first on PATH stands in for the real one and records how the launcher
    // would be restarted.
    const QString bin = QString::fromStdString(f.fx.sub("fakebin"));
    QDir().mkpath(bin);
    {
        // Notes its arguments, then runs on as the elevated program would.
        QFile script(bin + "/pkexec");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The arguments go to a temporary file and are then renamed, so the test, which waits for
        // "args" to appear, never reads a half-written list. "exec sleep 60" keeps the process
        // alive, as an elevated launcher would stay.
        script.write("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\n"
                     "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                     "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\nexec sleep 60\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Restore is built from PATH and DISPLAY before either is changed. Its destructor puts them
    // back and kills the fake pkexec by the pid it wrote, also when an assertion ends the test
    // early.
    struct Restore {
        QByteArray path = qgetenv("PATH"), display = qgetenv("DISPLAY");
        std::string pidFile;
        ~Restore()
        {
            qputenv("PATH", path);
            // DISPLAY is unset, not set empty, when it was absent before.
            display.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
            const std::string pid = vmqtest::readFile(pidFile);
            if (!pid.empty())
                ::kill(std::stoi(pid), SIGKILL);
        }
    } restore { qgetenv("PATH"), qgetenv("DISPLAY"), bin.toStdString() + "/pid" };
    qputenv("DISPLAY", ":77");
    qputenv("PATH", bin.toUtf8() + ":" + restore.path);

    auto env = environment();
    env.isAdministrator = [] { return false; };
    {
        // The session is destroyed at the end of this block, before the arguments are read, so
        // they must come from the detached pkexec process.
        VagantSession session(env);
        dialogs.answer(vmq::mrYes);
        EXPECT_EQ(VagantStart::RestartedElevated, session.Start({ "-v=" + f.drive }));
    }
    ASSERT_TRUE(vmqtest::waitUntil([&] { return std::filesystem::exists(bin.toStdString() + "/args"); }));
    const QStringList args = QString::fromStdString(vmqtest::readFile(bin.toStdString() + "/args")).split('\n', Qt::SkipEmptyParts);
    // pkexec is handed "env" followed by variable assignments, then the launcher's own path with
    // "-elev=" as the last two arguments.
    EXPECT_EQ("env", args.value(0).toStdString());
    EXPECT_TRUE(args.contains("DISPLAY=:77")) << args.join(' ').toStdString();
    EXPECT_TRUE(args.contains(QString::fromStdString("VMQ_SYSTEM_ROOT=" + f.fx.root()))) << args.join(' ').toStdString();
    EXPECT_EQ(QStringList({ QString::fromStdString(launcher), "-elev=" }), args.mid(args.size() - 2));

    // Without pkexec nothing can start: the user is told why, and the launcher stays.
    qputenv("PATH", QByteArray("/nonexistent"));
    dialogs.clear();
    dialogs.answer(vmq::mrYes);
    dialogs.answer(vmq::mrOk);
    VagantSession session(env);
    EXPECT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive }));
    // The first message is the installation question answered with mrYes; the second is the start
    // error answered with mrOk.
    ASSERT_EQ(2u, dialogs.messages().size());
    EXPECT_EQ("Create Process Error #2: No such file or directory", dialogs.messages()[1].text.toStdString());
    // VMQVaGlue is still held because this session is still alive, while VMQMRM8 was never
    // created.
    EXPECT_TRUE(vmq::NamedMutex::exists("VMQVaGlue"));
    EXPECT_FALSE(vmq::NamedMutex::exists("VMQMRM8"));
}

// A folder with the launcher's prefix left by an earlier run is deleted at Start, so exactly one
// extraction folder, the new one, remains.
TEST_F(VagantSessionTest, LeftOversOfACrashedRunGoAtTheNextStart)
{
    const std::string stale = f.fx.sub("tmp/VMQVagant-abc123");
    std::filesystem::create_directories(stale);
    vmqtest::writeFile(stale + "/VMQM19.dll", "old");
    VagantSession session(environment());
    ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + f.drive }));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(1, f.extractionFolders());
}

namespace {

// A plain key file whose key has a zero byte at `position`: pools are tried until one gives it.
vmq::SecureString writeKeyFileWithZeroAt(const std::string& path, size_t position)
{
    // Each base fills the pool deterministically from itself and the byte index. The pool is
    // encoded as a plain key file and decoded again; bases whose image does not decode, or whose
    // 100-byte key has no zero at `position`, are skipped.
    for (uint32_t base = 1; base < 200000; ++base) {
        std::string pool(vmq::KeyFile::PoolSize, '\0');
        for (size_t i = 0; i < pool.size(); ++i)
            pool[i] = static_cast<char>((base * 2654435761u + i * 40503u) >> (i % 13));
        vmq::SecureString image = vmq::KeyFile::EncodePlain(vmq::SecureString(pool));
        vmq::KeyFile::Content content;
        if (vmq::KeyFile::DecodePlain(image.view(), content) != vmq::KeyFile::Status::Ok)
            continue;
        // Only a key of exactly 100 bytes counts, so `position` 50 is always inside the key.
        if (content.key.size() == 100 && content.key.view()[position] == '\0') {
            std::string error;
            EXPECT_TRUE(vmq::KeyFile::WriteImage(path, image, &error)) << error;
            return content.key.clone();
        }
    }
    // If no base up to 200000 works, the test fails and an empty key is returned, which the later
    // checks then reject.
    ADD_FAILURE() << "no pool gives a zero at " << position;
    return vmq::SecureString();
}

} // namespace

// Every key here holds a zero byte. The drives are created with the whole key, and then they must
// neither open with an empty text nor with the text cut at the first zero, but must open through
// the launcher's dialogs.
TEST_F(VagantSessionTest, KeysWithZeroBytesReachTheEngineWhole)
{
    struct Drive {
        std::string path;
        std::string keyFile; // empty: typed
        QString typed;
        vmq::SecureString key;
    };
    std::vector<Drive> drives;
    for (size_t zeroAt : { size_t(0), size_t(50) }) {
        Drive d;
        d.path = f.fx.sub("stick/zero" + std::to_string(zeroAt) + ".vmq");
        d.keyFile = f.fx.sub("stick/key" + std::to_string(zeroAt) + ".vmk");
        d.key = writeKeyFileWithZeroAt(d.keyFile, zeroAt);
        drives.push_back(std::move(d));
    }
    // The typed password "a$00b" is paired with the three-byte key a, zero, b.
    drives.push_back(Drive { f.fx.sub("stick/typed.vmq"), "", "a$00b", vmq::SecureString(std::string_view("a\0b", 3)) });
    {
        // A password saved as a key file, which protected this drive while its zero bytes went to the engine.
        Drive d;
        d.path = f.fx.sub("stick/frueher.vmq");
        d.keyFile = f.fx.sub("stick/frueher.vmk");
        std::string record = "Wanderung";
        record.resize(256, '\0');
        std::ofstream(d.keyFile, std::ios::binary) << record;
        // The 256-byte record is "Wanderung" padded with zeros; its first 100 bytes, with a zero
        // at index 9, are the key.
        d.key = vmq::SecureString(std::string_view(record).substr(0, 100));
        // Inserted before the last entry so that drives.back() stays the typed drive, which the
        // "a" check below relies on.
        drives.insert(drives.end() - 1, std::move(d));
    }

    // The launcher's library: only it reaches the engine of the launcher's session.
    vmqtest::EngineDriverApi vagant("VMQM19.dll");
    std::string missing;
    ASSERT_TRUE(vagant.load(missing)) << missing;
    // Opened read-only on X and unmounted again at once, so each probe leaves nothing mounted for
    // the next one.
    auto opensWith = [&](const std::string& path, const std::string& text) {
        int32_t cache = 0, ro = 1, force = 1;
        const bool opened = vagant.KalvoMountWithOffset(0, "X", path.c_str(), &cache, &ro, text.c_str()) == 0;
        if (opened)
            vagant.UnMount("X", &force);
        return opened;
    };
    {
        // Made through the same boundary function while a launcher's driver runs.
        VagantSession maker(environment());
        ASSERT_EQ(VagantStart::ShowWindow, maker.Start({ "-v=" + f.drive }));
        for (const Drive& d : drives) {
            // The drive is created with the same key-to-text conversion the launcher uses, so a
            // mismatch at a zero byte would show up as a failed open later.
            vmq::SecureString text = vmq::EngineKeyText(d.key);
            int64_t size = 8 * 1024;
            int32_t fsFlag = 1, reserved = 0, quick = 1, expandable = 0;
            ASSERT_EQ(0, vagant.CreateNewVolumeEx(d.path.c_str(), text.c_str(), "Z", &size, nullptr, 12, 0, 0, 0, 0, 0,
                                                 0, &fsFlag, &reserved, &quick, &reserved, &expandable));
            // For the key with its zero at index 0, the cut text is also empty, so both checks
            // test the same thing.
            EXPECT_FALSE(opensWith(d.path, "")) << d.path;
            const size_t zeroAt = d.key.view().find('\0');
            EXPECT_FALSE(opensWith(d.path, std::string(d.key.view().substr(0, zeroAt)))) << d.path;
        }
        // "a" is the typed key cut at its zero byte.
        EXPECT_FALSE(opensWith(drives.back().path, "a"));
    }

    // Each drive is opened by a fresh session: typed drives fill the password field, key-file
    // drives take the key-file button and then load and use the file in TfmKeyDisk. Any other
    // dialog fails the test and is rejected.
    for (const Drive& d : drives) {
        SCOPED_TRACE(d.path);
        VagantSession session(environment());
        ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + d.path, "-d=K", "-se", "-nw" }));
        dialogs.onDialog([&](QDialog& dialog) {
            if (auto* p = qobject_cast<vmq::TPasswordDlg*>(&dialog)) {
                if (d.keyFile.empty()) {
                    p->findChild<QLineEdit*>("edPassword")->setText(d.typed);
                    p->findChild<QPushButton*>("btnOK")->click();
                } else {
                    p->findChild<QPushButton*>("btnKeyFile")->click(); // the key-file dialog follows
                }
                return dialog.result();
            }
            if (auto* k = qobject_cast<vmq::TfmKeyDisk*>(&dialog)) {
                EXPECT_TRUE(k->OpenKeyFile(QString::fromStdString(d.keyFile)));
                EXPECT_TRUE(k->UseKeyFile(QString::fromStdString(d.keyFile)));
                return int(QDialog::Accepted);
            }
            ADD_FAILURE() << dialog.metaObject()->className();
            return int(QDialog::Rejected);
        });
        ASSERT_EQ(VagantOpen::Opened, session.OpenDrive());
        EXPECT_EQ("K", session.Slots()[0].Letter);
        EXPECT_TRUE(std::filesystem::exists(f.fx.letterLink('K')));
        EXPECT_TRUE(session.CloseAndExit());
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

// Each step of the launcher's open, through its real session and the engine: what the user is
// told (nothing, where the launcher stops without a word) and whether the launcher waits for
// another try or has closed everything.
TEST_F(VagantSessionTest, EachStepOfTheOpenRefusesInTheLaunchersWords)
{
    // A table of cases, one per way the open can stop. Each names its file, the password to type,
    // how the letter dialog behaves, the expected result, the single expected message (or none)
    // and how many password dialogs appear.
    const std::string gone = f.fx.sub("stick/fehlt.vmq");
    const std::string notADrive = f.fx.sub("stick/notiz.vmq");
    vmqtest::writeFile(notADrive, std::string(100000, 'n'));
    const std::string compressed = f.fx.sub("stick/gepackt.vmq");
    std::filesystem::copy_file(f.drive, compressed);
    // Returns false where the file system keeps no compression flag; that case is then skipped
    // rather than failed.
    const bool canCompress = vmqtest::markCompressed(compressed);
    const std::string takenLink = f.fx.letterLink('H');
    // Chosen picks H. Cancelled rejects the letter dialog. TakenMeanwhile picks H and then creates
    // H's link before accepting, so the letter is taken by the time the session uses it.
    enum class Letter { Chosen, Cancelled, TakenMeanwhile };
    struct Case {
        const char* name;
        std::string file;
        QString password;
        Letter letter;
        VagantOpen result;
        QString message; // empty: none
        // The missing file and the compressed drive are refused before any password is asked, so
        // they expect 0.
        int passwordDialogs;
    };
    const Case cases[] = {
        { "file gone", gone, vmqtest::DrivePassword, Letter::Chosen, VagantOpen::Stopped, "", 0 },
        { "compressed", compressed, vmqtest::DrivePassword, Letter::Chosen, VagantOpen::Ended,
            "Velmorande Quor Laufwerke mit NTFS Kompression werden nicht unterstützt.", 0 },
        { "not a drive", notADrive, "egal", Letter::Chosen, VagantOpen::Ended, "Scheinbar kein gültiges Quor Laufwerk", 1 },
        { "letter dialog cancelled", f.drive, vmqtest::DrivePassword, Letter::Cancelled, VagantOpen::Stopped, "", 1 },
        { "letter taken meanwhile", f.drive, vmqtest::DrivePassword, Letter::TakenMeanwhile, VagantOpen::Stopped,
            "Fehlerhafter Laufwerksbuchstabe", 1 },
        { "wrong password", f.drive, "falsch", Letter::Chosen, VagantOpen::Stopped,
            "Der Zugangscode für dieses Laufwerk ist fehlerhaft", 1 },
        { "opens", f.drive, vmqtest::DrivePassword, Letter::Chosen, VagantOpen::Opened, "", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file == compressed && !canCompress) {
            std::cout << "compressed case skipped: the file system keeps no compression flag\n";
            continue;
        }
        VagantSession session(environment());
        ASSERT_EQ(VagantStart::ShowWindow, session.Start({ "-v=" + c.file, "-se", "-nw" }));
        passwordDialogs = 0;
        dialogs.clear();
        dialogs.onDialog([&](QDialog& d) {
            if (auto* p = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                ++passwordDialogs;
                p->findChild<QLineEdit*>("edPassword")->setText(c.password);
                p->findChild<QPushButton*>("btnOK")->click();
                return d.result();
            }
            auto* s = qobject_cast<vmq::TfmDriveSelection*>(&d);
            if (!s || c.letter == Letter::Cancelled)
                return int(QDialog::Rejected);
            s->cblwMount->setCurrentText("H");
            if (c.letter == Letter::TakenMeanwhile)
                std::filesystem::create_directory_symlink(f.fx.sub("stick"), takenLink);
            return int(QDialog::Accepted);
        });
        // Every message is answered with mrOk, so no case waits on a question.
        dialogs.onMessage([](const vmq::MessageRequest&) { return vmq::MessageAnswer { vmq::mrOk, false }; });
        EXPECT_EQ(c.result, session.OpenDrive());
        // The link made for TakenMeanwhile is removed after every case; for the other cases there
        // is no link and remove just returns false.
        std::filesystem::remove(takenLink);
        EXPECT_EQ(c.passwordDialogs, passwordDialogs);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages().empty()) << dialogs.lastMessage().text.toStdString();
        } else {
            ASSERT_EQ(1u, dialogs.messages().size());
            EXPECT_EQ(c.message, dialogs.messages()[0].text);
            EXPECT_EQ("Velmorande Quor Vagant", dialogs.messages()[0].caption);
        }
        // Whatever the outcome, the password the session kept must be wiped afterwards.
        EXPECT_TRUE(session.CachedPasswordIsWiped());
        EXPECT_EQ(c.result == VagantOpen::Opened ? "H" : "0", session.Slots()[0].Letter);
        EXPECT_EQ(c.result == VagantOpen::Ended, session.Ending());
        EXPECT_EQ(c.result == VagantOpen::Opened ? "Laufwerk schließen" : "Laufwerk laden", session.MainButtonCaption());
        // A session that already ended has closed everything itself, so CloseAndExit is called
        // only on one that has not.
        if (!session.Ending()) {
            EXPECT_TRUE(session.CloseAndExit());
        }
    }
}
