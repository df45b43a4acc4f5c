// The window's upkeep: the self-test on the start page (encryption speed, signatures of the core
// modules) and the update, whose setup starts only when its signature checks.

#include "mainwindow/frame/Tfmmain.h"

#include "core/CheckCertificateInFile.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/upkeep/SelfTest.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/WebUpdateArea.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

using vmq::named;

namespace {

// The video library's link colour (Delphi's BGR value 7485192) between its red blinks.
const QColor kVideoLinkColour(0x08, 0x37, 0x72);

const char* const kCorruptSetup
    = "<B>WARNUNG:</B> Die geladene Datei ist korrupt oder wurde manipuliert!<br>Bitte laden Sie das original Setup "
      "von unserer Internetseite aus dem Bereich Downloads und installieren Sie die Datei manuell.<br>Unsere Dateien "
      "sind digital signiert um Manipulationen auszuschließen.";

} // namespace

void Tfmmain::buildUpkeep()
{
    m_selfTest = new SelfTestPanel();
    btnUpdate = named(new QPushButton("Update"), "btnUpdate");
    btnUpdate->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_nav->AddToStartPage(m_selfTest);
    m_nav->AddToStartPage(btnUpdate);
    gHelp = named(new QPushButton("Hilfe"), "gHelp");
    m_nav->AddNavigationButton(gHelp);
    acHilfe = named(new QAction("Hilfe", this), "acHilfe");
    acHilfe->setShortcut(QKeySequence::HelpContents);
    addAction(acHilfe);
    pmHelp = named(new QMenu(this), "pmHelp");
    QAction* videos = pmHelp->addAction("Lernvideothek");
    QAction* manual = pmHelp->addAction("Handbuch");
    pmHelp->addSeparator();
    QAction* about = pmHelp->addAction("Über ...");
    about->setObjectName("berVelmorandeQuor1");

    connect(btnUpdate, &QPushButton::clicked, this, &Tfmmain::btnUpdateClick);
    connect(gHelp, &QPushButton::clicked, this, &Tfmmain::gHelpClick);
    connect(acHilfe, &QAction::triggered, this, &Tfmmain::acHilfeExecute);
    connect(videos, &QAction::triggered, this, [this] { OpenWebLink(FCompany.VideoTutorial, true); });
    connect(manual, &QAction::triggered, this, &Tfmmain::acHilfeExecute);
    connect(about, &QAction::triggered, this, &Tfmmain::berVelmorandeQuor1Click);
    connect(m_nav, &Navigation::newVersionAnchorClicked, this, &Tfmmain::htmlWoIstVagant);
    if (auto* note = m_wizard->findChild<QLabel*>("stWoIstvagant"))
        connect(note, &QLabel::linkActivated, this, &Tfmmain::htmlWoIstVagant);
}

// ---- self-test ----

void Tfmmain::StartSelfTestAnimations()
{
    FSelfTestAnimationsStarted = true;
    if (!FSelfTestRan)
        RunSelfTest();
}

void Tfmmain::StopSelfTestThreads()
{
    if (m_selfTest)
        m_selfTest->Stop();
}

QStringList Tfmmain::CodeSigners() const
{
    QStringList names;
    for (const QString& name : FCompany.Signers.split(';', Qt::SkipEmptyParts))
        names << name.trimmed();
    return names;
}

void Tfmmain::RunSelfTest()
{
    FSelfTestRan = true;
    if (!FEngine)
        return;
    m_selfTest->StartAnimation(FEngine.get(), m_options->AesNiSpeedBar(), FServices.selfTestPause);

    vmq::SelfTestModuleSources sources;
    sources.programFile = QFileInfo("/proc/self/exe").symLinkTarget();
    sources.engineLibrary = vmq::BoundLibraryFile(*FEngine);
    sources.driverImage = vmq::EngineDriverImage(sources.engineLibrary);
    sources.filterLoaded = FFilterLoaded;
    sources.filterLibrary = FProgramFolder + "VMQFilter.DLL";
    sources.minifilterImage = FProgramFolder + "VMQuorFlt.sys";
    std::vector<std::string> signers;
    for (const QString& name : CodeSigners())
        signers.push_back(name.toStdString());
    m_selfTest->ShowModuleVerdicts(vmq::CheckModuleSignatures(vmq::SelfTestModules(sources), signers,
        (FProgramFolder + "codesign-anchor.pem").toStdString()));

    m_selfTest->StartHighlight(m_nav->VideoLibraryLabel(), kVideoLinkColour, FServices.selfTestPause);
}

// ---- update ----

bool Tfmmain::CheckNewVersion()
{
    if (!m_update)
        m_update = std::make_unique<WebUpdateArea>(FDataFolder);
    return m_update->CheckNewVersion(QUrl::fromUserInput(FCompany.UpdateAddress), vmq::ProgramFileVersion());
}

void Tfmmain::DoUpdate()
{
    FSetupPath.clear();
    if (!m_update) {
        m_update = std::make_unique<WebUpdateArea>(FDataFolder);
        connect(m_update.get(), &WebUpdateArea::fileDownloaded, this, &Tfmmain::WebUpdate1FileDownloaded);
        connect(m_update.get(), &WebUpdateArea::appRestart, this, &Tfmmain::WebUpdate1AppRestart);
    }
    QString error;
    if (!m_update->Run(QUrl::fromUserInput(FCompany.UpdateAddress), vmq::ProgramFileVersion(), this, &error))
        ShowErrorMessage(error);
}

void Tfmmain::WebUpdate1FileDownloaded(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    if (name.endsWith("exe", Qt::CaseInsensitive) && name.contains("setup", Qt::CaseInsensitive))
        FSetupPath = file;
}

void Tfmmain::WebUpdate1AppRestart(bool& allow)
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
        || !m_update->IsReleaseSetup(FSetupPath, (FProgramFolder + "codesign-anchor.pem").toStdString(), signers,
            vmq::ProgramFileVersion())) {
        ShowErrorMessage(kCorruptSetup);
        return;
    }
    // Started directly, with no arguments and no shell in between.
    const bool started = FServices.setupStarter ? FServices.setupStarter(FSetupPath)
                                                : QProcess::startDetached(FSetupPath, QStringList());
    if (!started) {
        ShowErrorMessage("Das Setup " + FSetupPath.toHtmlEscaped() + " kann nicht gestartet werden.");
        return;
    }
    FSessionEnding = true;
    if (FServices.programEnd)
        FServices.programEnd();
    else
        close();
}
