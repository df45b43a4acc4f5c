#pragma once

// The portable launcher's working state and its rules, without a window: start-up (switches,
// mutexes, extracting and loading the engine, the driver for this session, a drive glued behind
// the launcher), opening its one drive, and closing everything. The form only calls in here.

#include "core/DriveOpenChecks.h"
#include "core/SecureString.h"
#include "installer/TmxStorage.h"
#include "installer/ExtractionFolder.h"
#include "launcher/LauncherSwitches.h"
#include "launcher/VMQInterfaceDyn.h"
#include "platform/NamedMutex.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vmq {

struct TSlotInfo {
    std::string Letter = "0";   // "0" = free
    std::string Path = "frei";  // "frei" when free
    int32_t Number = 0;
};

enum class VagantStart {
    ShowWindow,       // engine ready: show the window (and open the drive when auto-mount is set)
    EndSilently,      // second instance, failed library write
    EndAfterMessage,  // a message said why
    RestartedElevated,
    HandedOver,       // a temporary copy of the bare launcher opens the glued drive
};

enum class VagantOpen {
    Opened,
    Stopped,  // nothing to open, cancelled, or an engine error shown: the launcher waits
    Ended,    // the file was refused and close-all-and-exit ran
};

class VagantSession {
public:
    // Everything the session asks of the desktop; tests replace what they need.
    struct Environment {
        std::string ownExecutable;  // empty: the running program
        std::function<bool()> isAdministrator;
        // Starts a program and returns at once; false when it could not be started.
        std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> startProcess;
        // Starts the own program elevated with " -elev="; true once it runs elevated. False when
        // it did not: `error` is then the system's number for a start that failed, 0 when the
        // user refused.
        std::function<bool(const std::string& program, int& error)> startElevated;
        // Shows a folder in the file manager, or the notes document; false when nothing started.
        // A viewer that starts and then fails (xdg-open without a file manager ends with 3)
        // calls `whenFailed` later, on the event loop.
        std::function<bool(const std::string& path, std::function<void()> whenFailed)> openPath;
        std::function<void(const QString& caption)> onMainButtonCaption;
        std::function<void(bool afterAutoMount)> onToTray;
        QWidget* dialogParent = nullptr;
    };

    static constexpr const char* ElevationMutex = "VMQMRM8";
    static constexpr const char* SelfGlueMutex = "SelfGlue";
    static constexpr const char* InstanceMutex = "VMQVaGlue";
    static constexpr int64_t LargeExecutableSize = 12400500;

    VagantSession();
    explicit VagantSession(Environment environment);
    ~VagantSession();  // closes what is still open and removes what was extracted
    VagantSession(const VagantSession&) = delete;
    VagantSession& operator=(const VagantSession&) = delete;

    VagantStart Start(const std::vector<std::string>& arguments);
    // The window's side, once it exists.
    void SetUi(std::function<void(const QString&)> onCaption, std::function<void(bool)> onToTray, QWidget* parent)
    {
        m_env.onMainButtonCaption = std::move(onCaption);
        m_env.onToTray = std::move(onToTray);
        m_env.dialogParent = parent;
    }

    // The main button "Laufwerk laden": opening the one drive.
    VagantOpen OpenDrive();
    bool CloseAllDrives();
    // True when everything is closed and the program may end.
    bool CloseAndExit();
    // A suspend with the check box set: the first open drive is closed (engine and driver stay).
    bool CloseOnSuspend();

    // The key-file dialog hands a key over (the key-file mark is set).
    void SetKeyFromKeyFile(const SecureString& key, const std::string& keyFileName);
    void WipeCachedPassword();
    bool AskDrivePassword(const QString& prompt);

    bool ShowHelpDocument();
    bool RunEngineInstaller();
    bool EngineSetupAvailable() const;
    // Done at the very end of a temporary copy: its own executable goes away.
    void RemoveOwnCopy();

    // State, for the form and for tests.
    const LauncherSwitches& Switches() const { return m_switches; }
    const std::array<TSlotInfo, 8>& Slots() const { return m_slots; }
    bool AutoMount() const { return m_autoMount; }
    void ClearAutoMount() { m_autoMount = false; }
    bool Glued() const { return m_glued; }
    bool DriverReady() const { return m_driverReady; }
    bool TemporaryDriver() const { return m_temporaryDriver; }
    bool Ending() const { return m_ending; }
    const std::string& PayloadSetName() const { return m_payloadSet; }
    const std::string& LibraryPath() const { return m_libraryPath; }
    const std::string& DriverPath() const { return m_driverPath; }
    std::string ExtractionPath() const { return m_extraction.path(); }
    std::string ProgramFolder() const { return m_programFolder; }
    const std::string& OwnExecutable() const { return m_ownExecutable; }
    launcher::TVMQEngine* Engine() const { return m_engine.get(); }
    const QString& MainButtonCaption() const { return m_caption; }

    int FindFreeSlot() const;
    // The first slot that holds a drive; -1 when none.
    int FirstUsedSlot() const;
    int FindSlotByContainer(const std::string& path) const;
    static std::string FreeDriveLetters();

    // The letter a cached password is wiped to; kept so that a test can see the wipe.
    static const char* WipedPasswordFiller();
    bool CachedPasswordIsWiped() const { return m_cacheWiped; }

private:
    VagantStart startUp(const std::vector<std::string>& arguments);
    bool loadTemporaryDriver();
    VagantStart lookForGluedDrive();
    bool restartElevated();
    bool extractItem(TmxStorage& store, const char* itemName, const std::string& fileName, std::string& path);
    // The steps of opening the one drive, in their order (OpenDrive composes them); a step's
    // refusal is told in the launcher's own words, an empty one not at all.
    std::string DriveFileToOpen(); // the glued drive, the one of "-v=", or one looked for
    std::string chooseDriveFile();
    static DriveOpenChecks OpenChecks();
    OpenStep NotYetOpen(const std::string& driveFile) const;
    bool obtainKey(const std::string& driveFile);
    std::string chooseLetter();
    static OpenStep NotOnNetwork(const std::string& driveFile);
    OpenStep HoldsDrive(const std::string& driveFile, int64_t& offset, int32_t& version);
    OpenStep Mount(int64_t offset, const std::string& letter, const std::string& driveFile, int32_t version);
    void AfterMount(int slot, const std::string& letter, const std::string& driveFile);
    static bool tell(const OpenStep& step);
    // What the main button does next: load the drive, or close it and end.
    enum class MainButtonMode { Load, Close };
    void setMode(MainButtonMode mode);
    void releaseEngine();
    bool unmountSlot(TSlotInfo& slot);

    Environment m_env;
    LauncherSwitches m_switches;
    std::string m_ownExecutable;
    std::string m_programFolder;
    std::string m_tempFolder;
    std::string m_payloadSet;
    std::string m_libraryPath;
    std::string m_driverPath;
    std::string m_notesPath;
    TmxStorage m_engineStore;
    TmxStorage m_infoStore;
    ExtractionFolder m_extraction;
    std::unique_ptr<launcher::TVMQEngine> m_engine;
    NamedMutex m_instanceMutex;
    NamedMutex m_selfGlueMutex;
    NamedMutex m_elevationMutex;
    SecureString m_pad;
    SecureString m_cachedPassword;  // scrambled with the pad
    bool m_keyFileMark = false;
    bool m_cacheWiped = true;
    std::string m_keyFileName;
    std::array<TSlotInfo, 8> m_slots {};
    bool m_driverReady = false;
    bool m_temporaryDriver = false;
    bool m_autoMount = false;
    bool m_glued = false;
    bool m_ending = false;
    bool m_large = false;
    MainButtonMode m_mode = MainButtonMode::Load;
    QString m_caption = QStringLiteral("Laufwerk laden");
};

} // namespace vmq
