// The main program started as the user starts it, twice: a second start hands its drive file to
// the first, also while the first still waits for the engine, and ends with a status that says
// whether anyone took it.

#include "outside/engine/DriverFixture.h"
#include "outside/engine/EngineDriverApi.h"
#include "support/ChildProgram.h"
#include "support/MachineNeeds.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include "core/MountedDrives.h"
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vmqtest::waitUntil;

// The program's processes of one test: each writes to its own log, and whatever still runs when
// the test ends, also halfway, is ended.
class Starts {
public:
    ~Starts()
    {
        for (auto& [pid, status] : m_ended) {
            if (status >= 0 || ended(pid))
                continue;
            ::kill(pid, SIGTERM);
            if (!waitUntil([this, p = pid] { return ended(p); }, 10s)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    pid_t start(const std::vector<std::string>& arguments, const std::string& log)
    {
        const pid_t pid = vmqtest::StartChildProgram(std::string(VMQ_BIN_DIR) + "/VMQuor8", arguments, log, true);
        m_ended[pid] = -1;
        return pid;
    }
    bool running(pid_t pid) { return !ended(pid); }
    // The exit status once the process ended within the time; -1 when it still runs.
    int exitStatus(pid_t pid, std::chrono::milliseconds timeout)
    {
        (void)waitUntil([&] { return ended(pid); }, timeout);
        return m_ended[pid];
    }

private:
    bool ended(pid_t pid)
    {
        int& kept = m_ended[pid];
        int status = 0;
        if (kept < 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            kept = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return kept >= 0;
    }
    std::map<pid_t, int> m_ended; // -1 while it runs
};

// A stopped process goes on when the test ends, also halfway, before anything waits for it.
struct Stopped {
    explicit Stopped(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
    ~Stopped() { resume(); }
    void resume()
    {
        if (pid > 0)
            ::kill(pid, SIGCONT);
        pid = -1;
    }
    pid_t pid;
};

std::vector<std::string> openContainers(vmqtest::EngineDriverApi& api)
{
    vmq::MountedDrivesInfo info {};
    std::vector<std::string> paths;
    if (api.GetMountedDrives(&info) != 0)
        return paths;
    for (const vmq::MountedDrive& d : vmq::MountedDrivesOf(info))
        paths.push_back(d.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// `VMQuor8 a.vmq`, and while it still waits for the engine's answer `VMQuor8 b.vmq`: the second
// start keeps offering its line until the first has taken it, and both drives open.
TEST(VMQuor8Program, ASecondStartWhileTheFirstWaitsForTheEngineOpensBothDrives)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::DriverFixture fx;
    vmqtest::EngineDriverApi api;
    std::string missing;
    ASSERT_TRUE(api.load(missing)) << missing;
    ASSERT_TRUE(fx.start());
    const std::string a = fx.sub("a.vmq"), b = fx.sub("b.vmq");
    for (const std::string& drive : { a, b }) {
        int64_t size = 8 * 1024;
        int32_t fsFlag = 1, reserved = 0, quick = 1, expandable = 0;
        ASSERT_EQ(0, api.CreateNewVolumeEx(drive.c_str(), "geheim", "Z", &size, nullptr, 12, 0, 0, 0, 0, 0, 0,
                         &fsFlag, &reserved, &quick, &reserved, &expandable));
    }

    Starts starts;
    // The engine takes its requests but answers none yet.
    Stopped engine(fx.pid());
    const pid_t first = starts.start({ a, "-p=geheim" }, fx.sub("first.log"));
    ASSERT_TRUE(waitUntil([] { return vmq::NamedMutex::exists("VMQuor"); }, 60s));
    const pid_t second = starts.start({ b, "-p=geheim" }, fx.sub("second.log"));
    // The second start found no receiver yet: it says so in its log and goes on trying.
    ASSERT_TRUE(waitUntil([&] {
        return vmqtest::readFile(fx.sub("second.log")).find("its receiver is not there yet") != std::string::npos
            || !starts.running(second);
    }, 60s));
    ASSERT_TRUE(starts.running(second)) << vmqtest::readFile(fx.sub("second.log"));

    engine.resume();
    EXPECT_EQ(starts.exitStatus(second, 60s), 0) << vmqtest::readFile(fx.sub("second.log"));
    EXPECT_TRUE(waitUntil([&] { return openContainers(api) == std::vector<std::string> { a, b }; }, 60s))
        << vmqtest::readFile(fx.sub("first.log"));
    EXPECT_TRUE(starts.running(first)) << vmqtest::readFile(fx.sub("first.log"));
    for (const char* log : { "first.log", "second.log" })
        EXPECT_EQ(vmqtest::readFile(fx.sub(log)).find("unanswered"), std::string::npos) << log;
}

// A running instance that never takes the line: the second start ends without a message, but
// not as if it had been handed over.
TEST(VMQuor8Program, ASecondStartWhoseLineNobodyTakesEndsWithAFailureAndNoMessage)
{
    vmqtest::TempSystemRoot root;
    vmq::NamedMutex running;
    ASSERT_TRUE(running.create("VMQuor"));
    Starts starts;
    const pid_t second = starts.start({ root.sub("b.vmq") }, root.sub("second.log"));
    const int status = starts.exitStatus(second, 60s);
    const std::string log = vmqtest::readFile(root.sub("second.log"));
    EXPECT_NE(status, 0) << log;
    EXPECT_NE(status, -1) << log;
    EXPECT_EQ(log.find("unanswered"), std::string::npos) << log;
}
