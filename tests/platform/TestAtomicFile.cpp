/*
 * Checks AtomicFile's write and read in a temporary system root. A rewrite replaces the whole
 * content, embedded zero bytes included, keeps the file's mode and leaves no extra file. A write
 * through a symbolic link changes the target and keeps the link. A missing folder fails with an
 * error text. Run as root, a new file takes its folder's owner, and a rewritten file keeps its own
 * owner.
 */
#include "support/MachineNeeds.h"
#include "platform/AtomicFile.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using vmq::AtomicFile;
namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesContentKeepsModeAndLeavesNoTemporaryFile)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("f.txt");
    ASSERT_TRUE(AtomicFile::write(p, "first, longer content"));
    ::chmod(p.c_str(), 0600);
    // The new content is shorter and holds a zero byte; the length-taking string constructor keeps
    // it, so any truncation or C-string handling would show.
    ASSERT_TRUE(AtomicFile::write(p, std::string("a\0b", 3)));
    std::string back;
    ASSERT_TRUE(AtomicFile::read(p, back));
    EXPECT_EQ(back, std::string("a\0b", 3));
    struct stat st;
    ::stat(p.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only f.txt may remain, so any temporary file used by write must be gone.
    int files = 0;
    for (auto& e : fs::directory_iterator(root.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST(AtomicFile, WritesThroughASymbolicLink)
{
    vmqtest::TempSystemRoot root;
    ASSERT_TRUE(AtomicFile::write(root.sub("target"), "old"));
    ASSERT_EQ(::symlink("target", root.sub("link").c_str()), 0);
    ASSERT_TRUE(AtomicFile::write(root.sub("link"), "new"));
    EXPECT_TRUE(fs::is_symlink(root.sub("link")));
    std::string back;
    ASSERT_TRUE(AtomicFile::read(root.sub("target"), back));
    EXPECT_EQ(back, "new");
}

TEST(AtomicFile, FailsCleanlyInAMissingFolder)
{
    vmqtest::TempSystemRoot root;
    std::string error, back;
    EXPECT_FALSE(AtomicFile::write(root.sub("no/such/f"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AtomicFile::read(root.sub("missing"), back, &error));
}

// Written by root (an elevated program), files in a user's folder stay the user's.
TEST(AtomicFile, RootLeavesFilesToTheirOwner)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root);
    vmqtest::TempSystemRoot root;
    const std::string folder = root.sub("home");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
    struct stat st;

    // A new file in a folder owned by 12345 gets uid and gid 12345, not root's.
    ASSERT_TRUE(AtomicFile::write(folder + "/neu.ini", "a"));
    ASSERT_EQ(::stat((folder + "/neu.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12345u);

    ASSERT_EQ(::chown((folder + "/neu.ini").c_str(), 23456, 34567), 0);
    // A file that already exists keeps its owner 23456:34567, even though its folder belongs to
    // 12345.
    ASSERT_TRUE(AtomicFile::write(folder + "/neu.ini", "b"));
    ASSERT_EQ(::stat((folder + "/neu.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 23456u);
    EXPECT_EQ(st.st_gid, 34567u);

    // A file in a folder not owned by a user stays with the running effective uid.
    ASSERT_TRUE(AtomicFile::write(root.sub("system.reg"), "c"));
    ASSERT_EQ(::stat(root.sub("system.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}
