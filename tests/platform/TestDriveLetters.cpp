/*
 * Checks DriveLetters in a temporary system root. Letters are symbolic links named like "e:" in
 * its dosdevices folder; C is always taken and maps to "/". assign replaces a link and release
 * removes it. A path belongs to the letter with the closest mount point. Drive-style paths convert
 * to native ones, and disk space comes from the letter's file system. Run as root, a letter
 * reached through a private chain of links resolves fully only for its owner.
 */
#include "platform/DriveLetters.h"

#include "platform/SystemRoot.h"
#include "support/OtherUser.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

using vmq::DriveLetters;
namespace fs = std::filesystem;

TEST(DriveLetters, LinksMakeLettersUsedAndCIsAlwaysRoot)
{
    vmqtest::TempSystemRoot root;
    // A fresh root has only C in use, so 25 of the 26 letters are free.
    EXPECT_EQ(DriveLetters::usedLetters(), "C");
    EXPECT_EQ(DriveLetters::mountPoint('c'), "/");
    EXPECT_EQ(DriveLetters::freeLetters().size(), 25u);

    const std::string e = vmq::SystemRoot::driveMountPoint('E');
    fs::create_directories(e);
    ASSERT_TRUE(DriveLetters::assign('e', e));
    EXPECT_EQ(fs::read_symlink(root.sub("dosdevices/e:")).string(), e);
    EXPECT_EQ(DriveLetters::usedLetters(), "CE");
    // Bit n stands for the nth letter from A: C is bit 2 and E is bit 4, so the mask is 0x14.
    EXPECT_EQ(DriveLetters::usedMask(), (1u << 2) | (1u << 4));
    EXPECT_EQ(DriveLetters::mountPoint('E'), e);
    EXPECT_EQ(DriveLetters::freeLetters().find('E'), std::string::npos);

    // Assigning a used letter replaces its link instead of failing; letters are matched without
    // regard to case.
    ASSERT_TRUE(DriveLetters::assign('E', root.sub("elsewhere"))); // replaced in one step
    EXPECT_EQ(DriveLetters::mountPoint('e'), root.sub("elsewhere"));
    EXPECT_TRUE(DriveLetters::release('e'));
    EXPECT_FALSE(DriveLetters::isUsed('E'));
    // Releasing a free letter fails, assign rejects a character that is not a letter, and
    // mountPoint of one gives an empty string.
    EXPECT_FALSE(DriveLetters::release('E'));
    EXPECT_FALSE(DriveLetters::assign('1', e));
    EXPECT_EQ(DriveLetters::mountPoint('?'), "");
}

TEST(DriveLetters, APathBelongsToTheClosestMountPoint)
{
    vmqtest::TempSystemRoot root;
    const std::string e = vmq::SystemRoot::driveMountPoint('E');
    const std::string f = e + "/inner"; // a letter mounted inside another one
    fs::create_directories(f + "/dir");
    ASSERT_TRUE(DriveLetters::assign('E', e));
    ASSERT_TRUE(DriveLetters::assign('F', f));
    struct Row {
        std::string path;
        char want;
    } rows[] = {
        {e + "/file.txt", 'E'},
        {e, 'E'},
        {f + "/dir/x", 'F'},
        {e + "/innerX", 'E'},
        {"/etc/passwd", 'C'},
        {"g:\\x", 'G'},
        {"e:", 'E'},
        {"relative/path", 0},
        {"", 0},
    };
    // "innerX" stays with E because F's mount point must match whole path components.
    // "/etc/passwd" falls to C's "/". Drive-style text gives its letter even when that letter is
    // unassigned (G). Relative and empty paths give 0.
    for (const Row& r : rows)
        EXPECT_EQ(DriveLetters::letterOfPath(r.path), r.want) << r.path;

    // Backslashes become slashes and the drive prefix becomes the mount point. "e:\\" gives the
    // bare mount point, an unassigned letter gives an empty string, and a native path comes back
    // unchanged.
    EXPECT_EQ(DriveLetters::nativePath("E:\\dir\\file.txt"), e + "/dir/file.txt");
    EXPECT_EQ(DriveLetters::nativePath("e:\\"), e);
    EXPECT_EQ(DriveLetters::nativePath("C:\\etc\\hosts"), "/etc/hosts");
    EXPECT_EQ(DriveLetters::nativePath("Q:\\x"), "");
    EXPECT_EQ(DriveLetters::nativePath("/already/native"), "/already/native");
}

TEST(DriveLetters, DiskSpaceOfALetterComesFromItsFileSystem)
{
    vmqtest::TempSystemRoot root;
    const std::string e = vmq::SystemRoot::driveMountPoint('E');
    fs::create_directories(e);
    ASSERT_TRUE(DriveLetters::assign('E', e));
    int64_t total = -1, freeBytes = -1;
    ASSERT_TRUE(DriveLetters::diskSpace('E', &total, &freeBytes));
    fs::space_info info = fs::space(e);
    EXPECT_EQ(total, static_cast<int64_t>(info.capacity));
    // The free space changes between calls, so it is checked only for its range, not compared with
    // `info`.
    EXPECT_GT(freeBytes, 0);
    EXPECT_LE(freeBytes, total);

    EXPECT_FALSE(DriveLetters::diskSpace('Q', &total, &freeBytes));        // free letter
    ASSERT_TRUE(DriveLetters::assign('R', root.sub("no/medium")));
    // A letter whose target folder does not exist gives no disk space.
    EXPECT_FALSE(DriveLetters::diskSpace('R', &total, &freeBytes));        // nothing behind it
    EXPECT_TRUE(DriveLetters::diskSpaceOfPath("E:\\", &total, &freeBytes));

    const fs::path cwd = fs::current_path();
    fs::current_path(e);
    int64_t t0 = -1;
    // Letter 0 means the current folder's letter, and a null pointer for the free space is
    // accepted.
    EXPECT_TRUE(DriveLetters::diskSpace(0, &t0, nullptr)); // the current folder's letter
    EXPECT_EQ(t0, total);
    fs::current_path(cwd);
}

namespace {

// A tmpfs at `folder` for as long as the object lives.
struct TmpfsMount {
    // Mounts a 1 MB tmpfs and sets `mounted` only on success. The destructor detaches it lazily,
    // so the unmount works even while files are open.
    explicit TmpfsMount(const std::string& folder) : path(folder) { mounted = ::mount("vmqtest", folder.c_str(), "tmpfs", 0, "size=1m") == 0; }
    ~TmpfsMount()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    std::string path;
    bool mounted = false;
};

} // namespace

// A letter as the engine's driver makes it for a user's drive: the shared link leads to an entry
// in a folder of the driver's alone, which leads to the mount point in the owner's folder. The
// owner finds and uses his drive by its letter; another user sees the letter taken, and nothing
// of whose drive it is.
TEST(DriveLetters, TheOwnerFindsHisDriveAndAnotherUserSeesTheLetterTakenOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (another uid and a mount)";
    vmqtest::TempSystemRoot root;
    // The root is opened to everyone so that both test users can reach folders below it.
    ASSERT_EQ(0, ::chmod(root.path().c_str(), 0755));
    const uid_t owner = vmqtest::unusedUid(), other = vmqtest::unusedUid(owner + 1);
    const std::string drives = root.sub("run/drives/" + std::to_string(owner));
    fs::create_directories(drives + "/V");
    fs::create_directories(root.sub("run/letters"));
    fs::create_directories(root.sub("dosdevices"));
    // run/letters is root's alone, so only root's permissions lead from the shared v: link through
    // run/letters/V. The owner's drives folder is closed to others in the same way.
    ASSERT_EQ(0, ::chmod(root.sub("run/letters").c_str(), 0700));
    ASSERT_EQ(0, ::chown(drives.c_str(), owner, owner));
    ASSERT_EQ(0, ::chmod(drives.c_str(), 0700));
    TmpfsMount drive(drives + "/V");
    ASSERT_TRUE(drive.mounted);
    ASSERT_EQ(0, ::chown(drive.path.c_str(), owner, owner));
    fs::create_symlink(drive.path, root.sub("run/letters/V"));
    fs::create_symlink(root.sub("run/letters/V"), root.sub("dosdevices/v:"));

    // The owner resolves V to the tmpfs itself, past the private link, and can write through the
    // drive path.
    EXPECT_EQ(0, vmqtest::runAs(owner, [&] {
        if (DriveLetters::mountPoint('V') != drive.path || DriveLetters::letterOfPath(drive.path + "/brief.txt") != 'V')
            return 1;
        std::ofstream out(DriveLetters::nativePath("V:\\brief.txt"));
        out << "an mich";
        return out.good() ? 0 : 2;
    }));
    // The other user sees V taken but gets no mount point that contains the owner's uid.
    EXPECT_EQ(0, vmqtest::runAs(other, [&] {
        if (!DriveLetters::isUsed('V') || DriveLetters::freeLetters().find('V') != std::string::npos)
            return 1;
        return DriveLetters::mountPoint('V').find(std::to_string(owner)) == std::string::npos ? 0 : 2;
    }));
    // Root reaches it through the letter, as before.
    EXPECT_EQ(DriveLetters::mountPoint('V'), root.sub("run/letters/V"));
    // Reading through the dosdevices chain confirms the owner's write landed on the tmpfs.
    std::ifstream in(root.sub("dosdevices/v:/brief.txt"));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "an mich");
}
