// scripts/start-vmquor.sh: starts the driver with its log in a private folder, never through a
// link someone planted, then the program.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "DriverFixture.h"
#include "outside/engine/daemon/DriverClient.h"

using vmqtest::DriverFixture;

namespace {

// The process listening at `socket`, or -1.
pid_t listenerOf(const std::string& socket)
{
    int fd = vmqtest::connectToSocket(socket);
    pid_t pid = -1;
    if (fd >= 0) {
        ucred cred {};
        socklen_t len = sizeof(cred);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
            pid = cred.pid;
    }
    ::close(fd);
    return pid;
}

// Runs the script on a bin folder holding the driver and a stand-in for the program; the
// driver it started is stopped with the object.
class ScriptRun {
public:
    explicit ScriptRun(const DriverFixture& fx) : m_fx(fx)
    {
        std::string bin = fx.sub("bin");
        ::mkdir(bin.c_str(), 0755);
        [[maybe_unused]] int r = ::symlink((std::string(VMQ_BIN_DIR) + "/ZORA1964.sys").c_str(), (bin + "/ZORA1964.sys").c_str());
        std::ofstream(bin + "/VMQuor8") << "#!/bin/sh\nexit 0\n";
        ::chmod((bin + "/VMQuor8").c_str(), 0755);
        std::string cmd = "bash " + std::string(VMQ_SOURCE_DIR) + "/scripts/start-vmquor.sh " + bin + " >" +
                          fx.sub("script.out") + " 2>&1";
        exitCode = std::system(cmd.c_str());
        m_driver = listenerOf(fx.sub("run/engine/engine.sock"));
    }
    ~ScriptRun()
    {
        if (m_driver <= 0)
            return;
        (void)vmqe::DriverClient().shutdown(); // clean-up: the kill below ends it anyway
        vmqtest::waitUntil([&] { return ::kill(m_driver, 0) != 0; });
        ::kill(m_driver, SIGKILL);
    }
    bool driverRuns() const { return m_driver > 0; }
    int exitCode = -1;

private:
    const DriverFixture& m_fx;
    pid_t m_driver = -1;
};

} // namespace

TEST(StartScript, DriverLogsIntoAPrivateFolderAndNeverThroughALink)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    DriverFixture fx;
    ::rmdir(fx.sub("log").c_str());
    // Where the log used to go: a link planted there must not be written through.
    ::mkdir(fx.sub("tmp").c_str(), 01777);
    std::ofstream(fx.sub("victim")) << "";
    ASSERT_EQ(::symlink(fx.sub("victim").c_str(), fx.sub("tmp/vmquor-driver-0.log").c_str()), 0);
    ::setenv("TMPDIR", fx.sub("tmp").c_str(), 1);
    {
        ScriptRun run(fx);
        EXPECT_EQ(run.exitCode, 0) << vmqtest::readFile(fx.sub("script.out"));
        ASSERT_TRUE(run.driverRuns());
        vmqe::MountRequest req;
        req.container = fx.sub("fehlt.vmq");
        req.letter = 'M';
        bool ro = false, cache = false;
        EXPECT_EQ(vmqe::DriverClient().mount(req, "pw", ro, cache), 6);
    }
    ::unsetenv("TMPDIR");
    struct stat st {};
    ASSERT_EQ(::lstat(fx.sub("log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(fx.logText().find("MOUNT uid=0 path=" + fx.sub("fehlt.vmq")), std::string::npos) << fx.logText();
    EXPECT_EQ(vmqtest::readFile(fx.sub("victim")), "");
}

TEST(StartScript, LinkInPlaceOfTheLogFolderIsRefused)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    DriverFixture fx;
    ::rmdir(fx.sub("log").c_str());
    ::mkdir(fx.sub("elsewhere").c_str(), 0700);
    ASSERT_EQ(::symlink(fx.sub("elsewhere").c_str(), fx.sub("log").c_str()), 0);
    {
        ScriptRun run(fx);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.driverRuns()) << "the driver starts, without a log";
    }
    EXPECT_FALSE(std::ifstream(fx.sub("elsewhere/driver.log")).good());
    EXPECT_NE(vmqtest::readFile(fx.sub("script.out")).find("not a private folder"), std::string::npos);
}
