// The window's reactions to events from outside its controls: system-wide hot keys, sleep and
// shutdown, idle close, minimising, the application lock and the AES-NI switch.

#include "mainwindow/frame/Tfmmain.h"
#include "platform/FailureLog.h"

#include "mainwindow/pki/PkiPage.h"
#include "credentials/PasswordDlg.h"
#include "mainwindow/events/ApplicationLock.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/events/HotKeyArea.h"
#include "mainwindow/events/IdleWatch.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "core/FScanner.h"
#include "platform/DriveLetters.h"
#include "platform/LogindSleep.h"
#include "platform/SessionIdleTime.h"
#include "platform/UDisksMedia.h"

#include <QMenu>
#include <QDateTime>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace {
const QString kHotKeyTaken = "Dieser Hotkey ist bereits vergeben!";
const QString kNoSlotHotKeys = "Es konnten keine freien Hotkeys für Ihre Laufwerke gefunden werden!";
constexpr int kPowerSuspend = 4;
constexpr int kPowerStandby = 5;
}

void Tfmmain::buildSystemEvents()
{
    if (m_hotKeys)
        return;
    m_hotKeys = std::make_unique<vmq::HotKeyArea>(
        FServices.createHotKeys ? FServices.createHotKeys() : vmq::CreateSessionHotKeys());
    // Hot keys arrive from the native event filter, on this thread, between other events.
    m_hotKeys->Keys().onActivated = [this](int id) { QTimer::singleShot(0, this, [this, id] { HandleHotKey(id); }); };
    m_idle = std::make_unique<vmq::IdleWatch>(FServices.tickClock);
    m_lock = std::make_unique<vmq::ApplicationLock>(FKeys);
    tmrIdle = new QTimer(this);
    tmrIdle->setObjectName("tmrIdle");
    tmrIdle->setInterval(vmq::IdleWatch::CheckIntervalMs);
    connect(tmrIdle, &QTimer::timeout, this, &Tfmmain::tmrIdleTimer);
}

vmq::HotKeyArea& Tfmmain::HotKeys()
{
    buildSystemEvents();
    return *m_hotKeys;
}

vmq::IdleWatch& Tfmmain::Idle()
{
    buildSystemEvents();
    return *m_idle;
}

// ---- hot keys ----

void Tfmmain::HandleHotKey(int id)
{
    if (FClosing)
        return;
    if (id >= vmq::HotKeyArea::FirstSlotId && id < vmq::HotKeyArea::FirstSlotId + 8) {
        if (!CheckApplicationLock(true))
            return;
        const int slot = id - vmq::HotKeyArea::FirstSlotId;
        if (!m_slots->Slots()[slot].IsFree())
            OpenSlotInFileManager(slot);
    } else if (id == vmq::HotKeyArea::CloseAllId) {
        if (!CheckApplicationLock(true))
            return;
        acUnmountAllExecute();
    } else if (id == vmq::HotKeyArea::QuitId) {
        if (!CheckApplicationLock(false))
            return;
        close();
    }
}

void Tfmmain::RegisterHotKeyFromField(int tag)
{
    buildSystemEvents();
    if (!m_options->HotKeyTicked(tag)) {
        m_hotKeys->UnregisterField(tag);
        return;
    }
    if (m_hotKeys->RegisterField(tag, m_options->HotKeyOfTag(tag)))
        return;
    ShowErrorMessage(kHotKeyTaken);
    m_options->SetHotKeyTicked(tag, false);
    m_options->FocusHotKeyField(tag);
}

void Tfmmain::HotKeyFieldEntered(int tag)
{
    buildSystemEvents();
    m_hotKeys->UnregisterField(tag);
    m_options->SetHotKeyTicked(tag, false);
}

void Tfmmain::RegisterSavedHotKey(int tag, const QString& key)
{
    buildSystemEvents();
    if (!m_hotKeys->Available()) {
        // The boxes keep the saved choice for a session that has global keys.
        return;
    }
    if (tag < 0) {
        const QString caption = m_hotKeys->RegisterSlotKeys();
        if (caption.isEmpty())
            ShowErrorMessage(kNoSlotHotKeys);
        m_options->SetSlotHotKeys(!caption.isEmpty(), caption);
        return;
    }
    if (!m_hotKeys->RegisterField(tag, QKeySequence(key, QKeySequence::PortableText))) {
        ShowErrorMessage(kHotKeyTaken);
        m_options->SetHotKeyTicked(tag, false);
    }
}

void Tfmmain::cbLaufwerksinhaltClick()
{
    buildSystemEvents();
    if (!m_options->SlotHotKeysTicked()) {
        m_hotKeys->UnregisterSlotKeys();
        m_options->SetSlotHotKeys(false, QString());
        return;
    }
    const QString caption = m_hotKeys->RegisterSlotKeys();
    if (caption.isEmpty())
        ShowErrorMessage(kNoSlotHotKeys);
    m_options->SetSlotHotKeys(!caption.isEmpty(), caption);
}

void Tfmmain::UnregisterHotKeys()
{
    // The global hot keys of the options go with the window.
    if (m_hotKeys)
        m_hotKeys->UnregisterAll();
}

// ---- sleep and shutdown ----

bool Tfmmain::SetSuspendResumeNotification(bool enable)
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
        m_media = new vmq::UDisksMedia(FServices.systemBus ? FServices.systemBus() : QDBusConnection::systemBus(), this);
        connect(m_media, &vmq::UDisksMedia::mediumArrived, this, [this](const QString& point) { HandleDeviceChange(true, point); });
        connect(m_media, &vmq::UDisksMedia::mediumRemoved, this, [this](const QString& point) { HandleDeviceChange(false, point); });
    }
    (void)m_media->Start();
    if (!m_sleep) {
        m_sleep = new vmq::LogindSleep(FServices.systemBus ? FServices.systemBus() : QDBusConnection::systemBus(), this);
        connect(m_sleep, &vmq::LogindSleep::aboutToSleep, this, [this] { PrepareForSleep(true); });
        connect(m_sleep, &vmq::LogindSleep::resumed, this, [this] { PrepareForSleep(false); });
        // The session ends: the same path as the desktop's end-of-session request.
        connect(m_sleep, &vmq::LogindSleep::aboutToShutDown, this, [this] {
            if (!FCleanupDone)
                HandleQueryEndSession();
        });
    }
    FSuspendResumeRegistered = m_sleep->Start();
    return FSuspendResumeRegistered;
}

void Tfmmain::PrepareForSleep(bool suspending)
{
    if (suspending)
        HandlePowerBroadcast(kPowerSuspend);
    emit suspendResumeNotified(suspending);
}

void Tfmmain::HandlePowerBroadcast(int event)
{
    if (!Options().CloseOnHibernate || (event != kPowerSuspend && event != kPowerStandby))
        return;
    // Nobody watches a machine going to sleep: no dialog may wait for an answer.
    FQuiet = true;
    try {
        (void)UnmountAllDrives(true);
        (void)UnregisterAllMarkers();
    } catch (...) {
        vmq::LogCaughtException("closing the drives before the machine sleeps");
    }
    FQuiet = false;
}

// ---- new media ----

void Tfmmain::RememberCurrentDriveLetters()
{
    // The letters in use now, so that a letter that appears later can be told apart.
    FRememberedLetters = vmq::DriveLetters::usedLetters();
}

QString Tfmmain::NewDriveLetter() const
{
    for (char letter : vmq::DriveLetters::usedLetters()) {
        if (FRememberedLetters.find(letter) == std::string::npos)
            return QString(QChar(letter));
    }
    return QString();
}

void Tfmmain::HandleDeviceChange(bool arrival, const QString& mountPoint)
{
    if (FClosing || FClosingAll || FSessionEnding || FElevatedHandOver || !Options().AutoAskPassword)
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
        m_slots->FillFreeDriveLetters();
        RememberCurrentDriveLetters();
    } else {
        m_slots->FillFreeDriveLetters();
        RememberCurrentDriveLetters();
    }
    m_slots->FillFreeDriveLetters();
}

void Tfmmain::BaseScanner1FileFound(const std::string& name, const std::string& folder)
{
    if (!Options().AutoAskPassword || FClosing)
        return;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    if (m_slots->Slots().SlotIndexOfPath(path) >= 0 || WorkgroupWriteConflict(path))
        return;
    m_pki->OfferSignatureOrKeyExchange(path, false);
    if (m_slots->Slots().SlotIndexOfPath(path) >= 0)
        return;
    SetFileToOpen(QString::fromStdString(path));
    (void)MountDrive(vmq::MountRequest {});
}

// ---- activity and idle close ----

void Tfmmain::StartInputHooks()
{
    // The activity source feeds the idle watch and the ring; the timer runs only while "AutoClose" is on.
    buildSystemEvents();
    m_options->SetHotKeysAvailable(m_hotKeys->Available());
    if (!m_input) {
        m_input = FServices.createInputActivity ? FServices.createInputActivity() : vmq::CreateSessionInputActivity();
        m_input->onKey = [this](const vmq::KeyActivity& key) {
            bool filterEvent = false;
            KeyHookKeyAction(key, filterEvent);
        };
        m_input->onMouse = [this] { MouseHookMouseMove(); };
    }
    if (!m_idleTime)
        m_idleTime = FServices.createIdleTime ? FServices.createIdleTime()
                                              : vmq::CreateSessionIdleTime(QDBusConnection::sessionBus());
    FHooksActive = m_input->Active() || m_idleTime->Available();
    m_idle->Activity();
    if (Options().AutoClose && FHooksActive)
        tmrIdle->start();
}

void Tfmmain::StopInputHooks()
{
    if (tmrIdle)
        tmrIdle->stop();
    m_input.reset();
    m_idleTime.reset();
    FHooksActive = false;
}

void Tfmmain::KeyHookKeyAction(const vmq::KeyActivity& key, bool& filterEvent)
{
    // Every key goes on to its program.
    filterEvent = false;
    Idle().Activity();
    FCtrlDown = false;
    if (!key.keyIsBeingPressed)
        return;
    if (key.isControl) {
        FCtrlDown = true;
        return;
    }
    if (FKeys.RecentKeysSuppressed() || key.text.empty() || FClosing)
        return;
    FKeys.StoreRecentKey(key.text);
    if (OpenFavouriteByTriggerWord(FKeys.RecentKeysText()))
        ClearRecentKeys();
}

bool Tfmmain::OpenFavouriteByTriggerWord(vmq::SecureString scrambledText)
{
    // The copy is in the clear only for the comparison.
    FKeys.Scramble(scrambledText);
    const int index = Favourites().FavouriteIndexOfTrigger(scrambledText.view());
    scrambledText.wipe();
    if (index < 0)
        return false;
    // A locked program opens no favourite without its password; the lock stays.
    if (!CheckApplicationLock(true))
        return true;
    FastAClick(index);
    return true;
}

void Tfmmain::MouseHookMouseClick()
{
    Idle().Activity();
}

void Tfmmain::MouseHookMouseMove()
{
    Idle().Activity();
}

void Tfmmain::cbCloseAutomaticClick()
{
    Idle().Activity();
    if (Options().AutoClose && FHooksActive)
        tmrIdle->start();
    else
        tmrIdle->stop();
}

void Tfmmain::sedtTimeOutChange()
{
    Idle().Activity();
}

void Tfmmain::tmrIdleTimer()
{
    // Without input events (Wayland) the desktop says how long nobody touched anything.
    if (!(m_input && m_input->Active()) && m_idleTime) {
        if (const std::optional<int64_t> idle = m_idleTime->IdleMilliseconds())
            Idle().ActivityAgo(*idle);
    }
    if (!Idle().Expired(Options().AutoCloseTime))
        return;
    // Drives that an application blocks stay open: the close is not forced.
    FQuiet = true;
    try {
        acUnmountAllExecute();
    } catch (...) {
        vmq::LogCaughtException("closing the drives after the idle time");
    }
    FQuiet = false;
}

// ---- minimise and the tray ----

void Tfmmain::ApplicationEvents1Minimize()
{
    if (Options().Rookie < 5) {
        TrayIcon->showMessage("Velmorande Quor", "Sie können die Funktionen jetzt über dieses Symbol erreichen",
            QSystemTrayIcon::Information, 10000);
        m_options->SetRookie(Options().Rookie + 1);
    }
    SaveSettings();
    RebuildTrayFavourites();
}

void Tfmmain::RebuildTrayFavourites()
{
    QMenu* tray = TrayIcon->contextMenu();
    m_favourites->RebuildTrayFavourites(tray);
    if (!tray)
        return;
    for (QMenu* menu : tray->findChildren<QMenu*>()) {
        if (menu->title() == "Favoriten")
            menu->setEnabled(!ApplicationLocked());
    }
}

// ---- the application lock ----

bool Tfmmain::ApplicationLocked() const { return m_lock && m_lock->Locked(); }

void Tfmmain::btnLockApplicationClick()
{
    buildSystemEvents();
    vmq::SecureString password;
    if (!ShowNewPasswordDialog("Schutzpasswort", password))
        return;
    m_lock->Lock(std::move(password));
    RebuildTrayFavourites();
    SleepToTray();
}

bool Tfmmain::AskLockPassword()
{
    vmq::TPasswordDlg dialog(this);
    dialog.setWindowTitle("Passwort für Velmorande Quor");
    dialog.SetPrompt("Schutzpasswort");
    dialog.SetKeyFileEnabled(false);
    dialog.SetSmartCardVisible(false);
    dialog.SetTokenVisible(false);
    // The lock dialog is a key dialog as well: nothing typed into it enters the ring.
    FKeys.SuppressRecentKeys();
    vmq::execDialog(dialog);
    bool same = false;
    if (!dialog.Cancelled())
        same = m_lock->Matches(dialog.ReadPassword());
    dialog.WipeAll();
    ClearRecentKeys();
    return same;
}

bool Tfmmain::CheckApplicationLock(bool keepLocked)
{
    if (!ApplicationLocked())
        return true;
    if (!AskLockPassword())
        return false;
    if (!keepLocked)
        m_lock->Unlock();
    RebuildTrayFavourites();
    return true;
}

bool Tfmmain::LockAllowsMessage()
{
    return CheckApplicationLock(true);
}

// ---- AES-NI ----

void Tfmmain::btnUseAESNiClick()
{
    if (!FEngine || !FEngine->VMQEnDisableNiSupport)
        return;
    if (FIsAdministrator) {
        const bool enable = m_options->AesNiTag() == 1;
        const int32_t result = FEngine->VMQEnDisableNiSupport(enable ? -1 : 0);
        if (result != 0) {
            ShowErrorMessage("Es ist der folgende Fehler aufgetreten:\r\n\r\n"
                + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(result)));
            return;
        }
        ShowWarningMessage("Damit die Änderung wirksam wird, müssen Sie den Rechner neu starten!");
        m_options->FlipAesNiButton(enable);
        return;
    }
    if (FInStartup)
        return;
    (void)OfferElevatedRestart("aes");
}

bool Tfmmain::ScanningMedia() const
{
    return std::any_of(m_scanners.begin(), m_scanners.end(), [](const auto& s) { return s->Running(); });
}
