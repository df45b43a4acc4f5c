#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/common/MessageDialogs.h"
#include "credentials/KeyEntryPause.h"

#include "mainwindow/events/ApplicationLock.h"
#include "mainwindow/events/HotKeyArea.h"
#include "mainwindow/events/IdleWatch.h"
#include "mainwindow/events/SystemEventsHost.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/RunState.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"
#include "core/FScanner.h"
#include "platform/DriveLetters.h"
#include "platform/FailureLog.h"
#include "platform/GlobalHotKeys.h"
#include "platform/InputActivity.h"
#include "platform/LogindSleep.h"
#include "platform/SessionIdleTime.h"
#include "platform/UDisksMedia.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace {
const QString kHotKeyTaken = "Dieser Hotkey ist bereits vergeben!";
const QString kNoSlotHotKeys = "Es konnten keine freien Hotkeys für Ihre Laufwerke gefunden werden!";
constexpr int kPowerSuspend = 4;
constexpr int kPowerStandby = 5;
}

SystemEvents::SystemEvents(SystemEventsHost& host, const vmq::RunState& run, vmq::KeyArea& keys,
    const vmq::SlotTable& slotTable, vmq::Desktop& desktop, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
    vmq::SystemEventSources sources, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_run(run)
    , m_keys(keys)
    , m_slots(slotTable)
    , m_desktop(desktop)
    , m_messages(messages)
    , m_options(options)
    , m_sources(std::move(sources))
{
    m_hotKeys = std::make_unique<vmq::HotKeyArea>(
        m_sources.createHotKeys ? m_sources.createHotKeys() : vmq::CreateSessionHotKeys());
    // Hot keys arrive from the native event filter, on this thread, between other events.
    m_hotKeys->Keys().onActivated = [this](int id) { QTimer::singleShot(0, this, [this, id] { HandleHotKey(id); }); };
    m_idle = std::make_unique<vmq::IdleWatch>(m_sources.tickClock);
    m_lock = std::make_unique<vmq::ApplicationLock>(m_keys.Session());
    tmrIdle = new QTimer(this);
    tmrIdle->setObjectName("tmrIdle");
    tmrIdle->setInterval(vmq::IdleWatch::CheckIntervalMs);
    connect(tmrIdle, &QTimer::timeout, this, &SystemEvents::tmrIdleTimer);
}

SystemEvents::~SystemEvents()
{
    // The scans end (their threads joined) and the bus watchers go before anything they call into.
    for (const auto& scanner : m_scanners)
        scanner->Stop();
    m_scanners.clear();
    delete m_sleep;
    m_sleep = nullptr;
    delete m_media;
    m_media = nullptr;
}

QDBusConnection SystemEvents::systemBus() const
{
    return m_sources.systemBus ? m_sources.systemBus() : QDBusConnection::systemBus();
}

// ---- hot keys ----

void SystemEvents::HandleHotKey(int id)
{
    if (m_run.Closing())
        return;
    if (id >= vmq::HotKeyArea::FirstSlotId && id < vmq::HotKeyArea::FirstSlotId + 8) {
        if (!CheckApplicationLock(true))
            return;
        const int slot = id - vmq::HotKeyArea::FirstSlotId;
        if (!m_slots[slot].IsFree())
            (void)m_desktop.OpenSlotInFileManager(slot);
    } else if (id == vmq::HotKeyArea::CloseAllId) {
        if (!CheckApplicationLock(true))
            return;
        emit closeAllDrivesRequested();
    } else if (id == vmq::HotKeyArea::QuitId) {
        if (!CheckApplicationLock(false))
            return;
        emit quitRequested();
    }
}

void SystemEvents::RegisterHotKeyFromField(int tag, bool ticked, const QKeySequence& key)
{
    if (!ticked) {
        m_hotKeys->UnregisterField(tag);
        return;
    }
    if (m_hotKeys->RegisterField(tag, key))
        return;
    m_messages.ShowErrorMessage(kHotKeyTaken);
    emit hotKeyUnticked(tag, true);
}

void SystemEvents::HotKeyFieldEntered(int tag)
{
    m_hotKeys->UnregisterField(tag);
    emit hotKeyUnticked(tag, false);
}

void SystemEvents::RegisterSavedHotKey(int tag, const QString& key)
{
    if (!m_hotKeys->Available()) {
        // The boxes keep the saved choice for a session that has global keys.
        return;
    }
    if (tag < 0) {
        const QString caption = m_hotKeys->RegisterSlotKeys();
        if (caption.isEmpty())
            m_messages.ShowErrorMessage(kNoSlotHotKeys);
        emit slotHotKeysShown(!caption.isEmpty(), caption);
        return;
    }
    if (!m_hotKeys->RegisterField(tag, QKeySequence(key, QKeySequence::PortableText))) {
        m_messages.ShowErrorMessage(kHotKeyTaken);
        emit hotKeyUnticked(tag, false);
    }
}

void SystemEvents::cbLaufwerksinhaltClick(bool ticked)
{
    if (!ticked) {
        m_hotKeys->UnregisterSlotKeys();
        emit slotHotKeysShown(false, QString());
        return;
    }
    const QString caption = m_hotKeys->RegisterSlotKeys();
    if (caption.isEmpty())
        m_messages.ShowErrorMessage(kNoSlotHotKeys);
    emit slotHotKeysShown(!caption.isEmpty(), caption);
}

void SystemEvents::UnregisterHotKeys()
{
    // The global hot keys of the options go with the window.
    m_hotKeys->UnregisterAll();
}

// ---- sleep and shutdown ----

bool SystemEvents::SetSuspendResumeNotification(bool enable)
{
    // logind announces sleep and UDisks2 new media on the system bus; without them there are
    // simply no events.
    if (!enable) {
        if (m_sleep)
            m_sleep->Stop();
        if (m_media)
            m_media->Stop();
        for (const auto& scanner : m_scanners)
            scanner->Stop();
        FSuspendResumeRegistered = false;
        return true;
    }
    if (!m_media) {
        m_media = new vmq::UDisksMedia(systemBus(), this);
        connect(m_media, &vmq::UDisksMedia::mediumArrived, this, [this](const QString& point) { HandleDeviceChange(true, point); });
        connect(m_media, &vmq::UDisksMedia::mediumRemoved, this, [this](const QString& point) { HandleDeviceChange(false, point); });
    }
    (void)m_media->Start();
    if (!m_sleep) {
        m_sleep = new vmq::LogindSleep(systemBus(), this);
        connect(m_sleep, &vmq::LogindSleep::aboutToSleep, this, [this] { PrepareForSleep(true); });
        connect(m_sleep, &vmq::LogindSleep::resumed, this, [this] { PrepareForSleep(false); });
        connect(m_sleep, &vmq::LogindSleep::aboutToShutDown, this, &SystemEvents::shutdownAnnounced);
    }
    FSuspendResumeRegistered = m_sleep->Start();
    return FSuspendResumeRegistered;
}

void SystemEvents::PrepareForSleep(bool suspending)
{
    if (suspending)
        HandlePowerBroadcast(kPowerSuspend);
    emit suspendResumeNotified(suspending);
}

void SystemEvents::HandlePowerBroadcast(int event)
{
    if (!m_options.CloseOnHibernate || (event != kPowerSuspend && event != kPowerStandby))
        return;
    // Nobody watches a machine going to sleep: no dialog may wait for an answer.
    m_messages.SetQuiet(true);
    try {
        emit closeAllDrivesForcedRequested();
        emit workgroupMarkersRemovalRequested();
    } catch (...) {
        vmq::LogCaughtException("closing the drives before the machine sleeps");
    }
    m_messages.SetQuiet(false);
}

// ---- new media ----

void SystemEvents::RememberCurrentDriveLetters()
{
    // The letters in use now, so that a letter that appears later can be told apart.
    FRememberedLetters = vmq::DriveLetters::usedLetters();
}

QString SystemEvents::NewDriveLetter() const
{
    for (char letter : vmq::DriveLetters::usedLetters()) {
        if (FRememberedLetters.find(letter) == std::string::npos)
            return QString(QChar(letter));
    }
    return QString();
}

void SystemEvents::HandleDeviceChange(bool arrival, const QString& mountPoint)
{
    if (m_run.Closing() || m_run.VolumeEventsPaused() || !m_options.AutoAskPassword)
        return;
    if (arrival) {
        // The medium's letter is the letter that names its mount point; without one the scanner
        // looks at the mount point itself.
        std::string folder = mountPoint.toStdString();
        const QString letter = NewDriveLetter();
        if (!letter.isEmpty() && vmq::DriveLetters::mountPoint(letter[0].toLatin1()) == folder)
            folder = vmq::DriveLetters::mountPoint(letter[0].toLatin1());
        // One scanner per medium: a second stick may arrive while the first is still read.
        std::erase_if(m_scanners, [](const std::unique_ptr<vmq::TBaseScanner>& s) { return !s->Running(); });
        auto scanner = std::make_unique<vmq::TBaseScanner>();
        scanner->SetFiles("*.vmq;*.vmqy");
        scanner->SetScanStrategy(vmq::ssSpecifiedDir);
        scanner->SetRecursive(false);
        scanner->SetDirectory(folder);
        scanner->OnFileFound = [this](const std::string& name, const std::string& path, uint32_t, int64_t,
                                   const QDateTime&) { BaseScanner1FileFound(name, path); };
        scanner->Execute();
        m_scanners.push_back(std::move(scanner));
        emit driveLettersChanged();
        RememberCurrentDriveLetters();
    } else {
        emit driveLettersChanged();
        RememberCurrentDriveLetters();
    }
    emit driveLettersChanged();
}

void SystemEvents::BaseScanner1FileFound(const std::string& name, const std::string& folder)
{
    if (!m_options.AutoAskPassword || m_run.Closing())
        return;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    if (m_slots.SlotIndexOfPath(path) >= 0)
        return;
    emit driveFileFound(path);
}

bool SystemEvents::ScanningMedia() const
{
    return std::any_of(m_scanners.begin(), m_scanners.end(), [](const auto& s) { return s->Running(); });
}

// ---- activity and idle close ----

void SystemEvents::StartInputHooks()
{
    // The activity source feeds the idle watch and the ring; the timer runs only while "AutoClose" is on.
    emit hotKeysAvailable(m_hotKeys->Available());
    if (!m_input) {
        m_input = m_sources.createInputActivity ? m_sources.createInputActivity() : vmq::CreateSessionInputActivity();
        m_input->onKey = [this](const vmq::KeyActivity& key) {
            bool filterEvent = false;
            KeyHookKeyAction(key, filterEvent);
        };
        m_input->onMouse = [this] { MouseHookMouseMove(); };
    }
    if (!m_idleTime)
        m_idleTime = m_sources.createIdleTime ? m_sources.createIdleTime()
                                              : vmq::CreateSessionIdleTime(QDBusConnection::sessionBus());
    FHooksActive = m_input->Active() || m_idleTime->Available();
    m_idle->Activity();
    if (m_options.AutoClose && FHooksActive)
        tmrIdle->start();
}

void SystemEvents::StopInputHooks()
{
    tmrIdle->stop();
    m_input.reset();
    m_idleTime.reset();
    FHooksActive = false;
}

void SystemEvents::KeyHookKeyAction(const vmq::KeyActivity& key, bool& filterEvent)
{
    // Every key goes on to its program.
    filterEvent = false;
    m_idle->Activity();
    FCtrlDown = false;
    if (!key.keyIsBeingPressed)
        return;
    if (key.isControl) {
        FCtrlDown = true;
        return;
    }
    vmq::SessionKeys& keys = m_keys.Session();
    // Keys typed into a dialog of the program that takes a password or a trigger word stay there.
    if (keys.RecentKeysSuppressed() || vmq::KeyEntryPause::Active() || key.text.empty() || m_run.Closing())
        return;
    keys.StoreRecentKey(key.text);
    if (OpenFavouriteByTriggerWord(keys.RecentKeysText()))
        keys.ClearRecentKeys();
}

bool SystemEvents::OpenFavouriteByTriggerWord(vmq::SecureString scrambledText)
{
    // The copy is in the clear only for the comparison.
    m_keys.Session().Scramble(scrambledText);
    const int index = m_favouriteList ? m_favouriteList->FavouriteIndexOfTrigger(scrambledText.view()) : -1;
    scrambledText.wipe();
    if (index < 0)
        return false;
    // A locked program opens no favourite without its password; the lock stays.
    if (!CheckApplicationLock(true))
        return true;
    emit favouriteTriggered(index);
    return true;
}

void SystemEvents::MouseHookMouseClick()
{
    m_idle->Activity();
}

void SystemEvents::MouseHookMouseMove()
{
    m_idle->Activity();
}

void SystemEvents::cbCloseAutomaticClick()
{
    m_idle->Activity();
    if (m_options.AutoClose && FHooksActive)
        tmrIdle->start();
    else
        tmrIdle->stop();
}

void SystemEvents::sedtTimeOutChange()
{
    m_idle->Activity();
}

void SystemEvents::tmrIdleTimer()
{
    // Without input events (Wayland) the desktop says how long nobody touched anything.
    if (!(m_input && m_input->Active()) && m_idleTime) {
        if (const std::optional<int64_t> idle = m_idleTime->IdleMilliseconds())
            m_idle->ActivityAgo(*idle);
    }
    if (!m_idle->Expired(m_options.AutoCloseTime))
        return;
    // Drives that an application blocks stay open: the close is not forced.
    m_messages.SetQuiet(true);
    try {
        emit closeAllDrivesRequested();
    } catch (...) {
        vmq::LogCaughtException("closing the drives after the idle time");
    }
    m_messages.SetQuiet(false);
}

// ---- minimise ----

void SystemEvents::ApplicationEvents1Minimize()
{
    // Only a balloon that was shown counts: without a tray there is no symbol to point at.
    const int rookie = m_options.Rookie;
    if (rookie < 5 && m_host.ShowTrayBalloon("Velmorande Quor", "Sie können die Funktionen jetzt über dieses Symbol erreichen"))
        emit rookieCountChanged(rookie + 1);
    // A failed save tells the user which file it was.
    emit settingsSaveRequested();
    emit trayFavouritesChanged();
}

// ---- the application lock ----

bool SystemEvents::ApplicationLocked() const { return m_lock->Locked(); }

void SystemEvents::btnLockApplicationClick()
{
    vmq::SecureString password;
    if (!m_keys.ShowNewPasswordDialog("Schutzpasswort", password))
        return;
    m_lock->Lock(std::move(password));
    emit lockChanged(true);
    emit trayFavouritesChanged();
    emit sleepToTrayRequested();
}

bool SystemEvents::AskLockPassword()
{
    // The lock dialog is a key dialog as well: nothing typed into it enters the ring.
    vmq::SessionKeys& keys = m_keys.Session();
    keys.SuppressRecentKeys();
    vmq::SecureString entered;
    bool same = false;
    // Cut as Lock cut the new password: to 100 characters, not bytes.
    if (m_keys.AskWholePassword("Passwort für Velmorande Quor", "Schutzpasswort", entered)) {
        vmq::ApplicationLock::CutToCharacters(entered, vmq::ApplicationLock::MaxCharacters);
        same = m_lock->Matches(std::move(entered));
    }
    entered.wipe();
    keys.ClearRecentKeys();
    return same;
}

bool SystemEvents::CheckApplicationLock(bool keepLocked)
{
    if (!ApplicationLocked())
        return true;
    if (!AskLockPassword())
        return false;
    if (!keepLocked) {
        m_lock->Unlock();
        emit lockChanged(false);
    }
    emit trayFavouritesChanged();
    return true;
}
