// The main window composes its areas and wires them together; what the rest of the program
// calls on the window is forwarded to the area that owns it.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/create/CreateWizard.h"
#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/instance/InstanceRules.h"

#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/keys/KeyArea.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/services/FavouriteList.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include "core/AccountIdentity.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/remote/RemoteOperations.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/events/SystemEventsHost.h"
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
#include "mainwindow/services/RunState.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/frame/LockedWindow.h"
#include "mainwindow/frame/SystemTray.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/KeyBackupPages.h"
#include "mainwindow/partitions/PartitionImagePages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QMenu>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

using vmq::named;
using vmq::q;

// The engine binding reads FEngine on every call, so it follows whatever engine the window holds
// at that moment.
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
    // The build order is load-bearing. The keys come first because the drives take them; the areas
    // need the drives; the system events need the desktop and the options page built inside
    // buildAreas; the tray's lambdas read m_events; the wiring runs only once every area exists.
    buildKeys();
    buildDrives();
    buildAreas();
    buildStatusBar();
    // After the slots, the options page and the desktop, which it reads and wires to.
    buildSystemEvents();
    buildActions();
    buildUpkeep();
    buildCards();
    buildTokens();
    wireAreas();
    wireSlots();
    wireDrives();
    wireDriveTools();
    // The initial size is set before the size keeper exists; the keeper is parented to the window
    // and lives as long as it does.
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
    // The slots come first: the link opener reads their table, and the open-drive check needs both
    // the slots and the engine.
    buildSlots(central);
    // The desktop service goes to the areas below; it shows the slots' drives.
    buildLinks();
    m_openDrives = std::make_unique<vmq::OpenDriveCheck>(m_slots->Slots(), *m_engine);
    columns->addWidget(m_slots);
    auto* right = new QVBoxLayout();
    m_nav = new Navigation(central);
    // The drive tools panel is built before the options page, because buildOptions connects the
    // filter button straight to it.
    buildDriveTools(central);
    // The options page precedes the workgroup and the commander, which take its timers and its
    // commander panel. Partitions precede the certificate and tools pages, and the favourites need
    // the partitions and the open-drive check.
    buildOptions();
    buildPartitions();
    buildPki();
    buildTools();
    buildFavourites();
    buildWorkgroup();
    buildCommander();
    // The wizard is built last because it takes the drive check, the partitions, the favourites
    // and the navigation.
    buildCreateWizard();
    // SetPages runs only once every page it receives has been constructed.
    m_nav->SetPages(m_wizard, m_options, m_tools, m_favourites);
    // The global navigation strip is taken out of the navigation widget and put above it in the
    // right column.
    right->addWidget(m_nav->findChild<QFrame*>("pnlGlobalNav"));
    right->addWidget(m_nav, 1);
    columns->addLayout(right, 1);
    setCentralWidget(central);
    // The drive panel lies over the top of the pages while a drive is chosen: hidden it takes no
    // room from them, and coming or going it moves nothing below it.
    m_driveTools->setAutoFillBackground(true);
    // The panel takes the navigation area's left, top and width, and its own preferred height.
    // With the navigation at (200, 40) and 800 wide and a preferred height of 90, the panel covers
    // (200, 40, 800, 90). Raising it keeps it above the pages.
    const auto placeDriveTools = [this] {
        m_driveTools->setGeometry(m_nav->x(), m_nav->y(), m_nav->width(), m_driveTools->sizeHint().height());
        m_driveTools->raise();
    };
    // The panel is moved whenever the navigation moves or resizes. Returning false lets the event
    // continue to the widget.
    new vmq::EventHook(m_nav, [placeDriveTools](QEvent* event) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            placeDriveTools();
        return false;
    });
    // The panel is placed again when it appears or its contents change height, so its preferred
    // height stays current.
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
    // The show timer fires once, two seconds after it is started; its timeout is connected in
    // wireAreas.
    TmrShow = named(new QTimer(this), "TmrShow");
    TmrShow->setInterval(2000);
    TmrShow->setSingleShot(true);
    // The tray lets the window return only when the lock check passes.
    m_tray = new SystemTray(*this, [this] { return m_events->CheckApplicationLock(false); });
    // Locked state, unlocking and putting away all go through the system events and the tray, so
    // the cover follows the same lock that the tray checks.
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
        // A negative selection means no drive is chosen, so nothing opens. If the file manager
        // fails, the message names the slot's letter, using the first character of its letter
        // string.
        if (slot >= 0 && !m_links->OpenSlotInFileManager(slot))
            Messages().ShowErrorMessage(vmq::FileManagerLauncher::NotStartedText(m_slots->Slots()[slot].Letter[0]));
    });
    connect(m_driveTools, &DriveToolsPanel::dismissRequested, this, [this] {
        const int slot = m_slots->SelectedSlot();
        if (slot < 0)
            return;
        // The selected slot's button is unchecked first, then the click path runs, so the slot
        // ends up deselected and the panel goes.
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
            // Restoring is delayed inside the tray, so the page below has already switched when
            // the window appears.
            m_tray->RestoreMainWindow();
        }
        m_nav->ShowPage(page);
    });
    connect(m_nav, &Navigation::openFileClicked, this, [this] { m_drives->btnTraegerdateiClick(); });
    connect(m_nav, &Navigation::partitionClicked, this, [this] { m_partitions->btnPartitionClick(); });
    connect(m_nav, &Navigation::fileToOpenClicked, this, [this] { m_drives->lblTraegerdateiClick(); });
    connect(m_drives, &vmq::DriveOperations::fileToOpenChanged, m_nav, &Navigation::ShowFileToOpen);
    connect(m_nav, &Navigation::toolsMenuRequested, m_tools, &ToolsPage::PopupToolsMenu);
    // Quitting needs the lock check too, so a locked program cannot be closed from the navigation
    // without the password.
    connect(m_nav, &Navigation::quitRequested, this, [this] {
        if (m_events->CheckApplicationLock(false))
            close();
    });
    connect(m_nav, &Navigation::sleepRequested, this, [this](bool fromTray) {
        // A sleep request from the tray is ignored when the window is already hidden.
        if (!fromTray || isVisible())
            m_tray->SleepToTray();
    });
    // The tray menu is the navigation's actions plus the drives' close-all action. It is built
    // here, after the drives and the navigation exist, and the favourites then receive the icon to
    // hang their menu on.
    vmq::TrayActions trayActions = m_nav->TrayMenuActions();
    trayActions.closeAll = m_drives->UnmountAllAction();
    m_tray->SetActions(trayActions);
    m_favourites->SetTrayIcon(m_tray->Icon());
    connect(m_nav, &Navigation::lockRequested, m_events.get(), &SystemEvents::btnLockApplicationClick);
    // Every lock change covers or uncovers the window's contents.
    connect(m_events.get(), &SystemEvents::lockChanged, m_lockedWindow, &LockedWindow::Cover);
    connect(m_nav, &Navigation::videoLinkActivated, this, [this] { m_links->OpenWebLink(FCompany.VideoTutorial, true); });
    connect(m_nav, &Navigation::newsLinkActivated, this, [this] { m_links->OpenWebLink(FCompany.HomepageRaw, false); });
    connect(m_slots->HistoryMenu(), &QMenu::triggered, m_favourites, &FavouritesBar::HistoryMenuClick);
    connect(m_driveStatus, &DriveStatusBar::administratorNoteClicked, this, [this] {
        if (Messages().AskQuestion("Soll versucht werden, Velmorande Quor mit höheren Rechten zu starten?") == vmq::mrYes) {
            const bool wasEnding = FSessionEnding;
            // The flag is restored when the restart fails, so a later close asks its usual
            // question again.
            FSessionEnding = true; // no close question for the hand-over
            if (!Instance().RestartElevated("none", false))
                FSessionEnding = wasEnding;
        }
    });
    // Minimising saves: a minimised program is often ended with the session, not by the user.
    new vmq::EventHook(this, [this](QEvent* event) {
        // Both checks are skipped during start-up, so neither the saving nor the slot cleanup runs
        // before the window is ready. Closing also skips the cleanup.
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
    // The create and settings buttons are shown first. The tools tabs are then laid out from the
    // card and token support and the administrator flag, so both areas must already exist when
    // this runs.
    m_nav->ShowCreateAndSettings();
    m_tools->LayoutToolsTabs(m_cardArea->Support(), m_tokens->Support(), FIsAdministrator);
}

// ---- the road and the slots ----

// The window's own state that closing drives looks at.
void Tfmmain::buildDrives()
{
    // The filter is read through a lambda each time it is needed, not captured once, so it
    // reflects the window's current state.
    m_drives = new vmq::DriveOperations(*m_slotService, *m_keys, *m_engine, *m_messages, *m_programOptions,
        m_run, [this] { return Filter(); }, this, FServices.openCloseEngine, FServices.closePause);
}

bool Tfmmain::EngineAvailable() const
{
    // An engine counts when either the window holds one or the drive operations report their own.
    return FEngine || m_drives->HasEngine();
}

void Tfmmain::buildSlots(QWidget* parent)
{
    // Drive letters are held while all drives are closing or the session ends, as the window's
    // flags say at the moment of asking.
    m_slotService->SetLettersHeld([this] { return ClosingAllOrEnding(); });
    m_slots = new DriveSlots(*m_slotService, *m_engine, *m_messages, [this] { return Filter(); }, parent);
}

void Tfmmain::wireSlots()
{
    // These setters need the desktop, favourites and certificate page, which is why wireSlots runs
    // after every build step.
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
        // The status bar's drive is cleared only when no slot still holds its letter, because a
        // negative index means the letter was not found.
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
        // Each filled slot registers its file with the workgroup, together with its read-only
        // state. A failed registration is ignored.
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
        // The drive tools get the letter with ":\" appended, so "E" becomes "E:\". The favourites
        // mark the path as open and add it to the history.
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
    // Before a drive goes, the companion program is told, through the instance area.
    connect(notices, &vmq::DriveNotices::driveGoing, this, &Tfmmain::NotifyCompanionDriveGoes);
    connect(notices, &vmq::DriveNotices::driveClosed, this, [this](int slot) { (void)m_workgroup->UnregisterMarkerOfSlot(slot); });
    connect(notices, &vmq::DriveNotices::slotFreed, this, [this](const std::string& letter, const std::string& path) {
        // The status bar clears only if this letter is the one it shows. The slots then tidy up,
        // and the favourite buttons for the path go back to closed.
        m_driveStatus->ClearDriveStatus(letter);
        m_slots->AfterClose();
        m_favourites->UpdateFavouriteButtonsForPath(path, false, false);
    });
    connect(notices, &vmq::DriveNotices::closeRefused, this,
        [this](const std::string& letter, int slot, bool redirection, bool access) {
            // A refused close leaves the drive open, so its redirection and access rules are
            // applied again.
            m_driveTools->ReapplyDriveRules(letter + ":\\", slot, redirection, access);
        });
    connect(notices, &vmq::DriveNotices::driveToolsHidden, m_driveTools, &QWidget::hide);
    connect(notices, &vmq::DriveNotices::openDrivesChanged, this, &Tfmmain::UpdateTrayIcon);
    connect(notices, &vmq::DriveNotices::freeSlotsChanged, m_favourites, &FavouritesBar::UpdateSlotDropDowns);
    connect(notices, &vmq::DriveNotices::beep, this, [] { QApplication::beep(); });
}


// ---- system events, the instance, the options, the keys, cards and tokens ----

// ---- what the areas read of this run ----

class Tfmmain::Hosts::RunState : public vmq::RunState {
public:
    // Each getter reads the window's fields live on every call, so the areas always see the
    // current run state.
    explicit RunState(const Tfmmain& window) : w(window) { }

    bool InStartup() const override { return w.FStart.InStartup; }
    bool ActivatedOnce() const override { return w.FStart.ActivatedOnce; }
    bool Closing() const override { return w.FClosing; }
    // Volume events pause while all drives are closing, the session is ending, or an elevated copy
    // is taking over.
    bool VolumeEventsPaused() const override { return w.FClosingAll || w.FSessionEnding || w.FElevatedHandOver; }
    QString ProgramFolder() const override { return w.FProgramFolder; }
    const vmq::IniFile* Settings() const override { return w.FSettings.get(); }

private:
    const Tfmmain& w;
};

const vmq::RunState& Tfmmain::RunState()
{
    // Built once on first use; every later caller gets the same object. Areas built at different
    // points therefore share one run state.
    if (!m_hosts->run)
        m_hosts->run = std::make_unique<Hosts::RunState>(*this);
    return *m_hosts->run;
}

// ---- system events ----

class Tfmmain::Hosts::Events : public SystemEventsHost {
public:
    explicit Events(Tfmmain& window) : w(window) { }

    bool ShowTrayBalloon(const QString& title, const QString& text) override
    {
        // Without a tray this returns false, so the caller can tell the user another way.
        if (!w.m_tray->TrayAvailable())
            return false;
        w.m_tray->ShowBalloon(title, text);
        return true;
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildSystemEvents()
{
    // The host must exist before the system events, which keep a reference to it. The event
    // sources are copied from the window's services.
    m_hosts->events = std::make_unique<Hosts::Events>(*this);
    vmq::SystemEventSources sources;
    sources.createHotKeys = FServices.createHotKeys;
    sources.tickClock = FServices.tickClock;
    sources.systemBus = FServices.systemBus;
    sources.createInputActivity = FServices.createInputActivity;
    sources.createIdleTime = FServices.createIdleTime;
    m_events = std::make_unique<SystemEvents>(*m_hosts->events, RunState(), *m_keys, m_slotService->Table(), *m_desktop,
        *m_messages, *m_programOptions, std::move(sources));
    SystemEvents* events = m_events.get();
    // The session ends: the same path as the desktop's end-of-session request.
    connect(events, &SystemEvents::shutdownAnnounced, this, [this] {
        // Once cleanup has run, a further shutdown announcement does nothing, so the
        // end-of-session path runs at most once here.
        if (!FCleanupDone)
            HandleQueryEndSession();
    });
    // The options page's hot-key fields and the idle close.
    connect(m_options, &OptionsPage::hotKeyClicked, events, &SystemEvents::RegisterHotKeyFromField);
    connect(m_options, &OptionsPage::hotKeyFieldEntered, events, &SystemEvents::HotKeyFieldEntered);
    connect(m_options, &OptionsPage::slotHotKeysClicked, events, &SystemEvents::cbLaufwerksinhaltClick);
    connect(m_options, &OptionsPage::savedHotKeyLoaded, events, &SystemEvents::RegisterSavedHotKey);
    connect(m_options, &OptionsPage::autoCloseChanged, events, &SystemEvents::cbCloseAutomaticClick);
    connect(m_options, &OptionsPage::autoCloseTimeChanged, events, &SystemEvents::sedtTimeOutChange);
    connect(events, &SystemEvents::hotKeyUnticked, m_options, &OptionsPage::UntickHotKey);
    connect(events, &SystemEvents::slotHotKeysShown, m_options, &OptionsPage::SetSlotHotKeys);
    connect(events, &SystemEvents::hotKeysAvailable, m_options, &OptionsPage::SetHotKeysAvailable);
    connect(events, &SystemEvents::rookieCountChanged, m_options, &OptionsPage::SetRookie);
    // The drives and the areas beside them.
    connect(events, &SystemEvents::closeAllDrivesRequested, m_drives, &vmq::DriveOperations::acUnmountAllExecute);
    connect(events, &SystemEvents::closeAllDrivesForcedRequested, this, [this] { (void)m_drives->UnmountAllDrives(true); });
    connect(events, &SystemEvents::workgroupMarkersRemovalRequested, this, [this] { (void)m_workgroup->UnregisterAllMarkers(); });
    connect(events, &SystemEvents::driveLettersChanged, m_slotService.get(), &vmq::SlotService::FillFreeDriveLetters);
    connect(events, &SystemEvents::driveFileFound, m_drives, &vmq::DriveOperations::OpenFoundDriveFile);
    connect(events, &SystemEvents::favouriteTriggered, m_favourites, &FavouritesBar::FastAClick);
    connect(events, &SystemEvents::trayFavouritesChanged, m_favourites, &FavouritesBar::RebuildTrayFavourites);
    // The favourites get the current lock state at once and then follow every lock change.
    m_favourites->SetApplicationLocked(events->ApplicationLocked());
    events->SetFavouriteList(&m_favourites->List());
    connect(events, &SystemEvents::lockChanged, m_favourites, &FavouritesBar::SetApplicationLocked);
    // The window's own.
    connect(events, &SystemEvents::quitRequested, this, &QWidget::close);
    connect(events, &SystemEvents::sleepToTrayRequested, this, [this] { m_tray->SleepToTray(); }); // the tray comes later
    connect(events, &SystemEvents::settingsSaveRequested, this, [this] { (void)SaveSettings(); });
}

// ---- the instance ----

namespace {

QString settingsFileName()
{
    // The settings file takes the executable's complete base name, so "/opt/q/quor.bin" gives
    // "quor.ini". An empty name falls back to the fixed default.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return (name.isEmpty() ? QStringLiteral("VMQuor8") : name) + ".ini";
}

// Sets or clears the window's topmost state without moving or sizing it.
void SetWindowTopmost(QWidget& window, bool topmost)
{
    // Returning early when the flag already matches avoids re-creating the native window for
    // nothing.
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    // Changing the flag re-creates the native window: place and size stay as they were.
    const QRect place = window.geometry();
    const bool visible = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    window.setGeometry(place);
    // Setting a window flag hides the widget, so it is shown again only if it was visible before.
    if (visible)
        window.show();
}

} // namespace


vmq::InstanceArea& Tfmmain::Instance()
{
    // The instance area is created on first use, which must come after the drives, the system
    // events, the keys and the desktop. Its connections are made once, here, with it.
    if (m_instance)
        return *m_instance;
    m_instance = std::make_unique<vmq::InstanceArea>(*m_drives, m_run, *m_events, m_keys->Material(), *m_desktop,
        FInstanceMutex, *m_messages, *m_slotService);
    vmq::InstanceArea* instance = m_instance.get();
    // The window's own: its place in front, its start and its end.
    connect(instance, &vmq::InstanceArea::bringToFrontRequested, this, [this] {
        m_tray->RestoreMainWindow();
        // Setting and then clearing the topmost flag lifts the window above the others once,
        // without keeping it pinned there.
        SetWindowTopmost(*this, true);
        SetWindowTopmost(*this, false);
    });
    connect(instance, &vmq::InstanceArea::startHiddenRequested, this, [this] {
        // A hidden start is honoured only during start-up; later requests are dropped.
        if (FStart.InStartup)
            FStart.Hidden = true;
    });
    connect(instance, &vmq::InstanceArea::endProgramRequested, this, [this] {
        // During start-up the window is marked as not to be shown. Later, the close is queued so
        // the emitting call returns before the window closes.
        if (FStart.InStartup) {
            FStart.Aborted = true;
            FStart.FinishedEarly = true;
        } else {
            QTimer::singleShot(0, this, [this] { close(); });
        }
    });
    connect(instance, &vmq::InstanceArea::saveAllRequested, this, [this] { (void)SaveAll(); });
    connect(instance, &vmq::InstanceArea::closeForHandOverRequested, this, [this] {
        // Both flags pause volume events, and the session-ending flag also skips the close
        // question for the hand-over.
        FElevatedHandOver = true;
        FSessionEnding = true;
        close();
    });
    connect(instance, &vmq::InstanceArea::closeSlotRequested, m_drives, &vmq::DriveOperations::CloseSlotDrive);
    connect(instance, &vmq::InstanceArea::closeAllRequested, m_drives, qOverload<bool>(&vmq::DriveOperations::UnmountAllDrives));
    // What the restarted program does with its rights, in the other areas.
    connect(instance, &vmq::InstanceArea::createWizardRequested, m_wizard, &CreateWizard::btnNeuesLaufwerkClick);
    connect(instance, &vmq::InstanceArea::partitionWizardRequested, this, [this](bool fat) {
        // The partition route steps through the wizard: open it, go forward, and choose a target
        // partition, with FAT preset first when asked.
        if (fat)
            m_wizard->SetFatInsteadOfNtfs(true);
        m_wizard->btnNeuesLaufwerkClick();
        m_wizard->btnForwardClick();
        m_wizard->btnTargetPartitionClick();
    });
    connect(instance, &vmq::InstanceArea::partitionToolsRequested, this, [this] {
        m_nav->ShowPage(Page::Tools);
        m_tools->ShowToolsTab("Partitionen");
    });
    connect(instance, &vmq::InstanceArea::settingsPageRequested, this, [this] { m_nav->ShowPage(Page::Settings); });
    connect(instance, &vmq::InstanceArea::overwriteNTInversionRequested, m_options, &OptionsPage::InvertOverwriteNT);
    connect(instance, &vmq::InstanceArea::filterModuleSwitchRequested, this, [this](bool activate) {
        // The filter module is switched on or removed in the drive tools panel, as requested.
        if (activate)
            m_driveTools->ActivateFilterModule();
        else
            m_driveTools->RemoveFilterModule();
    });
    connect(instance, &vmq::InstanceArea::updateRequested, this, [this] { m_upkeep->DoUpdate(); });
    connect(instance, &vmq::InstanceArea::aesNiSwitchRequested, m_options, &OptionsPage::btnUseAESNiClick);
    return *m_instance;
}

bool Tfmmain::HandOverToRunningInstance()
{
    // The settings are not open yet: the key is read from the file itself.
    const auto key = [this] {
        // The key is read from the settings file inside a callable, so the file is read only when
        // the forwarding needs it.
        return vmq::IniFile(FDataFolder + settingsFileName())
            .readString("Settings", "InstanceKey", vmq::kDefaultInstanceKey)
            .toStdString();
    };
    std::string refused;
    const vmq::SecondStart role = vmq::ForwardToRunningInstance(FInstanceMutex, vmq::OwnArguments(), key, &refused);
    // Any role but First ends this start. FinishedEarly is false only for NotTaken, and only
    // NotHandedOver shows an error.
    if (role == vmq::SecondStart::First)
        return false;
    if (role == vmq::SecondStart::NotHandedOver)
        Messages().ShowErrorMessage(vmq::HandOverRefusedText(refused));
    // A line nobody took ends the start without a message, but not as done.
    FStart.FinishedEarly = role != vmq::SecondStart::NotTaken;
    return true;
}

void Tfmmain::ActivateMailslotReceiver()
{
    vmq::InstanceArea& instance = Instance();
    // The receiver uses the settings' instance key, or the default when none is stored. Whether it
    // could be activated is not checked.
    instance.SetMessageKey(FSettings->readString("Settings", "InstanceKey", vmq::kDefaultInstanceKey).toStdString());
    (void)instance.ActivateReceiver();
}

void Tfmmain::RunCommandLine()
{
    // The own start's arguments as the system handed them: a name is never split into switches.
    vmq::SetStoredArguments(FServices.arguments.empty() ? vmq::OwnArguments() : FServices.arguments);
    (void)Instance().ProcessCommandLine(false);
}

void Tfmmain::NotifyCompanionDriveGoes(const std::string& letter)
{
    // Without a pause service, the wait blocks the calling thread, the GUI thread included, for
    // the given milliseconds.
    Instance().NotifyCompanionBeforeUnmount(letter, FServices.companionPause ? FServices.companionPause : [](int ms) {
        QThread::msleep(static_cast<unsigned long>(ms));
    });
}

// ---- the options ----

void Tfmmain::buildOptions()
{
    m_options = new OptionsPage(*m_engine, *m_programOptions, RunState(), *m_desktop, *m_messages);
    // Changing the history option rebuilds the slot drop-downs in the favourites.
    connect(m_options, &OptionsPage::historyOptionClicked, this, [this] { m_favourites->UpdateSlotDropDowns(); });
    connect(m_options, &OptionsPage::resetMessagesClicked, &Messages(), &vmq::MessageDialogs::btnResetMessageIDArrayClick);
    connect(m_messages.get(), &vmq::MessageDialogs::messagesHiddenChanged, m_options, &OptionsPage::SetMessagesHidden);
    connect(m_options, &OptionsPage::filterModuleClicked, m_driveTools, &DriveToolsPanel::btnQuorFilterClick);
    connect(m_options, &OptionsPage::tokenLibraryBrowseClicked, this, [this] { m_tokens->btnPKCS11LibraryClick(); }); // the token area comes later
    connect(m_options, &OptionsPage::tokenLibraryCheckClicked, this, [this] { m_tokens->AdvGlowButton5Click(); }); // the token area comes later
    connect(m_options, &OptionsPage::tokenSupportClicked, this, [this] { m_tokens->cbUsePKCS11LibClick(); }); // the token area comes later
}

QString Tfmmain::ReadStringFromIni(const QString& section, const QString& key) const
{
    // Without a settings object the result is an empty string, the same as a missing key.
    return FSettings ? FSettings->readString(section, key) : QString();
}

QString Tfmmain::WriteStringToIni(const QString& section, const QString& key, const QString& value)
{
    // The settings object writes its file with every change (unless it keeps a damaged one as it is).
    if (FSettings && !FSettings->writeString(section, key, value))
        return QString("Die Einstellungsdatei %1 konnte nicht geschrieben werden.").arg(FSettings->path());
    return QString();
}

// ---- the keys ----

void Tfmmain::buildKeys()
{
    m_keys = std::make_unique<vmq::KeyArea>(*m_programOptions, *m_messages, this);
    // The engine binding is the window's: the engine's cache of a batch's password goes with the key area's.
    connect(m_keys.get(), &vmq::KeyArea::startBatchFinished, this, [this] {
        // The engine's password cache is cleared only when an engine exists and provides the
        // callback.
        if (FEngine && FEngine->KillDriverPasswordCache)
            FEngine->KillDriverPasswordCache();
    });
}

// ---- cards and tokens ----

void Tfmmain::buildCards()
{
    m_cardArea = std::make_unique<vmq::CardArea>(
        RunState(), m_keys->Material(), *m_desktop, *m_messages, FServices.cardLibraryFolder);
    // The tool buttons look at the card support when pressed.
    if (auto* b = findChild<QPushButton*>("btnPersonalizeSmartCard"))
        connect(b, &QPushButton::clicked, m_cardArea.get(), &vmq::CardArea::btnPersonalizeSmartCardClick);
    if (auto* b = findChild<QPushButton*>("btnCopySmartCard"))
        connect(b, &QPushButton::clicked, m_cardArea.get(), &vmq::CardArea::btnCopySmartCardClick);
    if (auto* b = findChild<QPushButton*>("btnSelectCardReader"))
        connect(b, &QPushButton::clicked, m_cardArea.get(), &vmq::CardArea::btnSelectCardReaderClick);
    // The card and token events are built later in buildTokens; the lambdas read the pointer only
    // when a card arrives or leaves.
    connect(m_cardArea.get(), &vmq::CardArea::cardInserted, this, [this] { m_cardTokenEvents->CardInserted(); });
    connect(m_cardArea.get(), &vmq::CardArea::cardRemoved, this, [this] { m_cardTokenEvents->CardRemoved(); });
}

// The window as the card and token events see it.
class Tfmmain::Hosts::CardTokens : public vmq::CardTokenEventsHost {
public:
    explicit CardTokens(Tfmmain& window) : w(window) { }

    bool CtrlDown() override { return vmq::IsCtrlKeyDown(); }
    bool FavouritePlace(int index, vmq::CardBoundFavourite& place) override
    {
        const vmq::FavouritePlaces& places = w.m_favourites->List().places;
        // An index outside the favourite list returns false and leaves the place unchanged.
        if (index < 0 || index >= int(places.size()))
            return false;
        const vmq::TFastAccessInfo& f = places[index];
        place.defined = f.defined();
        place.path = f.path;
        place.letter = f.letter;
        place.kind = f.kind;
        // The list's numeric flags become booleans, with any non-zero value meaning true. A share
        // name is filled in only for shared favourites.
        place.readOnly = f.readOnly != 0;
        place.opensOnInsertion = f.openOnCard != 0;
        place.closesOnRemoval = f.closeOnCardRemoval != 0;
        place.shareName = f.share ? vmq::FavouriteList::ShareName(f) : std::string();
        return true;
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildTokens()
{
    m_tokens = std::make_unique<vmq::TokenArea>(m_keys->Material(), *m_desktop, *m_messages);
    // The token's places on the tools page and in the wizard follow its support.
    connect(m_tokens.get(), &vmq::TokenArea::supportShown, this, [this](bool on) {
        // The tools page reports where it placed the token entry, and the token area keeps that
        // index. The wizard's token choice is shown or hidden with the support.
        m_tokens->SetTokenItemIndex(m_tools->ShowTokenSupport(on));
        if (QWidget* rbToken = m_wizard ? m_wizard->findChild<QWidget*>("rbToken") : nullptr)
            rbToken->setVisible(on);
    });
    // The token area gets the options page's controls, and both the card area and the favourites
    // get the token source. All of this is why the tokens are built after the options, cards and
    // favourites.
    m_tokens->SetOptionControls(m_options->TokenActiveBox(), m_options->TokenLibraryEdit());
    m_options->SetTokenLibraryLoader(m_tokens.get());
    m_cardArea->SetTokenSource(m_tokens.get());
    m_keys->SetKeySources(m_cardArea.get(), m_tokens.get());
    m_favourites->SetKeySources(m_cardArea.get(), m_tokens.get());
    m_hosts->cardTokens = std::make_unique<Hosts::CardTokens>(*this);
    m_cardTokenEvents = std::make_unique<vmq::CardTokenEvents>(
        *m_hosts->cardTokens, *m_drives, *m_cardArea, *m_tokens, RunState(), *m_keys, m_slotService->Table(), *m_programOptions,
        *m_messages);
    connect(m_cardTokenEvents.get(), &vmq::CardTokenEvents::closeSlotRequested, m_drives, &vmq::DriveOperations::CloseSlotDrive);
    connect(m_cardTokenEvents.get(), &vmq::CardTokenEvents::firstSmartCardHeld, m_options, &OptionsPage::HoldFirstSmartCard);
    // The create page's current state is set once now; page changes keep it current afterwards.
    m_cardTokenEvents->SetCreatePageShown(m_nav->CurrentPage() == Page::Create);
    connect(m_nav, &Navigation::pageShown, m_cardTokenEvents.get(),
        [this](Page page) { m_cardTokenEvents->SetCreatePageShown(page == Page::Create); });
    connect(m_tokens.get(), &vmq::TokenArea::tokenSlotEvent, this,
        [this](unsigned long slot) { m_cardTokenEvents->TokenSlotEvent(slot); });
    // Switched later by the box: the card and token tab comes or goes with it.
    connect(m_tokens.get(), &vmq::TokenArea::supportApplied, this, [this] {
        // During start-up the tabs and tool menu are left alone; start-up lays them out itself.
        if (!FStart.InStartup) {
            LayoutToolsTabs();
            m_tools->BuildToolsMenu();
        }
    });
}


// ---- creation, partitions, certificates, tools ----

void Tfmmain::buildPartitions()
{
    // The partitions need the drives and the desktop, which buildAreas has already built.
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
    // Tools that ask for their page switch the navigation to the tools page.
    connect(m_tools, &ToolsPage::toolsPageWanted, this, [this] { m_nav->ShowPage(Page::Tools); });
    // The tokens are built after the pages.
    connect(m_tools, &ToolsPage::tokenManagerClicked, this, [this] { m_tokens->btnTokenManagerClick(); });
    connect(m_tools, &ToolsPage::certificateFirstTabWanted, m_pki, &PkiPage::ShowFirstTab);
    connect(m_tools, &ToolsPage::noCertificateShown, m_pki, &PkiPage::ShowNoCertificate);
}

void Tfmmain::buildCreateWizard()
{
    // The wizard gets every area it may need, which is why it is built after all the others in
    // buildAreas.
    m_wizard = new CreateWizard({ *m_engine, *m_drives, *m_openDrives, *m_keys, *m_desktop, *m_messages, *m_programOptions,
        m_slotService->Table(), *m_slotService, *m_partitions, *m_favourites, *m_nav });
    connect(m_wizard, &CreateWizard::cloudServicesShown, m_nav, &Navigation::ShowCloudMode);
    connect(m_nav, &Navigation::createClicked, m_wizard, &CreateWizard::btnNeuesLaufwerkClick);
    connect(m_wizard, &CreateWizard::pageWanted, m_nav, [this](int page) { m_nav->ShowPage(Page(page)); });
    connect(m_wizard, &CreateWizard::wizardLeft, m_nav, &Navigation::ShowPageBeforeWizard);
    connect(m_wizard, &CreateWizard::targetPartitionWanted, m_partitions, &PartitionsArea::ChooseTargetPartition);
    // The chosen tree entry's device path, letters and size become the wizard's target. Whether
    // the wizard takes it is not checked.
    connect(m_partitions, &PartitionsArea::targetPartitionChosen, m_wizard, [this](const vmq::TTreeData& chosen) {
        (void)m_wizard->TakeTargetPartition(TCreatePartition { chosen.DevicePath, chosen.Letters, chosen.Size });
    });
    // The new drive becomes a favourite in the first free place.
    connect(m_wizard, &CreateWizard::newDriveFavouriteWanted, m_favourites, &FavouritesBar::DefineNewDrive);
    // Files dropped on the navigation's create button go to the wizard.
    m_wizard->AcceptDropsOn(m_nav->CreateButton());
}


// ---- favourites, drive tools, workgroup, pages, upkeep, commander ----

void Tfmmain::buildLinks()
{
    m_links = new LinkOpener(*m_messages, *m_programOptions, m_slots->Slots(), FServices.fileManagerStarter,
        FServices.urlOpener, this);
    // The desktop reaches the instance area through a lambda, because that area needs the system
    // events, which are built later.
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
            // The flag records whether the panel was up. Say drive E is shown on the start page:
            // going to the create page hides the panel, and leaving the wizard shows E again if
            // its slot is still filled.
            m_driveToolsAwayForWizard = m_driveTools->isVisible();
            m_driveTools->hide();
        } else if (current == Page::Create && next != Page::Create && m_driveToolsAwayForWizard) {
            m_driveToolsAwayForWizard = false;
            const int slot = m_slotService->SelectedSlot();
            // The selected slot may have been freed while the wizard was open, so only a filled
            // slot brings the panel back.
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
        // The update choice from the first-start panel is applied in any case; creating a drive
        // also opens the wizard with its glue choices disabled.
        m_options->SetAutoUpdateChecked(updates);
        if (!createDrive)
            return;
        m_nav->ShowPage(Page::Create);
        m_wizard->DisableGlueChoices();
    });
}

void Tfmmain::buildUpkeep()
{
    // Upkeep reads the navigation, options, tools and wizard, so it is built after buildAreas.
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
    // The wizard's note label is connected only if the wizard contains it.
    if (auto* note = m_wizard->findChild<QLabel*>("stWoIstvagant"))
        connect(note, &QLabel::linkActivated, m_upkeep.get(), &vmq::UpkeepArea::htmlWoIstVagant);
    connect(m_upkeep.get(), &vmq::UpkeepArea::programEndRequested, this, [this] {
        // The flag is set before ending, so closing asks no question. A programEnd service
        // replaces the plain close.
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
    // The machine identity comes from /etc/machine-id unless the services name another file.
    // Together with the effective user id, it gives the workgroup identity.
    const std::string machineId = FServices.machineIdFile.isEmpty() ? std::string("/etc/machine-id")
                                                                    : FServices.machineIdFile.toStdString();
    m_workgroup->SetIdentity(q(vmq::LocalAccountSid(::geteuid(), machineId)));
    // The workgroup starts with the navigation's current read-only choice and follows later
    // changes.
    m_workgroup->SetReadOnlyChosen(m_nav->ReadOnlyChosen());
    connect(m_nav, &Navigation::readOnlyChoiceChanged, m_workgroup, &WorkgroupArea::SetReadOnlyChosen);
}

void Tfmmain::DetectCloudFolders()
{
    // Cloud folders are detected in the slot service, and the wizard then shows what was found.
    m_slotService->DetectCloudFolders();
    m_wizard->ShowCloudServices(m_slotService->CloudFolders());
}

void Tfmmain::buildDriveTools(QWidget* parent)
{
    DriveToolsPanel::Services services;
    // The drive tools read the filter live through a lambda, like the drives and the slots.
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
    // The drive tools' two state images move into the status bar and start hidden.
    m_driveStatus->AddStateImages(statusImage0, statusImage2);
    statusImage0->hide();
    statusImage2->hide();
    // A rule note takes over the status bar's version panel; an empty note gives it back.
    connect(m_driveTools, &DriveToolsPanel::ruleStatusChanged, m_driveStatus, &DriveStatusBar::ShowRuleStatus);
    connect(m_driveTools, &DriveToolsPanel::closeAllRequested, this, [this] { (void)m_drives->UnmountAllDrives(true); });
}

// The remote control's roads: the close and open paths.

void Tfmmain::buildCommander()
{
    // The commander goes into the options page's commander panel, which must already be in place.
    QWidget* page = m_options->findChild<QWidget*>("pnlCommander");
    m_commander = new vmq::CommanderPanel(
        *m_drives, m_favourites->List().places, m_run, *m_messages, *m_slotService, page);
    page->layout()->addWidget(m_commander);
    // Drives changed remotely update the tray image, and closing all of them removes every
    // workgroup marker.
    connect(&m_commander->Operations(), &vmq::RemoteDriveOperations::drivesChanged, this, &Tfmmain::UpdateTrayIcon);
    connect(&m_commander->Operations(), &vmq::RemoteDriveOperations::allDrivesClosed, m_workgroup,
        [this] { (void)m_workgroup->UnregisterAllMarkers(); });
}

// The favourites' roads: opening and closing drives, the partition chooser, the card and the token.
class Tfmmain::Hosts::Favourites : public FavouritesHost {
public:
    explicit Favourites(Tfmmain& window) : w(window) { }

    bool IsFileOrDevicePresent(const std::string& path) override
    {
        // With an engine the drive operations decide, which can include devices. Without one, only
        // an existing path counts, and an empty path is false.
        if (w.EngineAvailable())
            return w.m_drives->IsFileOrDevicePresent(path);
        // Without an engine no device is known: only files count.
        struct stat st {};
        return !path.empty() && ::stat(path.c_str(), &st) == 0;
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildFavourites()
{
    m_hosts->favourites = std::make_unique<Hosts::Favourites>(*this);
    // The favourites get the favourites host built just above, along with the drives, slots, keys,
    // desktop, messages, options and open-drive check.
    m_favourites = new FavouritesBar(*m_hosts->favourites, *m_drives, m_run, *m_slotService, m_keys->Material(), *m_desktop,
        *m_messages, *m_programOptions, *m_openDrives);
    m_favourites->SetSlotsHistoryMenu(m_slots->HistoryMenu());
    // The slots' history menu and the partition chooser come from areas built earlier.
    m_favourites->SetPartitionChooser(m_partitions);
    connect(m_favourites, &FavouritesBar::slotHistoryMenuChanged, m_slots, &DriveSlots::SetSlotMenu);
    connect(m_favourites, &FavouritesBar::openBatchFinished, this, [this] { m_keys->FinishStartBatch(); });
    connect(m_favourites, &FavouritesBar::favouriteDialogClosed, this, [this] { m_keys->ClearRecentKeys(); });
    // A history entry opens in the slot chosen in the drop-down.
    connect(m_favourites, &FavouritesBar::historyEntryChosen, this,
        [this](const QString& file) { m_drives->OpenHistoryEntry(file, m_slots->DropDownSlot()); });
}

