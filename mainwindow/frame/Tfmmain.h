#pragma once

// The main window: a frame that composes the areas (drive slots, drive tools, navigation and
// pages, options, tools, favourites, create wizard), wires them together and keeps the names
// the rest of the program calls. Each area owns its controls; the frame owns the engine, the
// key material and the settings file. Its own work, in one source file each:
//   Tfmmain.cpp          composing the areas
//   Tfmmain_Start.cpp    the start-up steps and the first showing
//   Tfmmain_End.cpp      closing and the end of the session
//   Tfmmain_Open.cpp     opening drives; Tfmmain_Keys.cpp the keys; Tfmmain_Close.cpp closing
//   Tfmmain_WizardHost.cpp  the window as the host of the create wizard (CreateWizard)
//   Tfmmain_Workgroup.cpp   the window as the host of the workgroup (WorkgroupArea)
//   Tfmmain_Commander.cpp   the window as the host of the remote control (CommanderPanel)
//   Tfmmain_Pki.cpp      the window as the host of the certificate page (PkiPage)
//   Tfmmain_Options.cpp  the window as the host of the options page (OptionsPage)
//   Tfmmain_Tools.cpp    the window as the host of the tools pages (ToolsPage)
//   Tfmmain_Slots.cpp    the window as the host of the drive slots (DriveSlots)
//   Tfmmain_Pages.cpp    the drive status bar and the first-start panel
//   Tfmmain_Help.cpp     the maker's application list
//   Tfmmain_Upkeep.cpp   the window as the host of the self-test, the update and the help (UpkeepArea)
//   Tfmmain_Card.cpp, Tfmmain_Token.cpp  the hosts of the card, the token and their events

#include "core/VMQEngine.h"
#include "core/VMQFilterEngine.h"
#include "credentials/DictionaryFilter.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/create/CreationProgress.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/create/DriveSizeChoice.h"
#include "mainwindow/frame/FileManagerLauncher.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/KeyPrompter.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/drives/OpenCloseEngine.h"
#include "mainwindow/partitions/PartitionTree.h"
#include "mainwindow/options/ProgramSettings.h"
#include "mainwindow/pages/Page.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/slots/SlotTable.h"
#include "mainwindow/frame/StartupFiles.h"
#include "mainwindow/slots/TDelayMount.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/drives/VolumeProbe.h"
#include "platform/GlobalHotKeys.h"
#include "platform/InputActivity.h"
#include "platform/NamedMutex.h"

#include <QDBusConnection>

#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QSystemTrayIcon;
class QTextEdit;
class QTimer;
class QUrl;
class QWidget;

class DriveSlots;
class SlotsHost;
class TfmAccessControl;
class TrayMenu;
class DriveToolsHost;
class PartitionsArea;
class PartitionsHost;
class DriveToolsPanel;
class FavouritesBar;
class FavouritesHost;
class Navigation;
class OptionsPage;
class OptionsHost;
class SelfTestPanel;
class ToolsPage;
class ToolsHost;
class WebUpdateArea;
class WorkgroupArea;
class WorkgroupAreaHost;
class PkiPage;
class QThread;
class PkiHost;
class SystemEvents;
class SystemEventsHost;

namespace vmq {
class SessionIdleTime;
class IniFile;
class CommanderPanel;
class CommanderHost;
class TCertificate;
struct TFastAccessInfo;
class FavouriteList;
class CardArea;
class CardHost;
class TokenHost;
class UpkeepArea;
class UpkeepHost;
class TPasswordDlg;
class TVelmorandeCard;
}

// What the window takes from its surroundings; tests replace the engine, the filter, the pauses
// and what would start programs.
struct TfmmainServices {
    std::function<std::unique_ptr<vmq::TVMQEngine>(const std::string& libraryName)> createEngine;
    std::function<std::unique_ptr<vmq::TVMQFilterEngine>(const std::string& libraryName)> createFilter;
    std::function<void(int milliseconds)> pause; // the waits between driver checks
    QString programFolder; // empty: the folder of the running program
    std::shared_ptr<vmq::OpenCloseEngine> openCloseEngine; // empty: over the loaded engine
    std::function<void(int milliseconds)> closePause; // the wait before a close is tried again
    vmq::FileManagerLauncher::Starter fileManagerStarter; // empty: start the file manager
    std::function<bool(const QString& program, const QStringList& arguments)> programStarter; // empty: start detached
    std::function<bool(const QUrl&)> urlOpener; // empty: the desktop's browser
    std::function<bool()> isAdministrator; // empty: whether the program runs as root
    QString machineIdFile; // empty: /etc/machine-id, which makes the user's identity
    std::string cardLibraryFolder; // empty: the card libraries beside the program
    std::string commandLine; // empty: the process's own command line
    std::function<void(int milliseconds)> companionPause; // empty: the companion gets its 500 ms to let a drive go
    std::function<void(int milliseconds)> selfTestPause; // empty: the self-test's animation waits really
    std::function<bool(const QString& program)> setupStarter; // empty: start the downloaded setup
    std::function<void()> programEnd; // empty: close the window (after an update's setup started)
    std::function<std::unique_ptr<vmq::GlobalHotKeys>()> createHotKeys; // empty: the session's (X11) hot keys
    std::function<int64_t()> tickClock; // empty: the monotonic clock of the idle close, in ms
    std::function<QDBusConnection()> systemBus; // empty: the system bus, where logind lives
    std::function<std::unique_ptr<vmq::InputActivity>()> createInputActivity; // empty: the session's (X11) input
    std::function<std::unique_ptr<vmq::SessionIdleTime>()> createIdleTime; // empty: X11, else the desktop's idle monitor
    std::function<std::shared_ptr<vmq::PartitionSource>()> partitionSource; // empty: the selector asks the engine

    static TfmmainServices Real();
};

class Tfmmain : public QMainWindow {
    Q_OBJECT

public:
    explicit Tfmmain(TfmmainServices services = TfmmainServices::Real(), QWidget* parent = nullptr);
    ~Tfmmain() override;

    // ---- start and end ----
    // The start-up sequence; false when the start was aborted (the window must not be shown).
    bool FormCreate();
    bool StartAborted() const { return FStartAborted; }
    bool StartHidden() const { return FStartHidden; }
    // The start ended on purpose: another instance took the command line, or the line's action was all.
    bool StartFinishedEarly() const { return FStartFinishedEarly; }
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
    void UpdateTrayIcon();
    int TrayIconIndex() const { return FTrayIconIndex; }
    void ClearRecentKeys();
    void RestoreMainWindow();
    void SleepToTray();
    // ---- one running instance and the elevated restart (InstanceArea; its host in Tfmmain_Instance.cpp) ----
    vmq::InstanceArea& Instance();
    bool IsAdministrator() const { return FIsAdministrator; }
    bool ActivatedOnce() const { return FActivatedOnce; }
    bool InStartup() const { return FInStartup; }
    bool ClosingAllOrEnding() const { return FClosingAll || FSessionEnding; }
    const vmq::CompanyInfo& Company() const { return FCompany; }
    QString DataFolder() const { return FDataFolder; }
    vmq::IniFile* Settings() const { return FSettings.get(); }
    vmq::TVMQEngine* Engine() const { return FEngine.get(); }
    int64_t LargestDriveSize() const { return FLargestDriveSize; }
    const vmq::SessionKeys& SessionKeys() const { return FKeys; }
    vmq::NamedMutex& InstanceMutex() { return FInstanceMutex; }
    bool ElevatedHandOver() const { return FElevatedHandOver; }
    bool SessionEnding() const { return FSessionEnding; }
    bool EngineAvailable() const { return FEngine || FOpenCloseEngine; }
    vmq::TVMQFilterEngine* Filter() const { return FFilterLoaded ? FFilter.get() : nullptr; }

    // ---- settings ----
    void LoadSettings();
    // Writes the settings file; false (and the user told which file) when it fails.
    bool SaveSettings();
    const vmq::ProgramOptions& Options() const;
    bool FileAssociationExists();

    // ---- drive slots ----
    DriveSlots& SlotsArea() { return *m_slots; }

    // ---- message dialogs (MessageDialogs) ----
    vmq::MessageDialogs& Messages() const { return *m_messages; }

    // ---- pages ----
    using Page = ::Page;
    void ShowPage(Page page);
    Page CurrentPage() const;
    void LayoutToolsTabs();
    void BuildToolsMenu();
    bool OpenInFileManager(const QString& folder);
    bool OpenSlotInFileManager(int slot);
    void OpenWebLink(const QString& address, bool askForConnection);
    // ---- the drive status bar and the first start (Tfmmain_Pages.cpp) ----
    void statusDriveAnchorClick(const QString& anchor);
    void ShowDriveStatus(const std::string& letter);
    void ClearDriveStatus(const std::string& letter);
    void FirstStartFinished(bool createDrive, bool updates);
    // ---- self-test, update, help and about (UpkeepArea; its host in Tfmmain_Upkeep.cpp) ----
    vmq::UpkeepArea& Upkeep() const;

    // ---- opening drives, key material, closing drives ----
    bool MountDrive(const vmq::MountRequest& request);
    void AfterMount(const std::string& letter, const std::string& file, int slot);
    bool IsFileOrDevicePresent(const std::string& path);
    int32_t ProbeVolume(const std::string& path, int64_t& offset);
    bool ProbeNewFormat(const std::string& path, int64_t& offset);
    bool IsNewFormat(const std::string& path, int64_t& offset);
    static bool IsUncPath(const std::string& path);
    // The drive file the next plain open takes; shown beside the open buttons.
    QString FileToOpen() const { return FFileToOpen; }
    void SetFileToOpen(const QString& file);
    void btnTraegerdateiClick();
    void lblTraegerdateiClick();
    void OpenDriveFileDialog(const QString& path);
    void OpenDriveWithFileDialog();
    void OpenHistoryEntry(const QString& file, int slot);
    void PostDelayedMount(const vmq::TDelayMount& drive);
    void SetCachedPassword(std::string_view key, const std::string& keyFile);
    void ClearCurrentKey();
    bool ReadKeyFileForDrive(const std::string& path);
    bool GetPassword(int kind, bool retry, const QString& prompt);
    vmq::KeyDialogs::PasswordDialogResult ShowPasswordDialog(const QString& prompt);
    bool ShowNewPasswordDialog(const QString& prompt, vmq::SecureString& password);
    bool GetKeyDisk(bool readExisting);
    bool GetCardKey(bool opening);
    bool GetTokenKey(int mode);
    int CheckPasswordInDictionary(const QString& password);
    vmq::KeyMaterial& KeyMaterial() { return FKeyMaterial; }
    void FinishStartBatch(); // the cached password of a batch of opens goes
    bool UnmountDrive(bool forced);
    bool UnmountAllDrives(bool forced);
    void UnmountAllDrives();
    void CloseSlotDrive(int index);
    void acUnmountExecute();
    void acBrutalUnmountExecute();
    void acUnmountAllExecute();
    vmq::OpenCloseEngine& OpenCloseEngine();
    vmq::VolumeProbe& VolumeProbe();
    // ---- workgroup (WorkgroupArea; the window as its host in Tfmmain_Workgroup.cpp) ----
    WorkgroupArea& Workgroup() const { return *m_workgroup; }
    // The certificate page (which checks a drive file before it opens).
    PkiPage& Pki() const { return *m_pki; }

    // The drive tools of the selected drive (Tfmmain_DriveTools.cpp is their host).
    DriveToolsPanel& DriveTools() const { return *m_driveTools; }

    // ---- partition selector and page choosers (PartitionsArea; Tfmmain_Partitions.cpp is its host) ----
    PartitionsArea& Partitions() const { return *m_partitions; }

    // ---- favourites and history (FavouritesBar; the window as its host in Tfmmain_Favourites.cpp) ----
    FavouritesBar& FavouritesArea() const { return *m_favourites; }

    // ---- remote control (CommanderPanel; the window as its host in Tfmmain_Commander.cpp) ----
    vmq::CommanderPanel& Commander() { return *m_commander; }
    // ---- system events and the application lock (SystemEvents; the host in Tfmmain_SystemEvents.cpp) ----
    SystemEvents& Events() { return *m_events; }
    // ---- the smart card, the token and their events (CardArea, TokenArea, CardTokenEvents;
    // their hosts in Tfmmain_Card.cpp and Tfmmain_Token.cpp) ----
    vmq::CardArea& Cards() const;
    vmq::TokenArea& Tokens() const;
    vmq::CardTokenEvents& CardEvents() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // ---- create wizard (CreateWizard; the window as its host in Tfmmain_WizardHost.cpp) ----
    CreateWizard& Wizard() const { return *m_wizard; }

private:
    class WizardHost;
    void buildCreateWizard();
    std::unique_ptr<CreateWizardHost> m_wizardHost; // a WizardHost
    CreateWizard* m_wizard = nullptr;

private:
    // ---- composing ----
    void buildAreas();
    void buildStatusBar();
    void wirePages();
    void buildUpkeep();
    void buildCards();
    void buildTokens();
    void buildActions();
    void wireAreas();

    // ---- start-up steps, in the order FormCreate runs them ----
    void ResetStartState();
    void ReadProgramFolder();
    void MakeSessionKeys();
    bool LoadEngine();
    void SetupFolders();
    void LoadWordList(const QString& path);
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

    // ---- end steps ----
    // Favourites, history and settings; every failure told in one message naming its files.
    bool SaveAll();
    void ReportSaveFailures(const QStringList& failures);
    bool CloseDrivesOnEnd();

    // ---- opening and closing ----
    QString ChooseDriveFile();
    bool ReportAlreadyOpen(const QString& file);
    void OpenChosenFile(const QString& file);
    void HandleDelayedMount();
    void NotifyCompanionDriveGoes(const std::string& letter);
    void buildDriveTools(QWidget* parent);
    void wireDriveTools();
    void buildWorkgroup();
    void DetectCloudFolders();

    class OpenHost;
    class CloseHost;
    class KeyHost;
    class InstanceHostImpl;
    std::shared_ptr<vmq::InstanceHost> m_instanceHost; // before m_instance: it outlives the area
    std::unique_ptr<vmq::InstanceArea> m_instance;

    class PkiHostImpl;
    void buildPki();
    std::unique_ptr<PkiHost> m_pkiHost; // a PkiHostImpl
    PkiPage* m_pki = nullptr;
    // ---- system events ----
    class SystemEventsHostImpl;
    void buildSystemEvents();
    std::unique_ptr<SystemEventsHost> m_eventsHost; // a SystemEventsHostImpl
    std::unique_ptr<SystemEvents> m_events;

    // ---- areas ----
    class SlotsHostImpl;
    void buildSlots(QWidget* parent);
    void wireSlots();
    std::unique_ptr<SlotsHost> m_slotsHost; // a SlotsHostImpl
    DriveSlots* m_slots = nullptr;
    class DriveToolsHostImpl;
    std::unique_ptr<DriveToolsHost> m_driveToolsHost; // a DriveToolsHostImpl
    class PartitionsHostImpl;
    void buildPartitions();
    std::unique_ptr<PartitionsHost> m_partitionsHost; // a PartitionsHostImpl
    PartitionsArea* m_partitions = nullptr;
    DriveToolsPanel* m_driveTools = nullptr;
    Navigation* m_nav = nullptr;
    TrayMenu* m_tray = nullptr;
    class OptionsHostImpl;
    void buildOptions();
    std::unique_ptr<OptionsHost> m_optionsHost; // an OptionsHostImpl
    OptionsPage* m_options = nullptr;
    class ToolsHostImpl;
    void buildTools();
    std::unique_ptr<ToolsHost> m_toolsHost; // a ToolsHostImpl
    ToolsPage* m_tools = nullptr;
    FavouritesBar* m_favourites = nullptr;
    class FavouritesHostImpl;
    void buildFavourites();
    std::unique_ptr<FavouritesHost> m_favouritesHost; // a FavouritesHostImpl
    class WorkgroupHost;
    std::unique_ptr<WorkgroupAreaHost> m_workgroupHost; // a WorkgroupHost
    WorkgroupArea* m_workgroup = nullptr;
    class CommanderHostImpl;
    void buildCommander();
    std::unique_ptr<vmq::CommanderHost> m_commanderHost; // a CommanderHostImpl
    vmq::CommanderPanel* m_commander = nullptr;

    // ---- state ----
    TfmmainServices FServices;
    std::unique_ptr<vmq::MessageDialogs> m_messages = std::make_unique<vmq::MessageDialogs>(this);
    vmq::SessionKeys FKeys; // SessionPad, CurrentKey, the typed-keys ring
    vmq::KeyMaterial FKeyMaterial { FKeys }; // CurrentKey (in FKeys), the cached password, key sources
    vmq::TDictionaryFilter FDictionary;
    std::unique_ptr<vmq::TVMQEngine> FEngine;
    std::unique_ptr<vmq::TVMQFilterEngine> FFilter;
    std::shared_ptr<vmq::OpenCloseEngine> FOpenCloseEngine;
    std::unique_ptr<vmq::VolumeProbe> FVolumeProbe;
    std::unique_ptr<vmq::IniFile> FSettings;
    vmq::CompanyInfo FCompany;
    vmq::NamedMutex FInstanceMutex; // "VMQuor": released for an elevated restart, taken again when refused
    vmq::TDelayMount DelayMount;
    QString FProgramFolder, FDataFolder, FLauncherFolder, FLauncherPath, FWordListPath, FDesktopFolder;
    QString FFileToOpen;
    QString FOpenDialogFolder;
    bool FFilterLoaded = false;
    int64_t FLargestDriveSize = 0;
    int32_t FDriverVersion = 0;
    uint32_t FFilterVersion = 0;
    bool FIsAdministrator = false;
    bool FLauncherPresent = false;
    bool FInStartup = false;
    bool FStartAborted = false;
    bool FStartHidden = false;
    bool FStartFinishedEarly = false;
    bool FFirstShowPending = true;
    bool FActivatedOnce = false;
    bool FDeferredStartDone = false;
    bool FFirstStartPanelPending = false;
    bool FNewVersionStart = false;
    bool FPowerWarningShown = false;
    bool FCleanupDone = false;
    bool FClosing = false;
    bool FSessionEnding = false;
    bool FClosingAll = false;
    bool FSilentClose = false; // remote and command-line closes: no message at all
    bool FMountForWizard = false; // the create wizard opens its new drive for itself
    class CardHostImpl;
    std::unique_ptr<vmq::CardHost> m_cardHost; // a CardHostImpl; before the area, which it outlives
    std::unique_ptr<vmq::CardArea> m_cardArea;
    class TokenHostImpl;
    class CardTokenHost;
    std::unique_ptr<vmq::TokenHost> m_tokenHost; // a TokenHostImpl
    std::unique_ptr<vmq::TokenArea> m_tokens;
    std::unique_ptr<vmq::CardTokenEventsHost> m_cardTokenHost; // a CardTokenHost
    std::unique_ptr<vmq::CardTokenEvents> m_cardTokenEvents;
    bool FElevatedHandOver = false;
    int FTrayIconIndex = 0;
    int FBalloonCount = 0;
    qint64 FIdleReference = 0;

    QLabel* statusPanel0 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QLabel* statusPanel2 = nullptr;
    QLabel* statusDrive = nullptr;
    std::string FStatusDriveLetter;
    class UpkeepHostImpl;
    std::unique_ptr<vmq::UpkeepHost> m_upkeepHost; // an UpkeepHostImpl
    std::unique_ptr<vmq::UpkeepArea> m_upkeep;
    QLabel* indiAdmin = nullptr;
    QTimer* TmrShow = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QAction* acUnmount = nullptr;
    QAction* acBrutalUnmount = nullptr;
    QAction* acUnmountAll = nullptr;

};
