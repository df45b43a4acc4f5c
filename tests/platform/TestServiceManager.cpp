/*
 * Tests ServiceManager, which keeps each service as a registry key under
 * SYSTEM\CurrentControlSet\Services. By default it runs the service image as a detached process
 * and tracks it through a .pid record; with the systemd backend it writes units and calls
 * systemctl. ServiceManagerTest requires root, uses a fresh TempSystemRoot, and copies in either
 * the built daemon or a stub image driven by a plan file. Its destructor kills every recorded
 * process. The tests follow create, start, query, stop and delete, the error codes for refusals,
 * image path resolution, and the systemd unit text, with a recorder taking the place of systemctl
 * calls that need a running systemd.
 */
#include "support/MachineNeeds.h"
#include "platform/ServiceManager.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/CommandRunner.h"
#include "platform/RegistryHive.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vmq;

namespace {

// Key is the registry key that createService fills for Name, so the two must name the same
// service.
const std::string Name = "VMQE8Quor";
const QString Key = "SYSTEM\\CurrentControlSet\\Services\\VMQE8Quor";

// Reads a whole file in binary mode, so NUL bytes such as those in /proc environ are kept. A file
// that cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the target's folders, copies the file over any old one and makes it executable. Errors
// go to ec, so nothing throws; the result is false if the copy or chmod fails.
bool copyExecutable(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) &&
           ::chmod(to.c_str(), 0755) == 0;
}

// Every service is created with these numbers; RefusalsAndFailures changes only startType, to 4,
// to get Disabled.
ServiceConfig driverConfig(const std::string& imagePath)
{
    ServiceConfig c;
    c.name = Name;
    c.displayName = Name;
    c.type = 1;
    c.startType = 1;
    c.errorControl = 1;
    c.imagePath = imagePath;
    return c;
}

class ServiceManagerTest : public ::testing::Test {
protected:
    // Services are root's.
    void SetUp() override { VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root); }
    vmqtest::TempSystemRoot root;
    ServiceManager services;

    // Reads each .pid record in the service record folder and sends SIGKILL to the number it
    // holds.
    ~ServiceManagerTest() override
    {
        // Whatever a test started ends with it.
        DIR* dir = ::opendir(serviceRecordFolder().c_str());
        if (!dir)
            return;
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pid") == 0) {
                // atol stops at the newline, so a record of a pid line and an image line yields
                // the pid.
                pid_t pid = static_cast<pid_t>(std::atol(slurp(serviceRecordFolder() + "/" + n).c_str()));
                // Pid 1 and the test process itself are skipped; one test writes this process's
                // own pid into a record.
                if (pid > 1 && pid != ::getpid())
                    ::kill(pid, SIGKILL);
            }
        }
        ::closedir(dir);
    }

    // Copies the built daemon to folder/ZORA1964.sys under the root and returns that path.
    std::string installDaemon(const std::string& folder = "system32/drivers")
    {
        const std::string image = root.sub(folder + "/ZORA1964.sys");
        EXPECT_TRUE(copyExecutable(std::string(VMQ_BIN_DIR) + "/ZORA1964.sys", image));
        return image;
    }

    // Installs the stub image with image.plan next to it. An empty plan is used where the image
    // must end at once.
    std::string installStub(const std::string& plan)
    {
        const std::string image = root.sub("system32/drivers/stub.sys");
        EXPECT_TRUE(copyExecutable(std::string(VMQ_TEST_BIN_DIR) + "/service_image_stub", image));
        EXPECT_TRUE(AtomicFile::write(image + ".plan", plan, nullptr, 0644));
        return image;
    }

    // Polls queryStatus until the state matches or the timeout passes. It returns the last state
    // seen, so a failed EXPECT shows what the state was.
    uint32_t waitForState(uint32_t wanted, int timeoutMs = 10000)
    {
        ServiceStatus s;
        vmqtest::waitUntil([&] {
            (void)services.queryStatus(Name, &s); // unread: the wait goes on
            return s.currentState == wanted;
        }, std::chrono::milliseconds(timeoutMs));
        return s.currentState;
    }
};

TEST_F(ServiceManagerTest, RunsTheImageDetachedAndStopsIt)
{
    const std::string image = installDaemon();
    ASSERT_EQ(services.openManager(), svcerr::Success);
    // A name with no record gives DoesNotExist even though the manager opened.
    ASSERT_EQ(services.openService(Name), svcerr::DoesNotExist);
    // Case does not matter below the Windows folder: "Drivers" is the "drivers" folder.
    ASSERT_EQ(services.createService(driverConfig("\\SystemRoot\\System32\\Drivers\\ZORA1964.sys")), svcerr::Success);
    // A second create for the same name fails with Exists, whatever its image path.
    EXPECT_EQ(services.createService(driverConfig("x")), svcerr::Exists);

    RegistryHive hive(RegistryRoot::LocalMachine);
    ASSERT_TRUE(hive.load());
    // The record's values are written in this order.
    EXPECT_EQ(hive.valueNames(Key), QStringList({"Type", "Start", "ErrorControl", "ImagePath", "DisplayName"}));
    uint32_t dword = 0;
    EXPECT_TRUE(hive.readDword(Key, "Start", &dword));
    EXPECT_EQ(dword, 1u);

    ASSERT_EQ(services.startService(Name), svcerr::Success);
    ServiceStatus status;
    ASSERT_EQ(services.queryStatus(Name, &status), svcerr::Success);
    EXPECT_EQ(status.currentState, ServiceRunning);
    ASSERT_GT(status.processId, 0);
    const std::string proc = "/proc/" + std::to_string(status.processId);
    // The running process's executable must be the copied image.
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/exe").string(), std::filesystem::canonical(image).string());
    std::string environ = slurp(proc + "/environ");
    // The environment must hold VMQ_SYSTEM_ROOT set to the test root. The trailing NUL makes the
    // whole value match, not just a prefix.
    EXPECT_NE(environ.find("VMQ_SYSTEM_ROOT=" + root.path() + '\0'), std::string::npos);
    // Detached: its own session, and not a child of whoever started it.
    std::istringstream stat(slurp(proc + "/stat").substr(slurp(proc + "/stat").rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    stat >> state >> ppid >> pgrp >> session;
    EXPECT_NE(ppid, ::getpid());
    EXPECT_NE(session, ::getsid(0));
    // The daemon's socket exists once start has returned.
    EXPECT_TRUE(std::filesystem::exists(SystemRoot::machineEngineSocket()));

    EXPECT_EQ(services.startService(Name), svcerr::AlreadyRunning);
    ServiceStatus stopping;
    ASSERT_EQ(services.stopService(Name, &stopping), svcerr::Success);
    // stopService returns at once with StopPending, and waitForState watches for the end.
    EXPECT_EQ(stopping.currentState, ServiceStopPending);
    EXPECT_EQ(waitForState(ServiceStopped), ServiceStopped);
    // Stopping a stopped service gives NotActive.
    EXPECT_EQ(services.stopService(Name, nullptr), svcerr::NotActive);

    EXPECT_EQ(services.deleteService(Name), svcerr::Success);
    // Deleting a stopped service removes its key at once.
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, Key));
    EXPECT_EQ(services.queryStatus(Name, &status), svcerr::DoesNotExist);
    EXPECT_EQ(services.deleteService(Name), svcerr::DoesNotExist);
}

// Installing over a running engine renames new files over the image: the running process
// shows "(deleted)" and must still be the service that a stop reaches.
TEST_F(ServiceManagerTest, AReplacedImageStillRuns)
{
    const std::string image = installDaemon();
    ASSERT_EQ(services.createService(driverConfig("\\SystemRoot\\system32\\drivers\\ZORA1964.sys")), svcerr::Success);
    ASSERT_EQ(services.startService(Name), svcerr::Success);
    ASSERT_TRUE(copyExecutable(image, image + ".new"));
    // After the rename, the running process's executable no longer matches the file at the image
    // path.
    ASSERT_EQ(::rename((image + ".new").c_str(), image.c_str()), 0);
    ServiceStatus status;
    EXPECT_EQ(services.queryStatus(Name, &status), svcerr::Success);
    EXPECT_EQ(status.currentState, ServiceRunning);
    ASSERT_EQ(services.stopService(Name, nullptr), svcerr::Success);
    EXPECT_EQ(waitForState(ServiceStopped), ServiceStopped);
}

TEST_F(ServiceManagerTest, ARunningServiceIsOnlyMarkedForDeletion)
{
    installDaemon();
    // A relative path without \SystemRoot also resolves below the root.
    ASSERT_EQ(services.createService(driverConfig("System32\\drivers\\ZORA1964.sys")), svcerr::Success);
    ASSERT_EQ(services.startService(Name), svcerr::Success);
    EXPECT_EQ(services.deleteService(Name), svcerr::Success);
    // Deleting a running service only marks it, so the key stays.
    EXPECT_TRUE(Registry::keyExists(RegistryRoot::LocalMachine, Key));
    EXPECT_EQ(services.deleteService(Name), svcerr::MarkedForDelete);
    // While the service is marked, create, start and a second delete all answer MarkedForDelete.
    EXPECT_EQ(services.createService(driverConfig("System32\\drivers\\ZORA1964.sys")), svcerr::MarkedForDelete);
    EXPECT_EQ(services.startService(Name), svcerr::MarkedForDelete);
    ASSERT_EQ(services.stopService(Name, nullptr), svcerr::Success);
    EXPECT_EQ(waitForState(ServiceStopped), ServiceStopped);
    // Stopping the marked service completes the deletion and removes the key.
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, Key));
}

TEST_F(ServiceManagerTest, AnotherProgramUnderTheRecordedPidIsNotTheService)
{
    const std::string image = installDaemon();
    ASSERT_EQ(services.createService(driverConfig("\\SystemRoot\\System32\\drivers\\ZORA1964.sys")), svcerr::Success);
    ASSERT_TRUE(SystemRoot::ensureFolder(serviceRecordFolder()));
    // The record names this test process with the daemon's image path. The process really runs the
    // test binary, so the record must not count as the running service.
    ASSERT_TRUE(AtomicFile::write(serviceRecordFolder() + "/" + Name + ".pid",
                                  std::to_string(::getpid()) + "\n" + image + "\n", nullptr, 0644));
    ServiceStatus status;
    ASSERT_EQ(services.queryStatus(Name, &status), svcerr::Success);
    EXPECT_EQ(status.currentState, ServiceStopped);
    EXPECT_EQ(services.stopService(Name, nullptr), svcerr::NotActive);
}

TEST_F(ServiceManagerTest, StartPendingWithTheImagesCheckpoints)
{
    installStub("2 1 3000 0\n2 2 3000 400\n4 0 0 400\n");
    ServiceConfig config = driverConfig("\\SystemRoot\\System32\\drivers\\stub.sys");
    ASSERT_EQ(services.createService(config), svcerr::Success);
    ASSERT_EQ(services.startService(Name), svcerr::Success);
    ServiceStatus status;
    EXPECT_EQ(services.queryStatus(Name, &status), svcerr::Success);
    // Start returns while the image still reports start pending, and the checkpoint and wait hint
    // it reports are passed through.
    EXPECT_EQ(status.currentState, ServiceStartPending);
    EXPECT_EQ(status.checkPoint, 1u);
    EXPECT_EQ(status.waitHint, 3000u);
    EXPECT_EQ(waitForState(ServiceRunning), ServiceRunning);
    ASSERT_EQ(services.stopService(Name, nullptr), svcerr::Success);
    EXPECT_EQ(waitForState(ServiceStopped), ServiceStopped);
}

TEST_F(ServiceManagerTest, RefusalsAndFailures)
{
    installStub("");
    ASSERT_EQ(services.createService(driverConfig("\\SystemRoot\\System32\\drivers\\stub.sys")), svcerr::Success);
    EXPECT_EQ(services.startService(Name), svcerr::ProcessAborted); // the image ended at once
    ServiceStatus status;
    EXPECT_EQ(services.queryStatus(Name, &status), svcerr::Success);
    EXPECT_EQ(status.currentState, ServiceStopped);
    ASSERT_EQ(services.deleteService(Name), svcerr::Success);

    ASSERT_EQ(services.createService(driverConfig("\\SystemRoot\\System32\\drivers\\missing.sys")), svcerr::Success);
    // An image path that resolves to no file gives FileNotFound at start.
    EXPECT_EQ(services.startService(Name), svcerr::FileNotFound);
    ASSERT_EQ(services.deleteService(Name), svcerr::Success);

    ServiceConfig disabled = driverConfig("\\SystemRoot\\System32\\drivers\\stub.sys");
    disabled.startType = 4;
    ASSERT_EQ(services.createService(disabled), svcerr::Success);
    // The disabled record is kept so the user queries below can read it.
    EXPECT_EQ(services.startService(Name), svcerr::Disabled);

    ServiceConfig escaping = driverConfig("x");
    for (const char* bad : {"", "..", "a/b", "a\\b"}) {
        escaping.name = bad;
        EXPECT_EQ(services.createService(escaping), svcerr::InvalidName) << bad;
    }

    ServiceManager::Options options;
    // isAdministrator is replaced so that this manager acts as an ordinary user.
    options.isAdministrator = [] { return false; };
    ServiceManager user(options);
    EXPECT_EQ(user.openManager(), svcerr::AccessDenied);
    EXPECT_EQ(user.createService(driverConfig("y")), svcerr::AccessDenied);
    EXPECT_EQ(user.startService(Name), svcerr::AccessDenied);
    EXPECT_EQ(user.stopService(Name, nullptr), svcerr::AccessDenied);
    EXPECT_EQ(user.deleteService(Name), svcerr::AccessDenied);
    EXPECT_EQ(user.queryStatus(Name, &status), svcerr::Success); // anyone may ask
    ServiceConfig read;
    // queryConfig is also open to users and shows the disabled service's startType of 4.
    ASSERT_EQ(user.queryConfig(Name, &read), svcerr::Success);
    EXPECT_EQ(read.startType, 4u);
}

TEST(ServiceImagePath, SystemRootIsTheWindowsFolderAndCaseIsIgnored)
{
    vmqtest::TempSystemRoot root;
    ASSERT_EQ(::mkdir(root.sub("system32").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.sub("system32/drivers").c_str(), 0755), 0);
    // \SystemRoot maps to the root, and existing folders match in any case, so DRIVERS finds
    // drivers.
    EXPECT_EQ(ServiceManager::resolveImagePath("\\SystemRoot\\System32\\DRIVERS\\a.sys"),
              root.sub("system32/drivers/a.sys"));
    // A folder that does not exist keeps the spelling it was given.
    EXPECT_EQ(ServiceManager::resolveImagePath("\\systemroot\\System32\\New\\a.sys"), root.sub("system32/New/a.sys"));
    // The .. steps are dropped instead of climbing, so the result stays under system32.
    EXPECT_EQ(ServiceManager::resolveImagePath("System32\\..\\..\\etc\\a"), root.sub("system32/etc/a"));
    // An absolute Unix path comes back unchanged.
    EXPECT_EQ(ServiceManager::resolveImagePath("/usr/sbin/x"), "/usr/sbin/x");
    EXPECT_EQ(ServiceManager::resolveImagePath("\\??\\C:\\x.sys"), "");
}

// Passes enable and disable on to the real systemctl (offline, on a root of its own) and
// records the rest, which needs a running systemd.
class SystemctlRecorder : public CommandRunner {
public:
    // Every argv that was run, in call order.
    std::vector<std::vector<std::string>> calls;
    // Text given as output to any show call.
    std::string showOutput;
    // Returns 0 for every recorded call. enable and disable still run for real, because the test
    // checks the wants link they create.
    int run(const std::vector<std::string>& argv, std::string* output) override
    {
        calls.push_back(argv);
        for (const std::string& a : argv)
            if (a == "enable" || a == "disable")
                return CommandRunner::system().run(argv, output);
        for (const std::string& a : argv)
            if (a == "show" && output)
                *output = showOutput;
        return 0;
    }
    // True if any argument of any recorded call equals verb.
    bool called(const std::string& verb) const
    {
        for (const auto& c : calls)
            for (const auto& a : c)
                if (a == verb)
                    return true;
        return false;
    }
};

TEST(SystemdServices, UnitIsValidAndEnablingAddsTheWantsLink)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root);
    vmqtest::TempSystemRoot root;
    const std::string image = root.sub("system32/drivers/ZORA1964.sys");
    ASSERT_TRUE(copyExecutable(std::string(VMQ_BIN_DIR) + "/ZORA1964.sys", image));
    const std::string systemdRoot = root.sub("sysroot");
    SystemctlRecorder recorder;
    ServiceManager::Options options;
    // Units go to a folder under sysroot and systemctl gets --root, so enable and disable act on
    // that tree only.
    options.backend = ServiceManager::Backend::Systemd;
    options.runner = &recorder;
    options.unitFolder = systemdRoot + "/etc/systemd/system";
    options.systemctlOptions = {"--root=" + systemdRoot};
    ServiceManager services(options);

    // create writes the unit, calls daemon-reload and enables the unit, which makes the wants
    // link.
    ASSERT_EQ(services.createService(driverConfig("\\SystemRoot\\System32\\drivers\\ZORA1964.sys")), svcerr::Success);
    const std::string unit = services.unitPath(Name);
    const std::string text = slurp(unit);
    // ExecStart names the resolved image, and the unit's environment carries the test root.
    EXPECT_NE(text.find("ExecStart=" + image + "\n"), std::string::npos);
    EXPECT_NE(text.find("Environment=VMQ_SYSTEM_ROOT=" + root.path() + "\n"), std::string::npos);
    // systemd-analyze verify checks the unit file on its own.
    EXPECT_EQ(CommandRunner::system().run({"systemd-analyze", "verify", "--man=no", unit}), 0) << text;
    const std::string wants = systemdRoot + "/etc/systemd/system/multi-user.target.wants/VMQE8Quor.service";
    struct stat st {};
    EXPECT_EQ(::lstat(wants.c_str(), &st), 0);
    EXPECT_TRUE(recorder.called("daemon-reload"));

    EXPECT_EQ(services.startService(Name), svcerr::Success);
    // start calls systemctl with the options first and the unit name last.
    EXPECT_EQ(recorder.calls.back(), (std::vector<std::string>{"systemctl", "--root=" + systemdRoot, "start",
                                                                "VMQE8Quor.service"}));
    // show returns these lines: ActiveState active maps to ServiceRunning and MainPID becomes the
    // process id.
    recorder.showOutput = "ActiveState=active\nMainPID=4242\n";
    ServiceStatus status;
    EXPECT_EQ(services.queryStatus(Name, &status), svcerr::Success);
    EXPECT_EQ(status.currentState, ServiceRunning);
    EXPECT_EQ(status.processId, 4242);
    EXPECT_EQ(services.startService(Name), svcerr::AlreadyRunning);
    EXPECT_EQ(services.stopService(Name, nullptr), svcerr::Success);
    // stop passes --no-block, so systemctl does not wait for the stop.
    EXPECT_EQ(recorder.calls.back(), (std::vector<std::string>{"systemctl", "--root=" + systemdRoot, "stop",
                                                                "--no-block", "VMQE8Quor.service"}));
    recorder.showOutput = "ActiveState=inactive\nMainPID=0\n";
    // With the unit reported inactive, delete removes the link, the unit file and the registry
    // key.
    EXPECT_EQ(services.deleteService(Name), svcerr::Success);
    EXPECT_NE(::lstat(wants.c_str(), &st), 0);
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, Key));
}

TEST(SystemdServices, UnitQuotesWhatSystemdWouldExpand)
{
    ServiceConfig config = driverConfig("");
    // The path has a blank, so it is quoted, and % and $ are each doubled: 100%$x becomes
    // 100%%$$x.
    const std::string text = ServiceManager::unitText(config, "/opt/a b/100%$x.sys");
    EXPECT_NE(text.find("ExecStart=\"/opt/a b/100%%$$x.sys\"\n"), std::string::npos);
}

// The daemon a user's requests make start threads and tools runs under a bound of its own: at
// the bound his request fails, nothing else on the machine does.
TEST(SystemdServices, UnitBoundsTheServicesTasks)
{
    // TasksMax=1024 must lie inside [Service], after its header and before [Install].
    const std::string text = ServiceManager::unitText(driverConfig(""), "/opt/vmq/ZORA1964.sys");
    const size_t service = text.find("[Service]\n");
    const size_t bound = text.find("\nTasksMax=1024\n");
    EXPECT_NE(bound, std::string::npos) << text;
    EXPECT_LT(service, bound);
    EXPECT_LT(bound, text.find("[Install]"));
}

} // namespace
