/*
 * Tests NamedMutex, a lock known by name across processes. create takes the lock, exists and
 * waitUntilFree look at it from outside, and release or the holder's death frees it. One test
 * forks a child that holds a name while the parent probes it. Two pipes order the steps between
 * them.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vmq::NamedMutex;

TEST(NamedMutex, HeldNameExistsAndCannotBeTakenTwice)
{
    EXPECT_FALSE(NamedMutex::exists("VMQVaGlue"));
    NamedMutex first;
    ASSERT_TRUE(first.create("VMQVaGlue"));
    EXPECT_TRUE(NamedMutex::exists("VMQVaGlue"));
    NamedMutex second;
    // A second holder in the same process is refused and is not left holding anything.
    EXPECT_FALSE(second.create("VMQVaGlue"));
    EXPECT_FALSE(second.isHeld());
    EXPECT_FALSE(NamedMutex::exists("SelfGlue")); // names are separate
    first.release();
    EXPECT_FALSE(NamedMutex::exists("VMQVaGlue"));
    // After release the name can be taken again.
    EXPECT_TRUE(second.create("VMQVaGlue"));
}

TEST(NamedMutex, FolderIsPrivateAndBadNamesAreRefused)
{
    NamedMutex m;
    ASSERT_TRUE(m.create("VMQMRM8"));
    struct stat st {};
    std::string path = NamedMutex::pathOf("VMQMRM8");
    ASSERT_EQ(0, ::stat(path.substr(0, path.rfind('/')).c_str(), &st));
    // The folder of the mutex files grants access only to its owner.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    NamedMutex bad;
    // A name with a path step, and an empty name, are both refused.
    EXPECT_FALSE(bad.create("../escape"));
    EXPECT_FALSE(bad.create(""));
}

TEST(NamedMutex, DeadHolderLeavesNoMutexAndWaitSeesTheEnd)
{
    int ready[2], go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        NamedMutex m;
        bool ok = m.create("SelfGlue");
        char c = ok ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1); // held until the parent lets go
        ::_exit(0); // no release: the kernel drops the lock
    }
    ::close(go[0]);
    // The child holds the mutex until this end closes, also when an assertion ends the test early.
    struct LetGo {
        int fd;
        void now() { ::close(fd); fd = -1; }
        ~LetGo() { if (fd >= 0) ::close(fd); }
    } letGo { go[1] };
    char c = 0;
    // Waits for the child to report whether it got the mutex; 1 means held.
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ASSERT_EQ(1, c);
    EXPECT_TRUE(NamedMutex::exists("SelfGlue"));
    // A zero timeout checks once and fails while the child holds the name.
    EXPECT_FALSE(NamedMutex::waitUntilFree("SelfGlue", 0));
    // Closing the pipe ends the child's blocking read, and the child exits without calling
    // release.
    letGo.now();
    // Gives the child's exit up to 5000 ms to free the name.
    EXPECT_TRUE(NamedMutex::waitUntilFree("SelfGlue", 5000));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}
