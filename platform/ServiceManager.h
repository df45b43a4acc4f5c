#pragma once

#include <string>
#include <vector>

#include "platform/ServiceControl.h"

namespace vmq {

class Clock;
class CommandRunner;

// The machine's service table: one key per service under SYSTEM\CurrentControlSet\Services in
// the HKLM hive of the system root. Starting a service starts its image as a detached process
// (own session, standard streams on /dev/null, a fixed environment that carries the system root
// and VMQ_SERVICE_STATUS) and records its pid in <runtime>/services/<name>.pid; a pid counts only
// while /proc/<pid>/exe is still that image. The image reports its state by writing
// "<state> <checkpoint> <wait hint ms>" into the file named by VMQ_SERVICE_STATUS (written to a
// temporary name and renamed): until then it is start-pending, and startService() returns once
// it has reported. Stopping sends SIGTERM.
//
// Where systemd runs the machine (and no system root is set), a unit
// <unit folder>/<name>.service runs the image instead; the key stays the table.
class ServiceManager : public ServiceControl {
public:
    enum class Backend { Processes, Systemd };
    struct Options {
        Backend backend = Backend::Processes;
        Clock* clock = nullptr;           // null: the system clock
        CommandRunner* runner = nullptr;  // null: the system's (systemctl)
        std::string unitFolder = "/etc/systemd/system";
        std::vector<std::string> systemctlOptions; // given before each systemctl verb, e.g. "--root=<dir>"
        int startTimeoutMs = 30000;
        bool (*isAdministrator)() = nullptr; // null: effective uid 0
    };

    ServiceManager(); // the backend this machine has
    explicit ServiceManager(const Options& options);

    static Backend machineBackend();
    static std::string serviceKey(const std::string& name); // "SYSTEM\CurrentControlSet\Services\<name>"
    // The image's file: "\SystemRoot\" and a relative path start at the Windows folder (the
    // system root); parts are matched without case. Empty when the path has no Linux form.
    static std::string resolveImagePath(const std::string& imagePath);
    // The most threads and processes a service's unit lets it have (TasksMax).
    static constexpr unsigned ServiceTasksMax = 1024;
    // The unit systemd runs for the service.
    static std::string unitText(const ServiceConfig& config, const std::string& image);
    std::string unitPath(const std::string& name) const;

    [[nodiscard]] uint32_t openManager() override;
    [[nodiscard]] uint32_t openService(const std::string& name) override;
    [[nodiscard]] uint32_t createService(const ServiceConfig& config) override;
    [[nodiscard]] uint32_t deleteService(const std::string& name) override;
    [[nodiscard]] uint32_t startService(const std::string& name) override;
    [[nodiscard]] uint32_t stopService(const std::string& name, ServiceStatus* status) override;
    [[nodiscard]] uint32_t queryStatus(const std::string& name, ServiceStatus* status) override;
    [[nodiscard]] uint32_t queryConfig(const std::string& name, ServiceConfig* config) override;

private:
    bool administrator() const;
    [[nodiscard]] bool readKey(const std::string& name, ServiceConfig* config, bool* markedForDelete) const;
    [[nodiscard]] uint32_t processStatus(const std::string& name, ServiceStatus* status);
    [[nodiscard]] uint32_t systemdStatus(const std::string& name, ServiceStatus* status);
    [[nodiscard]] uint32_t startProcess(const std::string& name, const std::string& image);
    [[nodiscard]] uint32_t removeKeyAndUnit(const std::string& name);
    [[nodiscard]] int systemctl(const std::vector<std::string>& arguments, std::string* output = nullptr);

    Options m_options;
    Clock& m_clock;
    CommandRunner& m_runner;
};

// Where a started service's records lie: <runtime>/services.
std::string serviceRecordFolder();

} // namespace vmq
