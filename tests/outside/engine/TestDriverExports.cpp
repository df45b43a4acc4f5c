/*
 * Drives the engine's exported driver functions end to end against a real daemon: creating
 * containers, opening them on drive letters, closing them, and checking the result codes,
 * listings, keys and device rules. The fixture loads the export table and starts the daemon before
 * each test; its helpers pack letters into two-character strings and pass flags as int32 in/out
 * pointers. Progress from creation reaches the tests only through the global g_progress, which
 * SetUp resets and recordProgress fills. Tests that stop, kill or hand over the daemon restart or
 * close it themselves, and local guard structs undo mounts and drivers when an assertion returns
 * early.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "DriverFixture.h"
#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "EngineDriverApi.h"
#include "outside/engine/daemon/LoopDevice.h"

namespace fs = std::filesystem;
using vmqtest::DriverFixture;
using vmqtest::readFile;
using vmqtest::writeFile;

namespace {

// Default container size in KB: 64 * 1024 KB is 64 MiB, the size the expandable and hidden-drive
// tests measure against.
constexpr int64_t kSizeKB = 64 * 1024;

// What the progress callback saw; a test may ask it to cancel once creation passed a percentage.
struct ProgressLog {
    // Distinct phases in the order first seen; repeats of the current phase are dropped.
    std::vector<int> phases;
    // Negative disables cancelling; otherwise the phase-2 percentage at which recordProgress asks
    // to stop.
    int cancelAtPercent = -1;
    // Last user1 value the engine passed back, so a test can check that its own argument came
    // through.
    int user1 = 0;
};
// Global because the callback receives only integers and no context pointer; SetUp resets it
// before each test.
ProgressLog g_progress;

// Progress callback for creation calls. Only the percent, phase and user1 arguments are used; the
// rest are ignored.
int32_t recordProgress(int32_t percent, int32_t phase, int32_t user1, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    // Appending only on a phase change turns many percent reports into a short sequence such as
    // {1, 2, 3, 4, 5, 8, 6}, which tests compare exactly.
    if (g_progress.phases.empty() || g_progress.phases.back() != phase)
        g_progress.phases.push_back(phase);
    g_progress.user1 = user1;
    // Cancelling is tied to phase 2, so a threshold of 30 stops the run at the first phase-2
    // report at or above 30 percent, and never in any other phase.
    if (g_progress.cancelAtPercent >= 0 && phase == 2 && percent >= g_progress.cancelAtPercent)
        return 100;
    // Zero lets creation go on.
    return 0;
}

// Per-call creation switches. Designated initializers in the tests override single fields, for
// example {.ntfs = true}.
struct CreateOptions {
    bool ntfs = false;
    bool quick = true;
    bool expandable = false;
    int64_t sizeKB = kSizeKB;
};

// Fixture that owns the daemon (fx) and the loaded export table (api), and wraps the raw exports
// in small helpers that build their pointer arguments.
class DriverExportsTest : public ::testing::Test {
protected:
    // Skips on machines without root or FUSE, then fails fast if an export is missing or the
    // daemon does not start; g_progress is cleared last so no earlier test leaks its callback
    // history.
    void SetUp() override
    {
        // The system daemon mounts through FUSE as root.
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root, vmqtest::Need::Fuse);
        std::string missing;
        ASSERT_TRUE(api.load(missing)) << missing;
        ASSERT_TRUE(fx.start());
        g_progress = ProgressLog();
    }

    // Returns the engine's result code unchanged, with 0 for success. The drive letter is fixed as
    // "Z", and user1 is passed as 77, which the lifecycle test expects to see again in
    // g_progress.user1.
    int create(const std::string& path, const std::string& password, const CreateOptions& o = {})
    {
        int64_t size = o.sizeKB;
        // A false ntfs sends 1 as the file-system flag. An expandable container always forces
        // quick creation to 1, whatever o.quick says, and one zeroed reserved variable serves all
        // reserved out-parameters.
        int32_t fsFlag = o.ntfs ? 0 : 1, reserved = 0, quick = (o.quick || o.expandable) ? 1 : 0;
        int32_t expandable = o.expandable ? 1 : 0;
        return api.CreateNewVolumeEx(path.c_str(), password.c_str(), "Z", &size, recordProgress, 12, 77, 77, 0, 0, 0,
                                     0, &fsFlag, &reserved, &quick, &reserved, &expandable);
    }

    // ro is in/out: the caller asks for read-only, and the engine may write back 1 when it opens
    // the drive read-only anyway. readOnlyOut receives that returned value even when the mount
    // fails.
    int mount(const std::string& path, char letter, const std::string& password, bool readOnly = false,
              int64_t offset = 0, int32_t* readOnlyOut = nullptr)
    {
        int32_t cache = 0, ro = readOnly ? 1 : 0;
        // The exports take the letter as a NUL-terminated string, so 'M' becomes "M".
        char l[2] = {letter, 0};
        int rc = api.KalvoMountWithOffset(offset, l, path.c_str(), &cache, &ro, password.c_str());
        if (readOnlyOut)
            *readOnlyOut = ro;
        return rc;
    }

    // A forced close is requested through an int32 flag; the result code passes through unchanged.
    int unmount(char letter, bool force = false)
    {
        int32_t f = force ? 1 : 0;
        char l[2] = {letter, 0};
        return api.UnMount(l, &f);
    }

    // Path of a file inside a mounted drive, reached through the daemon's per-letter link.
    std::string drive(char letter, const std::string& file) { return fx.letterLink(letter) + "/" + file; }

    DriverFixture fx;
    vmqtest::EngineDriverApi api;
};

TEST_F(DriverExportsTest, DriverStatusFollowsTheDaemon)
{
    // With the daemon running the status is 0 and the version positive; after fx.stop the status
    // becomes 17 and the version 0. DriverDetach alone does not change the status.
    EXPECT_EQ(api.GetDriverStatus(), 0);
    EXPECT_GT(api.GetDriverVersion(), 0);
    EXPECT_EQ(api.DriverDetach(), 0);
    fx.stop();
    EXPECT_EQ(api.GetDriverStatus(), 17);
    EXPECT_EQ(api.GetDriverVersion(), 0);
}

TEST_F(DriverExportsTest, DriveKeepsItsFilesAcrossCloseAndReopen)
{
    std::string container = fx.sub("Privat.vmq");
    // Full (non-quick) creation, so the callback sees every phase listed below.
    ASSERT_EQ(create(container, "geheim", {.quick = false}), 0);
    EXPECT_EQ(g_progress.user1, 77);
    EXPECT_EQ(g_progress.phases, (std::vector<int> {1, 2, 3, 4, 5, 8, 6}));

    ASSERT_EQ(mount(container, 'M', "geheim"), 0);
    // The link asked for with a lower-case letter resolves to the mount point of the upper-case
    // one.
    EXPECT_EQ(fs::canonical(fx.letterLink('m')).string(), fx.mountPoint('M'));
    ASSERT_TRUE(writeFile(drive('M', "brief.txt"), "Sehr geehrte Damen und Herren"));
    fs::create_directory(drive('M', "Ordner"));
    // A 300000-byte file with a non-ASCII name inside a subdirectory, so contents and names must
    // survive the close and reopen.
    ASSERT_TRUE(writeFile(drive('M', "Ordner/ä.txt"), std::string(300000, 'x')));
    ASSERT_EQ(unmount('M'), 0);
    // symlink_status tests the link itself, so even a dangling link left after unmount would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.letterLink('m'))));

    // Reopening under a different letter shows the files live in the container, not in the mount
    // point of 'M'.
    ASSERT_EQ(mount(container, 'N', "geheim"), 0);
    EXPECT_EQ(readFile(drive('N', "brief.txt")), "Sehr geehrte Damen und Herren");
    EXPECT_EQ(readFile(drive('N', "Ordner/ä.txt")), std::string(300000, 'x'));
    ASSERT_EQ(unmount('N'), 0);
}

TEST_F(DriverExportsTest, ResultCodesOfOpeningAndClosing)
{
    std::string container = fx.sub("a.vmq");
    ASSERT_EQ(create(container, "pw"), 0);
    // A wrong key returns 3 and must not leave a link behind; a missing container returns 6, as
    // does closing a letter that is not open.
    EXPECT_EQ(mount(container, 'K', "falsch"), 3);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.letterLink('k'))));
    EXPECT_EQ(mount(fx.sub("fehlt.vmq"), 'K', "pw"), 6);
    EXPECT_EQ(unmount('Q'), 6);

    ASSERT_EQ(mount(container, 'K', "pw"), 0);
    // One container opens once: a second letter gets 35 whether it asks for writing or for
    // reading.
    EXPECT_EQ(mount(container, 'K', "pw"), 5) << "letter taken";
    EXPECT_EQ(mount(container, 'L', "pw"), 35) << "second opening for writing";
    EXPECT_EQ(mount(container, 'L', "pw", true), 35) << "nor for reading while it is written";

    // An open file descriptor keeps the drive busy. A plain close then returns 7 and leaves the
    // link, and only the forced close removes it.
    int fd = ::open(drive('K', "offen.txt").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    EXPECT_EQ(unmount('K'), 7);
    EXPECT_TRUE(fs::exists(fx.letterLink('k')));
    EXPECT_EQ(unmount('K', true), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.letterLink('k'))));
    ::close(fd);

    ASSERT_EQ(mount(container, 'K', "pw"), 0) << "the forced close let go of the container";
    // The three bytes written before the forced close are still in the container.
    EXPECT_EQ(readFile(drive('K', "offen.txt")), "abc");
    EXPECT_EQ(unmount('K'), 0);
}

TEST_F(DriverExportsTest, ReadOnlyOpeningRefusesWrites)
{
    std::string container = fx.sub("ro.vmq");
    ASSERT_EQ(create(container, "pw"), 0);
    ASSERT_EQ(mount(container, 'R', "pw"), 0);
    ASSERT_TRUE(writeFile(drive('R', "da.txt"), "bleibt"));
    ASSERT_EQ(unmount('R'), 0);

    int32_t ro = 0;
    // Read-only is requested here, and the engine must report it back as 1 through ro.
    ASSERT_EQ(mount(container, 'R', "pw", true, 0, &ro), 0);
    EXPECT_EQ(ro, 1);
    EXPECT_EQ(readFile(drive('R', "da.txt")), "bleibt");
    // Creating a file on the read-only drive must fail with EROFS, not with some other error.
    int fd = ::open(drive('R', "neu.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(errno, EROFS);
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(unmount('R'), 0);
}

TEST_F(DriverExportsTest, CancelDuringCreationRemovesTheHalfMadeFile)
{
    std::string container = fx.sub("halb.vmq");
    // Cancel at the first phase-2 report of 30 percent or more; a cancelled creation returns
    // non-zero and must delete the partial container.
    g_progress.cancelAtPercent = 30;
    EXPECT_NE(create(container, "pw", {.quick = false}), 0);
    EXPECT_FALSE(fs::exists(container));
}

TEST_F(DriverExportsTest, MountedDrivesRecordListsLettersAndPaths)
{
    // 13524 bytes is 4 + 26 * 520: a 32-bit letter mask followed by one 520-byte path slot per
    // letter A to Z.
    std::vector<uint8_t> info(13524, 0);
    ASSERT_EQ(api.GetMountedDrives(info.data()), 0);
    // With nothing mounted, all four mask bytes are zero.
    EXPECT_EQ(info[0] | info[1] | info[2] | info[3], 0);

    std::string a = fx.sub("erste.vmq"), b = fx.sub("zweite.vmq");
    ASSERT_EQ(create(a, "pw"), 0);
    ASSERT_EQ(create(b, "pw"), 0);
    ASSERT_EQ(mount(a, 'E', "pw"), 0);
    ASSERT_EQ(mount(b, 'Z', "pw"), 0);
    std::fill(info.begin(), info.end(), 0);
    ASSERT_EQ(api.GetMountedDrives(info.data()), 0);
    // The mask is little-endian. info[3] is widened to uint32_t before the shift by 24 so the top
    // byte does not land in the sign bit of a promoted int.
    uint32_t mask = info[0] | (info[1] << 8) | (info[2] << 16) | (static_cast<uint32_t>(info[3]) << 24);
    // Bit index is letter minus 'A': E gives bit 4 and Z gives bit 25.
    EXPECT_EQ(mask, (1u << 4) | (1u << 25));
    auto entry = [&](int i) {
        std::string s;
        // Slot i starts at 4 + 520 * i and holds two-byte characters ending in a two-byte zero;
        // only the low byte of each character is kept.
        for (size_t p = 4 + 520 * static_cast<size_t>(i); info[p] || info[p + 1]; p += 2)
            s.push_back(static_cast<char>(info[p])); // the test paths are ASCII
        return s;
    };
    EXPECT_EQ(entry(4), "\\??\\" + a);
    EXPECT_EQ(entry(25), "\\??\\" + b);
    EXPECT_EQ(entry(25).size() * 2, 2 * ("\\??\\" + b).size());
    EXPECT_EQ(info[13004], '\\') << "letter Z starts at offset 13004";

    ASSERT_EQ(unmount('E'), 0);
    std::fill(info.begin(), info.end(), 0);
    ASSERT_EQ(api.GetMountedDrives(info.data()), 0);
    // Closing E clears only bit 4, leaving Z's bit 25.
    EXPECT_EQ(info[0] | (info[1] << 8) | (info[2] << 16) | (static_cast<uint32_t>(info[3]) << 24), 1u << 25);
    ASSERT_EQ(unmount('Z'), 0);
}

TEST_F(DriverExportsTest, StoppedDaemonClosesDrivesAndDeadOneLeavesNoLink)
{
    std::string container = fx.sub("s.vmq");
    ASSERT_EQ(create(container, "pw"), 0);
    ASSERT_EQ(mount(container, 'S', "pw"), 0);
    ASSERT_TRUE(writeFile(drive('S', "f.txt"), "gesichert"));
    // A normal daemon stop closes open drives and removes their links.
    fx.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.letterLink('s'))));

    ASSERT_TRUE(fx.start());
    ASSERT_EQ(mount(container, 'S', "pw"), 0);
    EXPECT_EQ(readFile(drive('S', "f.txt")), "gesichert");
    ::sync();
    // After a kill no cleanup runs; the restarted daemon must still drop the stale link and let
    // the container open again.
    fx.kill();
    ASSERT_TRUE(fx.start());
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.letterLink('s'))));
    ASSERT_EQ(mount(container, 'S', "pw"), 0) << "the dead daemon's drive opens again";
    EXPECT_EQ(readFile(drive('S', "f.txt")), "gesichert");
    EXPECT_EQ(unmount('S'), 0);
}

TEST_F(DriverExportsTest, RememberedPasswordOpensTheNextDriveUntilForgotten)
{
    std::string a = fx.sub("eins.vmq"), b = fx.sub("zwei.vmq");
    ASSERT_EQ(create(a, "gemeinsam"), 0);
    ASSERT_EQ(create(b, "gemeinsam"), 0);
    // cache is in/out. Passing 1 asks the engine to remember the key, and the value it writes back
    // says whether the caller may keep it, so it is set to 1 again before each later call.
    int32_t cache = 1, ro = 0;
    ASSERT_EQ(api.KalvoMountWithOffset(0, "G", a.c_str(), &cache, &ro, "gemeinsam"), 0);
    EXPECT_EQ(cache, 1) << "the caller may keep the password";
    cache = 1;
    // The wrong key "anders" still opens b, because the key remembered from a matches it.
    EXPECT_EQ(api.KalvoMountWithOffset(0, "H", b.c_str(), &cache, &ro, "anders"), 0) << "opened with the remembered one";
    EXPECT_EQ(unmount('H'), 0);
    cache = 0;
    // Without the cache flag the remembered key is not tried, so the wrong key gives 3.
    EXPECT_EQ(api.KalvoMountWithOffset(0, "H", b.c_str(), &cache, &ro, "anders"), 3) << "only with the cache flag";
    EXPECT_EQ(api.KillDriverPasswordCache(), 0);
    cache = 1;
    // Once the cache is cleared, the flag alone no longer helps.
    EXPECT_EQ(api.KalvoMountWithOffset(0, "H", b.c_str(), &cache, &ro, "anders"), 3);
    EXPECT_EQ(unmount('G'), 0);
}

// Another user reaches the daemon that serves all users, but neither sees, closes nor enters
// a drive that is not his.
TEST_F(DriverExportsTest, OtherUsersCannotListCloseOrEnterADrive)
{
    std::string container = fx.sub("meins.vmq");
    ASSERT_EQ(create(container, "pw"), 0);
    ASSERT_EQ(mount(container, 'P', "pw"), 0);
    // Lets the unprivileged child reach paths below the test root, so the access check at the end
    // tests the drive's own permissions, not the parent directory's.
    ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0);

    // The child reports each failing check through a distinct exit code from 10 to 14 and uses
    // _exit, so no test-framework or static destructors run in the forked copy; the parent only
    // expects exit code 0.
    pid_t child = ::fork();
    if (child == 0) {
        // 65534 is used as an unprivileged uid and gid; both must switch, and the gid is set first
        // while the process still has root.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        std::vector<uint8_t> info(13524, 0);
        if (api.GetMountedDrives(info.data()) != 0)
            ::_exit(11);
        if (info[0] | info[1] | info[2] | info[3])
            ::_exit(12); // sees the drive
        int32_t force = 1;
        // Even a forced close of another user's drive must return 38 and leave it mounted.
        if (api.UnMount("P", &force) != 38)
            ::_exit(13);
        if (::access((fx.mountPoint('P', 0) + "/.").c_str(), R_OK | X_OK) == 0)
            ::_exit(14); // can look inside
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(unmount('P'), 0);
}

// Each kind of key opens the same files; the read-only guests really only read.
TEST_F(DriverExportsTest, EveryKindOfKeyOpensTheDriveWithItsRights)
{
    // This export is optional in the table, so the test requires it before use.
    ASSERT_NE(api.ChangeVMQVolumePasswordWithOffset, nullptr);
    std::string container = fx.sub("team.vmq");
    ASSERT_EQ(create(container, "admin"), 0);
    const char* c = container.c_str();
    // Three more keys, added with the admin key and kinds 3, 4 and 5; the case table below expects
    // the first two to open read-only and the last to open writable.
    ASSERT_EQ(api.ChangeVMQVolumePasswordWithOffset(c, "admin", "admin", "lesen1", 3, 0), 0);
    ASSERT_EQ(api.ChangeVMQVolumePasswordWithOffset(c, "admin", "admin", "lesen2", 4, 0), 0);
    ASSERT_EQ(api.ChangeVMQVolumePasswordWithOffset(c, "admin", "admin", "schreiben", 5, 0), 0);
    ASSERT_EQ(mount(container, 'A', "admin"), 0);
    ASSERT_TRUE(writeFile(drive('A', "liste.txt"), "von admin"));
    ASSERT_EQ(unmount('A'), 0);

    struct Case {
        const char* key;
        bool readOnly;
    };
    // Each case asks for a writable mount. The read-only result comes from the key, which the
    // engine reports through ro.
    for (const Case& k : {Case {"lesen1", true}, Case {"lesen2", true}, Case {"schreiben", false}, Case {"admin", false}}) {
        SCOPED_TRACE(k.key);
        int32_t ro = 0;
        ASSERT_EQ(mount(container, 'A', k.key, false, 0, &ro), 0);
        EXPECT_EQ(ro, k.readOnly ? 1 : 0);
        // Only the first 9 characters, "von admin", are compared, because earlier writable keys
        // have already rewritten the file as "von admin, <key>".
        EXPECT_EQ(readFile(drive('A', "liste.txt")).substr(0, 9), "von admin");
        bool wrote = writeFile(drive('A', "liste.txt"), std::string("von admin, ") + k.key);
        EXPECT_EQ(wrote, !k.readOnly);
        ASSERT_EQ(unmount('A'), 0);
    }
}

// A hidden drive inside the outer one opens with its own key; filling the outer drive never
// touches it.
TEST_F(DriverExportsTest, HiddenDriveBesideItsOuterDrive)
{
    std::string container = fx.sub("aussen.vmq");
    ASSERT_EQ(create(container, "aussen"), 0);
    ASSERT_EQ(mount(container, 'O', "aussen"), 0);
    ASSERT_TRUE(writeFile(drive('O', "sichtbar.txt"), "harmlos"));
    ASSERT_EQ(unmount('O'), 0);

    // A 16 MiB hidden drive inside the 64 MiB outer container.
    int64_t hiddenKB = 16 * 1024;
    int32_t fsFlag = 1, reserved = 0;
    // Reset so the phase check covers only the hidden-drive creation.
    g_progress = ProgressLog();
    ASSERT_EQ(api.CreateHiddenVolumeWithOffsetEx(container.c_str(), "aussen", "innen", "Z", &hiddenKB, recordProgress,
                                                 5, 5, 0, 0, 0, 0, 0, &fsFlag, &reserved, &reserved),
              0);
    EXPECT_EQ(g_progress.phases, (std::vector<int> {1, 2, 3, 4, 5, 8, 6}));
    // Optional export, checked only when the library provides it.
    if (api.GetPasswordKindWithOffset) {
        EXPECT_EQ(api.GetPasswordKindWithOffset(container.c_str(), "innen", 0), 1025);
        EXPECT_EQ(api.GetPasswordKindWithOffset(container.c_str(), "aussen", 0), 1024);
    }

    ASSERT_EQ(mount(container, 'I', "innen"), 0);
    ASSERT_TRUE(writeFile(drive('I', "geheim.txt"), "nur innen"));
    // The hidden drive has its own file system and does not show the outer drive's files.
    EXPECT_FALSE(fs::exists(drive('I', "sichtbar.txt")));
    ASSERT_EQ(unmount('I'), 0);

    ASSERT_EQ(mount(container, 'O', "aussen"), 0);
    EXPECT_EQ(readFile(drive('O', "sichtbar.txt")), "harmlos");
    // Fill the outer drive to the brim.
    std::string block(1024 * 1024, 'o');
    {
        std::ofstream out(drive('O', "voll.bin"), std::ios::binary);
        // Writes up to 80 MiB into a 64 MiB drive and stops at the first failed write, so the
        // outer file system ends up full.
        for (int i = 0; i < 80 && out; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ::sync();
    ASSERT_EQ(unmount('O'), 0);

    // The hidden drive's file must survive the outer drive being filled.
    ASSERT_EQ(mount(container, 'I', "innen"), 0);
    EXPECT_EQ(readFile(drive('I', "geheim.txt")), "nur innen");
    ASSERT_EQ(unmount('I'), 0);
}

// A drive glued behind a program opens at the offset the engine finds for it.
TEST_F(DriverExportsTest, DriveGluedBehindAFrontFile)
{
    ASSERT_NE(api.VMQGlueFiles, nullptr);
    ASSERT_NE(api.VMQTryFindVolumeOffset, nullptr);
    std::string back = fx.sub("rueck.vmq"), front = fx.sub("front.bin"), glued = fx.sub("Programm.exe");
    ASSERT_EQ(create(back, "pw"), 0);
    ASSERT_EQ(mount(back, 'F', "pw"), 0);
    ASSERT_TRUE(writeFile(drive('F', "mit.txt"), "mitgenommen"));
    ASSERT_EQ(unmount('F'), 0);
    ASSERT_TRUE(writeFile(front, std::string(12345, 'P')));
    // Writes front.bin followed by the container into Programm.exe; the zero and null arguments
    // leave the remaining options unset.
    ASSERT_EQ(api.VMQGlueFiles(front.c_str(), back.c_str(), glued.c_str(), nullptr, 0, 0, 0, 0, 0, 0), 0);

    int64_t offset = -1;
    int32_t version = 0;
    ASSERT_EQ(api.VMQTryFindVolumeOffset(glued.c_str(), &offset, &version), 0);
    // The drive is expected right behind the 12345-byte front file.
    EXPECT_EQ(offset, 12345);
    ASSERT_EQ(mount(glued, 'F', "pw", false, offset), 0);
    EXPECT_EQ(readFile(drive('F', "mit.txt")), "mitgenommen");
    ASSERT_TRUE(writeFile(drive('F', "neu.txt"), "unterwegs"));
    ASSERT_EQ(unmount('F'), 0);
    // Reopening at the same offset shows the write went into the glued copy.
    ASSERT_EQ(mount(glued, 'F', "pw", false, offset), 0);
    EXPECT_EQ(readFile(drive('F', "neu.txt")), "unterwegs");
    ASSERT_EQ(unmount('F'), 0);
    // The first 12345 bytes must still equal the front file after writing through the drive.
    EXPECT_EQ(readFile(front), readFile(glued).substr(0, 12345)) << "the program in front is untouched";
}

TEST_F(DriverExportsTest, NtfsDrive)
{
    std::string container = fx.sub("ntfs.vmq");
    // The ntfs flag sends 0 as the file-system flag, and the file name is non-ASCII.
    ASSERT_EQ(create(container, "pw", {.ntfs = true}), 0);
    ASSERT_EQ(mount(container, 'T', "pw"), 0);
    ASSERT_TRUE(writeFile(drive('T', "Übersicht.txt"), "NTFS"));
    ASSERT_EQ(unmount('T'), 0);
    ASSERT_EQ(mount(container, 'T', "pw"), 0);
    EXPECT_EQ(readFile(drive('T', "Übersicht.txt")), "NTFS");
    ASSERT_EQ(unmount('T'), 0);
}

TEST_F(DriverExportsTest, ExpandableDriveStartsSmallAndGrows)
{
    // The test root must support expandable containers before the rest of the test runs.
    ASSERT_EQ(api.VMQDoesDriveSupportExpandable(fx.root().c_str()), 0);
    std::string container = fx.sub("wachsend.vmq");
    ASSERT_EQ(create(container, "pw", {.expandable = true}), 0);
    // Bytes actually allocated on disk: st_blocks is counted in 512-byte units, so sparse regions
    // do not count.
    auto allocated = [&] {
        struct stat st;
        ::stat(container.c_str(), &st);
        return static_cast<uint64_t>(st.st_blocks) * 512;
    };
    uint64_t before = allocated();
    // A new expandable container of nominally 64 MiB must occupy less than 16 MiB.
    EXPECT_LT(before, 16u * 1024 * 1024);
    ASSERT_EQ(mount(container, 'W', "pw"), 0);
    std::string data(8 * 1024 * 1024, 'w');
    ASSERT_TRUE(writeFile(drive('W', "gross.bin"), data));
    ASSERT_EQ(unmount('W'), 0);
    // After 8 MiB of data the allocation must grow by more than 6 MiB, which leaves slack for
    // compression or metadata.
    EXPECT_GT(allocated(), before + 6u * 1024 * 1024);
    ASSERT_EQ(mount(container, 'W', "pw"), 0);
    EXPECT_EQ(readFile(drive('W', "gross.bin")), data);
    ASSERT_EQ(unmount('W'), 0);
}

// The launcher's way: a driver for this run, handed over to the copy it starts (mode 1), which
// closes it when it ends (mode 12); the driver that serves all users is never closed so.
TEST_F(DriverExportsTest, OpenAndCloseDriverForThisRun)
{
    int32_t close = 12;
    // Closing with mode 12 while the machine-wide daemon runs must leave it running.
    EXPECT_EQ(api.VMQCloseDriver(&close), 0);
    EXPECT_EQ(api.GetDriverStatus(), 0) << "the machine's driver was stopped";
    fx.stop();
    ASSERT_EQ(api.GetDriverStatus(), 17);
    // The driver file comes from the build's binary directory.
    std::string driver = std::string(VMQ_BIN_DIR) + "/VMQM1964.sys";
    ASSERT_EQ(api.VMQOpenDriver(driver.c_str()), 0);
    // A driver of this run that is still there when the test fails goes with it.
    struct CloseAtEnd {
        vmqtest::EngineDriverApi& api;
        ~CloseAtEnd()
        {
            // Mode 12 again; its return value is ignored because by then the driver may already be
            // gone.
            int32_t mode = 12;
            (void)api.VMQCloseDriver(&mode);
        }
    } closeAtEnd { api };
    EXPECT_EQ(api.GetDriverStatus(), 0);
    int32_t handOver = 1;
    // Mode 1 hands the driver over, and the status must stay 0 afterwards.
    EXPECT_EQ(api.VMQCloseDriver(&handOver), 0);
    EXPECT_EQ(api.GetDriverStatus(), 0) << "the driver went at the hand-over";
    // From here on this library stands for the copy, which did not start the driver itself.
    EXPECT_EQ(api.VMQCloseDriver(&close), 0);
    // After the hand-over, mode 12 does stop the driver.
    EXPECT_EQ(api.GetDriverStatus(), 17);
    // A missing driver file must make the open fail.
    EXPECT_NE(api.VMQOpenDriver(fx.sub("fehlt.sys").c_str()), 0);
}

// A block device of the test's own: a loop device over a file in the test's root. It goes with
// the test, also when the test fails: a file system mounted from it is unmounted, and the device
// detaches itself once the last holder closes it.
struct TestDevice {
    // The loop device; its own destructor runs after ~TestDevice's body, so any mount is removed
    // before the device is released.
    vmqe::LoopDevice loop;
    // Non-empty only while a file system from the device is mounted; the destructor unmounts it
    // lazily.
    std::string mountDir;
    ~TestDevice()
    {
        if (!mountDir.empty())
            ::umount2(mountDir.c_str(), MNT_DETACH);
    }
};

// A device that another program holds alone, or that carries a mounted file system, is never
// written: making a drive on it, its hidden compartment (shrinking and formatting the drive),
// restoring an image or a key backup onto it and changing its key answer 35 and leave every byte
// as it was; so does opening its drive for writing, while reading it stays possible. Once the
// device is free it is written again.
TEST_F(DriverExportsTest, ADeviceInUseIsNeverWritten)
{
    // Skipped where loop devices are not available, and the test requires all the optional exports
    // it calls.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::LoopDevices);
    ASSERT_TRUE(api.VMQBackupKey && api.VMQRestoreKey && api.VMQPartitionToFile && api.VMQFileToPartition
                && api.ChangeVMQVolumePasswordWithOffset);
    const std::string backing = fx.sub("platte.img");
    std::ofstream(backing).close();
    // Creates a sparse 48 MiB (48 << 20 bytes) backing file.
    ASSERT_EQ(::truncate(backing.c_str(), 48 << 20), 0);
    TestDevice dev;
    std::string error;
    ASSERT_TRUE(dev.loop.attach(backing, false, 512, error)) << error;
    const std::string device = dev.loop.device();
    // Makes a drive directly on the device without a progress callback; reused as the first step
    // and as the final check.
    const auto createOn = [&] {
        int32_t fs = 1, reserved = 0, quick = 1;
        return api.CreateNewRawDeviceEx(device.c_str(), "geheim", "Z", nullptr, 12, 0, 0, 0, 0, 0, 0, &fs, &reserved,
                                        &quick, &reserved);
    };
    ASSERT_EQ(createOn(), 0);
    const std::string backup = fx.sub("schluessel.bak"), image = fx.sub("abbild.vmp");
    // The backup and image are taken while the device is free, so later steps have real data to
    // restore.
    ASSERT_EQ(api.VMQBackupKey(device.c_str(), backup.c_str()), 0);
    ASSERT_EQ(api.VMQPartitionToFile(device.c_str(), image.c_str(), nullptr, 0, 0, 0, 0, 0, 0), 0);

    struct Step {
        const char* name;
        std::function<int()> run;
    };
    // Every step that would write the device; each must answer 35 while the device is held or
    // mounted.
    const std::vector<Step> writes = {
        {"create", createOn},
        {"hidden compartment",
         [&] {
             int64_t kb = 8 * 1024;
             int32_t fs = 1, reserved = 0;
             return api.CreateHiddenVolumeWithOffsetEx(device.c_str(), "geheim", "versteckt", "Z", &kb, nullptr, 0, 0,
                                                       0, 0, 0, 0, 0, &fs, &reserved, &reserved);
         }},
        {"image", [&] { return api.VMQFileToPartition(image.c_str(), device.c_str(), nullptr, 0, 0, 0, 0, 0, 0); }},
        {"key backup", [&] { return api.VMQRestoreKey(device.c_str(), backup.c_str(), 0); }},
        {"key change", [&] { return api.ChangeVMQVolumePasswordWithOffset(device.c_str(), "geheim", "", "neu", 1, 0); }},
    };

    // Snapshot taken after the setup writes, so the comparison below covers only the attempts made
    // while the device is held.
    const std::string before = readFile(backing);
    // On Linux, O_EXCL on a block device claims it exclusively, so the engine's own open for
    // writing must fail.
    const int holder = ::open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    for (const Step& step : writes)
        EXPECT_EQ(step.run(), 35) << "held elsewhere: " << step.name;
    EXPECT_EQ(mount(device, 'M', "geheim"), 35);
    int32_t readOnly = 0;
    // Read-only opening stays allowed while the device is held, and it must be reported back as
    // read-only.
    EXPECT_EQ(mount(device, 'R', "geheim", true, 0, &readOnly), 0);
    EXPECT_EQ(readOnly, 1);
    EXPECT_EQ(unmount('R'), 0);
    ::close(holder);
    // Byte comparison of the whole backing file instead of EXPECT_EQ, which would print 48 MiB on
    // failure.
    EXPECT_TRUE(readFile(backing) == before) << "the held device was written";

    // Puts an ext4 file system on the device so the second round tests the mounted case.
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F " + device + " >/dev/null 2>&1").c_str()), 0);
    dev.mountDir = fx.sub("mnt");
    ASSERT_EQ(::mkdir(dev.mountDir.c_str(), 0755), 0);
    ASSERT_EQ(::mount(device.c_str(), dev.mountDir.c_str(), "ext4", 0, nullptr), 0);
    ASSERT_TRUE(writeFile(dev.mountDir + "/brief.txt", "bleibt"));
    for (const Step& step : writes)
        EXPECT_EQ(step.run(), 35) << "mounted: " << step.name;
    EXPECT_EQ(readFile(dev.mountDir + "/brief.txt"), "bleibt");
    ASSERT_EQ(::umount2(dev.mountDir.c_str(), 0), 0);
    // Cleared after the explicit unmount so the TestDevice destructor does not unmount again.
    dev.mountDir.clear();
    // Once unmounted, the same device accepts a new drive.
    EXPECT_EQ(createOn(), 0) << "a free device is written again";
}

// The launcher's engine serves the launcher's library alone: the main program's library does not
// take it for the system's engine. Closing it (mode 12) while another program still has a drive
// on it leaves it running until that drive is closed.
TEST_F(DriverExportsTest, LaunchersEngineIsTheLaunchersAloneAndOutlastsAnotherProgramsDrive)
{
    const std::string container = fx.sub("Reise.vmq");
    ASSERT_EQ(create(container, "pw"), 0);
    // The machine-wide daemon is stopped first, so only the launcher's engine runs.
    fx.stop();
    // A second export table loaded from a different library, standing for the launcher.
    vmqtest::EngineDriverApi vagant("VMQM19.dll");
    std::string missing;
    ASSERT_TRUE(vagant.load(missing)) << missing;
    ASSERT_EQ(vagant.VMQOpenDriver((std::string(VMQ_BIN_DIR) + "/VMQM1964.sys").c_str()), 0);
    // Force-closes the drive and closes the engine when the test ends, even after a failed
    // assertion.
    struct CloseAtEnd {
        vmqtest::EngineDriverApi& api;
        ~CloseAtEnd()
        {
            int32_t force = 1, mode = 12;
            (void)api.UnMount("M", &force);
            (void)api.VMQCloseDriver(&mode);
        }
    } closeAtEnd {vagant};
    EXPECT_EQ(vagant.GetDriverStatus(), 0);
    // The main library must not see the launcher's engine, so its status stays 17.
    EXPECT_EQ(api.GetDriverStatus(), 17) << "the main program's library took the launcher's engine";

    // Another program, with the launcher's library, opens a drive on it and ends.
    const std::vector<int> opened = vmqtest::runInChild([] { return true; }, [&] {
        int32_t cache = 0, ro = 0;
        // The mount runs in the other process; only its result code returns to the test.
        return std::vector<int> {vagant.KalvoMountWithOffset(0, "M", container.c_str(), &cache, &ro, "pw")};
    });
    ASSERT_EQ(opened, std::vector<int> {0});
    ASSERT_TRUE(writeFile(drive('M', "karte.txt"), "Hinweg"));

    int32_t close = 12;
    (void)vagant.VMQCloseDriver(&close);
    EXPECT_EQ(vagant.GetDriverStatus(), 0) << "the engine stopped under another program's drive";
    EXPECT_EQ(readFile(drive('M', "karte.txt")), "Hinweg");

    // Its last drive closed, the engine that was asked to close ends.
    int32_t force = 0;
    EXPECT_EQ(vagant.UnMount("M", &force), 0);
    // The engine may end only after UnMount returns, so its status is polled for up to ten seconds
    // before being checked.
    vmqtest::waitUntil([&] { return vagant.GetDriverStatus() != 0; }, std::chrono::seconds(10));
    EXPECT_EQ(vagant.GetDriverStatus(), 17);
}

} // namespace
