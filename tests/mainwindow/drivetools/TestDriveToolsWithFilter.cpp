// The drive tools of the window over the real filter library, the minifilter stand-in and the
// engine stand-in, all in the test's own system root. Needs root.

#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "EngineDrive.h"
#include "TfmmainEngineFixture.h"

#include "core/SecureString.h"
#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "platform/CommandRunner.h"

#include <QFileDialog>
#include <QLineEdit>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace vmqtest;
namespace fs = std::filesystem;

namespace {

// The result this test expects when a user other than the drive's owner tries to remove the
// drive's access rules.
constexpr int32_t kDenied = static_cast<int32_t>(0x80070005);

// Runs argv through the system command runner; the tests read 0 as the program having been allowed
// to succeed.
int run(const std::vector<std::string>& argv)
{
    return vmq::CommandRunner::system().run(argv);
}

// Looks for the path with a space on both sides in /proc/self/mountinfo, so "/x/Quelle" does not
// match a mount point "/x/Quelle2".
bool mounted(const std::string& path)
{
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.find(" " + path + " ") != std::string::npos)
            return true;
    return false;
}

} // namespace

class DriveToolsWithFilter : public TfmmainEngineFixture {
protected:
    // Skips without root and fanotify, and returns if the base fixture skipped. A forked child
    // runs the minifilter image, and the probe waits until GetVolumeMinifilterVersion returns 0,
    // meaning the minifilter answers. Only then is the window created and an encrypted drive made
    // and mounted as G in slot 0. The cached password lets the mount go through without a password
    // dialog.
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root, vmqtest::Need::Fanotify);
        TfmmainEngineFixture::SetUp();
        if (IsSkipped())
            return;
        minifilter = ::fork();
        if (minifilter == 0) {
            const std::string image = std::string(VMQ_BIN_DIR) + "/VMQuorFlt.sys";
            ::execl(image.c_str(), image.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        services.createFilter
            = [](const std::string&) { return vmq::TVMQFilterEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL"); };
        services.programStarter = [](const QString&, const QStringList&) { return true; };
        auto probe = vmq::TVMQFilterEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL");
        ASSERT_TRUE(probe->IsLoaded());
        ASSERT_TRUE(vmqtest::waitUntil([&] {
            uint32_t version = 0;
            return probe->GetVolumeMinifilterVersion(&version) == 0;
        })) << "the minifilter did not come up";
        ASSERT_TRUE(window().FormCreate());
        drive = fx.sub("Daten.vmq");
        makeDrive(*window().Engine(), fx, drive, vmq::SecureString("geheim"));
        window().Keys().SetCachedPassword("geheim", "");
        ASSERT_TRUE(window().Drives().MountDrive(openRequest(QString::fromStdString(drive), "G")));
        ASSERT_EQ(window().SlotsArea().Slots()[0].Letter, "G");
        window().SlotsArea().SelectSlot(0);
        onDrive = vmq::DriveLetters::mountPoint('G');
        source = fx.sub("home/Quelle");
        fs::create_directories(source);
    }
    // The drive's reparse and access entries are removed while the window and its filter still
    // exist, before the base teardown. Then the minifilter child is stopped with SIGTERM and
    // reaped with waitpid.
    void TearDown() override
    {
        if (fmmain && fmmain->Filter()) {
            (void)fmmain->Filter()->RemoveReparseDataForDrive(u'G');
            (void)fmmain->Filter()->RemoveAccessFlagsForDrive(u'G');
        }
        TfmmainEngineFixture::TearDown();
        if (minifilter > 0) {
            ::kill(minifilter, SIGTERM);
            int status = 0;
            ::waitpid(minifilter, &status, 0);
        }
    }
    // Scripts the access dialog: it switches the restriction on and adds each program with its
    // read-only flag. With an empty list it deletes row 0 RowCount times, so every row goes. It
    // checks that row 0 is empty exactly when the list is, then accepts, and the button click
    // opens the dialog.
    void editAccess(const std::vector<std::pair<QString, bool>>& programs)
    {
        dialogs.onDialog([this, programs](QDialog& d) {
            // The rule controls work only while the restriction is on.
            child<QCheckBox>(d, "cbNoRestriction")->setChecked(false);
            for (const auto& [program, readOnly] : programs) {
                child<QLineEdit>(d, "edtProgram")->setText(program);
                child<QCheckBox>(d, "cbReadOnly")->setChecked(readOnly);
                child<QPushButton>(d, "btnAdd")->click();
            }
            // programs.empty() is part of the loop condition, so the deleting loop runs only for
            // an empty list.
            for (int i = 0; programs.empty() && i < vmq::AccessList::RowCount; ++i) {
                static_cast<TfmAccessControl&>(d).gridSelectCell(0);
                child<QPushButton>(d, "btnDelete")->click();
            }
            EXPECT_EQ(static_cast<TfmAccessControl&>(d).List().At(0).program.isEmpty(), programs.empty());
            d.accept();
            return int(QDialog::Accepted);
        });
        child<QPushButton>("btnProcessAccess")->click();
    }

    pid_t minifilter = -1;
    std::string drive, onDrive, source;
};

// cat and dd are listed read-only, so they may read but dd's write fails, and head, which is not
// listed, is refused. The test process itself still writes, because its own program is always
// allowed.
TEST_F(DriveToolsWithFilter, OnlyListedProgramsReachTheDriveUntilTheListGoes)
{
    std::ofstream(onDrive + "/doc.txt") << "hallo";
    editAccess({ { "/usr/bin/cat", true }, { "/usr/bin/dd", true } });
    ASSERT_TRUE(window().SlotsArea().Slots()[0].AccessControlActive);
    EXPECT_EQ(run({ "/usr/bin/cat", onDrive + "/doc.txt" }), 0);
    EXPECT_EQ(run({ "/usr/bin/dd", "if=" + onDrive + "/doc.txt", "of=/dev/null", "status=none" }), 0);
    // Read-only: its write is refused.
    EXPECT_NE(run({ "/usr/bin/dd", "if=/dev/null", "of=" + onDrive + "/doc.txt", "conv=notrunc", "status=none" }), 0);
    EXPECT_NE(run({ "/usr/bin/head", onDrive + "/doc.txt" }), 0); // not listed
    // The program itself keeps its drive.
    std::ofstream(onDrive + "/eigen.txt") << "x";
    EXPECT_TRUE(fs::exists(onDrive + "/eigen.txt"));

    // Another user may not change the rules of this drive.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, because after giving up root the process could no
        // longer change its group; exit code 120 means the switch failed.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(120);
        ::_exit(window().Filter()->RemoveAccessFlagsForDrive(u'G') == kDenied ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The other user's attempt must leave the rules in force, so head is still refused.
    EXPECT_NE(run({ "/usr/bin/head", onDrive + "/doc.txt" }), 0);

    // An empty list lifts the restriction, and head can read again.
    editAccess({});
    EXPECT_FALSE(window().SlotsArea().Slots()[0].AccessControlActive);
    EXPECT_EQ(run({ "/usr/bin/head", onDrive + "/doc.txt" }), 0);
}

// A source holding a file is refused with the "must be empty" message and the slot gets no flag.
TEST_F(DriveToolsWithFilter, ARedirectedFolderWritesOntoTheDriveAndTheCloseUndoesItFirst)
{
    std::ofstream(source + "/alt.txt") << "x";
    dialogs.onDialog([this](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(source));
        d.accept();
        return int(QDialog::Accepted);
    });
    child<QPushButton>("btnDetour")->click();
    EXPECT_TRUE(dialogs.lastMessage().text.contains("muss leer sein"));
    EXPECT_FALSE(window().SlotsArea().Slots()[0].RedirectionActive);

    fs::remove(source + "/alt.txt");
    // No new pick: the handler installed above answers this picker as well.
    child<QPushButton>("btnDetour")->click();
    ASSERT_TRUE(window().SlotsArea().Slots()[0].RedirectionActive);
    EXPECT_TRUE(mounted(source));
    std::ofstream(source + "/neu.txt") << "umgeleitet";
    // The source path without its leading '/', so that it can be appended to the drive's mount
    // point: a source "/t/home/Quelle" is expected at onDrive + "/t/home/Quelle/neu.txt".
    const std::string relative = source.substr(1);
    EXPECT_TRUE(fs::exists(onDrive + "/" + relative + "/neu.txt"));

    window().SlotsArea().SetSelectedSlot(0);
    child<QPushButton>("btnSchlieszen")->click();
    ASSERT_TRUE(window().SlotsArea().Slots()[0].IsFree());
    EXPECT_FALSE(mounted(source));
    // The file was written onto the drive, so once the close has undone the redirection it is no
    // longer visible in the source folder.
    EXPECT_FALSE(fs::exists(source + "/neu.txt"));
}
