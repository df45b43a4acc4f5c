#include "support/MachineNeeds.h"
#include "platform/FolderOwner.h"
#include "platform/SystemRoot.h"

#include "support/OtherUser.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using vmq::FolderOwner;
using vmq::SystemRoot;

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder made by `uid` with exactly `mode`.
void makeAs(uid_t uid, const std::string& path, mode_t mode)
{
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << path;
    ASSERT_EQ(0, ::chown(path.c_str(), uid, uid));
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
}

} // namespace

// Without a session runtime folder the user's own state folder is used; a shared temporary
// folder, where another user could make it first, never.
TEST(FolderOwner, WithoutASessionTheRuntimeFolderIsInTheUsersStateFolder)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
    const std::string root = SystemRoot::root();
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    const uid_t user = vmqtest::unusedUid();
    const std::string home = root + "/home-" + std::to_string(user);
    makeAs(user, home, 0755);
    const int result = vmqtest::runAs(user, [&] {
        ::unsetenv("VMQ_SYSTEM_ROOT");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", root.c_str(), 1);
        const std::string expected = home + "/.local/state/vmquor/run";
        if (SystemRoot::machineRuntimeFolder() != expected || SystemRoot::userRuntimeFolder() != expected)
            return 1;
        if (SystemRoot::drivesFolder() != expected + "/drives")
            return 2;
        ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        if (SystemRoot::userRuntimeFolder() != home + "/state/vmquor/run")
            return 3;
        // Made on first use, private, with the missing parents.
        return FolderOwner::ensurePrivateFolder(SystemRoot::userRuntimeFolder() + "/mailslot") ? 0 : 4;
    });
    EXPECT_EQ(result, 0);
}

// Another user makes the runtime folder first, in a shared sticky folder as /tmp is: the user's
// programs make nothing in it. Each level up to a folder only root may change must be the
// user's own and writable by him alone.
TEST(FolderOwner, RefusesAChainThatAnotherUserCanChange)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
    const std::string root = SystemRoot::root();
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    const uid_t stranger = vmqtest::unusedUid();
    const uid_t user = vmqtest::unusedUid(stranger + 1);
    const std::string shared = root + "/shared";
    makeAs(0, shared, 01777);
    makeAs(stranger, shared + "/planted", 0777);
    makeAs(stranger, shared + "/planted-closed", 0755);
    makeAs(user, shared + "/own", 0700);
    makeAs(user, shared + "/own/open", 0777);
    makeAs(user, shared + "/own/sticky", 01777);
    makeAs(user, shared + "/linked", 0700);
    ASSERT_EQ(0, ::symlink((shared + "/linked").c_str(), (shared + "/link").c_str()));
    ASSERT_EQ(0, ::lchown((shared + "/link").c_str(), stranger, stranger));

    struct Case {
        std::string runtime;
        bool accepted;
    };
    const Case cases[] = {
        {shared + "/planted", false},
        {shared + "/planted-closed/x", false},
        {shared + "/own", true},
        {shared + "/own/open", false},
        {shared + "/own/sticky", true},
        {shared + "/link", false}, // the stranger may point his link elsewhere at any time
    };
    for (const Case& c : cases) {
        const std::string mailslot = c.runtime + "/vmquor/mailslot";
        const int result = vmqtest::runAs(user, [&] { return FolderOwner::ensurePrivateFolder(mailslot) ? 0 : 1; });
        EXPECT_EQ(result, c.accepted ? 0 : 1) << c.runtime;
        if (!c.accepted) {
            EXPECT_FALSE(exists(c.runtime + "/vmquor")) << c.runtime << ": something was made in it";
        }
    }

    // An elevated instance takes a folder of the user's only below a folder that only root could
    // have made it in.
    makeAs(0, root + "/users", 0755);
    makeAs(user, root + "/users/u", 0700);
    EXPECT_TRUE(FolderOwner::ensurePrivateFolder(root + "/users/u/mutex"));
    EXPECT_FALSE(FolderOwner::ensurePrivateFolder(shared + "/planted/mutex"));
    EXPECT_FALSE(exists(shared + "/planted/mutex"));
}
