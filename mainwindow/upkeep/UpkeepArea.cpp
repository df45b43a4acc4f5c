/*
 * Ties the window's upkeep controls to their actions. The constructor builds the update and help
 * buttons, the help action and menu, and wires them; SetupHelpFile points the help at the program
 * folder. The self-test runs once: RunSelfTest starts the speed animation, checks module
 * signatures on the calling thread and starts the link's blinking. StopSelfTestThreads ends both
 * threads before the engine goes. The update goes through one lazily made WebUpdateArea: its
 * download signal records a setup path, and its restart request starts that setup only after the
 * release checks pass, then asks for the program's end.
 */
#include "mainwindow/upkeep/UpkeepArea.h"

#include "core/CheckCertificateInFile.h"
#include "core/HelpFile.h"
#include "core/TfmYesNoDlg.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/StartupFiles.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/HelpContexts.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/upkeep/SelfTest.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/TfmAbout.h"
#include "mainwindow/upkeep/WebUpdateArea.h"
#include "platform/DialogSeam.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QUrl>

namespace vmq {

namespace {

// The video library's link colour (Delphi's BGR value 7485192) between its red blinks.
const QColor kVideoLinkColour(0x08, 0x37, 0x72);

// Rich text shown for any downloaded setup that fails its release checks.
const char* const kCorruptSetup
    = "<B>WARNUNG:</B> Die geladene Datei ist korrupt oder wurde manipuliert!<br>Bitte laden Sie das original Setup "
      "von unserer Internetseite aus dem Bereich Downloads und installieren Sie die Datei manuell.<br>Unsere Dateien "
      "sind digital signiert um Manipulationen auszuschließen.";

} // namespace

UpkeepArea::UpkeepArea(DriveEngine& engine, const ProgramRun& run, Desktop& desktop, vmq::MessageDialogs& messages,
    Services services, QWidget* window)
    : m_engine(engine)
    , m_run(run)
    , m_desktop(desktop)
    , m_messages(messages)
    , m_services(std::move(services))
{
    // Made without a parent; the frame places it through SelfTest().
    m_selfTest = new SelfTestPanel();
    btnUpdate = named(new QPushButton("Update"), "btnUpdate");
    // Horizontally the button grows no wider than its text needs.
    btnUpdate->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    gHelp = named(new QPushButton("Hilfe"), "gHelp");
    acHilfe = named(new QAction("Hilfe", window), "acHilfe");
    acHilfe->setShortcut(QKeySequence::HelpContents);
    pmHelp = named(new QMenu(window), "pmHelp");
    QAction* videos = pmHelp->addAction("Lernvideothek");
    QAction* manual = pmHelp->addAction("Handbuch");
    pmHelp->addSeparator();
    QAction* about = pmHelp->addAction("Über ...");
    about->setObjectName("berVelmorandeQuor1");

    connect(btnUpdate, &QPushButton::clicked, this, &UpkeepArea::btnUpdateClick);
    connect(gHelp, &QPushButton::clicked, this, &UpkeepArea::gHelpClick);
    connect(acHilfe, &QAction::triggered, this, &UpkeepArea::acHilfeExecute);
    connect(videos, &QAction::triggered, this, [this] { m_desktop.OpenWebLink(m_run.Company.VideoTutorial, true); });
    // The manual entry and the help action share acHilfeExecute, so both open the help for the
    // current page and tab.
    connect(manual, &QAction::triggered, this, &UpkeepArea::acHilfeExecute);
    connect(about, &QAction::triggered, this, &UpkeepArea::berVelmorandeQuor1Click);
}

UpkeepArea::~UpkeepArea() = default;

void UpkeepArea::SetPageTabs(const QTabBar* settingsTabs, const QTabBar* toolsTabs)
{
    m_settingsTabs = settingsTabs;
    m_toolsTabs = toolsTabs;
}

// ---- help and about ----

void UpkeepArea::SetupHelpFile()
{
    // With a program folder ending in "/", for example "/opt/app/", this gives "/opt/app/Hilfe".
    FHelpFolder = m_run.ProgramFolder + "Hilfe";
    HelpFile::SetFolder(FHelpFolder);
    HelpFile::SetOpener(m_services.urlOpener);
    // A message's numbered anchor names a help context.
    TfmYesNoDlg::SetHelpTopicOpener([](int context) { (void)HelpFile::ShowContext(context); });
    // The QPointer turns a failure reported after this area is gone into nothing, instead of a
    // call on a deleted object.
    HelpFile::SetFailureHandler([area = QPointer<UpkeepArea>(this)](const QString& text) {
        if (area)
            area->m_messages.ShowErrorMessage(text);
    });
}

int UpkeepArea::HelpContext() const
{
    // Only the settings and tools pages have tabs. Other pages, or a page whose tab bar was never
    // set, pass an empty tab name.
    const QTabBar* tabs = m_page == Page::Settings ? m_settingsTabs : m_page == Page::Tools ? m_toolsTabs : nullptr;
    const QString tab = tabs ? tabs->tabText(tabs->currentIndex()) : QString();
    return MainWindowHelpContext(int(m_page), tab);
}

void UpkeepArea::ShowHelpContext(int context) { HelpFile::ShowContext(context); }

void UpkeepArea::acHilfeExecute() { ShowHelpContext(HelpContext()); }

// Pops the menu at the button's lower left corner, mapping the local point (0, height) to the
// screen.
void UpkeepArea::gHelpClick() { pmHelp->popup(gHelp->mapToGlobal(QPoint(0, gHelp->height()))); }

void UpkeepArea::berVelmorandeQuor1Click()
{
    // A modal box on the stack, gone when execDialog returns.
    TfmAbout about(m_desktop.DialogParent());
    about.SetVersions(ProgramFileVersion(), uint32_t(m_run.DriverVersion), m_run.FilterVersion);
    about.SetHomepage(m_run.Company.Homepage);
    execDialog(about);
}

void UpkeepArea::htmlWoIstVagant(const QString& anchor)
{
    // Anchors from the start page's HTML; any other anchor is ignored.
    if (anchor == "update")
        DoUpdate();
    else if (anchor == "speicherort")
        (void)m_desktop.OpenInFileManager(m_run.LauncherFolder);
    else if (anchor == "tipps")
        ShowHelpContext(kLauncherTipsHelp);
}

// ---- self-test ----

void UpkeepArea::StartSelfTestAnimations(QProgressBar* aesNiSpeedBar)
{
    FSelfTestAnimationsStarted = true;
    // Later calls do nothing once the test has run.
    if (!FSelfTestRan)
        RunSelfTest(aesNiSpeedBar);
}

void UpkeepArea::StopSelfTestThreads()
{
    if (m_selfTest)
        m_selfTest->Stop();
}

QStringList UpkeepArea::CodeSigners() const
{
    // Split on ';' with empty parts skipped, then trimmed. For example, "X; Y;" gives "X" and "Y",
    // but "X; ;Y" keeps an empty name between them, since trimming comes after the split.
    QStringList names;
    for (const QString& name : m_run.Company.Signers.split(';', Qt::SkipEmptyParts))
        names << name.trimmed();
    return names;
}

void UpkeepArea::RunSelfTest(QProgressBar* aesNiSpeedBar)
{
    // Set before the engine check, so with an unloaded engine the test still counts as run and is
    // not retried.
    FSelfTestRan = true;
    if (!m_engine.Loaded())
        return;
    m_selfTest->StartAnimation(m_engine, aesNiSpeedBar, m_services.selfTestPause);

    const QString programFolder = m_run.ProgramFolder;
    SelfTestModuleSources sources;
    // The link target of /proc/self/exe is the running program's file.
    sources.programFile = QFileInfo("/proc/self/exe").symLinkTarget();
    sources.engineLibrary = QString::fromStdString(m_engine.LibraryFile());
    sources.driverImage = EngineDriverImage(sources.engineLibrary);
    sources.filterLoaded = m_run.FilterLoaded;
    // The filter's library and image are looked for in the program folder under these fixed names.
    sources.filterLibrary = programFolder + "VMQFilter.DLL";
    sources.minifilterImage = programFolder + "VMQuorFlt.sys";
    std::vector<std::string> signers;
    for (const QString& name : CodeSigners())
        signers.push_back(name.toStdString());
    // The signature checks run on this thread while the speed animation runs on its own.
    m_selfTest->ShowModuleVerdicts(
        CheckModuleSignatures(SelfTestModules(sources), signers, (programFolder + "codesign-anchor.pem").toStdString()));

    m_selfTest->StartHighlight(m_videoLibraryLabel, kVideoLinkColour, m_services.selfTestPause);
}

// ---- update ----

WebUpdateArea& UpkeepArea::UpdateEngine()
{
    // Bound once, whoever makes it first: the start check's engine also runs the note's update.
    if (!m_update) {
        m_update = std::make_unique<WebUpdateArea>(m_run.DataFolder);
        // These two signals record the setup path and decide the restart.
        connect(m_update.get(), &WebUpdateArea::fileDownloaded, this, &UpkeepArea::WebUpdate1FileDownloaded);
        connect(m_update.get(), &WebUpdateArea::appRestart, this, &UpkeepArea::WebUpdate1AppRestart);
    }
    return *m_update;
}

bool UpkeepArea::CheckNewVersion()
{
    // fromUserInput also accepts an address without a scheme.
    return UpdateEngine().CheckNewVersion(QUrl::fromUserInput(m_run.Company.UpdateAddress), ProgramFileVersion());
}

void UpkeepArea::DoUpdate()
{
    // Cleared first, so a setup path from an earlier update cannot be started by this one.
    FSetupPath.clear();
    QString error;
    if (!UpdateEngine().Run(QUrl::fromUserInput(m_run.Company.UpdateAddress), ProgramFileVersion(), m_desktop.DialogParent(),
            &error))
        m_messages.ShowErrorMessage(error);
}

void UpkeepArea::WebUpdate1FileDownloaded(const QString& file)
{
    // Only the file name counts: it must end in "exe" and contain "setup", ignoring case. For
    // example, "Setup-8.EXE" matches and "setup.zip" does not. A later match overwrites an earlier
    // one.
    const QString name = QFileInfo(file).fileName();
    if (name.endsWith("exe", Qt::CaseInsensitive) && name.contains("setup", Qt::CaseInsensitive))
        FSetupPath = file;
}

void UpkeepArea::WebUpdate1AppRestart(bool& allow)
{
    // Set to false on every path: the update's own restart is refused, and this method starts the
    // setup itself.
    allow = false;
    // With no recorded or no existing setup, nothing happens and no message shows.
    if (FSetupPath.isEmpty() || !QFileInfo(FSetupPath).isFile())
        return;
    std::vector<std::string> signers;
    for (const QString& name : CodeSigners())
        signers.push_back(name.toStdString());
    // Only a setup of this run's private folder, signed by one of the maker's names and named by
    // its signed manifest with the offered, newer version, is started.
    if (!m_update
        || !m_update->IsReleaseSetup(FSetupPath, (m_run.ProgramFolder + "codesign-anchor.pem").toStdString(), signers,
            ProgramFileVersion())) {
        // Any failed check shows the same warning; the specific reason is not shown.
        m_messages.ShowErrorMessage(kCorruptSetup);
        return;
    }
    // Started directly, with no arguments and no shell in between.
    const bool started = m_services.setupStarter ? m_services.setupStarter(FSetupPath)
                                                 : QProcess::startDetached(FSetupPath, QStringList());
    if (!started) {
        // Escaped so the path's characters show as text among the message's markup.
        m_messages.ShowErrorMessage("Das Setup " + FSetupPath.toHtmlEscaped() + " kann nicht gestartet werden.");
        return;
    }
    // Emitted only after the setup has started.
    emit programEndRequested();
}

} // namespace vmq
