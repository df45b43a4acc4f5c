#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "installer/InstallerSwitches.h"
#include "installer/TemporaryEngine.h"

namespace vmq {

class Clock;
class ServiceControl;
class TmxStorage;

// The result dialog's text of an install or uninstall.
QString InstallerResultText(bool uninstall, bool succeeded);

// What the installer's window offers its rules; a silent run has none of it.
class InstallerHost {
public:
    virtual ~InstallerHost() = default;
    virtual void ClearLog() {}
    virtual void AppendLog(const QString& line) { (void)line; }
    virtual void SetBusy(bool on) { (void)on; }
    virtual void ProcessMessages() {}
};

// What the rules run on; a test replaces parts of it.
struct InstallerSetup {
    ServiceControl* services = nullptr;            // null: the machine's service table
    Clock* clock = nullptr;                        // null: the system clock
    std::function<bool()> hasInstallRights;        // null: effective uid 0
    // Runs this program elevated with the given switches and returns its exit status (0..255);
    // null: elevation is not offered.
    std::function<int(const QStringList& switches)> runElevated;
    std::string ownExecutable;                     // empty: the running program
    QString publisher;                             // empty: the build's setting
};

// The engine installer's rules: start-up checks, install, uninstall and what they are made of.
// The window (TForm1) holds the widgets and calls these; the messages go through the dialog
// family, so a test answers them.
class EngineInstaller {
public:
    static constexpr const char* ServiceName = "VMQE8Quor";
    static constexpr const char* UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VMQE8ENG";
    static constexpr const char* CopyFileName = "VMQN8Engine.exe";
    static constexpr uint32_t NewestUninstallableVersion = 2201;

    enum class StartOutcome { End, ShowWindow };
    enum class MultiAction { Install, UnInstall, Quit };

    EngineInstaller(TmxStorage& engineN, TmxStorage& engine10, InstallerHost& host, InstallerSetup setup = {});
    ~EngineInstaller();

    // The start-up of the window: choose the payload, read the switches, load the temporary
    // engine, check system, rights and driver; a silent run does its action here.
    StartOutcome FormCreate(const QStringList& parameters);

    [[nodiscard]] bool Install();
    [[nodiscard]] bool UnInstall();
    [[nodiscard]] bool UnmountAllEngineDrives();
    [[nodiscard]] bool ProcessPayloadFiles();
    [[nodiscard]] bool CopySelfToWindowsDir();
    [[nodiscard]] bool RemoveDriverService();
    [[nodiscard]] bool InstallDriverService();
    [[nodiscard]] bool WriteUninstallEntry();
    [[nodiscard]] bool DeleteUninstallEntry();
    bool HasInstallRights() const;
    // Releases the temporary engine and removes its file (every end runs this).
    void Finish();

    int InstallerExitCode() const { return m_exitCode; }
    bool Ending() const { return m_ending; }
    bool Silent() const { return m_switches.silent; }
    bool UninstallMode() const { return m_switches.uninstall; }
    const InstallerSwitches& Switches() const { return m_switches; }
    bool DriverRunning() const { return m_driverRunning; }
    bool Is64Bit() const { return m_is64; }
    TmxStorage& Payload() const { return *m_payload; }
    const std::string& DriverFileName() const { return m_driverFileName; }

    // The folders the payload goes to: the system folder, its "Drivers" folder (any case), and
    // the Windows folder.
    static std::string SystemFolder();
    static std::string DriversFolder();
    static std::string WindowsFolder();
    static QString UninstallString();
    static QString ImagePath(const std::string& driverFileName);

    // Waiting as the window does it: rounds of 100 ms, messages served after each.
    void Wait(int milliseconds);

private:
    void log(const QString& line);
    [[nodiscard]] bool runAction(const char* rightsText, const std::function<bool()>& steps);
    [[nodiscard]] bool loadEngine();
    [[nodiscard]] bool offerElevation();
    bool failedFile(const QString& fileName);
    std::string ownExecutable() const;

    TmxStorage& m_engineN;
    TmxStorage& m_engine10;
    TmxStorage* m_payload;
    InstallerHost& m_host;
    InstallerSetup m_setup;
    std::unique_ptr<ServiceControl> m_ownServices;
    ServiceControl* m_services;
    Clock& m_clock;
    TemporaryEngineLibrary m_engine;

    InstallerSwitches m_switches;
    std::string m_programFolder;
    std::string m_libraryFileName;
    std::string m_driverFileName;
    bool m_is64 = false;
    bool m_driverRunning = false;
    int m_driverVersion = 0;
    bool m_ending = false;
    int m_exitCode = 0;
};

} // namespace vmq
