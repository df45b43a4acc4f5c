#pragma once

// Starting and stopping the minifilter's service "VMQuorFlt" over the service manager, with the
// clock the waiting is measured and slept on.

#include <cstdint>

namespace vmq {
class Clock;
class ServiceControl;
} // namespace vmq

namespace vmq::filter {

constexpr const char* kFilterServiceName = "VMQuorFlt";

// A Win32 error as an HRESULT: e > 0 gives 0x80070000 | (e & 0xFFFF); 0 and below unchanged.
int32_t hresultFromWin32(int64_t error);

// 0 only when the service runs afterwards (or already ran). Otherwise the start's own error,
// 1053 when it is still starting after its wait hint, 1062 when it is not running.
int32_t startFilterService(ServiceControl& services, Clock& clock);
// 0 as soon as the stop request is accepted.
int32_t stopFilterService(ServiceControl& services);

} // namespace vmq::filter
