// The VMQInstaller program itself, as a script or the uninstall entry runs it.
#include "InstallerFixture.h"

#include "core/VMQEngine.h"
#include "platform/CommandRunner.h"
#include "platform/RegistryHive.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace installertest;

namespace {

// Path of the built installer binary, taken from the VMQ_BIN_DIR build macro.
const std::string Program = std::string(VMQ_BIN_DIR) + "/VMQInstaller";

// Reads a whole file through rdbuf; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstallerProgramTest : public InstallerFixture {
protected:
    // Runs argv as a command and returns its result, which the tests compare with process exit
    // statuses.
    int runProgram(std::vector<std::string> argv)
    {
        return vmq::CommandRunner::system().run(argv);
    }
};

// A user (uid 65534) binds the installed engine by its bare name and works in a drive of his.
int userOpensADrive(const std::string& folder)
{
    // The group is dropped before the user, because once the uid is no longer root, setgid would
    // fail. Each failing step returns its own code from 10 to 16, so the parent's WEXITSTATUS
    // shows where the child stopped.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        return 10;
    auto engine = vmq::TVMQEngine::Create("ZORA19.dll");
    if (!engine || !engine->IsLoaded())
        return 11;
    if (engine->GetDriverStatus() != 0)
        return 12;
    const std::string path = folder + "/meins.vmq";
    // A 64 KiB volume; size and the int32 fields are passed by pointer as the engine call
    // requires.
    int64_t size = 64 * 1024;
    int32_t fs = 1, reserved = 0, quick = 1, expandable = 0;
    if (engine->CreateNewVolumeEx(path.c_str(), "geheim", "Z", &size, nullptr, 12, 0, 0, 0, 0, 0, 0, &fs, &reserved,
                                  &quick, &reserved, &expandable) != 0)
        return 13;
    int32_t cache = 0, readOnly = 0;
    if (engine->KalvoMountWithOffset(0, "M", path.c_str(), &cache, &readOnly, "geheim") != 0)
        return 14;
    // The note file is written inside the mounted drive M and read back before unmounting.
    const std::string file = vmq::SystemRoot::driveMountPoint('M') + "/notiz.txt";
    std::ofstream(file) << "hallo";
    const bool written = slurp(file) == "hallo";
    int32_t force = 0;
    if (engine->UnMount("M", &force) != 0)
        return 15;
    // The drive is unmounted first, so a failed unmount (15) takes precedence over a failed write
    // check (16).
    return written ? 0 : 16;
}

TEST_F(InstallerProgramTest, InstallsForEveryUserAndTheCopyUninstalls)
{
    // Mode 0755 lets uid 65534 traverse the test root to reach the installed files.
    ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0);
    // A silent install as the current user must exit with 0.
    ASSERT_EQ(runProgram({Program, "-s"}), 0);
    EXPECT_EQ(slurp(fx.sub("VMQN8Engine.exe")), slurp(Program)); // copied under the uninstall entry's name
    // The install leaves no extraction folder behind.
    EXPECT_TRUE(extractionFolders().empty());

    const std::string userFolder = fx.sub("home-65534");
    ASSERT_TRUE(vmq::SystemRoot::ensureFolder(userFolder, 0700));
    ASSERT_EQ(::chown(userFolder.c_str(), 65534, 65534), 0);
    // The child runs as the unprivileged user and reports through its exit status; _exit skips the
    // parent's test teardown in the child.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(userOpensADrive(userFolder));
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    QString uninstall;
    // The install must have written an uninstall entry with an UninstallString value.
    ASSERT_TRUE(vmq::Registry::readString(vmq::RegistryRoot::LocalMachine,
                                          vmq::EngineInstaller::UninstallKey, "UninstallString", &uninstall));
    // The copy runs with the switches the entry uses: silent uninstall.
    ASSERT_EQ(runProgram({fx.sub("VMQN8Engine.exe"), "/s", "/u"}), 0);
    EXPECT_FALSE(std::filesystem::exists(systemFile("ZORA19.dll")));
    EXPECT_FALSE(std::filesystem::exists(driverFile("ZORA1964.sys")));
    EXPECT_FALSE(vmq::Registry::keyExists(vmq::RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\VMQE8Quor"));
    EXPECT_FALSE(vmq::Registry::keyExists(vmq::RegistryRoot::LocalMachine, vmq::EngineInstaller::UninstallKey));
    // The copy that ran the uninstall is itself left in place.
    EXPECT_TRUE(std::filesystem::exists(fx.sub("VMQN8Engine.exe")));
    EXPECT_TRUE(extractionFolders().empty());
}

TEST_F(InstallerProgramTest, AnotherUserIsRefusedAndNothingIsWritten)
{
    ASSERT_EQ(::chmod(fx.root().c_str(), 0755), 0);
    // setpriv runs the installer as uid and gid 65534 with no extra groups; 252 is the status the
    // switches tests give for iecNoRights.
    EXPECT_EQ(runProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", Program, "-s"}), 252);
    // A refused run creates neither the system folder, the machine hive nor the copy.
    EXPECT_FALSE(std::filesystem::exists(fx.sub("system32")));
    EXPECT_FALSE(std::filesystem::exists(vmq::SystemRoot::hklmHivePath()));
    EXPECT_FALSE(std::filesystem::exists(fx.sub("VMQN8Engine.exe")));
    EXPECT_TRUE(extractionFolders().empty());
}

} // namespace
