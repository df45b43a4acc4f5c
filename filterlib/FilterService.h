#pragma once

// Starting and stopping the minifilter's service "VMQuorFlt", over a small host interface so
// that the waiting rules can be driven with a recorded service and a clock of the test's own.

#include <cstdint>
#include <sys/types.h>

namespace vmq::filter {

enum ServiceState : uint32_t {
    ssStopped = 1,
    ssStartPending = 2,
    ssStopPending = 3,
    ssRunning = 4,
};

struct ServiceProgress {
    uint32_t State = ssStopped;
    uint32_t CheckPoint = 0;
    uint32_t WaitHint = 0; // ms
};

// Win32 error codes the rules below use.
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorServiceRequestTimeout = 1053;
constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
constexpr uint32_t kErrorServiceNotActive = 1062;

class FilterServiceHost {
public:
    virtual ~FilterServiceHost() = default;
    virtual uid_t effectiveUid() = 0;
    // Each returns 0 or a Win32 error code.
    virtual uint32_t openService(const char* name) = 0;
    virtual uint32_t startService(const char* name) = 0;
    virtual uint32_t queryStatus(const char* name, ServiceProgress* progress) = 0;
    virtual uint32_t stopService(const char* name) = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    virtual uint64_t tickMs() = 0;
};

// A Win32 error as an HRESULT: e > 0 gives 0x80070000 | (e & 0xFFFF); 0 and below unchanged.
int32_t hresultFromWin32(int64_t error);

// 0 only when the service runs afterwards (or already ran). Otherwise the start's own error,
// 1053 when it is still starting after its wait hint, 1062 when it stopped again.
int32_t startFilterService(FilterServiceHost& host);
// 0 as soon as the stop request is accepted.
int32_t stopFilterService(FilterServiceHost& host);

constexpr const char* kFilterServiceName = "VMQuorFlt";

} // namespace vmq::filter
