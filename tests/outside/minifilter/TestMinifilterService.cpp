// The stand-in installed from its INF file, started and stopped as the service "VMQuorFlt",
// all through the filter library's exports.

#include "support/MachineNeeds.h"
#include "support/TempSystemRoot.h"

#include "core/VMQFilterEngine.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceManager.h"
#include "platform/SystemRoot.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 100; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whatever the test did, the service's process ends with it and the old folder comes back.
class ServiceGuard {
public:
    explicit ServiceGuard(const std::string& folder)
    {
        char buffer[PATH_MAX];
        m_previous = ::getcwd(buffer, sizeof(buffer)) ? buffer : "/";
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~ServiceGuard()
    {
        vmq::ServiceManager services;
        vmq::ServiceStatus status;
        if (services.queryStatus("VMQuorFlt", &status) == 0 && status.processId > 0
            && status.currentState != vmq::ServiceStopped) {
            ::kill(static_cast<pid_t>(status.processId), SIGTERM);
            eventually([&] { return ::kill(static_cast<pid_t>(status.processId), 0) != 0; });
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
    for (const char* file : {"VMQuorFlt.sys", "VMQuorFlt.inf", "RURivEri.inf"})
        fs::copy_file(std::string(VMQ_BIN_DIR) + "/" + file, program + "/" + file);
    ServiceGuard guard(program);
    auto filter = vmq::TVMQFilterEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL");
    ASSERT_TRUE(filter->IsLoaded());

    EXPECT_EQ(filter->StartFilter(), static_cast<int32_t>(0x80070424)); // not installed: 1060
    filter->InstallFilter();
    const std::string image = vmq::SystemRoot::systemFolder() + "/drivers/VMQuorFlt.sys";
    ASSERT_TRUE(fs::exists(image));

    ASSERT_EQ(filter->StartFilter(), 0);
    uint32_t version = 0;
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), 0);
    EXPECT_EQ(version, 0x00010000u);
    EXPECT_EQ(filter->StartFilter(), 0); // already running

    EXPECT_EQ(filter->StopFilter(), 0);
    EXPECT_TRUE(eventually([&] { return filter->GetVolumeMinifilterVersion(&version) == static_cast<int32_t>(0x80070002); }));
    EXPECT_TRUE(eventually([&] {
        vmq::ServiceStatus status;
        vmq::ServiceManager services;
        return services.queryStatus("VMQuorFlt", &status) == 0 && status.currentState == vmq::ServiceStopped;
    }));
    EXPECT_EQ(filter->StopFilter(), static_cast<int32_t>(0x80070426)); // 1062: not running

    filter->UninstallFilter();
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(vmq::Registry::keyExists(vmq::RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\VMQuorFlt"));
}
