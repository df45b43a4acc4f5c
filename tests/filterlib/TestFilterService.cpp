// Starting and stopping the minifilter's service over a recorded service and clock.

#include "filterlib/FilterService.h"
#include "platform/Clock.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceManager.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace vmq::filter;
using vmq::ServiceStatus;
namespace svcerr = vmq::svcerr;

namespace {

// A service manager that answers from a script and records each call.
class RecordingServices : public vmq::ServiceControl {
public:
    // Each error field is returned by its call, so a test can make any step fail.
    uint32_t managerError = 0;
    uint32_t openError = 0;
    uint32_t startError = 0;
    uint32_t stopError = 0;
    std::deque<ServiceStatus> statuses; // one per query; the last one repeats
    std::vector<std::string> calls;
    std::vector<int64_t> queryTimes;
    vmq::ManualClock clock;

    uint32_t openManager() override
    {
        calls.push_back("manager");
        return managerError;
    }
    uint32_t openService(const std::string& name) override
    {
        calls.push_back("open " + name);
        return openError;
    }
    uint32_t createService(const vmq::ServiceConfig&) override { return 0; }
    uint32_t deleteService(const std::string&) override { return 0; }
    uint32_t startService(const std::string&) override
    {
        calls.push_back("start");
        return startError;
    }
    uint32_t stopService(const std::string&, ServiceStatus*) override
    {
        calls.push_back("stop");
        return stopError;
    }
    uint32_t queryStatus(const std::string&, ServiceStatus* status) override
    {
        calls.push_back("query");
        // The manual clock's time at each query lets tests measure how long the code slept between
        // polls.
        queryTimes.push_back(clock.nowMs());
        *status = statuses.front();
        if (statuses.size() > 1)
            statuses.pop_front();
        return 0;
    }
    uint32_t queryConfig(const std::string&, vmq::ServiceConfig*) override { return 0; }
};

// A status with only the state, checkpoint and wait hint set; both of the latter default to 0.
ServiceStatus state(uint32_t s, uint32_t checkPoint = 0, uint32_t waitHint = 0)
{
    ServiceStatus status;
    status.currentState = s;
    status.checkPoint = checkPoint;
    status.waitHint = waitHint;
    return status;
}

constexpr uint32_t ssStopped = vmq::ServiceStopped;
constexpr uint32_t ssStartPending = vmq::ServiceStartPending;
constexpr uint32_t ssStopPending = vmq::ServiceStopPending;
constexpr uint32_t ssRunning = vmq::ServiceRunning;

} // namespace

TEST(FilterService, RunningServiceGivesZeroAtOnce)
{
    RecordingServices host;
    // A start that reports the service already running counts as success, and no status is
    // queried.
    host.startError = svcerr::AlreadyRunning;
    EXPECT_EQ(startFilterService(host, host.clock), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string> {"manager", "open VMQuorFlt", "start"}));
}

TEST(FilterService, StartPendingIsPolledAtLeastASecondApart)
{
    RecordingServices host;
    host.statuses = {state(ssStartPending, 1, 2000), state(ssStartPending, 2, 2000), state(ssRunning)};
    EXPECT_EQ(startFilterService(host, host.clock), 0);
    ASSERT_EQ(host.queryTimes.size(), 3u);
    // With a 2000 ms wait hint and an advancing checkpoint, consecutive queries are at least 1000
    // ms apart on the manual clock.
    EXPECT_GE(host.queryTimes[1] - host.queryTimes[0], 1000u);
    EXPECT_GE(host.queryTimes[2] - host.queryTimes[1], 1000u);
}

TEST(FilterService, LongWaitHintsSleepAtMostTenSeconds)
{
    RecordingServices host;
    host.statuses = {state(ssStartPending, 1, 300000), state(ssRunning)};
    EXPECT_EQ(startFilterService(host, host.clock), 0);
    // A 300000 ms wait hint still gives exactly a 10000 ms gap between the two queries.
    EXPECT_EQ(host.queryTimes[1] - host.queryTimes[0], 10000u);
}

TEST(FilterService, NeverZeroUnlessRunning)
{
    struct Case {
        const char* what;
        uint32_t startError;
        std::deque<ServiceStatus> statuses;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"stopped again after a good start", 0, {state(ssStopped)}, hresultFromWin32(svcerr::NotActive)},
        {"no progress within the wait hint", 0, {state(ssStartPending, 1, 3000)}, hresultFromWin32(svcerr::RequestTimeout)},
        {"the start's own error", 1058, {state(ssStopped)}, static_cast<int32_t>(0x80070422)},
        {"start failed, yet running", 1058, {state(ssRunning)}, 0},
        {"stop pending", 0, {state(ssStopPending)}, hresultFromWin32(svcerr::NotActive)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingServices host;
        host.startError = c.startError;
        host.statuses = c.statuses;
        EXPECT_EQ(startFilterService(host, host.clock), c.expected);
    }
}

TEST(FilterService, WithoutRootNothingIsTouched)
{
    RecordingServices host;
    host.managerError = svcerr::AccessDenied;
    EXPECT_EQ(startFilterService(host, host.clock), static_cast<int32_t>(0x80070005));
    EXPECT_EQ(stopFilterService(host), static_cast<int32_t>(0x80070005));
    // A failure to open the manager stops both calls before any service is opened.
    EXPECT_EQ(host.calls, (std::vector<std::string> {"manager", "manager"}));

    // The machine's own manager refuses anyone but root.
    vmqtest::TempSystemRoot root;
    vmq::ServiceManager::Options options;
    // The real manager is told the caller is not an administrator, so both calls are refused with
    // the same result as the scripted manager.
    options.isAdministrator = [] { return false; };
    vmq::ServiceManager services(options);
    EXPECT_EQ(startFilterService(services, vmq::Clock::system()), static_cast<int32_t>(0x80070005));
    EXPECT_EQ(stopFilterService(services), static_cast<int32_t>(0x80070005));
}

TEST(FilterService, OpenFailureAndStop)
{
    RecordingServices host;
    host.openError = 1060;
    // 1060 is 0x424, so the open failure comes back as 0x80070424.
    EXPECT_EQ(startFilterService(host, host.clock), static_cast<int32_t>(0x80070424));
    host.openError = 0;
    EXPECT_EQ(stopFilterService(host), 0); // accepted: no waiting for the stopped state
    EXPECT_EQ(host.calls.back(), "stop");
    host.stopError = svcerr::NotActive;
    // The stop's own error is returned through the same 0x8007 rule.
    EXPECT_EQ(stopFilterService(host), static_cast<int32_t>(0x80070426));
}

TEST(FilterService, ResultRule)
{
    EXPECT_EQ(hresultFromWin32(5), static_cast<int32_t>(0x80070005));
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345 under the 0x8007 prefix.
    EXPECT_EQ(hresultFromWin32(0x12345), static_cast<int32_t>(0x80072345));
    EXPECT_EQ(hresultFromWin32(0), 0);
    // Zero stays zero, and a value that is already negative passes through unchanged.
    EXPECT_EQ(hresultFromWin32(-7), -7);
}
