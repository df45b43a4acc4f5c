// The main window composes its areas and wires them together; what the rest of the program
// calls on the window is forwarded to the area that owns it.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"

#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/DriveCloseHost.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeyAreaHost.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/drivetools/DriveToolsHost.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardHost.h"
#include "mainwindow/cards/TokenHost.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/remote/RemoteOperations.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/events/SystemEventsHost.h"
#include "mainwindow/remote/CommanderHost.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/frame/FrameSize.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/common/FileManagerLauncher.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/frame/LockedWindow.h"
#include "mainwindow/frame/SystemTray.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/options/OptionsHost.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/upkeep/UpkeepHost.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/KeyBackupPages.h"
#include "mainwindow/partitions/PartitionImagePages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using vmq::named;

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
    wireDrives();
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
    // The desktop service goes to the areas built below; its links show the slots' drives.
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

// The window's own state that closing drives looks at.
class Tfmmain::Hosts::Drives : public vmq::DriveCloseHost {
public:
    explicit Drives(const Tfmmain& window) : w(window) { }
    bool SilentClose() const override { return w.FSilentClose; }
    bool ClosingAll() const override { return w.FClosingAll; }
    bool SessionEnding() const override { return w.FSessionEnding; }

private:
    const Tfmmain& w;
};

void Tfmmain::buildDrives()
{
    m_hosts->drives = std::make_unique<Hosts::Drives>(*this);
    m_drives = new vmq::DriveOperations(*m_slotService, *m_keys, *m_engine, *m_messages, *m_programOptions,
        *m_hosts->drives, [this] { return Filter(); }, this, FServices.openCloseEngine, FServices.closePause);
}

bool Tfmmain::EngineAvailable() const
{
    return FEngine || m_drives->HasEngine();
}

void Tfmmain::buildSlots(QWidget* parent)
{
    m_slotService->SetLettersHeld([this] { return ClosingAllOrEnding(); });
    m_slots = new DriveSlots(*m_slotService, *m_engine, *m_messages, [this] { return Filter(); }, parent);
}

void Tfmmain::wireSlots()
{
    m_slots->SetDesktop(*m_desktop);
    m_slots->SetFavourites(*m_favourites);
    m_slots->SetSignatureOffer(*m_pki);
    connect(m_slots, &DriveSlots::openWithFileDialogRequested, this, [this] { m_drives->OpenDriveWithFileDialog(); });
    connect(m_slots, &DriveSlots::openFileRequested, this, [this] { m_drives->btnTraegerdateiClick(); });
    connect(m_slots, &DriveSlots::createRequested, this, [this] { m_wizard->btnNeuesLaufwerkClick(); });
    connect(m_slots, &DriveSlots::partitionRequested, this, [this] { m_partitions->btnPartitionClick(); });
    connect(m_slots, &DriveSlots::slotCloseRequested, this, [this](int slot) { m_drives->CloseSlotDrive(slot); });
    connect(m_slots, &DriveSlots::closeAllRequested, this, [this] { m_drives->UnmountAllDrives(); });
    connect(m_slots, &DriveSlots::closeAllForcedRequested, this, [this] { (void)m_drives->UnmountAllDrives(true); });
    connect(m_slots, &DriveSlots::delayedMountRequested, this, [this](const vmq::TDelayMount& drive) {
        m_drives->PostDelayedMount(drive);
    });
    connect(m_slots, &DriveSlots::drivesVanished, this, [this] {
        UpdateTrayIcon();
        // The status bar links only a drive that is still open.
        const std::string shown = m_driveStatus->ShownDriveLetter();
        if (!shown.empty() && m_slotService->Table().SlotIndexOfLetter(shown) < 0)
            m_driveStatus->ClearDriveStatus(shown);
    });
    connect(m_slots, &DriveSlots::driveTakenOver, this, [this](const std::string& path, bool readOnly) {
        m_favourites->UpdateFavouriteButtonsForPath(path, true, readOnly);
    });
    connect(m_slots, &DriveSlots::driveLost, this, [this](const std::string& path) {
        m_favourites->UpdateFavouriteButtonsForPath(path, false, false);
    });
    connect(m_slots, &DriveSlots::historyMenuRequested, m_favourites, &FavouritesBar::RebuildHistoryMenu);
    connect(m_slots, &DriveSlots::openButtonsEnabled, m_nav, &Navigation::SetOpenButtonsEnabled);
    connect(m_slots, &DriveSlots::driveToolsRequested, this, [this](int slot) {
        // Over the wizard the panel would hide its steps: it comes once the wizard is left.
        if (m_nav->CurrentPage() == Page::Create)
            m_driveToolsAwayForWizard = true;
        else
            m_driveTools->ShowDrive(m_slotService->Table()[slot]);
    });
    connect(m_slots, &DriveSlots::driveToolsHidden, this, [this] {
        m_driveToolsAwayForWizard = false;
        m_driveTools->hide();
    });
    // The workgroup's marker beside a drive file that others may open too.
    connect(m_slotService.get(), &vmq::SlotService::filled, this, [this](int slot) {
        const vmq::TSlotInfo& info = m_slotService->Table()[slot];
        (void)m_workgroup->RegisterMarker(info.Path, info.ReadOnly);
    });
}

void Tfmmain::wireDrives()
{
    m_drives->SetWriteConflictCheck(*m_workgroup);
    m_drives->SetSignatureOffer(*m_pki);
    vmq::DriveNotices* notices = &m_drives->Notices();
    connect(notices, &vmq::DriveNotices::opened, this, [this](int slot, bool withDriveTools) {
        const vmq::TSlotInfo& info = m_slotService->Table()[slot];
        m_driveStatus->ShowDriveStatus(info.Letter);
        if (withDriveTools)
            m_driveTools->ApplyDriveToolsAfterMount(info.Letter + ":\\", slot);
        m_favourites->UpdateFavouriteButtonsForPath(info.Path, true, info.ReadOnly);
        m_favourites->AddToHistory(info.Path);
    });
    connect(notices, &vmq::DriveNotices::slotButtonReleased, m_slots, &DriveSlots::UncheckSlotButton);
    connect(notices, &vmq::DriveNotices::openMenuRequested, m_slots, &DriveSlots::ShowLoadDriveMenu);
    connect(notices, &vmq::DriveNotices::closeStarted, m_options, &OptionsPage::StopWorkgroupTimers);
    connect(notices, &vmq::DriveNotices::closeFinished, this,
        [this] { m_options->SetWorkgroupControlsEnabled(m_programOptions->Workgroup); });
    connect(notices, &vmq::DriveNotices::closeAllStarted, m_slots, &DriveSlots::ClosePopupSlot);
    connect(notices, &vmq::DriveNotices::driveGoing, this, &Tfmmain::NotifyCompanionDriveGoes);
    connect(notices, &vmq::DriveNotices::driveClosed, this, [this](int slot) { (void)m_workgroup->UnregisterMarkerOfSlot(slot); });
    connect(notices, &vmq::DriveNotices::slotFreed, this, [this](const std::string& letter, const std::string& path) {
        m_driveStatus->ClearDriveStatus(letter);
        m_slots->AfterClose();
        m_favourites->UpdateFavouriteButtonsForPath(path, false, false);
    });
    connect(notices, &vmq::DriveNotices::closeRefused, this,
        [this](const std::string& letter, int slot, bool redirection, bool access) {
            m_driveTools->ReapplyDriveRules(letter + ":\\", slot, redirection, access);
        });
    connect(notices, &vmq::DriveNotices::driveToolsHidden, m_driveTools, &QWidget::hide);
    connect(notices, &vmq::DriveNotices::openDrivesChanged, this, &Tfmmain::UpdateTrayIcon);
    connect(notices, &vmq::DriveNotices::freeSlotsChanged, m_favourites, &FavouritesBar::UpdateSlotDropDowns);
    connect(notices, &vmq::DriveNotices::beep, this, [] { QApplication::beep(); });
}

// ---- end of the road and the slots ----

// ---- building and wiring: system events, the instance, the options, the keys, cards and tokens ----

// ---- end of system events, the instance, the options, the keys, cards and tokens ----

// ---- building and wiring: creation, partitions, certificates, tools ----

void Tfmmain::buildPartitions()
{
    m_partitions = new PartitionsArea(*m_engine, *m_drives, *m_desktop, *m_messages, m_slotService->Table(),
        FServices.partitionSource, this);
}

void Tfmmain::buildPki()
{
    m_pki = new PkiPage(*m_engine, *m_drives, *m_keys, *m_partitions, *m_slotService, *m_messages, *m_programOptions);
}

void Tfmmain::buildTools()
{
    m_tools = new ToolsPage(*m_engine, *m_drives, *m_keys, *m_desktop, *m_partitions, *m_messages, m_slotService->Table(), m_pki);
    // The key backup and partition image pages fill their sub-pages of the tools tabs.
    new KeyBackupPages(*m_partitions, m_tools->SubPagePanel(3), m_tools->SubPagePanel(4));
    new PartitionImagePages(*m_partitions, m_tools->SubPagePanel(7), m_tools->SubPagePanel(8), m_tools->PartitionToFileButton(),
        m_tools->FileToPartitionButton());
    connect(m_tools, &ToolsPage::toolsPageWanted, this, [this] { m_nav->ShowPage(Page::Tools); });
    // The tokens are built after the pages.
    connect(m_tools, &ToolsPage::tokenManagerClicked, this, [this] { m_tokens->btnTokenManagerClick(); });
    connect(m_tools, &ToolsPage::certificateFirstTabWanted, m_pki, &PkiPage::ShowFirstTab);
    connect(m_tools, &ToolsPage::noCertificateShown, m_pki, &PkiPage::ShowNoCertificate);
}

void Tfmmain::buildCreateWizard()
{
    m_wizard = new CreateWizard({ *m_engine, *m_drives, *m_openDrives, *m_keys, *m_desktop, *m_messages, *m_programOptions,
        m_slotService->Table(), *m_slotService, *m_partitions, *m_favourites, *m_nav });
    connect(m_wizard, &CreateWizard::cloudServicesShown, m_nav, &Navigation::ShowCloudMode);
    connect(m_nav, &Navigation::createClicked, m_wizard, &CreateWizard::btnNeuesLaufwerkClick);
    connect(m_wizard, &CreateWizard::pageWanted, m_nav, [this](int page) { m_nav->ShowPage(Page(page)); });
    connect(m_wizard, &CreateWizard::wizardLeft, m_nav, &Navigation::ShowPageBeforeWizard);
    connect(m_wizard, &CreateWizard::targetPartitionWanted, m_partitions, &PartitionsArea::ChooseTargetPartition);
    connect(m_partitions, &PartitionsArea::targetPartitionChosen, m_wizard, [this](const vmq::TTreeData& chosen) {
        (void)m_wizard->TakeTargetPartition(TCreatePartition { chosen.DevicePath, chosen.Letters, chosen.Size });
    });
    // The new drive becomes a favourite in the first free place.
    connect(m_wizard, &CreateWizard::newDriveFavouriteWanted, m_favourites, &FavouritesBar::DefineNewDrive);
    m_wizard->AcceptDropsOn(m_nav->CreateButton());
}

// ---- end of creation, partitions, certificates, tools ----

// ---- building and wiring: favourites, drive tools, workgroup, pages, upkeep, commander ----

// ---- end of favourites, drive tools, workgroup, pages, upkeep, commander ----
