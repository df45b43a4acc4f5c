#pragma once

#include <cstdint>
#include <string>

namespace vmq {

// Result codes of the service calls, with the numbers Windows gives them.
namespace svcerr {
inline constexpr uint32_t Success = 0;
inline constexpr uint32_t FileNotFound = 2;
inline constexpr uint32_t PathNotFound = 3;
inline constexpr uint32_t AccessDenied = 5;
inline constexpr uint32_t InvalidName = 123;
inline constexpr uint32_t RequestTimeout = 1053;
inline constexpr uint32_t AlreadyRunning = 1056;
inline constexpr uint32_t Disabled = 1058;
inline constexpr uint32_t DoesNotExist = 1060;
inline constexpr uint32_t CannotAcceptControl = 1061;
inline constexpr uint32_t NotActive = 1062;
inline constexpr uint32_t ProcessAborted = 1067;
inline constexpr uint32_t MarkedForDelete = 1072;
inline constexpr uint32_t Exists = 1073;
inline constexpr uint32_t WriteFault = 29;
} // namespace svcerr

enum ServiceStateValue : uint32_t {
    ServiceStopped = 1,
    ServiceStartPending = 2,
    ServiceStopPending = 3,
    ServiceRunning = 4,
};

struct ServiceStatus {
    uint32_t currentState = ServiceStopped;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0; // ms
    int64_t processId = 0;
};

// A service as its key holds it (SYSTEM\CurrentControlSet\Services\<name> in HKLM).
struct ServiceConfig {
    std::string name;
    std::string displayName;
    uint32_t type = 1;         // 1 kernel driver, 2 file-system driver, 0x10 own process
    uint32_t startType = 3;    // 0 boot, 1 system, 2 automatic, 3 on demand, 4 disabled
    uint32_t errorControl = 1;
    std::string imagePath;     // as written: "\SystemRoot\System32\drivers\x.sys", or absolute
};

// The service manager as its callers see it. Every call returns 0 or one of the codes above.
// Changing calls need full access, which only root has (5 for anyone else); anyone may ask
// for a status or a configuration.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // Opening the manager with full access.
    [[nodiscard]] virtual uint32_t openManager() = 0;
    // Opening one service: 1060 when it does not exist.
    [[nodiscard]] virtual uint32_t openService(const std::string& name) = 0;
    [[nodiscard]] virtual uint32_t createService(const ServiceConfig& config) = 0;
    // A service whose image still runs is only marked; it goes when it has stopped.
    [[nodiscard]] virtual uint32_t deleteService(const std::string& name) = 0;
    [[nodiscard]] virtual uint32_t startService(const std::string& name) = 0;
    // Sends the stop control; returns as soon as it is accepted (`status`, may be null, then
    // shows the state it was accepted in).
    [[nodiscard]] virtual uint32_t stopService(const std::string& name, ServiceStatus* status) = 0;
    [[nodiscard]] virtual uint32_t queryStatus(const std::string& name, ServiceStatus* status) = 0;
    [[nodiscard]] virtual uint32_t queryConfig(const std::string& name, ServiceConfig* config) = 0;
};

} // namespace vmq
