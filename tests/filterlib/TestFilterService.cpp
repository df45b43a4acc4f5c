// Starting and stopping the minifilter's service over a recorded service and clock.

#include "filterlib/FilterService.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace vmq::filter;

namespace {

class RecordingServiceHost : public FilterServiceHost {
public:
    uid_t uid = 0;
    uint32_t openError = 0;
    uint32_t startError = 0;
    uint32_t stopError = 0;
    std::deque<ServiceProgress> statuses; // one per query; the last one repeats
    std::vector<std::string> calls;
    std::vector<uint64_t> queryTimes;
    uint64_t now = 0;

    uid_t effectiveUid() override { return uid; }
    uint32_t openService(const char* name) override
    {
        calls.push_back(std::string("open ") + name);
        return openError;
    }
    uint32_t startService(const char*) override
    {
        calls.push_back("start");
        return startError;
    }
    uint32_t queryStatus(const char*, ServiceProgress* progress) override
    {
        calls.push_back("query");
        queryTimes.push_back(now);
        *progress = statuses.front();
        if (statuses.size() > 1)
            statuses.pop_front();
        return 0;
    }
    uint32_t stopService(const char*) override
    {
        calls.push_back("stop");
        return stopError;
    }
    void sleepMs(uint32_t ms) override { now += ms; }
    uint64_t tickMs() override { return now; }
};

ServiceProgress state(uint32_t s, uint32_t checkPoint = 0, uint32_t waitHint = 0) { return {s, checkPoint, waitHint}; }

} // namespace

TEST(FilterService, RunningServiceGivesZeroAtOnce)
{
    RecordingServiceHost host;
    host.startError = kErrorServiceAlreadyRunning;
    EXPECT_EQ(startFilterService(host), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string> {"open VMQuorFlt", "start"}));
}

TEST(FilterService, StartPendingIsPolledAtLeastASecondApart)
{
    RecordingServiceHost host;
    host.statuses = {state(ssStartPending, 1, 2000), state(ssStartPending, 2, 2000), state(ssRunning)};
    EXPECT_EQ(startFilterService(host), 0);
    ASSERT_EQ(host.queryTimes.size(), 3u);
    EXPECT_GE(host.queryTimes[1] - host.queryTimes[0], 1000u);
    EXPECT_GE(host.queryTimes[2] - host.queryTimes[1], 1000u);
}

TEST(FilterService, LongWaitHintsSleepAtMostTenSeconds)
{
    RecordingServiceHost host;
    host.statuses = {state(ssStartPending, 1, 300000), state(ssRunning)};
    EXPECT_EQ(startFilterService(host), 0);
    EXPECT_EQ(host.queryTimes[1] - host.queryTimes[0], 10000u);
}

TEST(FilterService, NeverZeroUnlessRunning)
{
    struct Case {
        const char* what;
        uint32_t startError;
        std::deque<ServiceProgress> statuses;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"stopped again after a good start", 0, {state(ssStopped)}, hresultFromWin32(kErrorServiceNotActive)},
        {"no progress within the wait hint", 0, {state(ssStartPending, 1, 3000)}, hresultFromWin32(kErrorServiceRequestTimeout)},
        {"the start's own error", 1058, {state(ssStopped)}, static_cast<int32_t>(0x80070422)},
        {"start failed, yet running", 1058, {state(ssRunning)}, 0},
        {"stop pending", 0, {state(ssStopPending)}, hresultFromWin32(kErrorServiceNotActive)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingServiceHost host;
        host.startError = c.startError;
        host.statuses = c.statuses;
        EXPECT_EQ(startFilterService(host), c.expected);
    }
}

TEST(FilterService, WithoutRootNothingIsTouched)
{
    RecordingServiceHost host;
    host.uid = 1000;
    EXPECT_EQ(startFilterService(host), static_cast<int32_t>(0x80070005));
    EXPECT_EQ(stopFilterService(host), static_cast<int32_t>(0x80070005));
    EXPECT_TRUE(host.calls.empty());
}

TEST(FilterService, OpenFailureAndStop)
{
    RecordingServiceHost host;
    host.openError = 1060;
    EXPECT_EQ(startFilterService(host), static_cast<int32_t>(0x80070424));
    host.openError = 0;
    EXPECT_EQ(stopFilterService(host), 0); // accepted: no waiting for the stopped state
    EXPECT_EQ(host.calls.back(), "stop");
    host.stopError = kErrorServiceNotActive;
    EXPECT_EQ(stopFilterService(host), static_cast<int32_t>(0x80070426));
}

TEST(FilterService, ResultRule)
{
    EXPECT_EQ(hresultFromWin32(5), static_cast<int32_t>(0x80070005));
    EXPECT_EQ(hresultFromWin32(0x12345), static_cast<int32_t>(0x80072345));
    EXPECT_EQ(hresultFromWin32(0), 0);
    EXPECT_EQ(hresultFromWin32(-7), -7);
}
