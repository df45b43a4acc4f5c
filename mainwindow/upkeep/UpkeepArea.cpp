#include "mainwindow/upkeep/UpkeepArea.h"

#include "core/CheckCertificateInFile.h"
#include "core/HelpFile.h"
#include "core/TfmYesNoDlg.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/StartupFiles.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/services/HelpContexts.h"
#include "mainwindow/upkeep/SelfTest.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/TfmAbout.h"
#include "mainwindow/upkeep/UpkeepHost.h"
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
#include <QUrl>

namespace vmq {

namespace {

// The video library's link colour (Delphi's BGR value 7485192) between its red blinks.
const QColor kVideoLinkColour(0x08, 0x37, 0x72);

const char* const kCorruptSetup
    = "<B>WARNUNG:</B> Die geladene Datei ist korrupt oder wurde manipuliert!<br>Bitte laden Sie das original Setup "
      "von unserer Internetseite aus dem Bereich Downloads und installieren Sie die Datei manuell.<br>Unsere Dateien "
      "sind digital signiert um Manipulationen auszuschließen.";

} // namespace

UpkeepArea::UpkeepArea(DriveEngine& engine, UpkeepHost& host, vmq::MessageDialogs& messages, Services services, QWidget* window)
    : m_engine(engine)
    , m_host(host)
    , m_messages(messages)
    , m_services(std::move(services))
{
    m_selfTest = new SelfTestPanel();
    btnUpdate = named(new QPushButton("Update"), "btnUpdate");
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
    connect(videos, &QAction::triggered, this, [this] { m_host.OpenWebLink(m_host.Company().VideoTutorial, true); });
    connect(manual, &QAction::triggered, this, &UpkeepArea::acHilfeExecute);
    connect(about, &QAction::triggered, this, &UpkeepArea::berVelmorandeQuor1Click);
}

UpkeepArea::~UpkeepArea() = default;

// ---- help and about ----

void UpkeepArea::SetupHelpFile()
{
    FHelpFolder = m_host.ProgramFolder() + "Hilfe";
    HelpFile::SetFolder(FHelpFolder);
    HelpFile::SetOpener(m_services.urlOpener);
    // A message's numbered anchor names a help context.
    TfmYesNoDlg::SetHelpTopicOpener([](int context) { (void)HelpFile::ShowContext(context); });
    HelpFile::SetFailureHandler([area = QPointer<UpkeepArea>(this)](const QString& text) {
        if (area)
            area->m_messages.ShowErrorMessage(text);
    });
}

int UpkeepArea::HelpContext() const
{
    const Page page = m_host.CurrentPage();
    QString tab;
    if (page == Page::Settings || page == Page::Tools)
        tab = m_host.CurrentTabCaption(page);
    return MainWindowHelpContext(int(page), tab);
}

void UpkeepArea::ShowHelpContext(int context) { HelpFile::ShowContext(context); }

void UpkeepArea::acHilfeExecute() { ShowHelpContext(HelpContext()); }

void UpkeepArea::gHelpClick() { pmHelp->popup(gHelp->mapToGlobal(QPoint(0, gHelp->height()))); }

void UpkeepArea::berVelmorandeQuor1Click()
{
    TfmAbout about(m_host.DialogParent());
    about.SetVersions(ProgramFileVersion(), m_host.DriverVersion(), m_host.FilterVersion());
    about.SetHomepage(m_host.Company().Homepage);
    execDialog(about);
}

void UpkeepArea::htmlWoIstVagant(const QString& anchor)
{
    if (anchor == "update")
        DoUpdate();
    else if (anchor == "speicherort")
        m_host.OpenInFileManager(m_host.LauncherFolder());
    else if (anchor == "tipps")
        ShowHelpContext(kLauncherTipsHelp);
}

// ---- self-test ----

void UpkeepArea::StartSelfTestAnimations()
{
    FSelfTestAnimationsStarted = true;
    if (!FSelfTestRan)
        RunSelfTest();
}

void UpkeepArea::StopSelfTestThreads()
{
    if (m_selfTest)
        m_selfTest->Stop();
}

QStringList UpkeepArea::CodeSigners() const
{
    QStringList names;
    for (const QString& name : m_host.Company().Signers.split(';', Qt::SkipEmptyParts))
        names << name.trimmed();
    return names;
}

void UpkeepArea::RunSelfTest()
{
    FSelfTestRan = true;
    if (!m_engine.Loaded())
        return;
    m_selfTest->StartAnimation(m_engine, m_host.AesNiSpeedBar(), m_services.selfTestPause);

    const QString programFolder = m_host.ProgramFolder();
    SelfTestModuleSources sources;
    sources.programFile = QFileInfo("/proc/self/exe").symLinkTarget();
    sources.engineLibrary = QString::fromStdString(m_engine.LibraryFile());
    sources.driverImage = EngineDriverImage(sources.engineLibrary);
    sources.filterLoaded = m_host.FilterLoaded();
    sources.filterLibrary = programFolder + "VMQFilter.DLL";
    sources.minifilterImage = programFolder + "VMQuorFlt.sys";
    std::vector<std::string> signers;
    for (const QString& name : CodeSigners())
        signers.push_back(name.toStdString());
    m_selfTest->ShowModuleVerdicts(
        CheckModuleSignatures(SelfTestModules(sources), signers, (programFolder + "codesign-anchor.pem").toStdString()));

    m_selfTest->StartHighlight(m_host.VideoLibraryLabel(), kVideoLinkColour, m_services.selfTestPause);
}

// ---- update ----

WebUpdateArea& UpkeepArea::UpdateEngine()
{
    // Bound once, whoever makes it first: the start check's engine also runs the note's update.
    if (!m_update) {
        m_update = std::make_unique<WebUpdateArea>(m_host.DataFolder());
        connect(m_update.get(), &WebUpdateArea::fileDownloaded, this, &UpkeepArea::WebUpdate1FileDownloaded);
        connect(m_update.get(), &WebUpdateArea::appRestart, this, &UpkeepArea::WebUpdate1AppRestart);
    }
    return *m_update;
}

bool UpkeepArea::CheckNewVersion()
{
    return UpdateEngine().CheckNewVersion(QUrl::fromUserInput(m_host.Company().UpdateAddress), ProgramFileVersion());
}

void UpkeepArea::DoUpdate()
{
    FSetupPath.clear();
    QString error;
    if (!UpdateEngine().Run(QUrl::fromUserInput(m_host.Company().UpdateAddress), ProgramFileVersion(), m_host.DialogParent(),
            &error))
        m_messages.ShowErrorMessage(error);
}

void UpkeepArea::WebUpdate1FileDownloaded(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    if (name.endsWith("exe", Qt::CaseInsensitive) && name.contains("setup", Qt::CaseInsensitive))
        FSetupPath = file;
}

void UpkeepArea::WebUpdate1AppRestart(bool& allow)
{
    allow = false;
    if (FSetupPath.isEmpty() || !QFileInfo(FSetupPath).isFile())
        return;
    std::vector<std::string> signers;
    for (const QString& name : CodeSigners())
        signers.push_back(name.toStdString());
    // Only a setup of this run's private folder, signed by one of the maker's names and named by
    // its signed manifest with the offered, newer version, is started.
    if (!m_update
        || !m_update->IsReleaseSetup(FSetupPath, (m_host.ProgramFolder() + "codesign-anchor.pem").toStdString(), signers,
            ProgramFileVersion())) {
        m_messages.ShowErrorMessage(kCorruptSetup);
        return;
    }
    // Started directly, with no arguments and no shell in between.
    const bool started = m_services.setupStarter ? m_services.setupStarter(FSetupPath)
                                                 : QProcess::startDetached(FSetupPath, QStringList());
    if (!started) {
        m_messages.ShowErrorMessage("Das Setup " + FSetupPath.toHtmlEscaped() + " kann nicht gestartet werden.");
        return;
    }
    m_host.EndProgram();
}

} // namespace vmq
