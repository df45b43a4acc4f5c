// The main window composes its areas and wires them together; what the rest of the program
// calls on the window is forwarded to the area that owns it.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"

#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/DriveOperationsHost.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeyAreaHost.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include "core/AccountIdentity.h"

#include "mainwindow/pki/PkiHost.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardHost.h"
#include "mainwindow/cards/TokenHost.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/slots/SlotsHost.h"
#include "mainwindow/remote/RemoteOperations.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/events/SystemEventsHost.h"
#include "mainwindow/remote/CommanderHost.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/remote/RemoteDriveOperations.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/frame/FrameSize.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/favourites/FavouritesHost.h"
#include "mainwindow/common/FileManagerLauncher.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/frame/LockedWindow.h"
#include "mainwindow/frame/SystemTray.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/options/OptionsHost.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsHost.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/PartitionsHost.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

using vmq::named;
using vmq::q;

Tfmmain::Tfmmain(TfmmainServices services, QWidget* parent)
    : QMainWindow(parent)
    , FServices(std::move(services))
    , m_engine(std::make_unique<vmq::BoundDriveEngine>([this] { return FEngine.get(); }))
    , m_hosts(std::make_unique<Hosts>())
    , m_messages(std::make_unique<vmq::MessageDialogs>(this))
    , m_programOptions(std::make_unique<vmq::ProgramOptions>())
    , m_slotService(std::make_unique<vmq::SlotService>())
{
    setObjectName("fmmain");
    setWindowTitle("Velmorande Quor");
    buildKeys();
    buildDrives();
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
    new vmq::FrameSize(this);
}

Tfmmain::~Tfmmain()
{
    FormDestroy();
}

Tfmmain::Hosts::~Hosts() = default;

void Tfmmain::buildAreas()
{
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    buildSlots(central);
    // The desktop service before the areas that take it.
    buildLinks();
    m_openDrives = std::make_unique<vmq::OpenDriveCheck>(m_slots->Slots(), *m_engine);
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
    right->addWidget(m_nav, 1);
    columns->addLayout(right, 1);
    setCentralWidget(central);
    // The drive panel lies over the top of the pages while a drive is chosen: hidden it takes no
    // room from them, and coming or going it moves nothing below it.
    m_driveTools->setAutoFillBackground(true);
    const auto placeDriveTools = [this] {
        m_driveTools->setGeometry(m_nav->x(), m_nav->y(), m_nav->width(), m_driveTools->sizeHint().height());
        m_driveTools->raise();
    };
    new vmq::EventHook(m_nav, [placeDriveTools](QEvent* event) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            placeDriveTools();
        return false;
    });
    new vmq::EventHook(m_driveTools, [placeDriveTools](QEvent* event) {
        if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            placeDriveTools();
        return false;
    });
}

void Tfmmain::buildStatusBar()
{
    m_driveStatus = new DriveStatusBar(statusBar());
}

void Tfmmain::buildActions()
{
    TmrShow = named(new QTimer(this), "TmrShow");
    TmrShow->setInterval(2000);
    TmrShow->setSingleShot(true);
    m_tray = new SystemTray(*this, [this] { return m_events->CheckApplicationLock(false); });
    m_lockedWindow = new LockedWindow(*this,
        { [this] { return m_events->ApplicationLocked(); }, [this] { return m_events->CheckApplicationLock(false); },
            [this] { m_tray->SleepToTray(); } });
}

void Tfmmain::wireAreas()
{
    connect(TmrShow, &QTimer::timeout, this, &Tfmmain::TmrShowTimer);
    wirePages();
    connect(m_driveTools, &DriveToolsPanel::closeRequested, this, [this] { m_drives->acUnmountExecute(); });
    connect(m_driveTools, &DriveToolsPanel::emergencyCloseRequested, this, [this] { m_drives->acBrutalUnmountExecute(); });
    connect(m_driveTools, &DriveToolsPanel::viewRequested, this, [this] {
        const int slot = m_slots->SelectedSlot();
        if (slot >= 0 && !m_links->OpenSlotInFileManager(slot))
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
            m_tray->RestoreMainWindow();
        }
        m_nav->ShowPage(page);
    });
    connect(m_nav, &Navigation::openFileClicked, this, [this] { m_drives->btnTraegerdateiClick(); });
    connect(m_nav, &Navigation::partitionClicked, this, [this] { m_partitions->btnPartitionClick(); });
    connect(m_nav, &Navigation::fileToOpenClicked, this, [this] { m_drives->lblTraegerdateiClick(); });
    connect(m_drives, &vmq::DriveOperations::fileToOpenChanged, m_nav, &Navigation::ShowFileToOpen);
    connect(m_nav, &Navigation::toolsMenuRequested, m_tools, &ToolsPage::PopupToolsMenu);
    connect(m_nav, &Navigation::quitRequested, this, [this] {
        if (m_events->CheckApplicationLock(false))
            close();
    });
    connect(m_nav, &Navigation::sleepRequested, this, [this](bool fromTray) {
        if (!fromTray || isVisible())
            m_tray->SleepToTray();
    });
    vmq::TrayActions trayActions = m_nav->TrayMenuActions();
    trayActions.closeAll = m_drives->UnmountAllAction();
    m_tray->SetActions(trayActions);
    m_favourites->SetTrayIcon(m_tray->Icon());
    connect(m_nav, &Navigation::lockRequested, m_events.get(), &SystemEvents::btnLockApplicationClick);
    connect(m_events.get(), &SystemEvents::lockChanged, m_lockedWindow, &LockedWindow::Cover);
    connect(m_nav, &Navigation::videoLinkActivated, this, [this] { m_links->OpenWebLink(FCompany.VideoTutorial, true); });
    connect(m_nav, &Navigation::newsLinkActivated, this, [this] { m_links->OpenWebLink(FCompany.HomepageRaw, false); });
    connect(m_slots->HistoryMenu(), &QMenu::triggered, m_favourites, &FavouritesBar::HistoryMenuClick);
    connect(m_driveStatus, &DriveStatusBar::administratorNoteClicked, this, [this] {
        if (Messages().AskQuestion("Soll versucht werden, Velmorande Quor mit höheren Rechten zu starten?") == vmq::mrYes) {
            const bool wasEnding = FSessionEnding;
            FSessionEnding = true; // no close question for the hand-over
            if (!Instance().RestartElevated("none", false))
                FSessionEnding = wasEnding;
        }
    });
    // Minimising saves: a minimised program is often ended with the session, not by the user.
    new vmq::EventHook(this, [this](QEvent* event) {
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && !FStart.InStartup)
            m_events->ApplicationEvents1Minimize();
        // Drives closed behind the window's back free their slots when the user comes back to it.
        if (event->type() == QEvent::WindowActivate && !FStart.InStartup && !FClosing)
            m_slots->DropVanishedDrives();
        return false;
    });
}

// ---- settings ----

const vmq::ProgramOptions& Tfmmain::Options() const { return *m_programOptions; }

// ---- pages ----

void Tfmmain::LayoutToolsTabs()
{
    m_nav->ShowCreateAndSettings();
    m_tools->LayoutToolsTabs(m_cardArea->Support(), m_tokens->Support(), FIsAdministrator);
}

// ---- building and wiring: the road and the slots ----

// ---- end of the road and the slots ----

// ---- building and wiring: system events, the instance, the options, the keys, cards and tokens ----

// ---- end of system events, the instance, the options, the keys, cards and tokens ----

// ---- building and wiring: creation, partitions, certificates, tools ----

// ---- end of creation, partitions, certificates, tools ----

// ---- building and wiring: favourites, drive tools, workgroup, pages, upkeep, commander ----

void Tfmmain::buildLinks()
{
    m_links = new LinkOpener(*m_messages, *m_programOptions, m_slots->Slots(), FServices.fileManagerStarter,
        FServices.urlOpener, this);
    m_desktop = std::make_unique<vmq::Desktop>(*this, *m_links, [this]() -> vmq::Elevation& { return Instance(); });
}

void Tfmmain::wirePages()
{
    connect(m_driveStatus, &DriveStatusBar::folderRequested, this,
        [this](const QString& folder) { (void)m_desktop->OpenInFileManager(folder); });
    connect(m_nav, &Navigation::pageLeaving, this, [this](Page current, Page next) {
        // Leaving the settings or the tools page keeps what was changed there.
        if (current == Page::Settings || current == Page::Tools)
            SaveSettings();
        if (next == Page::Tools)
            m_tools->ShowFirstSubPage();
        // The drive panel lies over the top of the pages, where the wizard's steps begin: it makes
        // way while the wizard is in front and comes back for the drive still chosen after it.
        if (next == Page::Create && current != Page::Create) {
            m_driveToolsAwayForWizard = m_driveTools->isVisible();
            m_driveTools->hide();
        } else if (current == Page::Create && next != Page::Create && m_driveToolsAwayForWizard) {
            m_driveToolsAwayForWizard = false;
            const int slot = m_slotService->SelectedSlot();
            if (slot >= 0 && !(*m_slotService)[slot].IsFree())
                m_driveTools->ShowDrive((*m_slotService)[slot]);
        }
    });
    connect(m_nav, &Navigation::pageShown, this, [this](Page page) {
        if (page == Page::Tools) {
            LayoutToolsTabs();
            m_tools->HighlightCurrentStep();
        }
    });
    connect(m_nav, &Navigation::firstStartFinished, this, [this](bool createDrive, bool updates) {
        m_options->SetAutoUpdateChecked(updates);
        if (!createDrive)
            return;
        m_nav->ShowPage(Page::Create);
        m_wizard->DisableGlueChoices();
    });
}

void Tfmmain::buildUpkeep()
{
    vmq::UpkeepArea::Services services;
    services.selfTestPause = FServices.selfTestPause;
    services.setupStarter = FServices.setupStarter;
    services.urlOpener = FServices.urlOpener;
    m_upkeep = std::make_unique<vmq::UpkeepArea>(*m_engine, m_run, *m_desktop, *m_messages, std::move(services), this);
    m_nav->AddToStartPage(m_upkeep->SelfTest());
    m_nav->AddToStartPage(m_upkeep->UpdateButton());
    m_nav->AddNavigationButton(m_upkeep->HelpButton());
    addAction(m_upkeep->HelpAction());
    m_upkeep->SetVideoLibraryLabel(m_nav->VideoLibraryLabel());
    m_upkeep->SetPageTabs(m_options->findChild<QTabBar*>("otsOptionen"), m_tools->findChild<QTabBar*>("otsVerwaltung"));
    connect(m_nav, &Navigation::pageShown, m_upkeep.get(), &vmq::UpkeepArea::PageShown);
    connect(m_nav, &Navigation::newVersionAnchorClicked, m_upkeep.get(), &vmq::UpkeepArea::htmlWoIstVagant);
    if (auto* note = m_wizard->findChild<QLabel*>("stWoIstvagant"))
        connect(note, &QLabel::linkActivated, m_upkeep.get(), &vmq::UpkeepArea::htmlWoIstVagant);
    connect(m_upkeep.get(), &vmq::UpkeepArea::programEndRequested, this, [this] {
        FSessionEnding = true;
        if (FServices.programEnd)
            FServices.programEnd();
        else
            close();
    });
}

void Tfmmain::buildWorkgroup()
{
    WorkgroupArea::Services services;
    services.pause = FServices.pause;
    m_workgroup = new WorkgroupArea(m_run, *m_messages, *m_programOptions, *m_slotService, m_options->IntercomTimer(),
        m_options->LazySyncTimer(), *m_options, std::move(services), this);
    const std::string machineId = FServices.machineIdFile.isEmpty() ? std::string("/etc/machine-id")
                                                                    : FServices.machineIdFile.toStdString();
    m_workgroup->SetIdentity(q(vmq::LocalAccountSid(::geteuid(), machineId)));
    m_workgroup->SetReadOnlyChosen(m_nav->ReadOnlyChosen());
    connect(m_nav, &Navigation::readOnlyChoiceChanged, m_workgroup, &WorkgroupArea::SetReadOnlyChosen);
}

void Tfmmain::DetectCloudFolders()
{
    m_slotService->DetectCloudFolders();
    m_wizard->ShowCloudServices(m_slotService->CloudFolders());
}

void Tfmmain::buildDriveTools(QWidget* parent)
{
    DriveToolsPanel::Services services;
    services.filter = [this] { return Filter(); };
    services.programStarter = FServices.programStarter;
    services.pause = FServices.pause;
    m_driveTools
        = new DriveToolsPanel(*m_desktop, *m_messages, *m_programOptions, *m_slotService, std::move(services), parent);
}

void Tfmmain::wireDriveTools()
{
    QLabel* statusImage0 = m_driveTools->StatusImage0();
    QLabel* statusImage2 = m_driveTools->StatusImage2();
    m_driveStatus->AddStateImages(statusImage0, statusImage2);
    statusImage0->hide();
    statusImage2->hide();
    connect(m_driveTools, &DriveToolsPanel::ruleStatusChanged, m_driveStatus, &DriveStatusBar::ShowRuleStatus);
    connect(m_driveTools, &DriveToolsPanel::closeAllRequested, this, [this] { (void)m_drives->UnmountAllDrives(true); });
}

// The remote control's roads: the close and open paths.
class Tfmmain::Hosts::Commander : public vmq::CommanderHost {
public:
    explicit Commander(Tfmmain& window) : w(window) { }

    bool CloseSlot(int slot, bool forced) override
    {
        w.m_slotService->SetSelectedSlot(slot);
        return w.m_drives->UnmountDrive(forced);
    }
    bool CloseAll(bool forced) override { return w.m_drives->UnmountAllDrives(forced); }
    vmq::DriveOpenSteps OpenSteps() override { return w.m_drives->OpenSteps(); }
    void AfterMount(const std::string& letter, const std::string& file, int slot) override
    {
        w.m_drives->AfterMount(letter, file, slot);
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildCommander()
{
    m_hosts->commander = std::make_unique<Hosts::Commander>(*this);
    QWidget* page = m_options->findChild<QWidget*>("pnlCommander");
    m_commander = new vmq::CommanderPanel(
        *m_hosts->commander, m_favourites->List().places, m_run, *m_messages, *m_slotService, page);
    page->layout()->addWidget(m_commander);
    connect(&m_commander->Operations(), &vmq::RemoteDriveOperations::drivesChanged, this, &Tfmmain::UpdateTrayIcon);
    connect(&m_commander->Operations(), &vmq::RemoteDriveOperations::allDrivesClosed, m_workgroup,
        [this] { (void)m_workgroup->UnregisterAllMarkers(); });
}

// The favourites' roads: opening and closing drives, the partition chooser, the card and the token.
class Tfmmain::Hosts::Favourites : public FavouritesHost {
public:
    explicit Favourites(Tfmmain& window) : w(window) { }

    vmq::OpenOutcome OpenDrive(const vmq::MountRequest& request, vmq::PreOpen pre,
        const std::function<void(vmq::MountRequest&)>& prepare) override
    {
        return w.m_drives->OpenDrive(request, pre, prepare);
    }
    bool UnmountDrive(bool forced) override { return w.m_drives->UnmountDrive(forced); }
    bool IsFileOrDevicePresent(const std::string& path) override
    {
        if (w.EngineAvailable())
            return w.m_drives->IsFileOrDevicePresent(path);
        // Without an engine no device is known: only files count.
        struct stat st {};
        return !path.empty() && ::stat(path.c_str(), &st) == 0;
    }
    QString SelectPartitionDevice() override { return w.m_partitions->SelectPartitionDevice(); }
    bool CardOrTokenSupport() const override { return w.m_cardArea->Support() || w.m_tokens->Support(); }

private:
    Tfmmain& w;
};

void Tfmmain::buildFavourites()
{
    m_hosts->favourites = std::make_unique<Hosts::Favourites>(*this);
    m_favourites = new FavouritesBar(*m_hosts->favourites, m_run, *m_slotService, m_keys->Material(), *m_desktop,
        *m_messages, *m_programOptions, *m_openDrives);
    m_favourites->SetSlotsHistoryMenu(m_slots->HistoryMenu());
    m_favourites->SetApplicationLocked(m_events->ApplicationLocked());
    connect(m_events.get(), &SystemEvents::lockChanged, m_favourites, &FavouritesBar::SetApplicationLocked);
    connect(m_favourites, &FavouritesBar::slotHistoryMenuChanged, m_slots, &DriveSlots::SetSlotMenu);
    connect(m_favourites, &FavouritesBar::openBatchFinished, this, [this] { m_keys->FinishStartBatch(); });
    connect(m_favourites, &FavouritesBar::favouriteDialogClosed, this, [this] { m_keys->ClearRecentKeys(); });
    connect(m_favourites, &FavouritesBar::historyEntryChosen, this,
        [this](const QString& file) { m_drives->OpenHistoryEntry(file, m_slots->DropDownSlot()); });
}

// ---- end of favourites, drive tools, workgroup, pages, upkeep, commander ----
