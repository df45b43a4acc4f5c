#pragma once

// The main window. One class; its code is split by area, one source file each:
//   Tfmmain.cpp          construction of the controls
//   Tfmmain_Start.cpp    start-up sequence, first showing, deferred start, closing and end
//   Tfmmain_Slots.cpp    the eight drive slots and the free drive letters
//   Tfmmain_Dialogs.cpp  the message dialog family
//   Tfmmain_Utils.cpp    small control-state helpers
//   Tfmmain_Pages.cpp    page switching
//   Tfmmain_Favourites.cpp  favourites and history
//   Tfmmain_WizardHost.cpp  the window as the host of the create wizard (CreateWizard)
// Controls carry the names the rest of the program knows them by; rules live in plain classes
// (SlotTable, StartupFiles, DriverCheck, MessageIdArray, SessionKeys) that tests drive alone.

#include "core/DiskInfo.h"
#include "core/VMQEngine.h"
#include "core/VMQFilterEngine.h"
#include "mainwindow/MessageIdArray.h"
#include "mainwindow/ProgramSettings.h"
#include "mainwindow/SessionKeys.h"
#include "mainwindow/SlotDropRules.h"
#include "mainwindow/SlotTable.h"
#include "mainwindow/StartupFiles.h"
#include "credentials/DictionaryFilter.h"
#include "mainwindow/CreateWizard.h"
#include "mainwindow/CreationProgress.h"
#include "mainwindow/DriveOpener.h"
#include "mainwindow/DriveSizeChoice.h"
#include "mainwindow/FavouriteList.h"
#include "mainwindow/FileManagerLauncher.h"
#include "mainwindow/HistoryList.h"
#include "mainwindow/KeyMaterial.h"
#include "mainwindow/KeyPrompter.h"
#include "mainwindow/OpenCloseEngine.h"
#include "mainwindow/TDelayMount.h"
#include "mainwindow/VolumeProbe.h"
#include "platform/NamedMutex.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QSlider;
class QSpinBox;
class QComboBox;
class QFrame;
class QKeySequenceEdit;
class QSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTabBar;
class QTextEdit;
class QTimer;
class QUrl;
class QAction;
class QToolButton;
class QWidget;
class QPoint;

namespace vmq {
class IniFile;
}

// What the window takes from its surroundings; tests replace the engine, the filter and the pause.
struct TfmmainServices {
    std::function<std::unique_ptr<vmq::TVMQEngine>(const std::string& libraryName)> createEngine;
    std::function<std::unique_ptr<vmq::TVMQFilterEngine>(const std::string& libraryName)> createFilter;
    std::function<void(int milliseconds)> pause; // the waits between driver checks
    QString programFolder; // empty: the folder of the running program

    static TfmmainServices Real();
};

class Tfmmain : public QMainWindow {
    Q_OBJECT

public:
    explicit Tfmmain(TfmmainServices services = TfmmainServices::Real(), QWidget* parent = nullptr);
    ~Tfmmain() override;

    // ---- start and end (Tfmmain_Start.cpp) ----
    // The start-up sequence; false when the start was aborted (the window must not be shown).
    bool FormCreate();
    bool StartAborted() const { return FStartAborted; }
    bool StartHidden() const { return FStartHidden; }
    bool LoadEngine();
    void SetupFolders();
    void LoadWordList(const QString& path);
    void HandleStartupChecks(); // private message 0x52D
    void HandleDeferredStart(); // private message 0x52C
    void TmrShowTimer();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void HandleQueryEndSession();
    void ShutdownCleanup();
    bool SetSuspendResumeNotification(bool enable);
    void UpdateTrayIcon();
    void ClearRecentKeys();
    int TrayIconIndex() const { return FTrayIconIndex; }

    // ---- drive slots (Tfmmain_Slots.cpp) ----
    int FirstFreeSlot() const { return FSlots.FirstFreeSlot(); }
    int SlotIndexOfPath(const std::string& path) const { return FSlots.SlotIndexOfPath(path); }
    int SlotIndexOfLetter(const std::string& letter) const { return FSlots.SlotIndexOfLetter(letter); }
    void SelectSlot(int index);
    void FillFreeDriveLetters();
    QString LastFreeLetter() const;
    static bool IsDriveWriteProtected(char letter);
    static bool IsFolderWriteProtected(const std::string& folder);
    bool IsInCloudFolder(const std::string& path) const;
    static bool IsNetworkLetterInUse(char letter);
    void RefreshDriveSlots();
    void SetOpenDriveCount(int count);
    void SetupSlots(); // every slot free, buttons and labels bound
    void RefreshSlotButton(int index);
    void DrivesButtonClick(int index);
    void DrivesButtonMouseUp(int index, bool ctrlDown);
    void SlotButton1DropDown(int index);
    void indiActiveDrivesClick();

    // ---- message dialogs (Tfmmain_Dialogs.cpp) ----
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
    void btnResetMessageIDArrayClick();

    // ---- utilities (Tfmmain_Utils.cpp) ----
    void SetWorkgroupControlsEnabled(bool enabled);
    void UpdateUltrafastOption();
    void RestoreMainWindow();

    // ---- pages (Tfmmain_Pages.cpp) ----
    void ShowPage(int page);
    int FCurrentPage = 3;
    int FPreviousPage = 3;

    // ---- settings (Tfmmain_Settings.cpp) ----
    vmq::ProgramOptions FOptions; // the options page's state; the controls that exist mirror it
    void OptionsToControls();
    void ControlsToOptions();

    // ---- state ----
    bool FQuiet = false;
    vmq::MessageIdArray FMessageIDArray;
    vmq::SessionKeys FKeys; // SessionPad, CurrentKey, the typed-keys ring
    std::unique_ptr<vmq::TVMQEngine> FEngine;
    std::unique_ptr<vmq::TVMQFilterEngine> FFilter;
    bool FFilterLoaded = false;
    int64_t FLargestDriveSize = 0;
    int32_t FDriverVersion = 0;
    uint32_t FFilterVersion = 0;
    bool FIsAdministrator = false;
    bool FHooksActive = false;
    std::unique_ptr<vmq::IniFile> FSettings;
    vmq::CompanyInfo FCompany;
    QString FProgramFolder, FDataFolder, FLauncherFolder, FLauncherPath, FWordListPath, FDesktopFolder;
    bool FLauncherPresent = false;
    bool FInStartup = false;
    bool FStartAborted = false;
    bool FStartHidden = false;
    bool FFirstShowPending = true;
    bool FActivatedOnce = false;
    bool FDeferredStartDone = false;
    bool FFirstStartPanelPending = false, FNewVersionStart = false, FPowerWarningShown = false;
    bool FCleanupDone = false;
    bool FClosing = false;
    bool FSessionEnding = false;
    bool FClosingAll = false;
    bool FSuspendResumeRegistered = false;
    int FTrayIconIndex = 0;
    qint64 FIdleReference = 0;
    QStringList FCloudFolders; // detected sync folders, filled by the cloud-folder detection

    vmq::SlotTable FSlots;
    int FSelectedSlot = -1;
    int FOpenDriveCount = 0;
    int FDropDownSlot = -1;
    std::bitset<26> FFreeLetters; // bit 0 = A: may be used for opening
    std::bitset<26> FEngineLetters; // the engine reported the letter open at start
    vmq::TDiskInfo DiskInfo;
    TfmmainServices FServices;

    // ---- controls ----
    QStackedWidget* pnlPages = nullptr;
    QWidget* pnlEinstellungen = nullptr;
    QWidget* pnlVerwalten = nullptr;
    QWidget* pnlEinstieg = nullptr;
    QFrame* pnlGlobalNav = nullptr;
    QWidget* pnlGlobalNavButtons = nullptr; // the rows of pnlGlobalNav: page buttons,
    QWidget* pnlGlobalNavOpen = nullptr;    // and the ways to open a drive
    QPushButton* gSettings = nullptr;
    QPushButton* gTools = nullptr;
    QPushButton* btnNeuesLaufwerk = nullptr;
    QPushButton* btnTraegerdatei = nullptr;
    QPushButton* btnPartition = nullptr;
    QPushButton* btnAlleSchlieszen = nullptr;
    QPushButton* indiActiveDrives = nullptr;
    std::array<QToolButton*, 8> SlotButtons {};
    std::array<QLabel*, 8> hlbInfos {};
    QComboBox* cblwMount = nullptr;
    QComboBox* cbDrives = nullptr;
    QFrame* pnlAdditionalDriveTools = nullptr;
    QLabel* Traegerdatei = nullptr;
    QLabel* lblVolName = nullptr;
    QLabel* lblDriveletter = nullptr;
    QProgressBar* capbar = nullptr;
    QFrame* pnlLoadDrive = nullptr;
    QMenu* popupSlot = nullptr;
    QMenu* pmHistory = nullptr;
    QLabel* pnlFirstStart = nullptr;
    QLabel* lblNewVersion = nullptr;
    QLabel* hlblVideothek = nullptr;
    QFrame* rgWizard = nullptr;
    QLabel* statusPanel0 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QLabel* statusPanel2 = nullptr;
    // administrator rights
    QLabel* indiAdmin = nullptr;
    QPushButton* btnFromFileToPartition = nullptr;
    QPushButton* btnFromPartitionToFile = nullptr;
    QLabel* lblAdminRequired2 = nullptr;
    QLabel* lblAdminRequired3 = nullptr;
    // tab sets
    QTabBar* otsVerwaltung = nullptr;
    QTabBar* otsOptionen = nullptr;
    QTabBar* otsPKI = nullptr;
    QWidget* pnlAllgemeines = nullptr;
    QWidget* pnlSignieren = nullptr;
    // protection choices
    QComboBox* cbAdminSchutz = nullptr;
    QComboBox* cbNeuerSchutz = nullptr;
    QComboBox* cbGeheimContainerSchutz = nullptr;
    QComboBox* cbUser = nullptr;
    // filter module and drive tools
    QPushButton* btnQuorFilter = nullptr;
    QPushButton* btnProcessAccess = nullptr;
    QPushButton* btnDetour = nullptr;
    QCheckBox* cbDetour = nullptr;
    QCheckBox* cbProcesses = nullptr;
    // AES-NI
    QLabel* indiaesni = nullptr;
    QLabel* indiNoAESNI = nullptr;
    QLabel* aesnien = nullptr;
    QLabel* aesNiDis = nullptr;
    QPushButton* btnUseAESNi = nullptr;
    QProgressBar* pbSpeedIndicatorNi = nullptr;
    // options that start-up and end read
    QCheckBox* cbExtension = nullptr;
    QCheckBox* cbOverwriteNT = nullptr;
    QCheckBox* cbStartMinimized = nullptr;
    QCheckBox* cbCloseOnEnd = nullptr;
    QCheckBox* cbClearMostRecentlyUsed = nullptr;
    QCheckBox* cbAutoCheckUpdate = nullptr;
    QPushButton* btnResetMessageIDArray = nullptr;
    QPushButton* btnLoadAllChecked = nullptr;
    QPushButton* btnUnloadAllChecked = nullptr;
    // workgroup
    QLineEdit* edtSyncTimer = nullptr;
    QLabel* Label37 = nullptr;
    QCheckBox* cbLazySync = nullptr;
    QCheckBox* cbInterCom = nullptr;
    QCheckBox* cbCloudWorkgroup = nullptr;
    QTimer* tmrLazySync = nullptr;
    QTimer* tmrIntercom = nullptr;
    // card reader
    QLabel* lblSmartCardReader = nullptr;
    QCheckBox* cbFirstSmartCard = nullptr;
    QPushButton* btnSelectCardReader = nullptr;
    QPushButton* btnPersonalizeSmartCard = nullptr;
    QPushButton* btnCopySmartCard = nullptr;
    QCheckBox* cbEmergencySmartCard = nullptr;
    // timers and tray
    QTimer* TmrShow = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;

signals:
    // Emitted when logind announces a suspend (true) or a resume (false).
    void suspendResumeNotified(bool suspending);

private slots:
    void PrepareForSleep(bool suspending);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // ---- start-up and end steps of the other areas (Tfmmain_Hooks.cpp until each area takes its own) ----
    void StartInputHooks();
    void StopInputHooks();
    void SetupSmartCardSupport();
    bool HandOverToRunningInstance(); // true: another instance runs and has the command line
    void ResetCreateWizard();
    void ReadSizeDefinitions();
    void MigrateCertificateSettings();
    void DetectCloudFolders();
    void ActivateMailslotReceiver();
    void LoadSettings();
    void SaveSettings();
    void SetupTokenSupport();
    void RememberCurrentDriveLetters();
    void LayoutToolsTabs();
    void BuildToolsMenu();
    bool FileAssociationExists();
    void RunCommandLine();
    void RegisterInApplicationList();
    void SetupHelpFile();
    void StartSelfTestAnimations();
    void StopSelfTestThreads();
    void StopRemoteControlServers();
    bool CheckNewVersion();
    void RunElevatedAction(const QString& action);
    void UnmountAllDrives();
    void FreeCertificates();
    void CloseTokenLibrary();
    void UnregisterHotKeys();
    void DisconnectCard();
    void RefreshSlotInfoLabel(int index);
    void RegisterWorkgroupMarker(int index);
    void CloseSlotDrive(int index);
    void OpenDriveWithFileDialog();
    void RefreshDriveToolsPage();
    bool CardPresent() const { return FCardPresent; }

    bool FCardSupport = false;
    bool FCardPresent = false;
    bool FTokenSupport = false;
    bool FSelfTestAnimationsStarted = false;

    // ---- opening drives, key material, closing drives (Tfmmain_Open.cpp, Tfmmain_Keys.cpp,
    //      Tfmmain_Close.cpp; steps of later areas in Tfmmain_OpenCloseSteps.cpp) ----
    bool MountDrive(uint8_t kind, const vmq::MountPartition* partition, bool useArguments, const QString& file,
        const QString& letter, bool readOnly, bool sameKeyForAll, bool forceFixed);
    void AfterMount(const std::string& letter, const std::string& file, int slot);
    bool IsFileOrDevicePresent(const std::string& path);
    int32_t ProbeVolume(const std::string& path, int64_t& offset);
    bool ProbeNewFormat(const std::string& path, int64_t& offset);
    bool IsNewFormat(const std::string& path, int64_t& offset);
    static bool IsUncPath(const std::string& path);
    void btnTraegerdateiClick();
    void lblTraegerdateiClick();
    void OpenDriveFileDialog(const QString& path);
    void PostDelayedMount(const vmq::TDelayMount& drive); // private message 0x52E
    void HandleDelayedMount();
    void SetCachedPassword(std::string_view key, const std::string& keyFile);
    void ClearCurrentKey();
    bool ReadKeyFileForDrive(const std::string& path);
    bool GetPassword(int kind, bool retry, const QString& prompt);
    vmq::KeyDialogs::PasswordDialogResult ShowPasswordDialog(const QString& prompt);
    bool GetKeyDisk(bool readExisting);
    int CheckPasswordInDictionary(const QString& password);
    bool UnmountDrive(bool forced);
    bool UnmountAllDrives(bool forced);
    void acUnmountExecute();
    void acBrutalUnmountExecute();
    void acUnmountAllExecute();
    vmq::OpenCloseEngine& OpenCloseEngine();
    vmq::VolumeProbe& VolumeProbe();
    // Steps that belong to later areas, called at their places.
    bool ShowNewPasswordDialog(const QString& prompt, vmq::SecureString& password);
    bool GetCardKey(bool opening);
    bool GetTokenKey(int mode);
    bool WorkgroupWriteConflict(const std::string& file);
    bool WorkgroupInUse();
    void SendWorkgroupMessage(const std::string& file, const std::string& text);
    void RemoveWorkgroupMarker(int slot);
    void OfferSignatureCheck(const std::string& file);
    void ApplyDriveToolsAfterMount(const std::string& root, int slot);
    void ReapplyDriveRules(const std::string& root, int slot);
    void NotifyCompanionDriveGoes(const std::string& letter);

    vmq::KeyMaterial FKeyMaterial { FKeys }; // CurrentKey (in FKeys), the cached password, key sources
    vmq::TDictionaryFilter FDictionary;
    vmq::TDelayMount DelayMount;
    bool FSilentClose = false; // remote and command-line closes: no message at all
    bool FMountForWizard = false; // the create wizard opens its new drive for itself
    std::function<void(int milliseconds)> FClosePause; // the wait before a close is tried again
    std::unique_ptr<vmq::OpenCloseEngine> FOpenCloseEngine; // over FEngine; tests put a recording one in
    std::unique_ptr<vmq::VolumeProbe> FVolumeProbe;
    QString FOpenDialogFolder;
    QLabel* lblTraegerdatei = nullptr;
    QRadioButton* rbRead = nullptr;
    QRadioButton* rbReadWrite = nullptr;
    QRadioButton* radioread = nullptr;
    QRadioButton* radiowrite = nullptr;
    QCheckBox* cbReadOnlyOldVolumes = nullptr;
    QCheckBox* cbMountAsFixedDisk = nullptr;
    QLineEdit* edtKeyDiskPath = nullptr;
    QCheckBox* cbWaveOpen = nullptr;
    QCheckBox* cbWavClose = nullptr;
    QCheckBox* cbEmergency = nullptr;
    QPushButton* btnSchlieszen = nullptr;
    QPushButton* btnNotaus = nullptr;
    QAction* acUnmount = nullptr;
    QAction* acBrutalUnmount = nullptr;
    QAction* acUnmountAll = nullptr;

    // ---- options page, elevated restart, pages and navigation, drops (Tfmmain_Settings.cpp,
    //      Tfmmain_Pages.cpp, Tfmmain_Drop.cpp) ----
    void buildSettingsArea(); // the options page's controls, built with the window
    void otsOptionenChange(int index);
    void cbAutorunClick();
    void cbExtensionClick();
    void cbOverwriteNTClick();
    bool otsVerwaltungChanging(int index); // false: the tab change is refused
    void LoadCertificateSettings();
    // Saves, releases the single-instance mutex and starts the program again with " -elev=" +
    // FElevatedAction; true when the new process took over (the window then closes).
    bool RestartElevated(bool alreadyElevated);
    QString FElevatedAction;
    bool FRestartRequested = false;
    bool FElevatedHandOver = false;
    int FOptionsTab = 0;
    vmq::NamedMutex FInstanceMutex; // "VMQuor": released for an elevated restart, taken again when refused
    QString FOwnFingerprint, FOwnCertificateStore;
    bool FOwnCertificate = false, FPartnerCertificate = false;
    QStackedWidget* pnlOptionPages = nullptr;
    QWidget *pnlTastenkuerzel = nullptr, *pnlVerhalten = nullptr, *pnlSmartCardToken = nullptr,
            *pnlArbeitsgruppe = nullptr, *pnlCommander = nullptr;
    QCheckBox *cbAutoAskPassword = nullptr, *cbPassCache = nullptr, *cbAutorun = nullptr, *cbAutoSort = nullptr,
              *cbHistory = nullptr, *cbAutoStart = nullptr, *cbAutoDetour = nullptr, *cbAutoProcesses = nullptr,
              *cbAutoClose = nullptr, *cbCloseAllHotKey = nullptr, *cbSlotHotKeys = nullptr, *cbQuitHotKey = nullptr,
              *cbCheckSigned = nullptr, *cbCheckKeyTransmission = nullptr, *cbCloseOnHibernate = nullptr,
              *cbCreateAsNTFS = nullptr, *cbTokenActive = nullptr, *cbWorkgroup = nullptr;
    QLineEdit *edtExplorer = nullptr, *edtParams = nullptr, *edtTokenLibrary = nullptr;
    QPushButton* btnExplorer = nullptr;
    QSpinBox* seAutoCloseTime = nullptr;
    QKeySequenceEdit *hkCloseAll = nullptr, *hkQuit = nullptr;
    QLabel *indiOwnCertificate = nullptr, *lblCertificateStatus = nullptr, *lblUserName = nullptr, *lblSID = nullptr,
           *lblDomain = nullptr, *lblComputerName = nullptr;
    QTextEdit* mmoPublicKey = nullptr;
    // pages, tools menu and navigation
    void buildPagesArea();
    bool OpenInFileManager(const QString& folder);
    bool OpenSlotInFileManager(int slot);
    void btnAnsehenClick();
    void HighlightToolsStep(int subPage, bool on);
    void tmrTwinkleTimer();
    void ShowToolsSubPage(int subPage);
    void otsVerwaltungClick(int index);
    void otsBackupClick(int index);
    void SleepToTray();
    void OpenWebLink(const QString& address, bool askForConnection);
    void indiAdminClick();
    QString SlotHint(int slot) const;
    int FToolsSubPage = 2;
    int FBalloonCount = 0;
    QMenu* pmTools = nullptr;
    QTimer* tmrTwinkle = nullptr;
    QStackedWidget* pnlToolsPages = nullptr;
    QWidget *pnlLaufwerkschutz = nullptr, *pnlSicherung = nullptr, *pnlSichern = nullptr,
            *pnlWiederherstellen = nullptr, *pnlBackupPartition = nullptr, *pnlRestorePartition = nullptr,
            *pnlCopyExpandableVolumes = nullptr;
    QTabBar* otsBackup = nullptr;
    QPushButton *gCreate = nullptr, *gOpenClose = nullptr, *gClose = nullptr, *gSleep = nullptr,
                *btnEinstellungen_ = nullptr, *btnLaufwerkeVerwalten = nullptr, *btnBacktoMainPage = nullptr,
                *btnLaufwerkeeinbinden = nullptr, *btnSchutz = nullptr, *btnLaufwerkschutz = nullptr,
                *btnSicherung = nullptr, *btnBeenden = nullptr, *btnRuhen = nullptr, *btnInhaltAnsehen = nullptr,
                *btnTokenManager = nullptr, *AdvGlowButton1 = nullptr;
    QLabel *lblNoToken = nullptr, *lblNoSmartCard = nullptr, *HTMLabel6 = nullptr;
    QAction *acErstellen = nullptr, *acEinstellungen = nullptr, *acVerwalten = nullptr, *acOpen = nullptr,
            *acRuhen = nullptr, *Anzeigen = nullptr, *Beenden = nullptr;
    std::function<bool(const QUrl&)> FUrlOpener; // tests record
    // dropping drive files on the slot buttons
    vmq::SlotDropRules::Effect DropFileTarget1GetDropEffect(int slot, const QStringList& files) const;
    bool DropFileTarget1Drop(int slot, const QStringList& files);
    void SetupSlotDropTargets();
    // ---- create wizard (CreateWizard; the window as its host in Tfmmain_WizardHost.cpp) ----
public:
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
    void WizardFilesDropped(const QStringList& files);
    // Leaving the wizard, when the countdown ends and at the end: the held keys are wiped.
    void WipeWizardKeys();
    // Set before the wizard opens by the elevated restart that chose FAT.
    void SetFatInsteadOfNtfs(bool fat);
    bool FatInsteadOfNtfs() const;

private:
    class WizardHost;
    void buildCreateWizard();
    // Starts the definition of the new drive as a favourite in the first free place.
    void DefineNewDriveAsFavourite(const QString& path, bool partition);
    std::unique_ptr<CreateWizardHost> m_wizardHost; // a WizardHost
    CreateWizard* m_wizard = nullptr;

public:
    // ---- favourites and history (Tfmmain_Favourites.cpp) ----
    void SetupFavouritePlaces();
    void LoadFavourites(); // at start: "Fast8.lst", else the older "Fast.lst", then open at start
    bool LoadFavourites(const QString& file);
    bool LoadFavouritesOld(const QString& file);
    void SaveFavourites();
    bool SaveFavourites(const QString& file);
    void FastAClick(int index);
    void FastCBAClick(int index);
    void btnLoadAllCheckedClick();
    void btnUnloadAllCheckedClick();
    void Eintragerstellen1Click();
    void Eintragfreigeben1Click();
    bool CreateFavouriteFromSlot(int slot, int favourite);
    void RunFavouriteAction(const std::string& action, bool wait, const std::string& driveRoot, int timeoutSeconds);
    bool FavouriteTriggerTyped(const std::string& typed); // clicks the favourite whose word was typed
    void CompactFavourites(bool sort);
    void SetFavouriteButtonState(int index, bool readOnly, bool closed);
    void UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly);
    bool IsFavouritePath(const std::string& path);
    bool FavouritePlaceFree();
    bool MakeSlotFavourite(int index);
    void RebuildTrayFavourites();
    void ShowFavouritePage(int page);
    void LoadHistory();
    void SaveHistory();
    void AddToHistory(const std::string& file);
    std::vector<std::string> VisibleHistory() const;
    void RebuildHistoryMenu();
    void HistoryMenuClick(QAction* item);
    void UpdateSlotDropDowns();
    void UpdateHistoryArrows();

    vmq::FavouriteList FFavourites;
    vmq::HistoryList FHistory;
    int FFavouriteUnderMouse = -1;
    bool FOpenAtStartBatch = false; // open at start runs: "PassCache" is the same-key-for-all flag
    // Set by the create wizard's "Neues Laufwerk als Favorit einrichten ...".
    bool FNewDriveAsFavourite = false;
    QString FNewDriveFavouritePath;
    bool FNewDriveFavouriteIsPartition = false;
    vmq::FileManagerLauncher::Starter FFileManagerStarter; // tests record; empty: start it
    std::array<QToolButton*, 12> FastButtons {}; // FastA .. FastL
    std::array<QCheckBox*, 12> FastCheckBoxes {}; // FastCBA .. FastCBL
    std::array<QMenu*, 8> FSlotHistoryMenus {};
    QTabBar* tsFavourites = nullptr;
    QStackedWidget* pgFavourites = nullptr;
    QMenu* pmFavourite = nullptr;
    QAction* Eintragerstellen1 = nullptr;
    QAction* Eintragfreigeben1 = nullptr;
    QAction* InhaltAnzeigen1 = nullptr;

private:
    void buildFavouriteArea();
    void MirrorFavourites();
    void OpenFavourite(int index);
    void CloseFavourite(int index);
    void FinishStartBatch();
    void ShowFavouriteDriveRoot(const std::string& root);
    QStringList FavouriteLetters(int except) const;
    bool StoreDefinedFavourite(int index, const vmq::TFastAccessInfo& defined);
    bool FavouritePresent(const std::string& path);
    void FastAMouseEnter(int index);
    void FastAMouseLeave(int index);
    void FastAContextMenu(int index, const QPoint& globalPos);
    void FillHistoryMenu(QMenu* menu);
    friend class FavouriteButtonWatcher;

private:
    void buildOpenCloseControls();
    QString ChooseDriveFile();
    bool ReportAlreadyOpen(const QString& file);
    void OpenChosenFile(const QString& file);

private:
    void buildControls();
    void buildSlotArea(QWidget* parent);
    void buildPages();
    void buildStatusBar();
    void FormShow();
    void ShowCardReaderState();
    void SetupFilterButton();
    void setPanelHint(QWidget* control, const QString& note);
};
