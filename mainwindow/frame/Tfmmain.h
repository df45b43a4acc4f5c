#pragma once

// The main window: a frame that builds the areas, wires them together in one place and runs
// the start and the end. It owns the engine, the settings file and the areas' hosts (the
// window's side of each area, one Tfmmain_<area>.cpp each, declared in TfmmainHosts.h).
// The frame's own files are listed in the README's layout table.

#include "mainwindow/frame/StartState.h"
#include "mainwindow/common/StartupFiles.h"
#include "mainwindow/frame/TfmmainServices.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/Page.h"
#include "platform/NamedMutex.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QTimer;

class CreateWizard;
class DriveSlots;
class DriveStatusBar;
class DriveToolsPanel;
class FavouritesBar;
class LinkOpener;
class LockedWindow;
class Navigation;
class OptionsPage;
class PartitionsArea;
class PkiPage;
class SystemEvents;
class SystemTray;
class ToolsPage;
class WorkgroupArea;

namespace vmq {
class DriveEngine;
class Desktop;
class OpenDriveCheck;
class SlotService;
class CardArea;
class CardTokenEvents;
class CommanderPanel;
class DriveOperations;
class IniFile;
class InstanceArea;
class KeyArea;
class MessageDialogs;
class RunState;
class TokenArea;
class UpkeepArea;
struct ProgramOptions;
}

class Tfmmain : public QMainWindow {
    Q_OBJECT

public:
    explicit Tfmmain(TfmmainServices services = TfmmainServices::Real(), QWidget* parent = nullptr);
    ~Tfmmain() override;

    // ---- start and end ----
    // The start-up sequence; false when the start was aborted (the window must not be shown).
    bool FormCreate();
    const vmq::StartState& StartState() const { return FStart; }
    void HandleStartupChecks();
    void HandleDeferredStart();
    void TmrShowTimer();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void HandleQueryEndSession();
    // Saves and releases everything at the end; false when a save failed (the user was told).
    bool ShutdownCleanup();
    // After drives opened or closed: the tray image and the close-all button follow.
    void UpdateTrayIcon();

    // ---- what the window knows of this machine and this run ----
    bool IsAdministrator() const { return FIsAdministrator; }
    bool ClosingAllOrEnding() const { return FClosingAll || FSessionEnding; }
    const vmq::CompanyInfo& Company() const { return FCompany; }
    QString DataFolder() const { return FDataFolder; }
    vmq::IniFile* Settings() const { return FSettings.get(); }
    vmq::TVMQEngine* Engine() const { return FEngine.get(); }
    vmq::TVMQFilterEngine* Filter() const { return FFilterLoaded ? FFilter.get() : nullptr; }
    bool EngineAvailable() const;
    int64_t LargestDriveSize() const { return FLargestDriveSize; }
    vmq::NamedMutex& InstanceMutex() { return FInstanceMutex; }
    bool ElevatedHandOver() const { return FElevatedHandOver; }
    bool SessionEnding() const { return FSessionEnding; }

    // ---- settings ----
    void LoadSettings();
    // Writes the settings file; false (and the user told which file) when it fails.
    bool SaveSettings();
    const vmq::ProgramOptions& Options() const;
    // Any key of the settings file: "" when absent or without a settings file.
    QString ReadStringFromIni(const QString& section, const QString& key) const;
    // Writes the key (and so the file); "" when done or without a settings file, else why not.
    QString WriteStringToIni(const QString& section, const QString& key, const QString& value);

    // ---- the areas ----
    DriveSlots& SlotsArea() const { return *m_slots; }
    vmq::SlotService& Slots() const { return *m_slotService; }
    vmq::MessageDialogs& Messages() const { return *m_messages; }
    Navigation& Nav() const { return *m_nav; }
    LinkOpener& Links() const { return *m_links; }
    vmq::Desktop& Desk() const { return *m_desktop; }
    DriveStatusBar& DriveStatus() const { return *m_driveStatus; }
    SystemTray& Tray() const { return *m_tray; }
    vmq::InstanceArea& Instance(); // made when first asked for
    vmq::UpkeepArea& Upkeep() const { return *m_upkeep; }
    vmq::DriveOperations& Drives() const { return *m_drives; }
    vmq::KeyArea& Keys() const { return *m_keys; }
    WorkgroupArea& Workgroup() const { return *m_workgroup; }
    PkiPage& Pki() const { return *m_pki; }
    DriveToolsPanel& DriveTools() const { return *m_driveTools; }
    PartitionsArea& Partitions() const { return *m_partitions; }
    FavouritesBar& FavouritesArea() const { return *m_favourites; }
    vmq::CommanderPanel& Commander() const { return *m_commander; }
    SystemEvents& Events() const { return *m_events; }
    vmq::CardArea& Cards() const { return *m_cardArea; }
    vmq::TokenArea& Tokens() const { return *m_tokens; }
    vmq::CardTokenEvents& CardEvents() const { return *m_cardTokenEvents; }
    CreateWizard& Wizard() const { return *m_wizard; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The close-all of the exit; true when no drive is left open (the window may close).
    bool CloseAllDrivesAtExit();
    // What the areas read of this run: its start and end, the program folder and the settings file.
    const vmq::RunState& RunState();
    // ---- composing, one area at a time (each in its Tfmmain_<area>.cpp) ----
    void buildKeys();
    void buildDrives();
    void buildSystemEvents();
    void buildAreas();
    void buildSlots(QWidget* parent);
    void buildDriveTools(QWidget* parent);
    void buildOptions();
    void buildPartitions();
    void buildPki();
    void buildTools();
    void buildFavourites();
    void buildWorkgroup();
    void buildCommander();
    void buildCreateWizard();
    void buildStatusBar();
    void buildLinks();
    void buildActions();
    void buildUpkeep();
    void buildCards();
    void buildTokens();
    // ---- wiring: what one area tells another goes through the frame here ----
    void wireAreas();
    void wirePages();
    void wireSlots();
    void wireDrives();
    void wireDriveTools();
    void LayoutToolsTabs();

    // ---- start-up steps, in the order FormCreate runs them ----
    void ResetStartState();
    void ReadProgramFolder();
    void MakeSessionKeys();
    bool LoadEngine();
    void SetupFolders();
    void OfferPortableDrives();
    void CheckAdministratorRights();
    void PrepareCreateButton();
    void RestrictPartitionsToAdministrators();
    bool HandOverToRunningInstance(); // true: another instance runs and has the command line
    void ResetWindowAreas();
    void OpenSettingsFile();
    void ShowFirstTabs();
    void OfferCardProtection();
    void ShowDriverVersion();
    void SetupFilterButton();
    bool DriverAnswers();
    void ActivateMailslotReceiver();
    void CaptionTabs();
    void ReadSettingsAndVersion();
    void ShowFileAssociation();
    void ShowDrivesAndHome();
    void RunCommandLine();
    void LoadFavouritesAndHistory();
    void RegisterInApplicationList();
    void ShowAesNiState();
    void LoadFilterLibrary();
    void FormShow();
    void ShowNewVersionNote(int wizardHeight);
    void AskAboutNewVersion();
    void LoadCertificateSettings();
    void DetectCloudFolders();

    // ---- end steps ----
    // Favourites, history and settings; every failure told in one message naming its files.
    bool SaveAll();
    void ReportSaveFailures(const QStringList& failures);
    bool CloseDrivesOnEnd();
    void NotifyCompanionDriveGoes(const std::string& letter);

    // ---- state ----
    TfmmainServices FServices;
    // What the start found out and whether the program ends; the areas read it. The F-names
    // below are the frame's own names for its fields.
    vmq::ProgramRun m_run;
    std::unique_ptr<vmq::TVMQEngine> FEngine;
    // The areas' typed engine: over FEngine, whenever that is loaded.
    std::unique_ptr<vmq::DriveEngine> m_engine;
    // Whether a file is open as a drive, here or elsewhere; over the slots and the engine.
    std::unique_ptr<vmq::OpenDriveCheck> m_openDrives;
    std::unique_ptr<vmq::TVMQFilterEngine> FFilter;
    std::unique_ptr<vmq::IniFile> FSettings;
    vmq::CompanyInfo& FCompany = m_run.Company;
    vmq::NamedMutex FInstanceMutex; // "VMQuor": released for an elevated restart, taken again when refused
    QString& FProgramFolder = m_run.ProgramFolder;
    QString& FDataFolder = m_run.DataFolder;
    QString& FLauncherFolder = m_run.LauncherFolder;
    QString FLauncherPath, FWordListPath, FDesktopFolder;
    bool& FFilterLoaded = m_run.FilterLoaded;
    int64_t FLargestDriveSize = 0;
    int32_t& FDriverVersion = m_run.DriverVersion;
    uint32_t& FFilterVersion = m_run.FilterVersion;
    bool FIsAdministrator = false;
    bool FLauncherPresent = false;
    vmq::StartState FStart;
    bool FCleanupDone = false;
    bool& FClosing = m_run.Closing;
    bool& FSessionEnding = m_run.SessionEnding;
    bool& FClosingAll = m_run.ClosingAll;
    bool& FSilentClose = m_run.SilentClose;
    bool FElevatedHandOver = false;
    qint64 FIdleReference = 0;

    // The window's side of every area: it outlives the areas below, the state above outlives both.
    struct Hosts;
    std::unique_ptr<Hosts> m_hosts;

    // ---- areas: widgets are the window's children, the others its own ----
    // Shared by reference: every area shows its messages through the one family and reads the
    // options that the options page edits.
    std::unique_ptr<vmq::MessageDialogs> m_messages;
    std::unique_ptr<vmq::ProgramOptions> m_programOptions;
    std::unique_ptr<vmq::SlotService> m_slotService; // the slots every area reads and changes
    std::unique_ptr<vmq::KeyArea> m_keys;
    std::unique_ptr<vmq::InstanceArea> m_instance;
    std::unique_ptr<SystemEvents> m_events;
    std::unique_ptr<vmq::CardArea> m_cardArea;
    std::unique_ptr<vmq::TokenArea> m_tokens;
    std::unique_ptr<vmq::CardTokenEvents> m_cardTokenEvents;
    std::unique_ptr<vmq::UpkeepArea> m_upkeep;
    vmq::DriveOperations* m_drives = nullptr;
    DriveSlots* m_slots = nullptr;
    DriveToolsPanel* m_driveTools = nullptr;
    bool m_driveToolsAwayForWizard = false; // the panel made way for the wizard and comes back after it
    PartitionsArea* m_partitions = nullptr;
    Navigation* m_nav = nullptr;
    LinkOpener* m_links = nullptr;
    std::unique_ptr<vmq::Desktop> m_desktop;
    SystemTray* m_tray = nullptr;
    LockedWindow* m_lockedWindow = nullptr;
    DriveStatusBar* m_driveStatus = nullptr;
    OptionsPage* m_options = nullptr;
    ToolsPage* m_tools = nullptr;
    FavouritesBar* m_favourites = nullptr;
    WorkgroupArea* m_workgroup = nullptr;
    PkiPage* m_pki = nullptr;
    vmq::CommanderPanel* m_commander = nullptr;
    CreateWizard* m_wizard = nullptr;
    QTimer* TmrShow = nullptr;
};
