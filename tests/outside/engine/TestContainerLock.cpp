// The engines' lock of a container: one lock for one file under every name, a folder and file
// that only the entitled can use, and a user's own place when the machine has none.

#include "container/ContainerLock.h"

#include "support/MachineNeeds.h"
#include "support/OtherUser.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using vmqe::ContainerLock;

namespace {

constexpr uid_t kOwner = 60011;
constexpr uid_t kStranger = 60012;

class ContainerLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        std::ofstream(container) << "Laufwerk";
        ASSERT_EQ(::chown(container.c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(container.c_str(), 0644), 0);
        ASSERT_EQ(::symlink(container.c_str(), link.c_str()), 0);
    }
    // A lock of the file at `path` as opened for reading and writing by this process.
    static bool lockOf(const std::string& path, ContainerLock& lock, int& fd)
    {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && lock.open(fd);
    }

    vmqtest::TempSystemRoot root;
    const std::string container = root.sub("real.vmq");
    const std::string link = root.sub("Urlaub.vmq");
};

} // namespace

TEST_F(ContainerLockTest, OneFileUnderTwoNamesIsOneLockThatOnlyItsWritersCanTake)
{
    ContainerLock first, second;
    int a = -1, b = -1;
    ASSERT_TRUE(lockOf(container, first, a));
    ASSERT_TRUE(lockOf(link, second, b));
    ASSERT_TRUE(first.tryLock(ContainerLock::Writer, true));
    EXPECT_FALSE(second.tryLock(ContainerLock::Writer, true)) << "the link is the same container";
    EXPECT_TRUE(second.heldElsewhere(ContainerLock::Writer));
    EXPECT_TRUE(second.tryLock(ContainerLock::Header, false)) << "the header's range is apart from the writer's";
    EXPECT_FALSE(first.tryLock(ContainerLock::Header, true));
    second.unlock(ContainerLock::Header);
    EXPECT_TRUE(first.lockBriefly(ContainerLock::Header, true));

    // Root made the owner's folder and the file for the owner; group writers may use it.
    struct stat st {};
    ASSERT_EQ(::stat(ContainerLock::machineFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01733u);
    ASSERT_EQ(::stat((ContainerLock::machineFolder() + "/" + std::to_string(kOwner)).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOwner);
    EXPECT_EQ(st.st_mode & 07777, 0711u);
    ASSERT_EQ(::chmod(container.c_str(), 0664), 0);
    ContainerLock again;
    int c = -1;
    ASSERT_TRUE(lockOf(container, again, c));
    EXPECT_FALSE(again.tryLock(ContainerLock::Writer, true));
    struct stat file {};
    ASSERT_EQ(::stat(container.c_str(), &file), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx.lock", static_cast<unsigned long long>(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    ASSERT_EQ(::lstat((ContainerLock::machineFolder() + "/" + std::to_string(kOwner) + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, kOwner);
    EXPECT_EQ(st.st_gid, file.st_gid);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "read and write for those who may write the container";

    // Somebody who may only read the container cannot open its lock at all; its owner can.
    ASSERT_EQ(::chmod(container.c_str(), 0644), 0);
    EXPECT_EQ(vmqtest::runAs(kStranger, [&] {
        ContainerLock lock;
        int fd = -1;
        return lockOf(container, lock, fd) ? 1 : 0;
    }), 0);
    EXPECT_EQ(vmqtest::runAs(kOwner, [&] {
        ContainerLock lock;
        int fd = -1;
        if (!lockOf(link, lock, fd))
            return 2;
        return lock.tryLock(ContainerLock::Writer, true) ? 1 : 0;
    }), 0) << "the owner's engine does not see root's writer";
    for (int fd : {a, b, c})
        ::close(fd);
}

// Where no engine of root's made the machine's folder, a user's engines still exclude each other,
// through a lock in his own runtime folder.
TEST_F(ContainerLockTest, WithoutTheMachinesFolderTheOwnersEnginesShareOneOfHisOwn)
{
    const std::string runtime = root.sub("run/user/" + std::to_string(kOwner));
    ASSERT_EQ(::mkdir(root.sub("run").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.sub("run/user").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), kOwner, kOwner), 0);
    EXPECT_EQ(vmqtest::runAs(kOwner, [&] {
        ContainerLock first, second;
        int a = -1, b = -1;
        if (!lockOf(container, first, a) || !lockOf(link, second, b))
            return 2;
        if (!first.tryLock(ContainerLock::Writer, true))
            return 3;
        return second.tryLock(ContainerLock::Writer, true) ? 1 : 0;
    }), 0);
    struct stat st {};
    EXPECT_EQ(::stat(ContainerLock::machineFolder().c_str(), &st), -1) << "a user made the machine's folder";
    ASSERT_EQ(::stat((runtime + "/locks").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOwner);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}
