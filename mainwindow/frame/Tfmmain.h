#pragma once

// The main window: a frame that composes the areas (drive slots, drive tools, navigation and
// pages, options, tools, favourites, create wizard), wires them together and keeps the names
// the rest of the program calls. Each area owns its controls; the frame owns the engine, the
// key material and the settings file. Its own work, in one source file each:
//   Tfmmain.cpp          composing the areas
//   Tfmmain_Start.cpp    the start-up steps and the first showing
//   Tfmmain_End.cpp      closing, the end of the session and the elevated restart
//   Tfmmain_Open.cpp     opening drives; Tfmmain_Keys.cpp the keys; Tfmmain_Close.cpp closing
//   Tfmmain_Dialogs.cpp  the message dialog family
//   Tfmmain_WizardHost.cpp  the window as the host of the create wizard (CreateWizard)
//   Tfmmain_Workgroup.cpp   the window as the host of the workgroup (WorkgroupArea)
//   Tfmmain_Commander.cpp   the remote-control operations (CommanderPanel and its servers)
//   Tfmmain_Pki.cpp      the window as the host of the certificate page (PkiPage)
//   Tfmmain_Slots.cpp    the window as the host of the drive slots (DriveSlots)
//   Tfmmain_Pages.cpp    the drive status bar and the first-start panel
//   Tfmmain_Help.cpp     help, the about box and the maker's application list
//   Tfmmain_Upkeep.cpp   the self-test and the update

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
#include "mainwindow/frame/MessageIdArray.h"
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
class DriveToolsPanel;
class FavouritesBar;
class Navigation;
class OptionsPage;
class SelfTestPanel;
class ToolsPage;
class WebUpdateArea;
class WorkgroupArea;
class WorkgroupAreaHost;
class PkiPage;
class QThread;
class PkiHost;

namespace vmq {
class DriveRules;
class DriveRulesHost;
class ApplicationLock;
class HotKeyArea;
class IdleWatch;
class LogindSleep;
class SessionIdleTime;
class TBaseScanner;
class UDisksMedia;
class IniFile;
class CommanderPanel;
class RemoteOperations;
class TCertificate;
struct TFastAccessInfo;
class FavouriteList;
class CardArea;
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
    bool SetSuspendResumeNotification(bool enable);
    void UpdateTrayIcon();
    int TrayIconIndex() const { return FTrayIconIndex; }
    void ClearRecentKeys();
    void RestoreMainWindow();
    void SleepToTray();
    // Saves, releases the single-instance mutex and starts the program again with " -elev=" +
    // the action; true when the new process took over (the window then closes).
    bool RestartElevated(const QString& action, bool alreadyElevated);
    void RunElevatedAction(const QString& action);
    // ---- one running instance (Tfmmain_Instance.cpp, over InstanceArea) ----
    bool ProcessCommandLine(bool fromOtherInstance);
    void receiverNewMessage(const std::string& computer, const std::string& text, const std::string& user);
    bool MailslotReceiverActive() const;
    void SetMainWindowTopmost(bool topmost);
    // Without administrator rights: offers the restart that has them. True when the program restarted.
    bool OfferElevatedRestart(const QString& action);
    bool IsAdministrator() const { return FIsAdministrator; }
    bool ActivatedOnce() const { return FActivatedOnce; }
    bool InStartup() const { return FInStartup; }
    bool ClosingAllOrEnding() const { return FClosingAll || FSessionEnding; }
    bool CardSupport() const { return FCardSupport; }
    bool TokenSupport() const { return FTokenSupport; }
    bool CardPresent() const { return FCardPresent; }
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
    void SetWorkgroupControlsEnabled(bool enabled);
    bool FileAssociationExists();

    // ---- drive slots ----
    DriveSlots& SlotsArea() { return *m_slots; }
    // Called by the favourites bar and the pages that still hold the window.
    const vmq::SlotTable& Slots() const;
    int SlotIndexOfPath(const std::string& path) const;
    int SelectedSlot() const;
    void SetSelectedSlot(int slot);
    int DropDownSlot() const;
    void SetDropDownSlot(int slot);
    bool IsLetterFree(char letter) const;
    void SetSlotHistoryMenu(int slot, QMenu* menu);
    void SelectSlot(int index);
    QStringList LetterChoices() const;
    bool IsInCloudFolder(const std::string& path) const;

    // ---- message dialogs ----
    int ShowMessageDialog(const QString& title, const QString& text, unsigned buttons, int icon);
    void ShowInfoMessage(const QString& text);
    void ShowWarningMessage(const QString& text);
    void ShowErrorMessage(const QString& text);
    int AskQuestion(const QString& text);
    int AskWithDontShowAgain(const QString& text, int messageId, int resultWhenHidden, bool autoClose, int seconds,
        int defaultResult, bool hideCheckBox);
    int InformWithDontShowAgain(const QString& text, int messageId);
    void AskWithButtons(const QString& text, const QString& firstCaption, const QString& secondCaption,
        const QString& cancelCaption, bool& firstChosen, bool& secondChosen, bool& noneChosen, bool autoClose,
        int seconds, int defaultResult);
    bool Quiet() const { return FQuiet; }
    void SetQuiet(bool quiet) { FQuiet = quiet; }
    vmq::MessageIdArray& MessageIDArray() { return FMessageIDArray; }
    void btnResetMessageIDArrayClick();

    // ---- pages ----
    using Page = ::Page;
    void ShowPage(Page page);
    Page CurrentPage() const;
    void LayoutToolsTabs();
    void BuildToolsMenu();
    bool OpenInFileManager(const QString& folder);
    bool OpenSlotInFileManager(int slot);
    void OpenWebLink(const QString& address, bool askForConnection);
    void RefreshDriveToolsPage();
    // ---- the drive status bar and the first start (Tfmmain_Pages.cpp) ----
    void statusDriveAnchorClick(const QString& anchor);
    void ShowDriveStatus(const std::string& letter);
    void ClearDriveStatus(const std::string& letter);
    void FirstStartFinished(bool createDrive, bool updates);
    // ---- help and about (Tfmmain_Help.cpp) ----
    int HelpContext() const; // by the page and its active tab
    void ShowHelpContext(int context);
    void acHilfeExecute();
    void gHelpClick();
    void berVelmorandeQuor1Click();
    void htmlWoIstVagant(const QString& anchor);
    QString HelpFolder() const { return FHelpFolder; }
    // ---- self-test and update (Tfmmain_Upkeep.cpp) ----
    void RunSelfTest();
    bool SelfTestRan() const { return FSelfTestRan; }
    void DoUpdate();
    void btnUpdateClick() { DoUpdate(); }
    void WebUpdate1FileDownloaded(const QString& file);
    void WebUpdate1AppRestart(bool& allow);
    QString SetupPath() const { return FSetupPath; }
    QStringList CodeSigners() const;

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
    // ---- smart card (Tfmmain_Card.cpp, over CardArea) ----
    void InitSmartCardSupport();
    void btnPersonalizeSmartCardClick();
    void btnCopySmartCardClick();
    void btnSelectCardReaderClick();
    vmq::TVelmorandeCard* Card() const;
    void HandCardToPasswordDialog(vmq::TPasswordDlg& dialog);
    void BindCardEvents(bool bind);
    // What the window does when a card comes or goes.
    void CardInsertedEvent();
    void CardRemovedEvent();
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
    bool WorkgroupWriteConflict(const std::string& file);
    bool WorkgroupInUse();
    void SendWorkgroupMessage(const std::string& file, const std::string& text);
    // ---- workgroup (WorkgroupArea; Tfmmain_Workgroup.cpp) ----
    bool RegisterMarker(const std::string& driveFile, bool asReader);
    bool UnregisterAllMarkers();
    // The user's identity in the workgroup markers (shown as "SID").
    const QString& Identity() const;
    bool InputQuery(const QString& caption, const QString& prompt, QString& text);
    // The certificate page (which checks a drive file before it opens).
    PkiPage& Pki() const { return *m_pki; }

    // ---- drive tools (Tfmmain_DriveTools.cpp, over DriveRules) ----
    void RunAutostart(const std::string& root);
    bool ApplyRedirection(const std::string& root, int slot);
    bool RemoveRedirection(const std::string& root, int slot, bool deleteRuleFile);
    void ApplyAccessRules(const std::string& root, int slot);
    void RefreshDriveTools(const std::string& letter);
    void PaintSlotLabel(int slot);
    void btnAutostartClick();
    void btnDetourClick(bool ctrlHeld);
    void btnProcessAccessClick();
    void btnQuorFilterClick();
    void RemoveFilterModule();
    void ActivateFilterModule();
    bool BrowseForFolder(const QString& title, QString* path);

    // ---- partition selector and page choosers (Tfmmain_Partitions.cpp) ----
    // Shows the selector; true with the chosen record after OK.
    bool SelectPartition(bool drivesOnly, bool withFileManager, vmq::TTreeData& chosen);
    void btnPartitionClick();
    void ChooseTargetPartition();
    QString SelectPartitionDevice(); // a drive partition's device path for a favourite; empty: none
    // The page's field (a label or an edit) takes the drive file or partition, the button is
    // enabled; a drive open in a slot is offered to be closed first. True when one was taken.
    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason);
    bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason);
    bool TakePathForPage(const QString& path, QWidget* field, QPushButton* button, const QString& reason);
    static vmq::MountPartition ToMountPartition(const vmq::TTreeData& data);

    // ---- favourites and history ----
    const vmq::FavouriteList& Favourites() const;
    bool LoadFavourites(const QString& file);
    bool SaveFavourites(const QString& file);
    void FastAClick(int index);
    void btnLoadAllCheckedClick();
    void btnUnloadAllCheckedClick();
    void Eintragerstellen1Click();
    void Eintragfreigeben1Click();
    bool CreateFavouriteFromSlot(int slot, int favourite);
    bool FavouriteTriggerTyped(const std::string& typed);
    void UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly);
    bool IsFavouritePath(const std::string& path);
    bool FavouritePlaceFree();
    bool MakeSlotFavourite(int index);
    void RebuildTrayFavourites();
    void AddToHistory(const std::string& file);
    std::vector<std::string> VisibleHistory() const;
    void RebuildHistoryMenu();
    void UpdateHistoryArrows();

    // ---- remote control (Tfmmain_Commander.cpp, over CommanderPanel) ----
    std::string ListFavouritesText() const;
    std::string ListOpenDrivesText() const;
    bool RemoteCloseDrive(const std::string& letter, bool forced, std::string& text);
    bool RemoteOpenDrive(const std::string& path, const vmq::SecureString& password, bool readOnly,
        const std::string& letter, std::string& text);
    // Files of the drive open under that letter, in the wire's "X:\dir\file" form.
    std::vector<std::string> FindFilesOnDrive(const std::string& letter, const std::string& folder,
        const std::string& masks, bool recursive);
    std::string OpenDriveRoot(char letter) const;
    vmq::CommanderPanel& Commander() { return *m_commander; }
    // ---- system events and the application lock (Tfmmain_SystemEvents.cpp) ----
    void HandleHotKey(int id);
    // The hot-key field of `tag` by its box: ticked registers (taken: the error, box unticked), unticked releases.
    void RegisterHotKeyFromField(int tag);
    void HotKeyFieldEntered(int tag);
    // A key the settings load registers; a refusal is told, and its box unticked.
    void RegisterSavedHotKey(int tag, const QString& key);
    void cbLaufwerksinhaltClick();
    void HandlePowerBroadcast(int event);
    void tmrIdleTimer();
    void cbCloseAutomaticClick();
    void sedtTimeOutChange();
    void MouseHookMouseClick();
    void MouseHookMouseMove();
    // A key in any program: activity, the Ctrl flag, and the typed-keys ring with its trigger words.
    void KeyHookKeyAction(const vmq::KeyActivity& key, bool& filterEvent);
    bool OpenFavouriteByTriggerWord(vmq::SecureString scrambledText);
    bool CtrlKeyDown() const { return FCtrlDown; }
    // A removable medium's file system was mounted (arrival) or went (removal).
    void HandleDeviceChange(bool arrival, const QString& mountPoint);
    void BaseScanner1FileFound(const std::string& name, const std::string& folder);
    // The first letter in use now that was not in use when the letters were last remembered.
    QString NewDriveLetter() const;
    vmq::UDisksMedia* MediaWatch() const { return m_media; }
    // Whether a medium is still being searched for drive files.
    bool ScanningMedia() const;
    bool HooksActive() const { return FHooksActive; }
    void ApplicationEvents1Minimize();
    bool CheckApplicationLock(bool keepLocked);
    bool AskLockPassword();
    void btnLockApplicationClick();
    bool ApplicationLocked() const;
    void btnUseAESNiClick();
    vmq::HotKeyArea& HotKeys();
    vmq::IdleWatch& Idle();
    QTimer* IdleTimer() const { return tmrIdle; }
    vmq::LogindSleep* SleepWatch() const { return m_sleep; }
    // ---- card and token events, the token library (Tfmmain_Token.cpp) ----
    bool TestPKCS11Library(const QString& path);
    // The library of edtPKCS11Library, or `path` when one is given (the settings load).
    bool LoadPKCS11Library(const QString& path = QString());
    void UnloadPKCS11Library();
    void ApplyTokenSupport();
    void cbUsePKCS11LibClick();
    void AdvGlowButton5Click();
    void btnPKCS11LibraryClick(); // chooses the provider library for edtPKCS11Library
    void btnTokenManagerClick();
    void CardInserted();
    void CardRemoved();
    void TokenSlotEvent(unsigned long slot);
    void TokenInserted();
    void TokenRemoved();
    bool HasCardBoundFavourites();
    bool TokenOpen() const;
    int TokenItemIndex() const { return FTokenItemIndex; }
    vmq::TokenArea& Tokens();

signals:
    // Emitted when logind announces a suspend (true) or a resume (false).
    void suspendResumeNotified(bool suspending);

private slots:
    void PrepareForSleep(bool suspending);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // ---- create wizard (CreateWizard; the window as its host in Tfmmain_WizardHost.cpp) ----
    using TCreateKind = ::TCreateKind;
    using TCreatePartition = ::TCreatePartition;
    int Status() const; // the wizard's step
    void EnterWizardStep(int step);
    void ShowWizardPage(bool forward);
    bool CanLeaveWizardStep();
    bool LeaveWizardStep(int step);
    void CreateDrive();
    void btnForwardClick();
    void btnNeuesLaufwerkClick();
    void btnTargetPartitionClick();
    // The checks after a partition was chosen in the selector; false when it is not taken.
    bool TakeTargetPartition(const TCreatePartition& partition);
    static TCreatePartition ToCreatePartition(const vmq::TTreeData& data);
    void WizardFilesDropped(const QStringList& files);
    // Leaving the wizard, when the countdown ends and at the end: the held keys are wiped.
    void WipeWizardKeys();
    // Set before the wizard opens by the elevated restart that chose FAT.
    void SetFatInsteadOfNtfs(bool fat);
    bool FatInsteadOfNtfs() const;
    void ResetCreateWizard();
    void ReadSizeDefinitions();
    void UpdateUltrafastOption();

private:
    class WizardHost;
    void buildCreateWizard();
    // Starts the definition of the new drive as a favourite in the first free place.
    void DefineNewDriveAsFavourite(const QString& path, bool partition);
    std::unique_ptr<CreateWizardHost> m_wizardHost; // a WizardHost
    CreateWizard* m_wizard = nullptr;

private:
    // ---- composing ----
    void buildAreas();
    void buildStatusBar();
    void wirePages();
    void buildUpkeep();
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
    void StartInputHooks();
    void PrepareCreateButton();
    void RestrictPartitionsToAdministrators();
    void SetupSmartCardSupport();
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
    void SetupTokenSupport();
    void RememberCurrentDriveLetters();
    void ShowFileAssociation();
    void ShowDrivesAndHome();
    void RunCommandLine();
    void LoadFavouritesAndHistory();
    void RegisterInApplicationList();
    void SetupHelpFile();
    void ShowAesNiState();
    void LoadFilterLibrary();
    void ShowCardReaderState();
    void FormShow();
    void StartSelfTestAnimations();
    void StopSelfTestThreads();
    void StopRemoteControlServers();
    bool CheckNewVersion();
    void ShowNewVersionNote(int wizardHeight);
    void AskAboutNewVersion();
    void LoadCertificateSettings();

    // ---- end steps ----
    void StopInputHooks();
    void CloseTokenLibrary();
    void UnregisterHotKeys();
    void DisconnectCard();
    // Favourites, history and settings; every failure told in one message naming its files.
    bool SaveAll();
    void ReportSaveFailures(const QStringList& failures);
    bool CloseDrivesOnEnd();

    // ---- opening and closing ----
    QString ChooseDriveFile();
    bool ReportAlreadyOpen(const QString& file);
    void OpenChosenFile(const QString& file);
    void HandleDelayedMount();
    void ApplyDriveToolsAfterMount(const std::string& root, int slot);
    void ReapplyDriveRules(const std::string& root, int slot);
    void NotifyCompanionDriveGoes(const std::string& letter);
    class DriveRulesHostImpl;
    vmq::DriveRules& DriveRules();
    void wireDriveTools();
    bool TakeRedirectionSource(int slot, const QString& source);
    // The selected slot when its rules may change; -1 (told when it is read-only) otherwise.
    int SlotForRuleChange(bool needsFilter);
    void ChooseRedirectionSource(int slot);
    std::unique_ptr<vmq::DriveRulesHost> m_driveRulesHost;
    std::unique_ptr<vmq::DriveRules> m_driveRules;
    QLabel* statusImage0 = nullptr;
    QLabel* statusImage2 = nullptr;
    void RemoveWorkgroupMarker(int slot);
    void buildWorkgroup();
    void DetectCloudFolders();

    class OpenHost;
    class CloseHost;
    class KeyHost;
    class InstanceHostImpl;
    bool LockAllowsMessage();
    vmq::InstanceArea& Instance();
    std::shared_ptr<vmq::InstanceHost> m_instanceHost; // before m_instance: it outlives the area
    std::unique_ptr<vmq::InstanceArea> m_instance;

    class PkiHostImpl;
    void buildPki();
    std::unique_ptr<PkiHost> m_pkiHost; // a PkiHostImpl
    PkiPage* m_pki = nullptr;
    // ---- system events ----
    void buildSystemEvents();
    std::unique_ptr<vmq::HotKeyArea> m_hotKeys;
    std::unique_ptr<vmq::IdleWatch> m_idle;
    std::unique_ptr<vmq::ApplicationLock> m_lock;
    vmq::LogindSleep* m_sleep = nullptr;
    std::unique_ptr<vmq::InputActivity> m_input;
    std::unique_ptr<vmq::SessionIdleTime> m_idleTime; // where no input events come, the idle time does
    vmq::UDisksMedia* m_media = nullptr;
    std::vector<std::unique_ptr<vmq::TBaseScanner>> m_scanners;
    std::string FRememberedLetters;
    bool FCtrlDown = false;
    QTimer* tmrIdle = nullptr;

    // ---- areas ----
    class SlotsHostImpl;
    void buildSlots(QWidget* parent);
    void wireSlots();
    std::unique_ptr<SlotsHost> m_slotsHost; // a SlotsHostImpl
    DriveSlots* m_slots = nullptr;
    DriveToolsPanel* m_driveTools = nullptr;
    Navigation* m_nav = nullptr;
    TrayMenu* m_tray = nullptr;
    OptionsPage* m_options = nullptr;
    ToolsPage* m_tools = nullptr;
    FavouritesBar* m_favourites = nullptr;
    class WorkgroupHost;
    std::unique_ptr<WorkgroupAreaHost> m_workgroupHost; // a WorkgroupHost
    WorkgroupArea* m_workgroup = nullptr;
    class CommanderHost;
    void buildCommander();
    void LoadCommanderSettings();
    void WriteCommanderSettings(); // into the settings file, which the options then save
    std::unique_ptr<vmq::RemoteOperations> m_commanderHost; // a CommanderHost
    vmq::CommanderPanel* m_commander = nullptr;

    // ---- state ----
    TfmmainServices FServices;
    bool FQuiet = false;
    vmq::MessageIdArray FMessageIDArray;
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
    bool FHooksActive = false;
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
    bool FSuspendResumeRegistered = false;
    bool FSilentClose = false; // remote and command-line closes: no message at all
    bool FMountForWizard = false; // the create wizard opens its new drive for itself
    bool FCardSupport = false;
    bool FCardPresent = false;
    std::unique_ptr<vmq::CardArea> m_cardArea;
    bool FTokenSupport = false;
    int FTokenItemIndex = -10;
    class CardTokenHost;
    bool ConnectCardForEvents();
    vmq::CardTokenEvents& CardEvents();
    std::unique_ptr<vmq::TokenArea> m_tokens;
    std::unique_ptr<vmq::CardTokenEventsHost> m_cardTokenHost; // a CardTokenHost
    std::unique_ptr<vmq::CardTokenEvents> m_cardTokenEvents;
    bool FSelfTestAnimationsStarted = false;
    bool FElevatedHandOver = false;
    int FTrayIconIndex = 0;
    int FBalloonCount = 0;
    qint64 FIdleReference = 0;

    QLabel* statusPanel0 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QLabel* statusPanel2 = nullptr;
    QLabel* statusDrive = nullptr;
    std::string FStatusDriveLetter;
    SelfTestPanel* m_selfTest = nullptr;
    QAction* acHilfe = nullptr;
    QMenu* pmHelp = nullptr;
    QPushButton* gHelp = nullptr;
    QPushButton* btnUpdate = nullptr;
    QString FHelpFolder, FSetupPath;
    bool FSelfTestRan = false;
    std::unique_ptr<WebUpdateArea> m_update;
    QLabel* indiAdmin = nullptr;
    QTimer* TmrShow = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QAction* acUnmount = nullptr;
    QAction* acBrutalUnmount = nullptr;
    QAction* acUnmountAll = nullptr;

};
