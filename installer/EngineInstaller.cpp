/*
 * Installs or removes the engine library, the driver and its service, the installer's own copy and
 * an uninstall entry. FormCreate picks one of two payload stores by the detected system, parses
 * the switches and loads the engine library from the payload, then checks the rights and the
 * driver version. A silent run then performs the action at once; otherwise the window is shown and
 * Install or UnInstall runs later. Both actions go through runAction, which checks rights,
 * unmounts every engine drive, runs the steps and releases the engine. Every early end of
 * FormCreate calls Finish, and so does the destructor.
 */
#include "installer/EngineInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>

#include "contracts/EngineResultCodes.h"
#include "core/MessageBoxes.h"
#include "core/Privileges.h"
#include "core/RuntimeLibrary.h"
#include "core/WindowsVersion.h"
#include "installer/InstallerExitCode.h"
#include "installer/SystemFileWriter.h"
#include "installer/TmxStorage.h"
#include "installer/TmxStoredItem.h"
#include "platform/CaselessPath.h"
#include "platform/Clock.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceManager.h"
#include "platform/ShellFolders.h"
#include "platform/SystemErrorText.h"
#include "platform/SystemRoot.h"

#ifndef VMQ_PUBLISHER
// This is the Publisher value of the uninstall entry when the setup names none, and a build can
// define its own.
#define VMQ_PUBLISHER "Velmorande"
#endif

namespace vmq {

namespace {

// The texts here contain non-ASCII letters, so they are read as UTF-8; a Latin-1 conversion would
// garble them.
QString u(const char* text) { return QString::fromUtf8(text); }

const char* const TextLibraryFailed =
    "Die notwendigen Bibliotheken konnten nicht gefunden werden.\r\nDie Installation wird abgebrochen!";
const char* const TextNotNT = "Velmorande Quor 8 setzt\r\nWindows XP, Windows Vista oder Windows 7/8 voraus!";
const char* const TextNoRights =
    "Sie verfügen nicht über die notwendigen Nutzerrechte um Velmorande\r\nQuor zu installieren oder zu "
    "deinstallieren. Setzen Sie sich bitte mit Ihrem\r\nSystemadministrator in Verbindung.";
const char* const TextProcessCancelled = "Der aktuelle Vorgang wird abgebrochen.";
const char* const TextAskElevation = "Möchten Sie den Vorgang jetzt mit Administratorrechten ausführen?";
const char* const TextDriverTooNew = "Die aktuelle Velmorande Quor Engine Version kann nicht mit diesem "
                                     "\r\nDeinstallationsprogramm deinstalliert werden!";
const char* const TextUninstallFirst =
    "Sie müssen eventuell zunächst die vorhandene Velmorande Quor Engine\r\ndeinstallieren!";
const char* const TextInstallRights = "Sie benötigen Administrationsrechte um Velmorande Quor Engine zu installieren!";
const char* const TextUninstallRights =
    "Sie benötigen Administrationsrechte um die Velmorande Quor Engine zu deinstallieren!";
const char* const TextDriverRemovalFailed = "Die Deinstallation des Gerätetreibers ist fehlgeschlagen";
const char* const TextDriverInstallFailed = "Die Installation des Gerätetreibers ist fehlgeschlagen";
// In failedFile, the %s is replaced by the file name with QString::replace, not by a printf-style
// call.
const char* const TextInstallFileFailed =
    "Die Installation von %s ist fehlgeschlagen. Wollen Sie mit der Installation fortfahren?";
const char* const TextUninstallFileFailed =
    "Die Deinstallation von %s ist fehlgeschlagen. Wollen Sie mit der Deinstallation fortfahren?";

// This is the size of the buffer that GetMountedDrives fills; only its first four bytes, a bit
// mask of drive letters, are read here.
constexpr size_t MountedDrivesInfoSize = 13524;
// Items are processed in this order. Each name's first letter picks the target folder, 'D' the
// drivers folder and any other letter the system folder. Only "DDriver" is skipped, and only on
// 64-bit systems.
const std::array<const char*, 3> PayloadItems = {"LEnginedll", "DDriver", "DDriver64"};

bool uidZero() { return IsUserAdmin(); }

// A module's detached signature "<file>.sig" goes beside it, from the payload item named after
// the module's with "Sig" added. A payload without it (an older one) leaves none: a signature
// of the version before would not match.
bool ProcessSignature(TmxStorage& payload, const char* name, const std::string& target, bool uninstall)
{
    const std::string signature = target + ".sig";
    std::string error;
    // On uninstall no item is looked up, so the signature beside the module is always removed; a
    // missing payload item also removes it during install.
    TmxStoredItem* item = uninstall ? nullptr : payload.FindStoredItem(std::string(name) + "Sig");
    if (!item)
        return SystemFileWriter::Remove(signature, &error);
    try {
        // Unpacking may throw, and that counts as a failed write, like a false from Write.
        return SystemFileWriter::Write(signature, item->UnpackedItemStream(), 0644, &error);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QString InstallerResultText(bool uninstall, bool succeeded)
{
    const QString noRestart = u("\r\n\r\nUnter Windows Windows XP, Vista und Windows 7/8 ist kein Neustart nötig.");
    if (succeeded)
        return (uninstall ? u("Der Deinstallationsvorgang wurde erfolgreich abgeschlossen. ")
                          : u("Der Installationsvorgang wurde erfolgreich abgeschlossen. ")) +
               noRestart;
    return uninstall ? u("Die Deinstallation ist fehgeschlagen!\n\rEventuell müssen Sie einige Dateien manuell entfernen")
                     : u("Die Installation ist fehgeschlagen!");
}

EngineInstaller::EngineInstaller(TmxStorage& engineN, TmxStorage& engine10, InstallerHost& host, InstallerSetup setup)
    : m_engineN(engineN),
      m_engine10(engine10),
      m_payload(&engineN),
      m_host(host),
      m_setup(std::move(setup)),
      m_services(m_setup.services),
      m_clock(m_setup.clock ? *m_setup.clock : Clock::system())
{
    // Without a supplied service control, the installer owns a ServiceManager for its whole
    // lifetime; m_services points to one or the other.
    if (!m_services) {
        m_ownServices = std::make_unique<ServiceManager>();
        m_services = m_ownServices.get();
    }
}

// Finish may run here a second time after an early end in FormCreate, so Release and Remove are
// then called again.
EngineInstaller::~EngineInstaller() { Finish(); }

std::string EngineInstaller::SystemFolder() { return ShellFolders::folderPath(ShellFolders::System); }
std::string EngineInstaller::DriversFolder() { return resolveCaseless(SystemFolder(), "Drivers"); }
std::string EngineInstaller::WindowsFolder() { return ShellFolders::folderPath(ShellFolders::Windows); }

QString EngineInstaller::UninstallString()
{
    // A path with a space is quoted so the switches stay separate: a folder "/a b" gives "/a b/"
    // plus the copy's name in double quotes, followed by " /s /u".
    QString program = QString::fromStdString(WindowsFolder() + "/" + CopyFileName);
    if (program.contains(' '))
        program = '"' + program + '"';
    return program + " /s /u";
}

QString EngineInstaller::ImagePath(const std::string& driverFileName)
{
    // The path is built from a fixed prefix and does not depend on where DriversFolder resolves.
    return "\\SystemRoot\\System32\\drivers\\" + QString::fromStdString(driverFileName);
}

void EngineInstaller::log(const QString& line)
{
    // Messages are processed after each line, so the log updates during long, blocking steps.
    m_host.AppendLog(line);
    m_host.ProcessMessages();
}

void EngineInstaller::Wait(int milliseconds)
{
    // Waits in 100 ms steps and processes messages between them. The time rounds down: 250 gives
    // two steps, and anything under 100 gives none.
    for (int round = 0; round < milliseconds / 100; ++round) {
        m_clock.sleepMs(100);
        m_host.ProcessMessages();
    }
}

bool EngineInstaller::HasInstallRights() const
{
    // A hasInstallRights hook in the setup replaces the default uidZero check.
    return m_setup.hasInstallRights ? m_setup.hasInstallRights() : uidZero();
}

std::string EngineInstaller::ownExecutable() const
{
    return m_setup.ownExecutable.empty() ? std::string("/proc/self/exe") : m_setup.ownExecutable;
}

bool EngineInstaller::loadEngine()
{
    TmxStoredItem* item = m_payload->FindStoredItem("LEnginedll");
    std::string error;
    // When the payload has no library item, this fails without trying to load, and the loader's
    // error text is not used.
    return item && m_engine.Load(*item, m_libraryFileName, ShellFolders::tempFolder(), &error);
}

EngineInstaller::StartOutcome EngineInstaller::FormCreate(const QStringList& parameters)
{
    const TOS& os = DetectedWindowsVersion();
    // The product value 20 selects the second store passed to the constructor, and any other value
    // selects the first; everything below reads from m_payload.
    m_payload = os.product == 20 ? &m_engine10 : &m_engineN;
    m_programFolder = RuntimeLibrary::programFolder() + "/";
    m_is64 = os.is64Bit;
    if (TmxStoredItem* library = m_payload->FindStoredItem("LEnginedll"))
        m_libraryFileName = library->FileName();
    // On 64-bit systems the driver name comes from "DDriver64". If the item is missing, the name
    // stays as it was.
    if (TmxStoredItem* driver = m_payload->FindStoredItem(m_is64 ? "DDriver64" : "DDriver"))
        m_driverFileName = driver->FileName();

    m_switches = InstallerSwitches::Parse(parameters);

    // Every early end records the exit code, marks the run as ending and releases the library
    // before returning End.
    auto end = [this](int code) {
        m_exitCode = code;
        m_ending = true;
        Finish();
        return StartOutcome::End;
    };
    // The checks run in this order: library, system, rights, driver version. Only the system
    // message is also shown in a silent run.
    if (!loadEngine()) {
        if (!m_switches.silent)
            MessageBoxOk(u(TextLibraryFailed), mtError);
        return end(iecLibraryFailed);
    }
    if (!os.isNT) {
        MessageBoxOk(u(TextNotNT), mtError);
        return end(iecNotNT);
    }
    if (!HasInstallRights()) {
        // When the user accepted elevation, the elevated run's code is already in m_exitCode and
        // is kept.
        if (!m_switches.silent && offerElevation())
            return end(m_exitCode);
        if (!m_switches.silent)
            MessageBoxOk(u(TextNoRights) + "\r\n" + u(TextProcessCancelled), mtError);
        return end(iecNoRights);
    }
    m_driverRunning = m_engine.GetDriverStatus() == 0;
    m_driverVersion = m_engine.GetDriverVersion();
    // A running driver newer than NewestUninstallableVersion blocks only uninstalling; installing
    // over it goes on.
    if (m_driverRunning && m_driverVersion > static_cast<int>(NewestUninstallableVersion) && m_switches.uninstall) {
        if (!m_switches.silent)
            MessageBoxOk(u(TextDriverTooNew), mtError);
        return end(iecDriverTooNew);
    }
    if (m_switches.silent) {
        // A silent run's outcome is its exit code, which the action sets.
        if (m_switches.uninstall)
            (void)UnInstall();
        else
            (void)Install();
        m_ending = true;
        Finish();
        return StartOutcome::End;
    }
    // The caller shows the window, and the action runs later through Install or UnInstall.
    return StartOutcome::ShowWindow;
}

// Without root the installer offers to run itself through pkexec, silently, and reports that
// run's outcome. False when the user declines (or no elevation is available).
bool EngineInstaller::offerElevation()
{
    if (!m_setup.runElevated)
        return false;
    // Any answer other than yes counts as declined and returns false without running anything.
    if (MessageBoxEx(u(TextNoRights) + "\r\n\r\n" + u(TextAskElevation), mtConfirmation, mbYes | mbNo) != mrYes)
        return false;
    // The elevated run repeats this run's switches with silent set, so it reports back through its
    // exit status.
    InstallerSwitches elevated = m_switches;
    elevated.silent = true;
    const int status = m_setup.runElevated(elevated.Parameters());
    // pkexec's own refusals: 126 (not authorised, dismissed), 127 (not authenticated).
    int code = status == 126 || status == 127 ? iecNoRights : ExitCodeOfStatus(status);
    m_exitCode = code;
    switch (code) {
    case iecDone:
        MessageBoxOk(InstallerResultText(m_switches.uninstall, true), mtInformation);
        break;
    case iecNoRights:
        MessageBoxOk(u(TextNoRights) + "\r\n" + u(TextProcessCancelled), mtError);
        break;
    case iecLibraryFailed:
        MessageBoxOk(u(TextLibraryFailed), mtError);
        break;
    case iecDriverTooNew:
        MessageBoxOk(u(TextDriverTooNew), mtError);
        break;
    case iecNotNT:
        break; // the elevated run showed this one itself
    default:
        MessageBoxOk(InstallerResultText(m_switches.uninstall, false), mtError);
        break;
    }
    // Returns true whatever the outcome, because the elevated run happened and its result has been
    // shown.
    return true;
}

bool EngineInstaller::UnmountAllEngineDrives()
{
    std::vector<uint8_t> info(MountedDrivesInfoSize, 0);
    const int32_t result = m_engine.GetMountedDrives(info.data());
    if (result == 0) {
        uint32_t mask = 0;
        std::memcpy(&mask, info.data(), sizeof(mask));
        // Bits 0 to 25 stand for drives A to Z; a mask of 0x5 unmounts A and then C. The first
        // unmount that fails stops the loop and returns false.
        for (int bit = 0; bit < 26; ++bit) {
            if (!(mask & (1u << bit)))
                continue;
            const char letter[2] = {static_cast<char>('A' + bit), 0};
            int32_t force = 0;
            if (m_engine.UnMount(letter, &force) != 0)
                return false;
        }
        return true;
    }
    if (result == vmqc::rc::WrongDriverVersion && !m_switches.uninstall && !m_switches.silent)
        MessageBoxOk(u(TextUninstallFirst), mtWarning);
    // These three errors mean the driver cannot report any drives, which counts as nothing
    // mounted; any other error fails.
    return result == vmqc::rc::WrongDriverVersion || result == vmqc::rc::DriverNotReady ||
           result == vmqc::rc::DriverNotAnswering;
}

// What install and uninstall share: the rights, the busy window, closing every drive first,
// and the exit code of a silent run.
bool EngineInstaller::runAction(const char* rightsText, const std::function<bool()>& steps)
{
    if (!HasInstallRights()) {
        if (!m_switches.silent)
            MessageBoxOk(u(rightsText), mtError);
        m_exitCode = iecNoRights;
        m_ending = true;
        return false;
    }
    // The log is cleared and the window marked busy only after rights are confirmed.
    m_host.ClearLog();
    m_host.SetBusy(true);
    bool ok = UnmountAllEngineDrives();
    if (!ok) {
        log(u("Kritischer Fehler:UnmountError"));
        m_exitCode = iecUnmountFailed;
    } else {
        ok = steps();
    }
    // The engine is released after the steps whatever their outcome, and before the window leaves
    // the busy state.
    m_engine.Release();
    m_host.SetBusy(false);
    // In a silent run this replaces any code set earlier, including iecUnmountFailed.
    if (m_switches.silent)
        m_exitCode = ok ? iecDone : iecSilentFailed;
    return ok;
}

bool EngineInstaller::Install()
{
    return runAction(TextInstallRights, [this] {
        (void)m_engine.DriverDetach(); // a library not attached to the driver has nothing to detach
        Wait(500);
        log(u("Deinitialisiere Quor Bibliotheken"));
        if (m_is64)
            log(u("Installiere Treiber für 64 BIT AMD Systeme"));
        // The chain stops at the first failure. The old service goes before files are replaced,
        // and the uninstall entry is written before the new service is created.
        return RemoveDriverService() && ProcessPayloadFiles() && WriteUninstallEntry() && InstallDriverService();
    });
}

bool EngineInstaller::UnInstall()
{
    return runAction(TextUninstallRights, [this] {
        log(u("Deinitialisiere Quor Bibliotheken"));
        Wait(1000);
        // The service is removed before its files, with a one-second pause on each side.
        if (!RemoveDriverService())
            return false;
        Wait(1000);
        return ProcessPayloadFiles() && DeleteUninstallEntry();
    });
}

bool EngineInstaller::RemoveDriverService()
{
    const std::string name = ServiceName;
    auto failed = [&](uint32_t error) {
        if (!m_switches.silent) {
            MessageBoxOk(SystemErrorText(error), mtError);
            MessageBoxOk(u(TextDriverRemovalFailed), mtError);
        }
        return false;
    };
    if (uint32_t e = m_services->openManager())
        return failed(e);
    log(u("Halte Service %1 an").arg(ServiceName));
    ServiceStatus status;
    // States 2, 3 and 5 count as pending; each loop below waits on them for at most five seconds.
    auto pending = [&] {
        return status.currentState == 2 || status.currentState == 3 || status.currentState == 5;
    };
    // When the status cannot be read, stopping is skipped and deletion is tried straight away.
    if (m_services->queryStatus(name, &status) == 0) {
        for (int i = 0; i < 5 && pending(); ++i) {
            Wait(1000);
            (void)m_services->queryStatus(name, &status); // unread: the last state stands
        }
        if (status.currentState != ServiceStopped) {
            // Stopping the driver closes every drive by force: only when a fresh look finds none.
            if (!UnmountAllEngineDrives()) {
                log(u("Kritischer Fehler:UnmountError"));
                m_exitCode = iecUnmountFailed;
                return false;
            }
            // The mask is read again after unmounting; if that read fails, the mask stays 0 and
            // the stop goes ahead.
            std::vector<uint8_t> info(MountedDrivesInfoSize, 0);
            uint32_t mask = 0;
            if (m_engine.GetMountedDrives(info.data()) == 0)
                std::memcpy(&mask, info.data(), sizeof(mask));
            if (mask != 0) {
                log(u("Kritischer Fehler:UnmountError"));
                m_exitCode = iecUnmountFailed;
                return false;
            }
            // When the stop request is refused, the wait and the state check are skipped and
            // deletion is tried anyway.
            if (m_services->stopService(name, &status) == 0) {
                // Unread: the last state stands, and a service that does not stop fails below.
                (void)m_services->queryStatus(name, &status);
                for (int i = 0; i < 5 && pending(); ++i) {
                    Wait(1000);
                    (void)m_services->queryStatus(name, &status);
                }
                if (status.currentState != ServiceStopped && status.currentState != ServiceStopPending)
                    return failed(svcerr::CannotAcceptControl);
            }
        }
    }
    log(u("Lösche %1").arg(ServiceName));
    const uint32_t deleted = m_services->deleteService(name);
    // A service that is already gone, or already marked for deletion, counts as removed.
    if (deleted == 0 || deleted == svcerr::DoesNotExist || deleted == svcerr::MarkedForDelete)
        return true;
    return failed(deleted);
}

bool EngineInstaller::InstallDriverService()
{
    const QString file = QString::fromStdString(m_driverFileName);
    // Failures here are only logged, never shown in a message box, unlike in RemoveDriverService.
    auto failed = [&](uint32_t error) {
        log(u(TextDriverInstallFailed) + " " + SystemErrorText(error) + " " + QString::number(error));
        return false;
    };
    if (uint32_t e = m_services->openManager())
        return failed(e);
    log(u("Installiere Treiber ") + file);
    ServiceConfig config;
    config.name = ServiceName;
    config.displayName = ServiceName;
    config.type = 1;
    config.startType = 1;
    config.errorControl = 1;
    config.imagePath = ImagePath(m_driverFileName).toStdString();
    // Creating, opening and starting run in this order, and a service that already runs counts as
    // started.
    if (uint32_t e = m_services->createService(config))
        return failed(e);
    if (uint32_t e = m_services->openService(ServiceName))
        return failed(e);
    log(u("Starte Treiber ") + file);
    const uint32_t started = m_services->startService(ServiceName);
    if (started == 0 || started == svcerr::AlreadyRunning)
        return true;
    return failed(started);
}

bool EngineInstaller::failedFile(const QString& fileName)
{
    log(u("Fehler bei: ") + fileName);
    // True means go on with the next file; a run that is not silent asks the user.
    if (m_switches.silent)
        return true; // a silent run goes on; the step has failed all the same
    const QString question = u(m_switches.uninstall ? TextUninstallFileFailed : TextInstallFileFailed);
    return MessageBoxEx(QString(question).replace("%s", fileName), mtWarning, mbYes | mbNo) == mrYes;
}

bool EngineInstaller::ProcessPayloadFiles()
{
    bool ok = true;
    for (const char* name : PayloadItems) {
        if (std::strcmp(name, "DDriver") == 0 && m_is64)
            continue;
        TmxStoredItem* item = m_payload->FindStoredItem(name);
        // The item name's first letter, upper-cased, is the kind that picks the folder and, on
        // install, the file mode: 0755 for 'D', 0644 for the rest.
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        std::string folder = kind == 'D' ? DriversFolder() : kind == 'W' ? WindowsFolder() : SystemFolder();
        // A missing payload item keeps the item name as the file name, so an uninstall still
        // targets a file of that name.
        const std::string fileName = item ? item->FileName() : std::string(name);
        const QString display = QString::fromStdString(fileName);
        const std::string target = folder + "/" + fileName;
        bool done = false;
        std::string error;
        if (!m_switches.uninstall) {
            if (item && SystemRoot::ensureFolder(folder, 0755)) {
                try {
                    const mode_t mode = kind == 'D' ? 0755 : 0644;
                    done = SystemFileWriter::Write(target, item->UnpackedItemStream(), mode, &error);
                } catch (const std::exception&) {
                    done = false;
                }
            }
            struct stat st {};
            // The target must then exist as a regular file. The check uses lstat, so a symbolic
            // link there does not pass, and the signature step must also succeed.
            done = done && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   ProcessSignature(*m_payload, name, target, false);
            if (done)
                log(u("Kopiere ") + display);
        } else {
            done = SystemFileWriter::Remove(target, &error) && ProcessSignature(*m_payload, name, target, true);
            if (done)
                log(u("Lösche ") + QString::fromStdString(target));
        }
        // In a silent run any failure makes the result false while the loop goes on. In an
        // interactive run, a user who chooses to go on leaves the result true, and a no ends the
        // step at once.
        if (!done) {
            const bool goOn = failedFile(display);
            if (m_switches.silent)
                ok = false;
            if (!goOn)
                return false;
        }
    }
    // The installer copies itself only after every payload file has succeeded.
    if (!m_switches.uninstall && ok)
        ok = CopySelfToWindowsDir();
    return ok;
}

bool EngineInstaller::CopySelfToWindowsDir()
{
    const QString display = u(CopyFileName);
    std::string error;
    const std::string folder = WindowsFolder();
    if (SystemRoot::ensureFolder(folder, 0755) &&
        SystemFileWriter::Copy(ownExecutable(), folder + "/" + CopyFileName, 0755, &error)) {
        log(u("Kopiere ") + display);
        return true;
    }
    log(u("Fehler bei: ") + display);
    return false;
}

bool EngineInstaller::WriteUninstallEntry()
{
    // Without the switch, no entry is written and the step succeeds.
    if (!m_switches.writeUninstallEntry)
        return true;
    const QString key = UninstallKey;
    const QString publisher = m_setup.publisher.isEmpty() ? u(VMQ_PUBLISHER) : m_setup.publisher;
    QString error;
    // The writes stop at the first failure, whose text is left in error.
    const bool ok = Registry::createKey(RegistryRoot::LocalMachine, key, &error) &&
                    Registry::writeString(RegistryRoot::LocalMachine, key, "UninstallString", UninstallString(), &error) &&
                    Registry::writeDword(RegistryRoot::LocalMachine, key, "NoModify", 1, &error) &&
                    Registry::writeDword(RegistryRoot::LocalMachine, key, "NoRepair", 1, &error) &&
                    Registry::writeString(RegistryRoot::LocalMachine, key, "DisplayName",
                                          u("Velmorande Quor 8 Encryption"), &error) &&
                    Registry::writeString(RegistryRoot::LocalMachine, key, "Publisher", publisher, &error);
    // An empty error text falls back to the system text for a write fault.
    if (!ok && !m_switches.silent)
        MessageBoxOk(error.isEmpty() ? SystemErrorText(svcerr::WriteFault) : error, mtError);
    return ok;
}

bool EngineInstaller::DeleteUninstallEntry()
{
    const QString key = UninstallKey;
    // A missing key counts as already deleted.
    if (!Registry::keyExists(RegistryRoot::LocalMachine, key))
        return true; // 2: not found
    QString error;
    if (Registry::deleteKey(RegistryRoot::LocalMachine, key, &error))
        return true;
    if (!m_switches.silent)
        MessageBoxOk(error.isEmpty() ? SystemErrorText(svcerr::WriteFault) : error, mtError);
    return false;
}

void EngineInstaller::Finish()
{
    m_engine.Release();
    // Release comes before Remove, and both also run again from the destructor.
    m_engine.Remove();
}

} // namespace vmq
