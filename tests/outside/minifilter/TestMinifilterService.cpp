// The stand-in installed from its INF file, started and stopped as the service "VMQuorFlt",
// all through the filter library's exports.

#include "support/MachineNeeds.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include "core/VMQFilterEngine.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceManager.h"
#include "platform/SystemRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Whatever the test did, the service's process ends with it and the old folder comes back.
class ServiceGuard {
public:
    // Records the current folder, or "/" when getcwd fails, before moving into `folder`. A failed
    // chdir is only a non-fatal test failure, so the destructor still runs and restores the saved
    // folder.
    explicit ServiceGuard(const std::string& folder)
    {
        char buffer[PATH_MAX];
        m_previous = ::getcwd(buffer, sizeof(buffer)) ? buffer : "/";
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    // Ends the service's process only when the status query succeeds, a process id is known and
    // the state is not stopped. It then sends SIGTERM and polls until kill(pid, 0) fails, which
    // means the process is gone; the wait's result is ignored.
    ~ServiceGuard()
    {
        vmq::ServiceManager services;
        vmq::ServiceStatus status;
        if (services.queryStatus("VMQuorFlt", &status) == 0 && status.processId > 0
            && status.currentState != vmq::ServiceStopped) {
            ::kill(static_cast<pid_t>(status.processId), SIGTERM);
            vmqtest::waitUntil([&] { return ::kill(static_cast<pid_t>(status.processId), 0) != 0; });
        }
        [[maybe_unused]] int r = ::chdir(m_previous.c_str());
    }

private:
    std::string m_previous;
};

} // namespace

TEST(MinifilterService, InstalledStartedStoppedAndRemovedThroughTheLibrary)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root);
    vmqtest::TempSystemRoot root;
    const std::string program = root.sub("program");
    fs::create_directories(program);
    // The copies are made before the guard exists, so they are already in the folder when the
    // guard makes it the current one.
    for (const char* file : {"VMQuorFlt.sys", "VMQuorFlt.inf", "RURivEri.inf"})
        fs::copy_file(std::string(VMQ_BIN_DIR) + "/" + file, program + "/" + file);
    // Declared before the engine, so it is destroyed after it: the engine goes first, then the
    // process is ended and the old folder restored.
    ServiceGuard guard(program);
    auto filter = vmq::TVMQFilterEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL");
    ASSERT_TRUE(filter->IsLoaded());

    // Starting before InstallFilter must give the not-installed code, which shows the temporary
    // root begins without the service.
    EXPECT_EQ(filter->StartFilter(), static_cast<int32_t>(0x80070424)); // not installed: 1060
    filter->InstallFilter();
    const std::string image = vmq::SystemRoot::systemFolder() + "/drivers/VMQuorFlt.sys";
    ASSERT_TRUE(fs::exists(image));

    // ASSERT here because every later step expects a running service.
    ASSERT_EQ(filter->StartFilter(), 0);
    uint32_t version = 0;
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), 0);
    EXPECT_EQ(version, 0x00010000u);
    // A second start of a running service returns 0 rather than an error.
    EXPECT_EQ(filter->StartFilter(), 0); // already running

    EXPECT_EQ(filter->StopFilter(), 0);
    // StopFilter may return before the service has ended, so the failing version query and the
    // stopped state are each polled rather than checked once.
    EXPECT_TRUE(vmqtest::waitUntil([&] { return filter->GetVolumeMinifilterVersion(&version) == static_cast<int32_t>(0x80070002); }));
    EXPECT_TRUE(vmqtest::waitUntil([&] {
        vmq::ServiceStatus status;
        vmq::ServiceManager services;
        return services.queryStatus("VMQuorFlt", &status) == 0 && status.currentState == vmq::ServiceStopped;
    }));
    EXPECT_EQ(filter->StopFilter(), static_cast<int32_t>(0x80070426)); // 1062: not running

    // The return of UninstallFilter is not checked; the removed image and registry key show the
    // outcome.
    filter->UninstallFilter();
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(vmq::Registry::keyExists(vmq::RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\VMQuorFlt"));
}

// A service status that cannot be written (here its file's place is taken by a folder) is told
// on the program's standard error, the service's log, and the program serves all the same.
TEST(MinifilterService, UnwrittenStatusIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the minifilter runs as root";
    vmqtest::TempSystemRoot root;
    const std::string status = root.sub("VMQuorFlt.status");
    const std::string errors = root.sub("stderr.txt");
    fs::create_directories(status);
    // The child sends its standard error to `errors` and runs the image. O_CLOEXEC closes only the
    // first descriptor at exec, while descriptor 2 from dup2 survives. Exit code 126 marks a
    // failed redirection and 127 a failed exec.
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, 2) < 0)
            ::_exit(126);
        ::setenv("VMQ_SERVICE_STATUS", status.c_str(), 1);
        const std::string image = std::string(VMQ_BIN_DIR) + "/VMQuorFlt.sys";
        ::execl(image.c_str(), image.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    auto text = [&] {
        std::ifstream in(errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Seeing "listening on" proves the program serves even though its status could not be written.
    const bool served = vmqtest::waitUntil([&] { return text().find("listening on") != std::string::npos; });
    ::kill(child, SIGTERM);
    int exitStatus = -1;
    ::waitpid(child, &exitStatus, 0);
    EXPECT_TRUE(served) << text();
    EXPECT_NE(text().find("VMQuorFlt: service status: cannot rename a temporary file to " + status), std::string::npos)
        << text();
    // A failed rename must leave no temporary file beside the status path.
    EXPECT_FALSE(fs::exists(status + ".tmp"));
}
