// The main window composes its areas and wires them together; what the rest of the program
// calls on the window is forwarded to the area that owns it.

#include "mainwindow/frame/Tfmmain.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include "mainwindow/pki/PkiHost.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/drivetools/DriveToolsHost.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardHost.h"
#include "mainwindow/cards/TokenHost.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/slots/SlotsHost.h"
#include "mainwindow/remote/RemoteOperations.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/events/SystemEventsHost.h"
#include "mainwindow/remote/CommanderHost.h"
#include "mainwindow/slots/DriveStateImages.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/frame/FileManagerLauncher.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/options/OptionsHost.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsHost.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/upkeep/UpkeepHost.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/PartitionsHost.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using vmq::named;

TfmmainServices TfmmainServices::Real()
{
    TfmmainServices services;
    services.createEngine = [](const std::string& name) { return vmq::TVMQEngine::Create(name); };
    services.createFilter = [](const std::string& name) { return vmq::TVMQFilterEngine::Create(name); };
    services.pause = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
    return services;
}

Tfmmain::Tfmmain(TfmmainServices services, QWidget* parent)
    : QMainWindow(parent)
    , FServices(std::move(services))
    , FOpenCloseEngine(FServices.openCloseEngine)
{
    setObjectName("fmmain");
    setWindowTitle("Velmorande Quor");
    // First: the options page's fields tell the idle watch and the hot keys while they are built.
    buildSystemEvents();
    buildAreas();
    buildStatusBar();
    buildActions();
    buildUpkeep();
    buildCards();
    buildTokens();
    wireAreas();
    wireSlots();
    wireDriveTools();
    resize(1040, 680);
}

Tfmmain::~Tfmmain()
{
    FormDestroy();
}

void Tfmmain::buildAreas()
{
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    buildSlots(central);
    columns->addWidget(m_slots);
    auto* right = new QVBoxLayout();
    m_nav = new Navigation(central);
    buildDriveTools(central);
    buildOptions();
    buildPartitions();
    buildPki();
    buildTools();
    buildFavourites();
    buildWorkgroup();
    buildCommander();
    buildCreateWizard();
    m_nav->SetPages(m_wizard, m_options, m_tools, m_favourites);
    right->addWidget(m_nav->findChild<QFrame*>("pnlGlobalNav"));
    // The panel keeps its room while hidden: opening or closing a drive moves nothing below it.
    QSizePolicy toolsPolicy = m_driveTools->sizePolicy();
    toolsPolicy.setRetainSizeWhenHidden(true);
    m_driveTools->setSizePolicy(toolsPolicy);
    right->addWidget(m_driveTools);
    right->addWidget(m_nav, 1);
    columns->addLayout(right, 1);
    setCentralWidget(central);
}

void Tfmmain::buildStatusBar()
{
    statusPanel0 = vmq::htmlLabel(QString(), "statusPanel0");
    statusPanel0->setWordWrap(false);
    statusPanel1 = named(new QLabel(), "statusPanel1");
    statusPanel2 = named(new QLabel(), "statusPanel2");
    statusBar()->addWidget(statusPanel0);
    statusBar()->addWidget(statusPanel1);
    statusDrive = vmq::htmlLabel(QString(), "statusDrive");
    statusDrive->setWordWrap(false);
    statusBar()->addWidget(statusDrive);
    indiAdmin = named(new QLabel("Ohne Administratorrechte"), "indiAdmin");
    indiAdmin->hide();
    statusBar()->addWidget(indiAdmin);
    statusBar()->addPermanentWidget(statusPanel2);
}

void Tfmmain::buildActions()
{
    TmrShow = named(new QTimer(this), "TmrShow");
    TmrShow->setInterval(2000);
    TmrShow->setSingleShot(true);
    TrayIcon = named(new QSystemTrayIcon(this), "TrayIcon");
    TrayIcon->setIcon(vmq::DriveStateImages::TrayImage(0));
    TrayIcon->setToolTip("Velmorande Quor");
    acUnmount = named(new QAction("Schließen", this), "acUnmount");
    acBrutalUnmount = named(new QAction("Mit Nachdruck schließen", this), "acBrutalUnmount");
    acUnmountAll = named(new QAction("Alle Schließen", this), "acUnmountAll");
}

void Tfmmain::wireAreas()
{
    connect(TmrShow, &QTimer::timeout, this, &Tfmmain::TmrShowTimer);
    wirePages();
    connect(acUnmount, &QAction::triggered, this, [this] { acUnmountExecute(); });
    connect(acBrutalUnmount, &QAction::triggered, this, [this] { acBrutalUnmountExecute(); });
    connect(acUnmountAll, &QAction::triggered, this, [this] { acUnmountAllExecute(); });
    connect(m_driveTools, &DriveToolsPanel::closeRequested, this, [this] { acUnmountExecute(); });
    connect(m_driveTools, &DriveToolsPanel::emergencyCloseRequested, this, [this] { acBrutalUnmountExecute(); });
    connect(m_driveTools, &DriveToolsPanel::viewRequested, this, [this] {
        const int slot = m_slots->SelectedSlot();
        if (slot >= 0 && !OpenSlotInFileManager(slot))
            Messages().ShowErrorMessage(vmq::FileManagerLauncher::NotStartedText(m_slots->Slots()[slot].Letter[0]));
    });
    connect(m_driveTools, &DriveToolsPanel::dismissRequested, this, [this] {
        const int slot = m_slots->SelectedSlot();
        if (slot < 0)
            return;
        m_slots->UncheckSlotButton(slot);
        m_slots->DrivesButtonClick(slot);
    });

    // The main page's and the slot menu's read-only choice are one: each shows what the other set.
    connect(m_nav, &Navigation::readOnlyChoiceChanged, m_slots, &DriveSlots::SetReadOnlyChosenInMenu);
    connect(m_slots, &DriveSlots::readOnlyChoiceChanged, m_nav, &Navigation::SetReadOnlyChosen);
    connect(m_nav, &Navigation::pageRequested, this, [this](Page page, bool fromTray) {
        // From the tray: the window comes back, the page switches in any case.
        if (fromTray && (!isVisible() || isMinimized())) {
            if (!m_events->CheckApplicationLock(false))
                return;
            RestoreMainWindow();
        }
        ShowPage(page);
    });
    connect(m_nav, &Navigation::openFileClicked, this, [this] { btnTraegerdateiClick(); });
    connect(m_nav, &Navigation::partitionClicked, this, [this] { m_partitions->btnPartitionClick(); });
    connect(m_nav, &Navigation::fileToOpenClicked, this, [this] { lblTraegerdateiClick(); });
    connect(m_nav, &Navigation::toolsMenuRequested, m_tools, &ToolsPage::PopupToolsMenu);
    connect(m_nav, &Navigation::quitRequested, this, [this] {
        if (m_events->CheckApplicationLock(false))
            close();
    });
    connect(m_nav, &Navigation::sleepRequested, this, [this](bool fromTray) {
        if (!fromTray || isVisible())
            SleepToTray();
    });
    vmq::TrayActions trayActions = m_nav->TrayMenuActions();
    trayActions.closeAll = acUnmountAll;
    m_tray = new TrayMenu(TrayIcon, trayActions, this);
    connect(m_tray, &TrayMenu::hideRequested, this, &Tfmmain::SleepToTray);
    connect(m_tray, &TrayMenu::showRequested, this, &Tfmmain::RestoreMainWindow);
    connect(m_nav, &Navigation::lockRequested, m_events.get(), &SystemEvents::btnLockApplicationClick);
    connect(m_nav, &Navigation::videoLinkActivated, this, [this] { OpenWebLink(FCompany.VideoTutorial, true); });
    connect(m_nav, &Navigation::newsLinkActivated, this, [this] { OpenWebLink(FCompany.HomepageRaw, false); });
    connect(m_slots->HistoryMenu(), &QMenu::triggered, m_favourites, &FavouritesBar::HistoryMenuClick);
    new vmq::EventHook(indiAdmin, [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease
            && Messages().AskQuestion("Soll versucht werden, Velmorande Quor mit höheren Rechten zu starten?") == vmq::mrYes) {
            const bool wasEnding = FSessionEnding;
            FSessionEnding = true; // no close question for the hand-over
            if (!Instance().RestartElevated("none", false))
                FSessionEnding = wasEnding;
        }
        return false;
    });
    // Minimising saves: a minimised program is often ended with the session, not by the user.
    new vmq::EventHook(this, [this](QEvent* event) {
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && !FInStartup)
            m_events->ApplicationEvents1Minimize();
        // Drives closed behind the window's back free their slots when the user comes back to it.
        if (event->type() == QEvent::WindowActivate && !FInStartup && !FClosing)
            m_slots->DropVanishedDrives();
        return false;
    });
}

// ---- settings ----

const vmq::ProgramOptions& Tfmmain::Options() const { return m_options->Options(); }
bool Tfmmain::FileAssociationExists() { return OptionsPage::FileAssociationRegistered(); }

// ---- pages ----

void Tfmmain::ShowPage(Page page)
{
    // Leaving the settings or the tools page keeps what was changed there.
    const Page current = m_nav->CurrentPage();
    if (current == Page::Settings || current == Page::Tools)
        SaveSettings();
    if (page == Page::Tools)
        m_tools->ShowFirstSubPage();
    m_nav->ShowPage(page);
    if (page == Page::Tools) {
        LayoutToolsTabs();
        m_tools->HighlightCurrentStep();
    }
}

Tfmmain::Page Tfmmain::CurrentPage() const { return m_nav->CurrentPage(); }

void Tfmmain::LayoutToolsTabs()
{
    m_nav->ShowCreateAndSettings();
    m_tools->LayoutToolsTabs(m_cardArea->Support(), m_tokens->Support(), FIsAdministrator);
}

void Tfmmain::BuildToolsMenu() { m_tools->BuildToolsMenu(); }

namespace {

vmq::FileManagerLauncher launcherOf(const vmq::ProgramOptions& options, const vmq::FileManagerLauncher::Starter& starter)
{
    vmq::FileManagerLauncher launcher(options.AltExplorer, options.AltParams);
    if (starter)
        launcher.SetStarter(starter);
    return launcher;
}

} // namespace

bool Tfmmain::OpenInFileManager(const QString& folder)
{
    auto launcher = launcherOf(Options(), FServices.fileManagerStarter);
    const QString text = vmq::FileManagerLauncher::FolderNotShownText(folder);
    launcher.WhenFailed([window = QPointer<Tfmmain>(this), text] {
        if (window)
            window->Messages().ShowErrorMessage(text);
    });
    if (launcher.OpenFolder(folder))
        return true;
    // A folder that is there but could not be shown: the user learns where it is.
    if (QFileInfo(folder).isDir())
        Messages().ShowErrorMessage(text);
    return false;
}

bool Tfmmain::OpenSlotInFileManager(int slot)
{
    if (slot < 0 || slot >= vmq::SlotTable::Count)
        return true;
    const std::string& letter = m_slots->Slots()[slot].Letter;
    if (letter.empty())
        return true;
    auto launcher = launcherOf(Options(), FServices.fileManagerStarter);
    // The text names the mount point now: the drive may be closed by the time the program ends.
    launcher.WhenFailed([window = QPointer<Tfmmain>(this), text = vmq::FileManagerLauncher::NotStartedText(letter[0])] {
        if (window)
            window->Messages().ShowErrorMessage(text);
    });
    return launcher.OpenLetter(letter[0]);
}

void Tfmmain::OpenWebLink(const QString& address, bool askForConnection)
{
    if (askForConnection)
        Messages().InformWithDontShowAgain("Stellen Sie bitte sicher, dass eine Verbindung zum Internet besteht. Betätigen Sie "
                                "anschließend die OK Schaltfläche!",
            2);
    const QUrl url(address);
    const bool opened = FServices.urlOpener ? FServices.urlOpener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Messages().ShowErrorMessage("Die Webseite von Velmorande kann nicht erreicht werden.<br>Bitte prüfen Sie Ihre "
                         "Internetverbindung.");
}

void Tfmmain::SleepToTray()
{
    // Without a tray the hidden window could not be reached again.
    if (vmq::SleepPlaceFor(QSystemTrayIcon::isSystemTrayAvailable()) == vmq::SleepPlace::Minimised) {
        showMinimized();
        return;
    }
    TrayIcon->show();
    if (FBalloonCount < 5) {
        ++FBalloonCount;
        TrayIcon->showMessage("Velmorande Quor", "Sie können die Funktionen jetzt über dieses Symbol erreichen",
            QSystemTrayIcon::Information, 10000);
    }
    hide();
}

void Tfmmain::RestoreMainWindow()
{
    if (!m_events->CheckApplicationLock(false))
        return;
    // The short wait lets the hot key or tray click that asked for the window finish first.
    QTimer::singleShot(200, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}
