/*
 * Starts and stops the minifilter service through a ServiceControl and turns its Win32 error
 * numbers into HRESULTs. Starting waits on the given Clock for as long as the service reports a
 * pending start and its checkpoint keeps advancing.
 */
#include "filterlib/FilterService.h"

#include "platform/Clock.h"
#include "platform/ServiceControl.h"

#include <algorithm>

namespace vmq::filter {

int32_t hresultFromWin32(int64_t error)
{
    // Zero and negative values pass through unchanged. For example, 1053 becomes 0x8007041D, and
    // only the low 16 bits of larger errors are kept.
    if (error <= 0)
        return static_cast<int32_t>(error);
    return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

namespace {

// Full access to the manager (root only) and to the service.
uint32_t openForChange(ServiceControl& services)
{
    if (const uint32_t error = services.openManager())
        return error;
    return services.openService(kFilterServiceName);
}

} // namespace

int32_t startFilterService(ServiceControl& services, Clock& clock)
{
    if (const uint32_t error = openForChange(services))
        return hresultFromWin32(error);
    const uint32_t startError = services.startService(kFilterServiceName);
    if (startError == svcerr::AlreadyRunning)
        return 0;

    ServiceStatus status;
    if (const uint32_t error = services.queryStatus(kFilterServiceName, &status))
        return hresultFromWin32(error);
    uint32_t checkPoint = status.checkPoint;
    int64_t lastProgress = clock.nowMs();
    while (status.currentState == ServiceStartPending) {
        // The poll interval is a tenth of the wait hint, clamped to between 1 and 10 seconds: a
        // hint of 30000 ms polls every 3000 ms, and a hint of 0 polls every 1000 ms.
        clock.sleepMs(static_cast<int>(std::clamp<uint32_t>(status.waitHint / 10, 1000, 10000)));
        if (services.queryStatus(kFilterServiceName, &status) != 0)
            break;
        if (status.checkPoint > checkPoint) {
            checkPoint = status.checkPoint;
            lastProgress = clock.nowMs();
        } else if (clock.nowMs() - lastProgress > static_cast<int64_t>(status.waitHint)) {
            break;
        }
    }
    if (status.currentState == ServiceRunning)
        return 0;
    if (startError != 0)
        return hresultFromWin32(startError);
    return hresultFromWin32(status.currentState == ServiceStartPending ? svcerr::RequestTimeout : svcerr::NotActive);
}

int32_t stopFilterService(ServiceControl& services)
{
    if (const uint32_t error = openForChange(services))
        return hresultFromWin32(error);
    return hresultFromWin32(services.stopService(kFilterServiceName, nullptr));
}

} // namespace vmq::filter
