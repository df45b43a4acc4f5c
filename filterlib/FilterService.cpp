#include "filterlib/FilterService.h"

#include <algorithm>

namespace vmq::filter {

int32_t hresultFromWin32(int64_t error)
{
    if (error <= 0)
        return static_cast<int32_t>(error);
    return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

namespace {

// Managing services needs full access to the service table, which only root has.
uint32_t openWithFullAccess(FilterServiceHost& host)
{
    if (host.effectiveUid() != 0)
        return kErrorAccessDenied;
    return host.openService(kFilterServiceName);
}

} // namespace

int32_t startFilterService(FilterServiceHost& host)
{
    if (const uint32_t error = openWithFullAccess(host))
        return hresultFromWin32(error);
    const uint32_t startError = host.startService(kFilterServiceName);
    if (startError == kErrorServiceAlreadyRunning)
        return 0;

    ServiceProgress status;
    if (const uint32_t error = host.queryStatus(kFilterServiceName, &status))
        return hresultFromWin32(error);
    uint32_t checkPoint = status.CheckPoint;
    uint64_t lastProgress = host.tickMs();
    while (status.State == ssStartPending) {
        host.sleepMs(std::clamp<uint32_t>(status.WaitHint / 10, 1000, 10000));
        if (host.queryStatus(kFilterServiceName, &status) != 0)
            break;
        if (status.CheckPoint > checkPoint) {
            checkPoint = status.CheckPoint;
            lastProgress = host.tickMs();
        } else if (host.tickMs() - lastProgress > status.WaitHint) {
            break;
        }
    }
    if (status.State == ssRunning)
        return 0;
    if (startError != 0)
        return hresultFromWin32(startError);
    return hresultFromWin32(status.State == ssStartPending ? kErrorServiceRequestTimeout : kErrorServiceNotActive);
}

int32_t stopFilterService(FilterServiceHost& host)
{
    if (const uint32_t error = openWithFullAccess(host))
        return hresultFromWin32(error);
    return hresultFromWin32(host.stopService(kFilterServiceName));
}

} // namespace vmq::filter
