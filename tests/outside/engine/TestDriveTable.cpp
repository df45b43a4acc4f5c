// The drive table's decisions without mounting anything: letters, each user's share, remembered
// passwords, closes whose writes are not stored, and views that linger after a forced close. The
// containers and keys are real; the views and file systems are the recording mounter's.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingMounter.h"
#include "TableFixture.h"
#include "outside/engine/container/ResultCodes.h"
#include "outside/engine/daemon/DriveTable.h"
#include "outside/engine/daemon/EnginePaths.h"
#include "support/OtherUser.h"
#include "support/TempSystemRoot.h"

namespace {

namespace rc = vmqe::rc;
using Steps = std::vector<std::string>;

std::string linkOf(const std::string& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class DriveTableTest : public ::testing::Test {
protected:
    DriveTableTest() : table(fx.stateFolder(), fx.mounter(), &fx.log()) {}

    // Opens `container` at `letter` for `peer`; the code.
    int open(const vmqe::Peer& peer, const std::string& container, char letter, const std::string& key = "pw",
             bool cache = false)
    {
        return table.mount(peer, 0, container, letter, false, cache, key).code;
    }
    std::string drive(const vmqe::Peer& owner, const std::string& name, const std::string& key = "pw")
    {
        std::string path = fx.makeDrive(owner, name, key);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }
    std::string letters(const vmqe::Peer& peer)
    {
        std::string out;
        for (const auto& d : table.list(peer))
            out += d.letter;
        return out;
    }

    vmqtest::TableFixture fx;
    vmqe::DriveTable table;
};

// A letter is taken by one drive at a time, never C: or one whose link is there already; the
// letter's link leads through its entry to the owner's mount point, and both go with the drive.
TEST_F(DriveTableTest, LettersAreTakenOnceAndFreedWithTheirDrive)
{
    const std::string first = drive(fx.alice, "erstes.vmq");
    const std::string second = drive(fx.alice, "zweites.vmq");
    for (char refused : {'C', 'c', '1', '\0', '['})
        EXPECT_EQ(open(fx.alice, first, refused), rc::BadDriveLetter) << static_cast<int>(refused);
    EXPECT_EQ(open(fx.alice, "", 'E'), rc::BadPath);

    ASSERT_EQ(open(fx.alice, first, 'e'), rc::Ok);
    EXPECT_EQ(letters(fx.alice), "E");
    const std::string link = vmqe::paths::letterLink('E');
    EXPECT_EQ(linkOf(link), vmqe::paths::letterEntry('E'));
    EXPECT_EQ(linkOf(vmqe::paths::letterEntry('E')), vmqe::paths::driveMountPoint('E', fx.alice.uid));
    EXPECT_EQ(vmqe::paths::privateFolderProblem(vmqe::paths::lettersFolder()), "") << "others learn whose drive it is";
    EXPECT_NE(fx.driveList().find("E\t" + vmqe::paths::driveMountPoint('E', fx.alice.uid) + "\t"), std::string::npos)
        << fx.driveList();
    EXPECT_EQ(open(fx.alice, second, 'E'), rc::BadDriveLetter) << "a letter in use";
    EXPECT_EQ(open(fx.bob, drive(fx.bob, "seins.vmq"), 'E'), rc::BadDriveLetter) << "another user's letter in use";

    // A link that is there already (another engine's drive, a leftover) keeps its letter.
    ASSERT_EQ(::symlink("/anderswo", vmqe::paths::letterLink('F').c_str()), 0);
    EXPECT_EQ(open(fx.alice, second, 'F'), rc::BadDriveLetter);
    EXPECT_EQ(linkOf(vmqe::paths::letterLink('F')), "/anderswo");

    EXPECT_EQ(table.unmount(fx.alice, 'E', false), rc::Ok);
    EXPECT_EQ(fx.record().steps('E'), (Steps {"start", "mount", "flush file system", "flush container", "unmount",
                                              "flush container", "gone"}));
    EXPECT_FALSE(exists(link));
    EXPECT_FALSE(exists(vmqe::paths::letterEntry('E')));
    EXPECT_EQ(fx.driveList(), "");
    EXPECT_EQ(table.unmount(fx.alice, 'E', false), rc::NotFound);
    EXPECT_EQ(open(fx.alice, second, 'E'), rc::Ok) << "the letter is free again";
}

// A user's drives, those being opened and the forced closes whose files are still held count
// toward his share (DrivesPerUser); beyond it his next letter counts as in use, while another
// user still opens his. A lingering view goes once its last holder lets go.
TEST_F(DriveTableTest, EachUserOpensAtMostHisShareAndHeldForcedClosesCountTowardIt)
{
    fx.setting("Driver", "DrivesPerUser=2");
    std::vector<std::string> hers;
    for (int i = 0; i < 4; ++i)
        hers.push_back(drive(fx.alice, "ihr" + std::to_string(i) + ".vmq"));
    EXPECT_EQ(open(fx.alice, hers[0], 'D'), rc::Ok);
    EXPECT_EQ(open(fx.alice, hers[1], 'E'), rc::Ok);
    EXPECT_EQ(open(fx.alice, hers[2], 'F'), rc::BadDriveLetter) << "beyond her share";
    EXPECT_EQ(open(fx.bob, drive(fx.bob, "seins.vmq"), 'F'), rc::Ok) << "another user's share is his own";
    EXPECT_EQ(table.unmount(fx.alice, 'E', false), rc::Ok);
    EXPECT_EQ(open(fx.alice, hers[2], 'G'), rc::Ok) << "a closed drive leaves room";

    // A forced close with a file still held: the view is revoked and lingers, counted.
    fx.record().holders('G', 1);
    EXPECT_EQ(table.unmount(fx.alice, 'G', true), rc::Ok);
    EXPECT_EQ(fx.record().steps('G'), (Steps {"start", "mount", "flush file system", "flush container",
                                              "unmount forced", "flush container", "revoke"}));
    EXPECT_EQ(letters(fx.alice), "D");
    EXPECT_NE(fx.driveList().find("G\t\t"), std::string::npos) << "the lingering view is not on the list\n"
                                                                 << fx.driveList();
    EXPECT_EQ(open(fx.alice, hers[3], 'H'), rc::BadDriveLetter) << "the held close did not count";
    EXPECT_EQ(open(fx.alice, hers[2], 'G'), rc::BadDriveLetter) << "not even its own container";

    fx.record().holders('G', 0);
    table.reap();
    EXPECT_EQ(fx.record().last('G'), "gone");
    EXPECT_EQ(fx.driveList().find("G\t"), std::string::npos) << fx.driveList();
    EXPECT_EQ(open(fx.alice, hers[2], 'G'), rc::Ok) << "the container and her share are free again";
}

// A key that opened a drive is remembered for its user when he asks for it; a wrong key of his
// then falls back on it, never on another user's, and never on a wrong key. Forgetting ends it.
TEST_F(DriveTableTest, RememberedPasswordsOpenTheUsersNextDrivesUntilForgotten)
{
    const std::string first = drive(fx.alice, "erstes.vmq", "gemerkt");
    const std::string second = drive(fx.alice, "zweites.vmq", "gemerkt");
    const std::string other = drive(fx.alice, "anderes.vmq", "anders");
    const std::string bobs = drive(fx.bob, "seins.vmq", "gemerkt");

    auto opened = table.mount(fx.alice, 0, first, 'E', false, true, "gemerkt");
    EXPECT_EQ(opened.code, rc::Ok);
    EXPECT_TRUE(opened.cache);
    EXPECT_EQ(open(fx.alice, second, 'F', "falsch"), rc::WrongPassword) << "without asking for remembered ones";
    EXPECT_EQ(open(fx.bob, bobs, 'G', "falsch", true), rc::WrongPassword) << "another user's password was tried";
    EXPECT_EQ(open(fx.alice, other, 'H', "falsch", true), rc::WrongPassword);
    EXPECT_EQ(open(fx.alice, second, 'F', "falsch", true), rc::Ok) << "the remembered password did not open it";
    EXPECT_EQ(table.unmount(fx.alice, 'F', false), rc::Ok);

    // "falsch" opened nothing and was not remembered; "anders" opens its drive and is.
    const std::string byWrong = drive(fx.alice, "falsch.vmq", "falsch");
    EXPECT_EQ(open(fx.alice, drive(fx.alice, "drittes.vmq", "anders"), 'I', "nochmal", true), rc::WrongPassword);
    EXPECT_EQ(open(fx.alice, other, 'H', "anders", true), rc::Ok);
    EXPECT_EQ(open(fx.alice, byWrong, 'J', "irgendwas", true), rc::WrongPassword) << "a wrong key was remembered";

    // The remembered ones are tried only while the request's time lasts: a slow derivation of
    // the key given spends it, and the log says how many were left.
    fx.setting("Driver", "RetryBudgetMs=1");
    const std::string slowKey = fx.makeDrive(fx.alice, "langsam.vmq", "gemerkt", 100000);
    ASSERT_FALSE(slowKey.empty());
    EXPECT_EQ(open(fx.alice, slowKey, 'K', "falsch", true), rc::WrongPassword);
    EXPECT_NE(fx.logText().find("MOUNT uid=" + std::to_string(fx.alice.uid) + " path=" + slowKey +
                                ": 2 remembered password(s) not tried, the request's time is spent"),
              std::string::npos)
        << fx.logText();

    table.killPasswordCache(fx.alice);
    EXPECT_EQ(open(fx.alice, second, 'F', "falsch", true), rc::WrongPassword) << "forgotten passwords still open";
}

// A close whose writes did not all reach the container fails (147) with the drive still open, at
// every try until they are stored; a forced close ends the drive whatever the flushes answer and
// logs what was lost. Files still open refuse an ordinary close (7).
TEST_F(DriveTableTest, ACloseFailsWhileWritesAreNotStoredAndAForcedOneEndsTheDrive)
{
    struct Case {
        const char* name;
        vmqtest::FakeDrive script;
        bool force;
        int code;
        Steps steps; // after "start", "mount"
        const char* logged;
    };
    auto refusing = [](std::deque<bool> answers, bool stores = false) {
        vmqtest::FakeDrive d;
        d.containerAnswers = std::move(answers);
        d.containerStores = stores;
        return d;
    };
    vmqtest::FakeDrive writeBackFails;
    writeBackFails.fileSystemFlush = EIO;
    vmqtest::FakeDrive filesOpen;
    filesOpen.unmountError = EBUSY;
    vmqtest::FakeDrive stuck = refusing({});
    stuck.forcedUnmountError = EBUSY;
    const Case cases[] = {
        {"the container refuses before the detach", refusing({}), false, rc::DismountFailed,
         {"flush file system", "flush container"}, ": flush before detaching failed"},
        {"the container refuses after the detach", refusing({true}), false, rc::DismountFailed,
         {"flush file system", "flush container", "unmount", "flush container"}, ": last flush after detaching failed"},
        {"the file system's write-back fails", writeBackFails, false, rc::DismountFailed,
         {"flush file system", "flush container"}, ": write-back of the file system failed"},
        {"files open", filesOpen, false, rc::FilesOpen, {"flush file system", "flush container", "unmount"}, nullptr},
        {"forced, the container refusing", refusing({}), true, rc::Ok,
         {"flush file system", "flush container", "unmount forced", "flush container", "flush container", "gone"},
         ": writes lost, they did not reach the medium: "},
        {"forced, the unmount refused too", stuck, true, rc::Ok,
         {"flush file system", "flush container", "unmount forced", "flush container", "flush container", "gone"},
         ": unmount failed: "},
    };
    char letter = 'D';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string container = drive(fx.alice, std::string(1, letter) + ".vmq");
        fx.record().script(letter, c.script);
        ASSERT_EQ(open(fx.alice, container, letter), rc::Ok);
        EXPECT_EQ(table.unmount(fx.alice, letter, c.force), c.code);
        Steps expected {"start", "mount"};
        expected.insert(expected.end(), c.steps.begin(), c.steps.end());
        EXPECT_EQ(fx.record().steps(letter), expected);
        const std::string what = std::string(1, letter) + ": " + container;
        if (c.logged) {
            EXPECT_NE(fx.logText().find(what + c.logged), std::string::npos) << fx.logText();
        }
        if (c.code == rc::Ok) {
            EXPECT_EQ(letters(fx.alice).find(letter), std::string::npos);
            EXPECT_EQ(open(fx.alice, container, letter), rc::Ok) << "the container and its letter are not free";
            fx.record().script(letter, {});
        } else {
            EXPECT_EQ(letters(fx.alice).find(letter) != std::string::npos, true) << "the drive was closed anyway";
            EXPECT_TRUE(exists(vmqe::paths::letterLink(letter)));
            // Reported again at the next try, and closed once it is resolved.
            EXPECT_EQ(table.unmount(fx.alice, letter, false), c.code);
            fx.record().script(letter, {});
        }
        EXPECT_EQ(table.unmount(fx.alice, letter, false), rc::Ok);
        EXPECT_EQ(fx.record().last(letter), "gone");
        ++letter;
    }
    EXPECT_NE(fx.logText().find("writes not stored: 1 write of 4096 bytes"), std::string::npos) << fx.logText();
}

// Nobody but the owner (and root) sees or closes a drive.
TEST_F(DriveTableTest, AnotherUsersDriveIsNeitherListedNorClosed)
{
    ASSERT_EQ(open(fx.alice, drive(fx.alice, "ihrs.vmq"), 'E'), rc::Ok);
    EXPECT_EQ(letters(fx.bob), "");
    EXPECT_EQ(table.unmount(fx.bob, 'E', true), rc::AccessDenied);
    EXPECT_EQ(fx.record().steps('E'), (Steps {"start", "mount"}));
    EXPECT_EQ(letters(fx.root), "E");
    EXPECT_EQ(table.unmount(fx.root, 'E', false), rc::Ok);
}

// A view that does not start, a file system that is not found or refused, or a letter's link
// that cannot be made: the open fails with its own code, and leaves the letter, the user's share
// and the container free.
TEST_F(DriveTableTest, AFailedOpenHasItsOwnCodeAndLeavesLetterAndContainerFree)
{
    fx.setting("Driver", "DrivesPerUser=1");
    const std::string container = drive(fx.alice, "ihrs.vmq");
    struct Case {
        const char* name;
        int startError;
        int mountCode;
        int code;
        Steps steps;
    };
    const Case cases[] = {
        {"no memory for the view", ENOMEM, rc::Ok, rc::NoMemory, {"start", "gone"}},
        {"no thread for the view", EAGAIN, rc::Ok, rc::OsError, {"start", "gone"}},
        {"no file system found", 0, rc::BadFormat, rc::BadFormat, {"start", "mount", "gone"}},
        {"the file system refused", 0, rc::MountFailed, rc::MountFailed, {"start", "mount", "gone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vmqtest::FakeDrive d;
        d.startError = c.startError;
        d.mountCode = c.mountCode;
        fx.record().script('E', d);
        const size_t before = fx.record().steps('E').size();
        EXPECT_EQ(open(fx.alice, container, 'E'), c.code);
        const Steps all = fx.record().steps('E');
        EXPECT_EQ(Steps(all.begin() + static_cast<long>(before), all.end()), c.steps);
        EXPECT_FALSE(exists(vmqe::paths::letterLink('E')));
        EXPECT_EQ(fx.record().views(), 0);
    }

    // The letters' own folder cannot be had: the mounted file system is detached again.
    fx.record().script('E', {});
    const std::string letters = vmqe::paths::lettersFolder();
    ASSERT_TRUE(std::ofstream(letters) << "kein Ordner");
    const size_t before = fx.record().steps('E').size();
    EXPECT_EQ(open(fx.alice, container, 'E'), rc::BadDriveLetter);
    const Steps all = fx.record().steps('E');
    EXPECT_EQ(Steps(all.begin() + static_cast<long>(before), all.end()),
              (Steps {"start", "mount", "unmount forced", "gone"}));
    EXPECT_FALSE(exists(vmqe::paths::letterLink('E')));
    ASSERT_EQ(::unlink(letters.c_str()), 0);

    EXPECT_EQ(open(fx.alice, container, 'E'), rc::Ok) << "the letter, her share or the container stayed taken";
    EXPECT_EQ(table.unmount(fx.alice, 'E', false), rc::Ok);
}

// The daemon's end closes every drive: each is flushed and detached, what a refusing container
// lost is logged, and the drive list goes.
TEST_F(DriveTableTest, ClosingAllEndsEveryDriveAndLogsWhatWasLost)
{
    const std::string kept = drive(fx.alice, "gut.vmq");
    const std::string lost = drive(fx.bob, "voll.vmq");
    ASSERT_EQ(open(fx.alice, kept, 'D'), rc::Ok);
    ASSERT_EQ(open(fx.bob, lost, 'E'), rc::Ok);
    fx.record().containerStores('E', false);
    table.closeAll();
    const Steps ended {"start", "mount", "flush file system", "flush container", "unmount forced", "flush container"};
    Steps d = ended, e = ended;
    d.push_back("gone");
    e.insert(e.end(), {"flush container", "gone"});
    EXPECT_EQ(fx.record().steps('D'), d);
    EXPECT_EQ(fx.record().steps('E'), e);
    EXPECT_NE(fx.logText().find("forced close E: " + lost + ": writes lost"), std::string::npos) << fx.logText();
    EXPECT_EQ(fx.logText().find("D: " + kept), std::string::npos) << fx.logText();
    EXPECT_EQ(letters(fx.root), "");
    EXPECT_FALSE(exists(vmqe::paths::letterLink('D')));
    EXPECT_FALSE(exists(fx.stateFolder() + "/drives.state"));
}

// The decisions need no root: a user who is not root opens his drives up to his share, has a
// close with unstored writes refused and a forced one done, with the system root his own.
TEST(DriveTableAsUser, NothingOfTheTablesDecisionsNeedsRoot)
{
    const auto decide = [] {
        vmqtest::TableFixture fx;
        fx.setting("Driver", "DrivesPerUser=1");
        vmqe::DriveTable table(fx.stateFolder(), fx.mounter(), &fx.log());
        const vmqe::Peer self {::geteuid(), ::getegid(), ::getpid()};
        const std::string first = fx.makeDrive(self, "erstes.vmq", "pw");
        const std::string second = fx.makeDrive(self, "zweites.vmq", "pw");
        if (first.empty() || second.empty())
            return 1;
        if (table.mount(self, 0, first, 'E', false, true, "pw").code != rc::Ok)
            return 2;
        if (table.mount(self, 0, second, 'F', false, true, "falsch").code != rc::BadDriveLetter)
            return 3;
        fx.record().containerStores('E', false);
        if (table.unmount(self, 'E', false) != rc::DismountFailed || table.unmount(self, 'E', true) != rc::Ok)
            return 4;
        if (table.mount(self, 0, second, 'F', false, true, "falsch").code != rc::Ok)
            return 5; // by the remembered password, the share free again
        return table.unmount(self, 'F', false) == rc::Ok ? 0 : 6;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(decide(), 0);
        return;
    }
    EXPECT_EQ(vmqtest::runAs(vmqtest::unusedUid(),
                             [&] {
                                 // His system root where he may make one, whatever folder root's tests use.
                                 if (::access(std::filesystem::temp_directory_path().c_str(), W_OK | X_OK) != 0)
                                     ::setenv("TMPDIR", "/tmp", 1);
                                 return decide();
                             }),
              0)
        << "as a user who is not root";
}

} // namespace
