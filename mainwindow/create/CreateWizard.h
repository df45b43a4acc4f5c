#pragma once

#include "core/SecureString.h"
#include "credentials/KeyFileReplacement.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <sys/types.h>

#include <array>
#include <memory>
#include <string>

class MiddleElidedLabel;
class QCheckBox;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTextEdit;
class QTimer;

namespace vmq {
class Desktop;
class DriveChooser;
class DriveOperations;
class FavouritePlaceCheck;
class KeyArea;
class MessageDialogs;
class DriveEngine;
class OpenDriveCheck;
class SlotChoice;
class SlotTable;
class WizardStartChoice;
struct ProgramOptions;
class IDriveSizeSource;
class TDriveSizeChoice;
class TOperationProgress;
struct TDriveCreationRequest;
struct TDriveCreationResult;
}

// The five kinds of drive of the first step.
enum class TCreateKind { Normal, SelfGlue, Glue, Portable, Cloud };

// The wizard's steps. The page a step shows depends on the kind: the glue kinds choose the
// drive, the carrier and the result where the others choose target, size and protection.
enum class WizardStep { Kind = 0, Target = 1, Size = 2, Protection = 3, Summary = 4, Creation = 5, Leave = 6 };

// The partition a drive is made on, as the partition selector hands it over.
struct TCreatePartition {
    std::string DevicePath;
    std::string Letters; // "-" or empty: no letter
    int64_t Size = 0;
};

// What the window finds at start and the wizard reads when it needs it.
struct CreateWizardFolders {
    bool LauncherPresent = false;
    QString LauncherPath, LauncherFolder, DesktopFolder, ProgramFolder;
    int64_t LargestDriveSize = 0;
};

// What the wizard works over, each handed once by the window: the engine creates the drives and
// answers the target's checks; the drives' road probes, offers, opens and measures drives; the
// keys obtain the new key; the slots area, the partitions, the favourites and the start page
// answer what the user chose there.
struct CreateWizardServices {
    vmq::DriveEngine& engine;
    vmq::DriveOperations& drives;
    const vmq::OpenDriveCheck& openDrives;
    vmq::KeyArea& keys;
    vmq::Desktop& desktop;
    vmq::MessageDialogs& messages;
    const vmq::ProgramOptions& options;
    const vmq::SlotTable& slotTable;
    vmq::SlotChoice& slotChoice;
    vmq::DriveChooser& chooser;
    vmq::FavouritePlaceCheck& favourites;
    const vmq::WizardStartChoice& startChoice;
};

// The create wizard, the page "pnlErstellen": the kind of drive, its target, size and key,
// the creation and the result. The rules live in TDriveSizeChoice, TOperationProgress and
// TDriveCreation; this class moves widgets and asks the user.
class CreateWizard : public QWidget {
    Q_OBJECT

public:
    explicit CreateWizard(const CreateWizardServices& services, QWidget* parent = nullptr);
    ~CreateWizard() override;

    // Entering and moving.
    void btnNeuesLaufwerkClick(); // shows the wizard at its step; the home page's choice starts a kind
    void WizardFilesDropped(const QStringList& files);
    // The files last dropped on the create button, and whether any were.
    const QStringList& DroppedFiles() const { return m_droppedFiles; }
    bool FilesWereDropped() const { return m_filesDropped; }
    void AcceptDropsOn(QWidget* button); // files dropped on the button start the wizard
    void btnForwardClick();
    void EnterWizardStep(int step); // validates the step left forward, then shows the step
    void ShowWizardPage(bool forward);
    bool CanLeaveWizardStep();
    bool LeaveWizardStep(int step);
    int Status() const { return static_cast<int>(m_step); }
    TCreateKind CreateKind() const;

    // Targets.
    void btnTargetPartitionClick();
    void extendedSelectionClick(); // shows the popup popi below "Erweitert..."
    // The first start's "create a drive" leaves out the two glued kinds.
    void DisableGlueChoices();
    bool TakeTargetFile(const QString& path); // false when the chosen file is not taken
    bool TakeTargetPartition(const TCreatePartition& partition); // false when not taken

    // Creation and leaving.
    void CreateDrive();
    void ResetCreateWizard();
    void WipeWizardKeys(); // the held keys are wiped: countdown ended, reset, program end
    void tmrClearPasswordAfterCreationTimer();

    // What the window sets up at start.
    void ReadSizeDefinitions(const QString& programFolder);
    void SetLauncherPresent(bool present);
    void SetStartFolders(const CreateWizardFolders& folders) { m_folders = folders; }
    void SetPartitionNeedsRestart(); // without administrator rights "Partition..." restarts elevated
    void SetAccentStyle(const QString& styleSheet);
    void UpdateUltrafastOption();
    void SetFatInsteadOfNtfs(bool fat) { m_fatInsteadOfNtfs = fat; }
    bool FatInsteadOfNtfs() const { return m_fatInsteadOfNtfs; }
    void SetCreateTempFolder(const QString& folder) { m_createTempFolder = folder; }
    // The cloud sync folders found at start (one per service, empty: not found): each service's
    // choice follows its folder; without any, the kind page says that none was found.
    void ShowCloudServices(const QStringList& folders);

    // What the result and its tests read.
    vmq::TDriveSizeChoice& SizeChoice();
    vmq::TOperationProgress& CreateProgress();
    bool HiddenCompartment() const { return m_hiddenCompartment; }
    bool HoldsOuterPassword() const { return !m_outerPassword.empty(); }
    bool CreationSucceeded() const { return m_creationSucceeded; }


signals:
    // After the cloud detection: whether any service's sync folder was found.
    void cloudServicesShown(bool anyFound);
    void pageWanted(int page); // the navigation's page: 0 this wizard, 3 the drives, 4 the favourites
    void wizardLeft(); // the page shown before the wizard comes back
    void targetPartitionWanted(); // the partition selector, whose choice comes back to TakeTargetPartition
    // The new drive, offered as the drive file to open, is to become a favourite.
    void newDriveFavouriteWanted(const QString& path, bool partition);

private:
    // What the window knows and the wizard reads when it needs it.
    struct Context {
        bool CreateAsNtfs = false; // the option "CreateAsNTFS"
        bool Administrator = false;
        bool CardSupport = false;
        bool TokenSupport = false;
        bool LauncherPresent = false;
        QString LauncherPath, LauncherFolder, DesktopFolder, ProgramFolder;
        QStringList CloudFolders; // the detected sync folders, by service
        int64_t LargestDriveSize = 0;
    };
    Context WizardContext() const;
    // Open as a drive in a slot or the engine, under that letter.
    bool IsDriveOpen(const std::string& path, QString& letter) const;
    // Opens an existing drive with CurrentKey only to measure it (no after-open rules), closes it
    // again; false when it did not open.
    bool MeasureOuterDrive(const std::string& path, int64_t& freeBytes, QString& fileSystem);
    void EnableCloudKind();
    // The pages, one function each, and the rows around them.
    void buildPages();
    QWidget* buildKindPage();
    QWidget* buildTargetPage();
    QWidget* buildCloudPage();
    QWidget* buildSizePage();
    QWidget* buildSizeOptions();
    void buildExtendedPopup();
    QWidget* buildProtectionPage();
    QWidget* buildSummaryPage();
    QWidget* buildFinishedPage();
    QWidget* buildGlueDrivePage();
    QWidget* buildGlueCarrierPage();
    QWidget* buildGlueResultPage();
    QLayout* buildProgressRow();
    QLayout* buildButtonRow();
    void connectGlueEdits();

    // The steps' pages.
    void ShowKindStep();
    bool ShowTargetStep(bool forward); // false: the leave rule does not apply
    bool ShowSizeStep(bool forward);
    void ShowFileSizeOptions();
    void ShowProtectionStep(bool forward);
    void ShowDriveKindDescription();
    void ShowSizeControls();
    void SetSizePageMode(bool partition);
    void ShowCreateSummary();
    void ShowGlueSummary();
    void ShowFinishPage();
    void ShowResultAgain(); // the result page of this pass's creation, as it was left
    void LeaveWizard(); // opens the new drive or defines it as a favourite, then starts afresh

    // The checks when leaving a step forward.
    bool LeaveKindStep();
    bool LeaveTargetStep();
    bool PrepareCloudTarget(bool& hiddenChosen);
    void ProposeGlueResultName();
    bool LeaveProtectionStep();
    void DropCardAndTokenChoice(); // card and token not offered: the password is chosen in their place
    bool ProtectionChosen() const;
    bool CanLeaveTargetStep();
    bool CanLeaveGlueResultStep();
    bool MeasureAvailableSize();
    bool PrepareHiddenCompartment();
    bool CheckOuterPassword(const std::string& target);
    // The question about an existing drive at `target`: 0 cancel or nothing chosen, 1 overwrite, 2 hidden compartment.
    int ExistingFileDialogue(const std::string& target, bool partition);

    // The creation run.
    vmq::TDriveCreationResult RunCreation(const vmq::TDriveCreationRequest& request);
    void EndCreationBusy();
    void SetCreateBusy(bool on);
    void btnCancelClick();
    void btnCancelCreationClick();
    void btnTargetDirectoryClick();
    void btnSpeicherortClick();
    void TakeLauncherAsCarrier();
    // The glue kinds' drive and carrier (CreateWizardGlue.cpp).
    void btnSelectexistingQuorVolumeClick();
    void btnEmbedinClick();
    bool RefuseGrowingOrTooLarge(const QString& drive); // true: refused and told
    void edtGlueFilenameChange(const QString& name);
    // The save dialog "Speicherort festlegen" for the result; its default extension is the carrier's.
    void ChooseGlueResultFile();
    // A result that exists as a file is replaced only when the user answered its question "Ja";
    // asked once for that file.
    bool ConfirmGlueResult(const QString& result);
    void CopyLauncherToCloud();
    bool UseGlueSteps() const;
    QString CreateTargetFolder() const;
    std::string TargetPath() const; // the chosen partition's device or the chosen file
    void ShowTarget(const QString& path); // empty: nothing chosen

    vmq::DriveEngine& m_engine;
    CreateWizardServices m_services;
    vmq::DriveOperations& m_drives;
    vmq::KeyArea& m_keys;
    vmq::MessageDialogs& m_messages;
    CreateWizardFolders m_folders;

    WizardStep m_step = WizardStep::Kind;
    bool m_hiddenCompartment = false;
    bool m_partitionTarget = false;
    TCreatePartition m_chosenPartition;
    QStringList m_droppedFiles;
    bool m_filesDropped = false;
    QString m_target; // what "DirectorySelected" shows as chosen: a drive file, a cloud file or a device; empty: nothing
    bool m_fatInsteadOfNtfs = false;
    vmq::SecureString m_outerPassword; // scrambled with the session pad, like CurrentKey
    vmq::KeyFileReplacement m_newKeyFile; // the new key's file made over an existing one, put in place once the drive is made
    bool m_stopRequested = false;
    bool m_creationSucceeded = false;
    bool m_creationRan = false; // CreateDrive ran since the last ResetCreateWizard: ShowResultAgain, never again
    bool m_creating = false;
    bool m_openOffered = false; // the result page's "Öffnen": the new drive can be opened
    bool m_newDriveAsFavourite = false;
    bool m_partitionNeedsRestart = false;
    QString m_lastCreated;
    struct { dev_t device = 0; ino_t inode = 0; bool any = false; } m_confirmedGlueResult; // the file answered "Ja" for
    int m_clearPasswordCountdown = 0;
    QString m_createTempFolder; // where a new portable drive is made before gluing; empty: the temporary folder
    std::unique_ptr<vmq::IDriveSizeSource> m_sizeSource;
    std::unique_ptr<vmq::TDriveSizeChoice> m_sizeChoice;
    std::unique_ptr<vmq::TOperationProgress> m_createProgress;

    QLabel* steptext = nullptr;
    QTextEdit* mmo = nullptr;
    QStackedWidget* pnlWizard = nullptr;
    QWidget *pnlWhat = nullptr, *pnlTarget = nullptr, *pnlSelectCloudService = nullptr, *pnlSize = nullptr,
            *pnlProtection = nullptr, *pnlCreate = nullptr, *pnlFinished = nullptr, *pnlDefineQuorLaufwerk = nullptr,
            *pnlDefineGlueFile = nullptr, *pnlGlueTargetDirectory = nullptr;
    QPushButton *btnBack = nullptr, *btnForward = nullptr, *btnCancel = nullptr, *btnHelp = nullptr,
                *btnCancelCreation = nullptr, *btnSpeicherort = nullptr, *btnNewDriveAsFavorite = nullptr,
                *btnTargetDirectory = nullptr, *btnTargetPartition = nullptr, *btnQuickCreateInfo = nullptr,
                *btnSelfGlue = nullptr, *btnSelectexistingQuorVolume = nullptr, *btnEmbedin = nullptr;
    QLabel* lblForwardNotes = nullptr;
    QRadioButton *rbNewVolumeOrHidden = nullptr, *rbSelfGlueFile = nullptr, *rbGlueFile = nullptr,
                 *rbVagantQuorVolume = nullptr, *rbCloud = nullptr;
    QLabel *indiVagantOK = nullptr, *indiMissingVagant = nullptr, *lblNoCloudService = nullptr;
    QWidget* extendedSelection = nullptr;
    QPushButton* btnExtendedSelection = nullptr; // "Erweitert...": pops up popi
    QFrame* popi = nullptr;
    MiddleElidedLabel* DirectorySelected = nullptr;
    std::array<QRadioButton*, 5> rbCloudServices {}; // rbDropBox, rbGoogleDrive, rbOneDrive, rbTelekomCloud, rbHiDrive
    QLabel* elblCloud = nullptr;
    QCheckBox* cbCopyQuorVagantToCloud = nullptr;
    QLabel *lblSize = nullptr, *lblPercentOfVolume = nullptr;
    QSpinBox* sedtDiskSize = nullptr;
    QSlider* tbSizeSelector = nullptr;
    QWidget* pnlSizeButtons = nullptr;
    std::array<QPushButton*, 10> sizeButtons {};
    QWidget* agbSonderfunktionen = nullptr;
    QCheckBox *cbCreateUltrafast = nullptr, *cbCreateAsExpandable = nullptr;
    QRadioButton *rbPasswort = nullptr, *rbKeyDisk = nullptr, *rbSmartCard = nullptr, *rbToken = nullptr,
                 *rbAES = nullptr, *rbBlowfish = nullptr;
    QWidget *FlatGroupBox2 = nullptr, *agbFileSystem = nullptr;
    QCheckBox* cbLocalNTFS = nullptr;
    QLabel *lblIsHiddenContainer = nullptr, *lblInfoName = nullptr, *lblInfoSize = nullptr, *lblGroesze = nullptr,
           *lblInfoProtection = nullptr, *lblSchutz = nullptr, *lblMethode = nullptr, *lblFormat = nullptr,
           *lblInfoCloud = nullptr;
    // Names and folders may be of any length: they are shortened in the middle, never widen the window.
    MiddleElidedLabel *lblName = nullptr, *lblZielverzeichnis = nullptr;
    QLabel* lblFinish = nullptr;
    QProgressBar* progressbar = nullptr;
    QLabel *lblEstimate = nullptr, *lblCurrentActionInfo = nullptr;
    QLineEdit *elBackFile = nullptr, *elFrontFile = nullptr, *edtGlueFilename = nullptr;
    QPushButton* btnGlueFilename = nullptr;
    QLabel *lblVorivorDatensafe = nullptr, *stWoIstvagant = nullptr, *lbl6 = nullptr, *lblneeded = nullptr,
           *lblavailable = nullptr;
    QTimer* tmrClearPasswordAfterCreation = nullptr;
};
