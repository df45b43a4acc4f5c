// Start-up, first showing, deferred start and the orderly end of the main window.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/SettingsFile.h"

#include "core/RuntimeLibrary.h"
#include "mainwindow/DriveStateImages.h"
#include "mainwindow/MainWindowUtils.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/ShellFolders.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

namespace {

// Appends a trailing slash unless one is already there: "/opt/vmq" becomes "/opt/vmq/",
// "/opt/vmq/" stays as it is, and an empty folder becomes "/". Folder fields built with it can
// take a file name appended directly.
QString withSlash(const QString& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

// Falls back to "8.0.0" when the application sets no version. The result is also the key under
// "General" that records whether this version has started before.
QString fileVersion()
{
    return QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("8.0.0")
                                                            : QCoreApplication::applicationVersion();
}

// Gives the running executable's name without its last suffix, or "VMQuor8" if that is empty. The
// settings file and the removed ".elf" file in the data folder are named after it.
QString executableBaseName()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? QStringLiteral("VMQuor8") : name;
}

} // namespace

// Builds the window's state in a fixed order and returns false when start-up has to stop: the
// engine fails to load, a running instance takes over the command line, or the driver does not
// answer. Those early returns leave FInStartup true, so FormClose and FormDestroy skip
// ShutdownCleanup. Later steps depend on earlier ones: FEngine gives the driver version and
// status, SetupFolders supplies FWordListPath and FDataFolder, and the settings file must be open
// before any settings are read.
bool Tfmmain::FormCreate()
{
    // 1. A clean state.
    FInStartup = true;
    // Cleared either by the first show in FormShow or by HandleStartupChecks, whichever runs
    // first.
    FFirstShowPending = true;
    FMessageIDArray.ShowAll();
    FEngine.reset();
    FFilter.reset();
    FFilterLoaded = false;
    btnLoadAllChecked->hide();
    btnUnloadAllChecked->hide();
    FKeys.CurrentKey().wipe();

    // 2.-4. Program folder, the maker's texts, the status bar.
    FProgramFolder = withSlash(FServices.programFolder.isEmpty()
            ? QString::fromStdString(vmq::RuntimeLibrary::programFolder())
            : FServices.programFolder);
    FCompany = vmq::CompanyInfo::Read(FProgramFolder);
    statusPanel0->setText(QString("<b>Version</b> Software: %1").arg(fileVersion()));
    statusPanel2->setText("Velmorande Quor - verschlüsselte Laufwerke");

    // 5. The session pad, then the typed-keys ring scrambled with it.
    FKeys.MakeSessionPad();
    ClearRecentKeys();

    // 6. Every Linux this program builds on is a supported system; the version test has nothing
    // to refuse here.

    // 7. The engine.
    if (!LoadEngine()) {
        // FStartAborted lets FormActivate and FormDestroy tell an aborted start from a normal one.
        FStartAborted = true;
        return false;
    }

    // 8. Folders and word list.
    FIdleReference = QDateTime::currentMSecsSinceEpoch();
    // SetupFolders must run before LoadWordList because it sets FWordListPath. It must also run
    // before the data-folder work below, which uses FDataFolder.
    SetupFolders();
    LoadWordList(FWordListPath);

    // 9. Portable drives need the launcher beside the program.
    m_wizard->SetLauncherPresent(FLauncherPresent);

    // 10. Administrator rights.
    FIsAdministrator = ::geteuid() == 0;
    // The warning indicator shows only when the effective user id is not 0.
    indiAdmin->setVisible(!FIsAdministrator);

    // 11. Input hooks for idle close and typed trigger words.
    StartInputHooks();

    // 12. Files dropped on the create button start the wizard.
    btnNeuesLaufwerk->setAcceptDrops(true);
    pnlAdditionalDriveTools->hide();

    // 13. Partitions need administrator rights.
    if (!FIsAdministrator) {
        btnFromFileToPartition->setEnabled(false);
        btnFromPartitionToFile->setEnabled(false);
        lblAdminRequired2->show();
        lblAdminRequired3->show();
        // Index 4 is the tab captioned "Partitionen" in step 26.
        const int partitions = 4;
        otsVerwaltung->setTabEnabled(partitions, false);
        otsVerwaltung->setTabTextColor(partitions, Qt::red);
        // Not elevated: these two restart the program with administrator rights.
        m_wizard->SetPartitionNeedsRestart();
        // This re-enables btnFromFileToPartition after the disable at the top of this block.
        // btnFromPartitionToFile stays disabled.
        btnFromFileToPartition->setProperty("tag", 125);
        btnFromFileToPartition->setToolTip("Neustart als Administrator");
        btnFromFileToPartition->setEnabled(true);
        cbExtension->setText(cbExtension->text() + " (Administrator)");
        cbOverwriteNT->setText(cbOverwriteNT->text() + " (Administrator)");
    }

    // 14. Smart-card support.
    SetupSmartCardSupport();

    // 15. Single instance: a running instance takes over the command line.
    if (HandOverToRunningInstance()) {
        FStartAborted = true;
        return false;
    }

    // 16. Wizard, slots, favourite places, size definitions.
    ResetCreateWizard();
    SetOpenDriveCount(0);
    // Removes any file named after the executable with ".elf" from the data folder on every start.
    // If no such file exists, QFile::remove just returns false.
    QFile::remove(FDataFolder + executableBaseName() + ".elf");
    SetupSlots();
    SetupFavouritePlaces();
    ReadSizeDefinitions();

    // 17. The settings file stays open for the whole run.
    FSettings = vmq::SettingsFile::Open(FDataFolder + executableBaseName() + ".ini");
    // The timestamp is written as soon as the file is opened, day first, in the form dd.MM.yyyy
    // hh:mm:ss.
    FSettings->writeString("Access", "Last Used", QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"));
    LoadCertificateSettings();

    // 18. Tab sets show their first tab.
    otsOptionen->setCurrentIndex(0);
    pnlAllgemeines->raise();
    otsVerwaltung->setCurrentIndex(0);
    otsPKI->setCurrentIndex(0);
    pnlSignieren->raise();

    // 19. Card protection.
    if (FCardSupport) {
        // The card entry is added to these three protection choices only here.
        // CardArea::ShowCardReaderState later removes an entry with this text from boxes of these
        // names when card support is off.
        for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz })
            combo->addItem("Velmorande Card");
    }

    // 20. Driver version in the status bar.
    FDriverVersion = FEngine->GetDriverVersion();
    // Printed as at least three upper-case hex digits, padded with zeros: a version of 0x1A shows
    // "01A", and 0x1234 shows "1234".
    statusPanel1->setText("Verschlüsselung: " + QString("%1").arg(static_cast<uint32_t>(FDriverVersion), 3, 16, QChar('0')).toUpper());

    // 21. Filter module.
    SetupFilterButton();

    // 22. Cloud sync folders.
    DetectCloudFolders();

    // 23. Suspend and resume.
    SetSuspendResumeNotification(true);

    // 24. The driver must answer.
    const int status = vmq::CheckDriverConnection([this] { return FEngine->GetDriverStatus(); }, FServices.pause);
    // Any non-zero status ends start-up. Its number is appended directly after the message text,
    // with no separator.
    if (status != 0) {
        ShowErrorMessage("Die Verbindung zum Treiber kann nicht hergestellt werden. Stellen Sie sicher, dass der "
                         "Treiber ordnungsgemäß installiert ist und starten Sie Velmorande Quor neu.<br><br><b><u>"
                         "Hinweis:</u></b> Das Problem ist meist beseitigt, wenn man Velmorande Quor komplett "
                         "deinstalliert, den Rechner neu startet und eine Neuinstallation durchführt. Ihre Quor "
                         "Laufwerke gehen dabei nicht verloren!"
            + QString::number(status));
        FStartAborted = true;
        return false;
    }

    // 25. Instance messages.
    ActivateMailslotReceiver();

    // 26. Tab captions.
    const QStringList toolTabs = { "Zugang", "Schlüssel-Sicherung", "Velmorande Card/Token", "PKI", "Partitionen",
        "Wachsende Laufwerke" };
    const QStringList optionTabs = { "Allgemeines", "Tastenkürzel", "Verhalten", "SmartCard/Token", "Arbeitsgruppe",
        "Commander" };
    for (int i = 0; i < 6; ++i) {
        vmq::SetTabCaption(otsVerwaltung, i, toolTabs[i]);
        vmq::SetTabCaption(otsOptionen, i, optionTabs[i]);
    }

    // 27. Settings, then whether this version starts for the first time.
    LoadSettings();
    // A missing key reads as true, so the first run of each new version sets FNewVersionStart.
    // FormActivate writes false once it has asked.
    FNewVersionStart = FSettings->readBool("General", fileVersion(), true);

    // 28. Tokens; the drive letters as they are now.
    SetupTokenSupport();
    RememberCurrentDriveLetters();

    // 29. Tools tabs and menu.
    LayoutToolsTabs();
    BuildToolsMenu();

    // 30. File association.
    if (FileAssociationExists())
        cbExtension->setChecked(true);

    // 31. Protection choices select their first item.
    for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz, cbUser }) {
        // Only boxes that have no selection and at least one item are changed. An empty box keeps
        // index -1.
        if (combo->currentIndex() < 0 && combo->count() > 0)
            combo->setCurrentIndex(0);
    }

    // 32. Drives already open, free letters, home page.
    RefreshDriveSlots();
    FillFreeDriveLetters();
    ShowPage(3);

    // 33. Start minimised.
    FStartHidden = cbStartMinimized->isChecked();

    // 34. Command line.
    RunCommandLine();

    // 35. Favourites, the slots again, history, the maker's application list.
    if (!FStartAborted) {
        LoadFavourites();
        RefreshDriveSlots();
        LoadHistory();
        RegisterInApplicationList();
    }

    // 36. Fonts: the platform's own; the memo and the finish label in the window's accent colour.
    const QString accent = "color: #3D518D;";
    m_wizard->SetAccentStyle(accent);

    // 37. Help.
    SetupHelpFile();

    // 38. Start-up done; the start-up checks follow once the event loop runs.
    FInStartup = false;
    if (FStartAborted)
        return false;
    // Zero-delay single shot: HandleStartupChecks runs once control is back in the event loop.
    QTimer::singleShot(0, this, &Tfmmain::HandleStartupChecks);
    return true;
}

// Resolves and loads the engine library, sets up the AES-NI controls, then loads the optional
// filter library. It returns false only when the engine is unusable, after resetting FEngine and
// showing a message. A missing or throwing filter never fails the start. Only
// vmq::EngineExportMissing is caught around createEngine, so other exceptions leave this method.
bool Tfmmain::LoadEngine()
{
    const QString name = vmq::EngineLibraryName(FProgramFolder);
    // A bare name is the program folder's library, as configured beside the program.
    QString path = name;
    // A bare name becomes FProgramFolder plus that name only if the file exists there. A name with
    // a slash, or a bare name not found there, is passed on unchanged.
    if (!name.contains('/') && QFileInfo::exists(FProgramFolder + name))
        path = FProgramFolder + name;
    try {
        FEngine = FServices.createEngine(path.toStdString());
    } catch (const vmq::EngineExportMissing&) {
        FEngine.reset();
        ShowErrorMessage("Die Interface DLL " + name
            + " liegt in einer falschen Version vor. Stellen Sie sicher, dass Velmorande Quor ordnungsgemäß "
              "installiert ist und starten Sie Velmorande Quor neu!");
        return false;
    }
    if (!FEngine || !FEngine->IsLoaded()) {
        FEngine.reset();
        ShowErrorMessage("Die Interface DLL " + name
            + " wurde nicht gefunden. Stellen Sie sicher, dass Velmorande Quor ordnungsgemäß installiert ist und "
              "starten Sie Velmorande Quor neu!");
        return false;
    }
    // The engine reports kilobytes, and the factor turns them into bytes: 2048 KB gives 2097152.
    FLargestDriveSize = FEngine->GetMaxVolumeSizeInKByte() * 1024;

    // All six AES-NI controls are hidden first, so each branch shows only its own set.
    for (QWidget* w : std::initializer_list<QWidget*> { indiaesni, indiNoAESNI, aesnien, aesNiDis, btnUseAESNi,
             pbSpeedIndicatorNi })
        w->hide();
    // The tag is 1 only when AES-NI is present but disabled, which matches the "activate" caption.
    // It is 0 when AES-NI is on or absent.
    btnUseAESNi->setProperty("tag", 0);
    if (FEngine->VMQIsAesNiHardwarePresent() != 0) {
        pbSpeedIndicatorNi->show();
        btnUseAESNi->show();
        if (FEngine->VMQIsAesNiEnabled() != 0) {
            indiaesni->show();
            aesnien->show();
            btnUseAESNi->setText("AES-NI aktiv - Jetzt deaktivieren");
            btnUseAESNi->setProperty("tag", 0);
        } else {
            indiNoAESNI->show();
            indiNoAESNI->setToolTip("<b>AES-NI verfügbar aber deaktiviert</b><br>Moderne Prozessoren bieten "
                                    "spezielle, sehr schnelle Routinen an, mit denen die Geschwindigkeit von AES "
                                    "Verschlüsselung erheblich gesteigert werden kann.");
            aesNiDis->show();
            btnUseAESNi->setText("AES-NI deaktiviert - Jetzt aktivieren");
            btnUseAESNi->setProperty("tag", 1);
        }
    } else {
        indiNoAESNI->show();
        indiNoAESNI->setToolTip("<b>Ihr System unterstützt leider kein AES-NI</b><br>Moderne Prozessoren bieten "
                                "spezielle, sehr schnelle Routinen an, mit denen die Geschwindigkeit von AES "
                                "Verschlüsselung erheblich gesteigert werden kann.");
    }

    // The filter library is optional: without it there is no access control and no redirection.
    FFilterLoaded = false;
    try {
        QString filterPath = "VMQFilter.DLL";
        if (QFileInfo::exists(FProgramFolder + filterPath))
            filterPath = FProgramFolder + filterPath;
        FFilter = FServices.createFilter(filterPath.toStdString());
        // The filter counts as loaded only if an object came back and reports itself loaded. Any
        // std::exception leaves it unloaded.
        FFilterLoaded = FFilter && FFilter->IsLoaded();
    } catch (const std::exception&) {
        FFilter.reset();
        FFilterLoaded = false;
    }
    return true;
}

// FLauncherPresent is true only when the launcher path is a regular file. The data folder sits
// under AppData, or under the program folder if AppData is empty. If that folder cannot be
// created, a message is shown and start-up carries on.
void Tfmmain::SetupFolders()
{
    FLauncherFolder = FProgramFolder + "Vagant/";
    FLauncherPath = FLauncherFolder + "VMQuorVagant";
    FLauncherPresent = QFileInfo(FLauncherPath).isFile();
    FWordListPath = FProgramFolder + "VelmorandeWordList.dic";

    QString appData = QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::AppData));
    if (appData.isEmpty())
        appData = FProgramFolder;
    // For example, an AppData of "/home/u/.local/share" gives "/home/u/.local/share/VMQuor5/".
    FDataFolder = withSlash(appData) + "VMQuor5/";
    if (!QDir(FDataFolder).exists() && !QDir().mkpath(FDataFolder))
        ShowErrorMessage("Beenden Sie bitte die Anwendung. Sie benötigen Schreibrechte im Verzeichnis: " + FDataFolder);
    FDesktopFolder = withSlash(QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::DesktopDirectory)));
}

// Sets up one of three states for the filter button: no filter library (disabled, tools hidden), a
// filter that answers the version query (tag 1, tools shown), or a loaded filter that does not
// answer (tag 2).
void Tfmmain::SetupFilterButton()
{
    const QString note = "Bitte installieren Sie das Quor Filter-Modul.";
    if (!FFilterLoaded) {
        btnQuorFilter->setEnabled(false);
        btnQuorFilter->setText("Quor Filter-Modul nicht vorhanden");
        btnQuorFilter->setToolTip(note);
        for (QWidget* w : std::initializer_list<QWidget*> { btnProcessAccess, btnDetour, cbDetour, cbProcesses })
            w->hide();
        return;
    }
    btnQuorFilter->show();
    // A return of 0 means the query succeeded. The filter number is appended to the driver text
    // from FormCreate's step 20, so this must run after that step.
    if (FFilter->GetVolumeMinifilterVersion(&FFilterVersion) == 0) {
        statusPanel1->setText(statusPanel1->text() + " - " + "Filter: " + QString::number(FFilterVersion));
        for (QWidget* w : std::initializer_list<QWidget*> { btnProcessAccess, btnDetour, cbDetour, cbProcesses })
            w->show();
        btnQuorFilter->setProperty("tag", 1);
        btnQuorFilter->setText("Quor Filter-Modul deaktivieren");
        btnQuorFilter->setToolTip("Bei Problemen Filter deaktivieren.\nUmleiten und Anwendungskontrolle nicht mehr möglich.");
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*> { btnProcessAccess, btnDetour, cbDetour, cbProcesses })
        w->hide();
    btnQuorFilter->setProperty("tag", 2);
    // The activate option is offered only when both driver files lie in the program folder.
    if (QFileInfo::exists(FProgramFolder + "VMQuorFlt.inf") && QFileInfo::exists(FProgramFolder + "VMQuorFlt.sys")) {
        btnQuorFilter->setEnabled(true);
        btnQuorFilter->setText("Quor Filter-Modul aktivieren");
        btnQuorFilter->setToolTip("Beim Aktivieren wird ein Modul installiert, mit dem Sie Inhalte von Verzeichnissen "
                                  "umleiten und Anwendungen den Zugriff auf Inhalte gestatten können");
    } else {
        btnQuorFilter->setEnabled(false);
        btnQuorFilter->setText("Quor Filter-Modul nicht vorhanden");
        btnQuorFilter->setToolTip(note);
    }
}

void Tfmmain::ClearRecentKeys()
{
    FKeys.ClearRecentKeys();
}

// Connects logind's PrepareForSleep signal on the system bus and re-emits it as
// suspendResumeNotified. Registering returns false when the bus is unavailable or the connect
// fails. Any other call drops an existing connection, clears the flag and returns true, even when
// the bus is not connected.
bool Tfmmain::SetSuspendResumeNotification(bool enable)
{
    // logind announces sleep on the system bus; without it there are simply no events.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (enable && !FSuspendResumeRegistered) {
        if (!bus.isConnected())
            return false;
        FSuspendResumeRegistered = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
        return FSuspendResumeRegistered;
    }
    if (FSuspendResumeRegistered && bus.isConnected()) {
        bus.disconnect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
    }
    FSuspendResumeRegistered = false;
    return true;
}

void Tfmmain::PrepareForSleep(bool suspending)
{
    // Per logind, the value is true just before sleep and false after resume.
    emit suspendResumeNotified(suspending);
}

void Tfmmain::UpdateTrayIcon()
{
    try {
        const int open = FSlots.OpenCount();
        // Index 0 means no open drives, 1 means any open drive is read-only, 2 means otherwise.
        // For example, two open drives with one read-only give 1.
        FTrayIconIndex = open == 0 ? 0 : (FSlots.AnyReadOnly() ? 1 : 2);
        TrayIcon->setIcon(vmq::DriveStateImages::TrayImage(FTrayIconIndex));
        btnAlleSchlieszen->setVisible(open > 0);
    } catch (...) {
    }
}

// FormShow runs on every show. FormActivate is queued on each show until it has completed once.
void Tfmmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
    if (!FActivatedOnce)
        QTimer::singleShot(0, this, &Tfmmain::FormActivate);
}

// The first show does the one-time work and queues HandleDeferredStart. Later shows only refresh
// the tray icon.
void Tfmmain::FormShow()
{
    if (FFirstShowPending) {
        FFirstShowPending = false;
        ShowCardReaderState();
        QTimer::singleShot(0, this, &Tfmmain::HandleDeferredStart);
    } else {
        UpdateTrayIcon();
    }
}

void Tfmmain::ShowCardReaderState()
{
    // Without a card object (no card support built in yet) nothing changes.
}

// Queued at the end of FormCreate. Each step is wrapped on its own, so one failure does not skip
// the rest.
void Tfmmain::HandleStartupChecks()
{
    try { UpdateTrayIcon(); } catch (...) { }
    try { RebuildHistoryMenu(); } catch (...) { }
    try { StartSelfTestAnimations(); } catch (...) { }
    if (FFirstShowPending) {
        // The window was not shown: the first-show work happens here.
        FFirstShowPending = false;
        try { ShowCardReaderState(); } catch (...) { }
        try {
            if (cbAutoCheckUpdate->isChecked() && CheckNewVersion()) {
                hlblVideothek->move(hlblVideothek->x(), 170);
                rgWizard->setFixedHeight(170);
                lblNewVersion->show();
            }
        } catch (...) {
        }
    }
}

// Runs once, guarded by FDeferredStartDone. It starts TmrShow, then looks for the first argument
// of the form "-elev=..." or "/elev=...".
void Tfmmain::HandleDeferredStart()
{
    if (FDeferredStartDone)
        return;
    FDeferredStartDone = true;
    UpdateTrayIcon();
    StartSelfTestAnimations();
    TmrShow->start();
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if ((argument.startsWith('-') || argument.startsWith('/')) && argument.mid(1).startsWith("elev=")) {
            // Skipping six characters drops the one-character prefix and "elev=", so "-elev=mount"
            // yields "mount". The loop stops at the first matching argument even when its value is
            // empty.
            const QString value = argument.mid(6, 666);
            if (!value.isEmpty())
                RunElevatedAction(value);
            break;
        }
    }
}

void Tfmmain::TmrShowTimer()
{
    // Stopping the timer first makes its new-version check run once per start.
    TmrShow->stop();
    try {
        if (cbAutoCheckUpdate->isChecked() && CheckNewVersion()) {
            hlblVideothek->move(hlblVideothek->x(), 170);
            rgWizard->setFixedHeight(150);
            lblNewVersion->show();
        }
    } catch (...) {
    }
}

void Tfmmain::FormActivate()
{
    // These guards keep it to one run and skip it after an aborted start or during shutdown.
    if (FActivatedOnce || FStartAborted || QCoreApplication::closingDown())
        return;
    FActivatedOnce = true;
    // The first-start panel takes precedence over the new-version question, so one activation
    // shows at most one of them.
    if (FFirstStartPanelPending) {
        pnlFirstStart->show();
        pnlFirstStart->raise();
        FFirstStartPanelPending = false;
    } else if (FNewVersionStart) {
        FNewVersionStart = false;
        // The flag is written before asking, so the question is not repeated for this version
        // whatever the answer.
        if (FSettings)
            FSettings->writeBool("General", fileVersion(), false);
        const int answer = AskQuestion(QString("Sie starten Version \"%1\" von Velmorande Quor zum ersten Mal.<br><br>Es wird <b>dringend "
                            "empfohlen</b>, sich die Informationen zum Update anzusehen!<br><br>Möchten Sie sich die "
                            "Informationen jetzt ansehen?")
                .arg(fileVersion()));
        if (answer == vmq::mrYes)
            QDesktopServices::openUrl(QUrl(FCompany.VersionHistory));
    }
    // The power-option warning concerns Windows' fast start-up only; there is nothing to warn about here.
    FPowerWarningShown = true;
}

// Self-test threads and remote-control servers are stopped before any decision, even when closing
// is then refused. A session end closes without asking. With cbCloseOnEnd checked, all drives are
// unmounted and closing goes ahead whatever the result. Otherwise open drives prompt the user, and
// closing is refused only after a yes leaves drives open.
bool Tfmmain::FormCloseQuery()
{
    try { StopSelfTestThreads(); } catch (...) { }
    try { StopRemoteControlServers(); } catch (...) { }
    if (FSessionEnding)
        return true;
    const bool drivesOpen = FSlots.OpenCount() > 0;
    if (cbCloseOnEnd->isChecked()) {
        FClosingAll = true;
        UnmountAllDrives();
        return true;
    }
    if (!drivesOpen)
        return true;
    const int answer = AskWithDontShowAgain("Sie haben noch Laufwerke geöffnet. Diese sind auch nach Beendigung der "
                                            "Kontrollanwendung weiter verfügbar. \r\n\r\nSoll versucht werden, die "
                                            "Laufwerke zu schließen?",
        3, vmq::mrYes, true, 10, vmq::mrYes, false);
    if (answer == vmq::mrYes) {
        FClosingAll = true;
        UnmountAllDrives();
        return FOpenDriveCount == 0; // closing all leaves the slots, counting only what closed
    }
    return true;
}

void Tfmmain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        // A refused close clears FClosingAll, which the unmount paths in FormCloseQuery set.
        FClosingAll = false;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void Tfmmain::FormClose()
{
    // Skipped while start-up is still in progress, which stays the case after an early abort, and
    // once cleanup has run.
    if (!FInStartup && !FCleanupDone)
        ShutdownCleanup();
    // The recent-documents list of the shell: nothing of ours is recorded there on Linux.
}

void Tfmmain::FormDestroy()
{
    // Every exit path, the aborted start included, leaves no key material behind.
    WipeWizardKeys();
    FKeys.WipeAll();
    // A start that aborted or never finished gets the key wipe but no ShutdownCleanup, so nothing
    // is saved.
    if (!FInStartup && !FCleanupDone && !FStartAborted)
        ShutdownCleanup();
}

void Tfmmain::HandleQueryEndSession()
{
    // Cleanup runs first. FSessionEnding then makes FormCloseQuery accept without asking, and
    // FCleanupDone stops FormClose from repeating the cleanup.
    ShutdownCleanup();
    FSessionEnding = true;
    close();
}

void Tfmmain::ShutdownCleanup()
{
    // FClosing is set before the guard, so even a repeated call sets it.
    FClosing = true;
    if (FCleanupDone)
        return;
    FCleanupDone = true;
    // Each step has its own handler, so one failure does not stop the rest. Favourites and history
    // are saved only when the data folder was set up.
    try { FreeCertificates(); } catch (...) { }
    try { CloseTokenLibrary(); } catch (...) { }
    if (!FDataFolder.isEmpty()) {
        try { SaveFavourites(); } catch (...) { }
        try { SaveHistory(); } catch (...) { }
    }
    try { SaveSettings(); } catch (...) { }
    try { UnregisterHotKeys(); } catch (...) { }
    try { DisconnectCard(); } catch (...) { }
    if (FHooksActive) {
        try { StopInputHooks(); } catch (...) { }
    }
    SetSuspendResumeNotification(false);
}

void Tfmmain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
}
