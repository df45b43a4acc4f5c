// Start-up: the steps of FormCreate, the first showing and the deferred start.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/services/Desktop.h"

#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/events/SystemEvents.h"
#include "platform/FailureLog.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/upkeep/UpkeepArea.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/WatchedStart.h"

#include "core/EngineResults.h"
#include "core/RuntimeLibrary.h"
#include "core/TextHelpers.h"
#include "core/VelmorandeApps.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/frame/SystemTray.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/options/SettingsFile.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "platform/ShellFolders.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace {

// Appends a slash only when missing, e.g. "/opt/app" becomes "/opt/app/" and "/opt/app/" stays as
// it is; callers add file names directly after the result.
QString withSlash(const QString& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

QString fileVersion()
{
    return vmq::ProgramFileVersion();
}

// completeBaseName drops only the last suffix, e.g. "vmq.bin.x" gives "vmq.bin"; the result names
// the settings and .elf files, so renaming the executable changes which settings file is used.
QString executableBaseName()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? QStringLiteral("VMQuor8") : name;
}

} // namespace

// The order matters: FProgramFolder is set before the engine is loaded, FDataFolder before the
// settings file is opened, administrator rights before partitions are restricted, and the engine
// before the driver and filter are queried. Each early failure sets FStart.Aborted and returns
// false.
bool Tfmmain::FormCreate()
{
    ResetStartState();
    ReadProgramFolder();
    MakeSessionKeys();
    // Every Linux this program builds on is a supported system; there is no version to refuse.
    if (!LoadEngine()) {
        FStart.Aborted = true;
        return false;
    }
    SetupFolders();
    m_keys->LoadWordList(FWordListPath);
    OfferPortableDrives();
    CheckAdministratorRights();
    m_events->StartInputHooks();
    PrepareCreateButton();
    RestrictPartitionsToAdministrators();
    m_cardArea->InitSmartCardSupport();
    // When a running instance takes over, this start ends here, before any settings file is
    // opened.
    if (HandOverToRunningInstance()) {
        FStart.Aborted = true;
        return false;
    }
    ResetWindowAreas();
    OpenSettingsFile();
    ShowFirstTabs();
    OfferCardProtection();
    ShowDriverVersion();
    SetupFilterButton();
    DetectCloudFolders();
    m_events->SetSuspendResumeNotification(true);
    if (!DriverAnswers()) {
        FStart.Aborted = true;
        return false;
    }
    ActivateMailslotReceiver();
    CaptionTabs();
    ReadSettingsAndVersion();
    m_tokens->ApplyTokenSupport();
    m_events->RememberCurrentDriveLetters();
    LayoutToolsTabs();
    m_tools->BuildToolsMenu();
    ShowFileAssociation();
    ShowDrivesAndHome();
    RunCommandLine();
    // RunCommandLine may set Aborted; favourites are then skipped, but the help file is still set
    // up and InStartup is still cleared.
    if (!FStart.Aborted)
        LoadFavouritesAndHistory();
    m_upkeep->SetupHelpFile();
    FStart.InStartup = false;
    if (FStart.Aborted)
        return false;
    // The start-up checks follow once the event loop runs.
    QTimer::singleShot(0, this, &Tfmmain::HandleStartupChecks);
    return true;
}

// Clears what a previous run may have left: engine and filter objects, the loaded flag and the
// current key. It also makes every message shown again. InStartup is set here so the options host
// reports the start-up phase.
void Tfmmain::ResetStartState()
{
    FStart.InStartup = true;
    FStart.FirstShowPending = true;
    Messages().MessageIDArray().ShowAll();
    FEngine.reset();
    FFilter.reset();
    FFilterLoaded = false;
    m_keys->Session().CurrentKey().wipe();
}

// The services' program folder wins when it is given; otherwise the runtime library's folder is
// used, and both get a trailing slash.
void Tfmmain::ReadProgramFolder()
{
    FProgramFolder = withSlash(FServices.programFolder.isEmpty()
            ? QString::fromStdString(vmq::RuntimeLibrary::programFolder())
            : FServices.programFolder);
    FCompany = vmq::CompanyInfo::Read(FProgramFolder);
    m_driveStatus->ShowSoftwareVersion(fileVersion());
}

void Tfmmain::MakeSessionKeys()
{
    // The session pad first: the typed-keys ring is kept scrambled with it.
    m_keys->Session().MakeSessionPad();
    // The recent keys are cleared only after the pad exists, since that ring is kept scrambled
    // with it.
    m_keys->ClearRecentKeys();
}

// Two failures are told apart: a missing export throws and gives the wrong-version message, while
// a null or unloaded engine gives the not-found message. Both leave FEngine empty and return
// false.
bool Tfmmain::LoadEngine()
{
    const QString name = vmq::EngineLibraryName(FProgramFolder);
    // A bare name is the program folder's library, as configured beside the program.
    QString path = name;
    // A name with a slash is used as a path unchanged; a bare name uses the program folder's copy
    // when one exists, and otherwise is passed on as it stands.
    if (!name.contains('/') && QFileInfo::exists(FProgramFolder + name))
        path = FProgramFolder + name;
    try {
        FEngine = FServices.createEngine(path.toStdString());
    } catch (const vmq::EngineExportMissing&) {
        FEngine.reset();
        Messages().ShowErrorMessage("Die Interface DLL " + name.toHtmlEscaped()
            + " liegt in einer falschen Version vor. Stellen Sie sicher, dass Velmorande Quor ordnungsgemäß "
              "installiert ist und starten Sie Velmorande Quor neu!");
        return false;
    }
    if (!FEngine || !FEngine->IsLoaded()) {
        FEngine.reset();
        Messages().ShowErrorMessage("Die Interface DLL " + name.toHtmlEscaped()
            + " wurde nicht gefunden. Stellen Sie sicher, dass Velmorande Quor ordnungsgemäß installiert ist und "
              "starten Sie Velmorande Quor neu!");
        return false;
    }
    // The engine reports kilobytes and the window keeps bytes, e.g. 2048 becomes 2097152.
    FLargestDriveSize = FEngine->GetMaxVolumeSizeInKByte() * 1024;
    ShowAesNiState();
    LoadFilterLibrary();
    return true;
}

// Missing hardware wins over the enabled flag; only with hardware present does the enabled query
// choose between Enabled and Disabled.
void Tfmmain::ShowAesNiState()
{
    using AesNi = OptionsPage::AesNi;
    if (FEngine->VMQIsAesNiHardwarePresent() == 0)
        m_options->ShowAesNi(AesNi::Missing);
    else
        m_options->ShowAesNi(FEngine->VMQIsAesNiEnabled() != 0 ? AesNi::Enabled : AesNi::Disabled);
}

// FFilterLoaded is true only when an object was created and reports itself loaded; a
// std::exception leaves no filter and the flag false.
void Tfmmain::LoadFilterLibrary()
{
    // The filter library is optional: without it there is no access control and no redirection.
    FFilterLoaded = false;
    try {
        QString filterPath = "VMQFilter.DLL";
        if (QFileInfo::exists(FProgramFolder + filterPath))
            filterPath = FProgramFolder + filterPath;
        FFilter = FServices.createFilter(filterPath.toStdString());
        FFilterLoaded = FFilter && FFilter->IsLoaded();
    } catch (const std::exception&) {
        FFilter.reset();
        FFilterLoaded = false;
    }
}

void Tfmmain::SetupFolders()
{
    // The idle reference starts at the current time, so idle time is counted from start-up.
    FIdleReference = QDateTime::currentMSecsSinceEpoch();
    FLauncherFolder = FProgramFolder + "Vagant/";
    FLauncherPath = FLauncherFolder + "VMQuorVagant";
    FLauncherPresent = QFileInfo(FLauncherPath).isFile();
    FWordListPath = FProgramFolder + "VelmorandeWordList.dic";

    QString appData = QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::AppData));
    // When the shell folder is unknown, the data folder is made under the program folder instead.
    if (appData.isEmpty())
        appData = FProgramFolder;
    FDataFolder = withSlash(appData) + "VMQuor5/";
    // A folder that cannot be created gives an error message, but start-up goes on.
    if (!QDir(FDataFolder).exists() && !QDir().mkpath(FDataFolder))
        Messages().ShowErrorMessage("Beenden Sie bitte die Anwendung. Sie benötigen Schreibrechte im Verzeichnis: " + FDataFolder.toHtmlEscaped());
    FDesktopFolder = withSlash(QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::DesktopDirectory)));
}

void Tfmmain::OfferPortableDrives()
{
    // Portable drives need the launcher beside the program.
    m_wizard->SetLauncherPresent(FLauncherPresent);
    m_wizard->SetStartFolders({ FLauncherPresent, FLauncherPath, FLauncherFolder, FDesktopFolder, FProgramFolder, FLargestDriveSize });
}

void Tfmmain::CheckAdministratorRights()
{
    // The services may supply the check; otherwise an effective user id of 0 counts as
    // administrator.
    FIsAdministrator = FServices.isAdministrator ? FServices.isAdministrator() : ::geteuid() == 0;
    m_desktop->SetAdministrator(FIsAdministrator);
    m_driveStatus->ShowAdministratorNote(!FIsAdministrator);
}

void Tfmmain::PrepareCreateButton()
{
    // Files dropped on the create button start the wizard.
    m_nav->AcceptDropsOnCreate();
    m_driveTools->hide();
}

// Only a program run without administrator rights is restricted; an administrator returns at once.
void Tfmmain::RestrictPartitionsToAdministrators()
{
    if (FIsAdministrator)
        return;
    m_tools->RestrictToUser();
    // Not elevated: the wizard's partition button restarts the program with administrator rights.
    m_wizard->SetPartitionNeedsRestart();
    m_options->MarkAdministratorOptions();
}

void Tfmmain::ResetWindowAreas()
{
    m_wizard->ResetCreateWizard();
    m_slots->SetOpenDriveCount(0);
    // QFile::remove just returns false when the file is not there, so a missing file does no harm.
    QFile::remove(FDataFolder + executableBaseName() + ".elf");
    m_slots->SetupSlots();
    m_favourites->SetupFavouritePlaces();
    m_wizard->ReadSizeDefinitions(FProgramFolder);
}

void Tfmmain::OpenSettingsFile()
{
    // The settings file stays open for the whole run.
    FSettings = vmq::SettingsFile::Open(FDataFolder + executableBaseName() + ".ini");
    (void)FSettings->writeString("Access", "Last Used", QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"));
    // Must follow the Open call above, since it reads the settings object just created.
    LoadCertificateSettings();
}

void Tfmmain::LoadCertificateSettings()
{
    m_tools->ShowNoCertificate();
    // The page gets the same ini path as the settings object, built from the data folder and the
    // executable's base name.
    m_pki->LoadCertificateSettings(FSettings.get(), FDataFolder, FDataFolder + executableBaseName() + ".ini");
    m_pki->ShowIdentity(m_workgroup->Identity());
}

void Tfmmain::ShowFirstTabs()
{
    m_options->ShowFirstTab();
    m_tools->ShowFirstTabs();
}

// Depends on InitSmartCardSupport having run earlier in FormCreate.
void Tfmmain::OfferCardProtection()
{
    if (m_cardArea->Support())
        m_tools->OfferCardProtection();
}

void Tfmmain::ShowDriverVersion()
{
    FDriverVersion = FEngine->GetDriverVersion();
    m_driveStatus->ShowDriverVersion(FDriverVersion);
}

// Three outcomes: no library gives Missing with the tools hidden; a successful version query gives
// Loaded with tag 1, the tools shown and the version in the status bar; otherwise the tools stay
// hidden, and tag 2 with Installable is set only when both the .inf and the .sys file lie in the
// program folder.
void Tfmmain::SetupFilterButton()
{
    using Module = OptionsPage::FilterModule;
    const QString note = "Bitte installieren Sie das Quor Filter-Modul.";
    if (!FFilterLoaded) {
        m_options->ShowFilterModule(Module::Missing, note);
        m_driveTools->SetFilterToolsVisible(false);
        return;
    }
    if (FFilter->GetVolumeMinifilterVersion(&FFilterVersion) == vmq::EngineCode::Ok) {
        m_driveStatus->AddFilterVersion(FFilterVersion);
        m_driveTools->SetFilterToolsVisible(true);
        m_driveTools->SetFilterModuleTag(1);
        m_options->ShowFilterModule(Module::Loaded,
            "Bei Problemen Filter deaktivieren.\nUmleiten und Anwendungskontrolle nicht mehr möglich.");
        return;
    }
    m_driveTools->SetFilterToolsVisible(false);
    if (QFileInfo::exists(FProgramFolder + "VMQuorFlt.inf") && QFileInfo::exists(FProgramFolder + "VMQuorFlt.sys")) {
        m_driveTools->SetFilterModuleTag(2);
        m_options->ShowFilterModule(Module::Installable,
            "Beim Aktivieren wird ein Modul installiert, mit dem Sie Inhalte von Verzeichnissen umleiten und "
            "Anwendungen den Zugriff auf Inhalte gestatten können");
    } else {
        m_options->ShowFilterModule(Module::Missing, note);
    }
}

bool Tfmmain::DriverAnswers()
{
    // The status query is repeated through CheckDriverConnection, with the services' pause between
    // tries; only Ok lets start-up go on.
    const int status = vmq::CheckDriverConnection([this] { return FEngine->GetDriverStatus(); }, FServices.pause);
    if (status == vmq::EngineCode::Ok)
        return true;
    Messages().ShowErrorMessage("Die Verbindung zum Treiber kann nicht hergestellt werden. Stellen Sie sicher, dass der "
                     "Treiber ordnungsgemäß installiert ist und starten Sie Velmorande Quor neu.<br><br><b><u>"
                     "Hinweis:</u></b> Das Problem ist meist beseitigt, wenn man Velmorande Quor komplett "
                     "deinstalliert, den Rechner neu startet und eine Neuinstallation durchführt. Ihre Quor "
                     "Laufwerke gehen dabei nicht verloren!"
        + QString::number(status));
    return false;
}

void Tfmmain::CaptionTabs()
{
    m_tools->CaptionTabs({ "Zugang", "Schlüssel-Sicherung", "Velmorande Card/Token", "PKI", "Partitionen",
        "Wachsende Laufwerke" });
    m_options->CaptionTabs({ "Allgemeines", "Tastenkürzel", "Verhalten", "SmartCard/Token", "Arbeitsgruppe", "Commander" });
}

// The version key defaults to true, so a version's first run finds it absent and asks;
// AskAboutNewVersion later writes false for it.
void Tfmmain::ReadSettingsAndVersion()
{
    LoadSettings();
    // Only the key's presence counts: a settings file without it has never shown the panel.
    FStart.FirstStartPanelPending = !vmq::ProgramSettings::FirstStartShown(FSettings.get());
    FStart.NewVersionStart = FSettings->readBool("General", fileVersion(), true);
}

void Tfmmain::ShowFileAssociation()
{
    m_options->ShowFileAssociation(OptionsPage::FileAssociationRegistered());
    m_tools->SelectFirstProtections();
}

void Tfmmain::ShowDrivesAndHome()
{
    m_slots->RefreshDriveSlots();
    m_slots->FillFreeDriveLetters();
    m_nav->ShowPage(Page::Home);
    // Only the option is recorded here; FStart.Hidden is read elsewhere.
    FStart.Hidden = Options().StartMinimized;
}

void Tfmmain::LoadFavouritesAndHistory()
{
    m_favourites->LoadFavourites();
    // The slots are refreshed again after the favourites are loaded and before the history.
    m_slots->RefreshDriveSlots();
    m_favourites->LoadHistory();
    RegisterInApplicationList();
    // Fonts: the platform's own; the memo and the finish label in the window's accent colour.
    m_wizard->SetAccentStyle("color: #3D518D;");
}

// ---- the first showing ----

void Tfmmain::showEvent(QShowEvent* event)
{
    // The base class is called first so the window is shown before the start-up work runs.
    QMainWindow::showEvent(event);
    FormShow();
    // FormActivate is queued on each showing until it has run once; it checks ActivatedOnce again
    // itself.
    if (!FStart.ActivatedOnce)
        QTimer::singleShot(0, this, &Tfmmain::FormActivate);
}

// The first showing reads the card reader state and queues the deferred start; every later showing
// only updates the tray.
void Tfmmain::FormShow()
{
    if (FStart.FirstShowPending) {
        FStart.FirstShowPending = false;
        m_cardArea->ShowCardReaderState();
        QTimer::singleShot(0, this, &Tfmmain::HandleDeferredStart);
    } else {
        UpdateTrayIcon();
    }
}

// The note appears only with automatic updates on and a new version found; any exception is logged
// and not passed on.
void Tfmmain::ShowNewVersionNote(int wizardHeight)
{
    try {
        if (Options().AutoUpdate && m_upkeep->CheckNewVersion())
            m_nav->ShowNewVersionNote(wizardHeight);
    } catch (...) {
        vmq::LogCaughtException("ShowNewVersionNote");
    }
}

// Queued by FormCreate. Each step has its own try, so one failure does not stop the rest. If no
// showing has cleared FirstShowPending yet, the first-show work is done here instead; the shared
// flag makes sure it runs only once.
void Tfmmain::HandleStartupChecks()
{
    try { UpdateTrayIcon(); } catch (...) { vmq::LogCaughtException("UpdateTrayIcon"); }
    try { m_favourites->RebuildHistoryMenu(); } catch (...) { vmq::LogCaughtException("RebuildHistoryMenu"); }
    try { m_upkeep->StartSelfTestAnimations(m_options->AesNiSpeedBar()); } catch (...) { vmq::LogCaughtException("StartSelfTestAnimations"); }
    if (FStart.FirstShowPending) {
        // The window was not shown: the first-show work happens here.
        FStart.FirstShowPending = false;
        try { m_cardArea->ShowCardReaderState(); } catch (...) { vmq::LogCaughtException("ShowCardReaderState"); }
        ShowNewVersionNote(170);
    }
}

// The guard keeps a second call from starting the timer or the elevated action again.
void Tfmmain::HandleDeferredStart()
{
    if (FStart.DeferredStartDone)
        return;
    FStart.DeferredStartDone = true;
    UpdateTrayIcon();
    m_upkeep->StartSelfTestAnimations(m_options->AesNiSpeedBar());
    TmrShow->start();
    // The switch in any case; its value names the action exactly.
    std::string action;
    // The services' arguments are used when given, otherwise the process arguments; an empty value
    // runs nothing.
    if (vmq::GetSwitchValue("elev", 1, action, FServices.arguments.empty() ? vmq::ProgramArguments() : FServices.arguments)
        && !action.empty())
        Instance().RunElevatedAction(QString::fromStdString(action));
}

void Tfmmain::TmrShowTimer()
{
    // Stopping at once makes the timer fire only once per start.
    TmrShow->stop();
    ShowNewVersionNote(150);
}

// The first-start panel takes precedence over the version question. When the panel is shown, the
// version key is not written, so the question comes on the next start instead.
void Tfmmain::FormActivate()
{
    if (FStart.ActivatedOnce || FStart.Aborted || QCoreApplication::closingDown())
        return;
    FStart.ActivatedOnce = true;
    m_tools->SetWindowActivatedOnce();
    if (FStart.FirstStartPanelPending) {
        m_nav->ShowFirstStartPanel();
        FStart.FirstStartPanelPending = false;
    } else if (FStart.NewVersionStart) {
        AskAboutNewVersion();
    }
    // The power-option warning concerns Windows' fast start-up only; there is nothing to warn about here.
    FStart.PowerWarningShown = true;
}

void Tfmmain::AskAboutNewVersion()
{
    // The key is written before asking, so the question is not repeated for this version whatever
    // the answer.
    FStart.NewVersionStart = false;
    if (FSettings)
        (void)FSettings->writeBool("General", fileVersion(), false);
    const int answer = Messages().AskQuestion(QString("Sie starten Version \"%1\" von Velmorande Quor zum ersten Mal.<br><br>Es "
                                           "wird <b>dringend empfohlen</b>, sich die Informationen zum Update "
                                           "anzusehen!<br><br>Möchten Sie sich die Informationen jetzt ansehen?")
            .arg(fileVersion()));
    // Only a Yes opens the version history, through xdg-open; the start result is not checked.
    if (answer == vmq::mrYes)
        (void)vmq::StartWatched(QStringLiteral("xdg-open"), { FCompany.VersionHistory }, {});
}

// The tray and the close-all button are updated together from the same slot list.
void Tfmmain::UpdateTrayIcon()
{
    m_tray->UpdateTrayIcon(m_slots->Slots());
    m_slots->UpdateCloseAllButton();
}

// The window's entry in the maker's application list.
void Tfmmain::RegisterInApplicationList()
{
    const vmq::TVelmorandeRegisterer registered; // reads the list, as every program of the maker does
    (void)registered;
    (void)vmq::RegisterAppInCenter(QCoreApplication::applicationFilePath(), "VMQuor", "/ua /eq");
}
