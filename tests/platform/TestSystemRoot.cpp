#include "platform/SystemRoot.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using vmq::SystemRoot;

TEST(SystemRoot, EveryFolderLiesUnderTheRedirectedRoot)
{
    vmqtest::TempSystemRoot root;
    const std::string R = root.path();
    const std::string user = SystemRoot::userName();
    const std::string uid = std::to_string(::geteuid());
    struct Row {
        std::string got, want;
    } rows[] = {
        {SystemRoot::root(), R},
        {SystemRoot::hklmHivePath(), R + "/registry/HKLM.reg"},
        {SystemRoot::hkcrHivePath(), R + "/registry/HKCR.reg"},
        {SystemRoot::hkcuHivePath(), R + "/home/" + user + "/.config/vmquor/HKCU.reg"},
        {SystemRoot::dosDevicesFolder(), R + "/dosdevices"},
        {SystemRoot::machineCertStoresFolder(), R + "/certstores"},
        {SystemRoot::disksFolder(), R + "/disks"},
        {SystemRoot::engineFolder(), R + "/engine"},
        {SystemRoot::machineRuntimeFolder(), R + "/run"},
        {SystemRoot::driveMountPoint('e'), R + "/run/drives/" + uid + "/E"},
        {SystemRoot::homeFolder(), R + "/home/" + user},
        {SystemRoot::configFolder(), R + "/home/" + user + "/.config"},
        {SystemRoot::dataFolder(), R + "/home/" + user + "/.local/share"},
        {SystemRoot::desktopFolder(), R + "/home/" + user + "/Desktop"},
        {SystemRoot::userRuntimeFolder(), R + "/run/user/" + uid},
        {SystemRoot::tempFolder(), R + "/tmp"},
        {SystemRoot::machineEngineSocket(), R + "/run/engine/engine.sock"},
        {SystemRoot::userEngineSocket(), R + "/run/user/" + uid + "/engine/engine.sock"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want);
}

TEST(SystemRoot, XdgVariablesDoNotLeakIntoARedirectedRoot)
{
    vmqtest::TempSystemRoot root;
    ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
    ::setenv("XDG_RUNTIME_DIR", "/elsewhere/run", 1);
    ::setenv("TMPDIR", "/elsewhere/tmp", 1);
    EXPECT_EQ(SystemRoot::configFolder().rfind(root.path(), 0), 0u);
    EXPECT_EQ(SystemRoot::userRuntimeFolder().rfind(root.path(), 0), 0u);
    EXPECT_EQ(SystemRoot::tempFolder(), root.path() + "/tmp");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
}

TEST(SystemRoot, AnInstanceThatPkexecStartedUsesItsCallersRuntimeFolder)
{
    vmqtest::TempSystemRoot root;
    const std::string own = root.path() + "/run/user/" + std::to_string(::geteuid());
    struct Case {
        const char* pkexecUid;
        std::string want;
    };
    const Case cases[] = {
        {"1000", ::geteuid() == 0 ? root.path() + "/run/user/1000" : own},
        {"10x", own},
        {"", own},
        {"99999999999", own},
    };
    for (const Case& c : cases) {
        ::setenv("PKEXEC_UID", c.pkexecUid, 1);
        EXPECT_EQ(SystemRoot::userRuntimeFolder(), c.want) << c.pkexecUid;
    }
    ::unsetenv("PKEXEC_UID");
}

TEST(SystemRoot, RootWithoutASessionGetsAPrivateRuntimeFolder)
{
    vmqtest::TempSystemRoot root;
    const char* had = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = had ? had : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    if (::geteuid() != 0) {
        EXPECT_FALSE(SystemRoot::provideRootRuntimeFolder());
        EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    } else {
        ASSERT_TRUE(SystemRoot::provideRootRuntimeFolder());
        const std::string folder = std::getenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(folder, SystemRoot::userRuntimeFolder());
        struct stat st {};
        ASSERT_EQ(0, ::stat(folder.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 07777);
        EXPECT_FALSE(SystemRoot::provideRootRuntimeFolder()); // set already: left alone
    }
    if (had)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SystemRoot, DefaultsWithoutARoot)
{
    std::string saved = std::getenv("VMQ_SYSTEM_ROOT");
    const char* home = std::getenv("HOME");
    std::string savedHome = home ? home : "";
    ::unsetenv("VMQ_SYSTEM_ROOT");
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/home/someone/cfg", 1);
    ::setenv("XDG_DATA_HOME", "/home/someone/data", 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    ::setenv("TMPDIR", "/var/tmp/", 1);

    EXPECT_EQ(SystemRoot::configFolder(), "/home/someone/cfg");
    EXPECT_EQ(SystemRoot::dataFolder(), "/home/someone/data");
    EXPECT_EQ(SystemRoot::hkcuHivePath(), "/home/someone/cfg/vmquor/HKCU.reg");
    EXPECT_EQ(SystemRoot::desktopFolder(), "/home/someone/Desktop");
    EXPECT_EQ(SystemRoot::tempFolder(), "/var/tmp");
    EXPECT_EQ(SystemRoot::userRuntimeFolder(), "/run/user/4242/vmquor");
    struct stat st;
    const bool rootOrInstalled = ::geteuid() == 0 || ::stat("/var/lib/vmquor", &st) == 0;
    EXPECT_EQ(SystemRoot::root(), rootOrInstalled ? "/var/lib/vmquor" : "/home/someone/data/vmquor-system");
    EXPECT_EQ(SystemRoot::machineRuntimeFolder(), ::geteuid() == 0 ? "/run/vmquor" : "/run/user/4242/vmquor");

    ::unsetenv("TMPDIR");
    EXPECT_EQ(SystemRoot::tempFolder(), "/tmp");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SystemRoot::configFolder(), "/home/someone/.config");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("VMQ_SYSTEM_ROOT", saved.c_str(), 1);
}

TEST(SystemRoot, EnsureFolderMakesParents)
{
    vmqtest::TempSystemRoot root;
    EXPECT_TRUE(SystemRoot::ensureFolder(root.sub("a/b/c"), 0700));
    struct stat st;
    ASSERT_EQ(::stat(root.sub("a/b/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(SystemRoot::ensureFolder(root.sub("a/b/c")));
    EXPECT_FALSE(SystemRoot::ensureFolder(""));
    // A shared folder gets the mode asked for, whatever the umask cuts from new folders.
    const mode_t before = ::umask(022);
    EXPECT_TRUE(SystemRoot::ensureFolder(root.sub("tmp"), 01777));
    ::umask(before);
    ASSERT_EQ(::stat(root.sub("tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}
