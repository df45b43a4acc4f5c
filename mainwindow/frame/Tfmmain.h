#pragma once

// The main window: a frame that composes the areas (drive slots, drive tools, navigation and
// pages, options, tools, favourites, create wizard), wires them together and keeps the names
// the rest of the program calls. Each area owns its controls; the frame owns the engine and
// the settings file (the keys are the key area's). Its own work, in one source file each:
//   Tfmmain.cpp          composing the areas
//   Tfmmain_Start.cpp    the start-up steps and the first showing
//   Tfmmain_End.cpp      closing and the end of the session
//   Tfmmain_Drives.cpp   the window as the host of opening and closing drives (DriveOperations)
//   Tfmmain_Keys.cpp     the window as the host of the key material and its dialogs (KeyArea)
//   Tfmmain_WizardHost.cpp  the window as the host of the create wizard (CreateWizard)
//   Tfmmain_Workgroup.cpp   the window as the host of the workgroup (WorkgroupArea)
//   Tfmmain_Commander.cpp   the window as the host of the remote control (CommanderPanel)
//   Tfmmain_Pki.cpp      the window as the host of the certificate page (PkiPage)
//   Tfmmain_Options.cpp  the window as the host of the options page (OptionsPage)
//   Tfmmain_Tools.cpp    the window as the host of the tools pages (ToolsPage)
//   Tfmmain_Slots.cpp    the window as the host of the drive slots (DriveSlots)
//   Tfmmain_Pages.cpp    the host of the links (LinkOpener), the page switch and the first-start panel
//   Tfmmain_Help.cpp     the maker's application list
//   Tfmmain_Upkeep.cpp   the window as the host of the self-test, the update and the help (UpkeepArea)
//   Tfmmain_Card.cpp, Tfmmain_Token.cpp  the hosts of the card, the token and their events

#include "core/VMQEngine.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/create/CreationProgress.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/create/DriveSizeChoice.h"
#include "mainwindow/frame/FileManagerLauncher.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/partitions/PartitionTree.h"
#include "mainwindow/options/ProgramSettings.h"
#include "mainwindow/pages/Page.h"
#include "mainwindow/slots/SlotTable.h"
#include "mainwindow/frame/StartState.h"
#include "mainwindow/frame/StartupFiles.h"
#include "mainwindow/frame/TfmmainServices.h"
#include "mainwindow/cards/TokenArea.h"
#include "platform/NamedMutex.h"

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
class QTextEdit;
class QTimer;
class QUrl;
class QWidget;

class DriveSlots;
class SlotsHost;
class TfmAccessControl;
class SystemTray;
class DriveStatusBar;
class LinkOpener;
class LinkOpenerHost;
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
class DriveOperations;
class DriveOperationsHost;
class KeyArea;
class KeyAreaHost;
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
    SystemTray& Tray() const { return *m_tray; }
    // ---- one running instance and the elevated restart (InstanceArea; its host in Tfmmain_Instance.cpp) ----
    vmq::InstanceArea& Instance();
    bool IsAdministrator() const { return FIsAdministrator; }
    bool ClosingAllOrEnding() const { return FClosingAll || FSessionEnding; }
    const vmq::CompanyInfo& Company() const { return FCompany; }
    QString DataFolder() const { return FDataFolder; }
    vmq::IniFile* Settings() const { return FSettings.get(); }
    vmq::TVMQEngine* Engine() const { return FEngine.get(); }
    int64_t LargestDriveSize() const { return FLargestDriveSize; }
    vmq::NamedMutex& InstanceMutex() { return FInstanceMutex; }
    bool ElevatedHandOver() const { return FElevatedHandOver; }
    bool SessionEnding() const { return FSessionEnding; }
    bool EngineAvailable() const;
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

    // ---- pages, links and the drive status bar (Tfmmain_Pages.cpp) ----
    using Page = ::Page;
    Navigation& Nav() const { return *m_nav; }
    LinkOpener& Links() const { return *m_links; }
    DriveStatusBar& DriveStatus() const { return *m_driveStatus; }
    // ---- self-test, update, help and about (UpkeepArea; its host in Tfmmain_Upkeep.cpp) ----
    vmq::UpkeepArea& Upkeep() const;

    // ---- drives and keys (DriveOperations, KeyArea; their hosts in Tfmmain_Drives.cpp, Tfmmain_Keys.cpp) ----
    vmq::DriveOperations& Drives() const;
    vmq::KeyArea& Keys() const;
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
    void buildLinks();
    void wirePages();
    void LayoutToolsTabs();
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
    void NotifyCompanionDriveGoes(const std::string& letter);
    void buildDriveTools(QWidget* parent);
    void wireDriveTools();
    void buildWorkgroup();
    void DetectCloudFolders();

    class DrivesHostImpl;
    void buildDrives();
    std::unique_ptr<vmq::DriveOperationsHost> m_drivesHost; // a DrivesHostImpl
    vmq::DriveOperations* m_drives = nullptr;
    class KeysHostImpl;
    void buildKeys();
    std::unique_ptr<vmq::KeyAreaHost> m_keysHost; // a KeysHostImpl; before the area, which it outlives
    std::unique_ptr<vmq::KeyArea> m_keys;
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
    class LinkHostImpl;
    std::unique_ptr<LinkOpenerHost> m_linksHost; // a LinkHostImpl
    LinkOpener* m_links = nullptr;
    SystemTray* m_tray = nullptr;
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
    std::unique_ptr<vmq::TVMQEngine> FEngine;
    std::unique_ptr<vmq::TVMQFilterEngine> FFilter;
    std::unique_ptr<vmq::IniFile> FSettings;
    vmq::CompanyInfo FCompany;
    vmq::NamedMutex FInstanceMutex; // "VMQuor": released for an elevated restart, taken again when refused
    QString FProgramFolder, FDataFolder, FLauncherFolder, FLauncherPath, FWordListPath, FDesktopFolder;
    bool FFilterLoaded = false;
    int64_t FLargestDriveSize = 0;
    int32_t FDriverVersion = 0;
    uint32_t FFilterVersion = 0;
    bool FIsAdministrator = false;
    bool FLauncherPresent = false;
    vmq::StartState FStart;
    bool FCleanupDone = false;
    bool FClosing = false;
    bool FSessionEnding = false;
    bool FClosingAll = false;
    bool FSilentClose = false; // remote and command-line closes: no message at all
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
    qint64 FIdleReference = 0;

    DriveStatusBar* m_driveStatus = nullptr;
    class UpkeepHostImpl;
    std::unique_ptr<vmq::UpkeepHost> m_upkeepHost; // an UpkeepHostImpl
    std::unique_ptr<vmq::UpkeepArea> m_upkeep;
    QTimer* TmrShow = nullptr;

};
