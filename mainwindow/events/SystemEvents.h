#pragma once

// The window's reactions to events from outside its controls: system-wide hot keys, sleep and
// shutdown, new removable media, keyboard and mouse activity with the idle close, minimising,
// and the application lock.

#include "core/SecureString.h"
#include "mainwindow/services/FavouriteList.h"
#include "mainwindow/services/ApplicationLockCheck.h"

#include <QDBusConnection>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class SystemEventsHost;

namespace vmq {
struct ProgramOptions;
class Desktop;
class KeyArea;
class MessageDialogs;
class RunState;
class SlotTable;
class ApplicationLock;
class GlobalHotKeys;
class HotKeyArea;
class IdleWatch;
class InputActivity;
class LogindSleep;
class SessionIdleTime;
class TBaseScanner;
class UDisksMedia;
struct KeyActivity;

// Where the events come from; an empty entry takes the session's own source.
struct SystemEventSources {
    std::function<std::unique_ptr<GlobalHotKeys>()> createHotKeys; // empty: the session's (X11) hot keys
    std::function<int64_t()> tickClock; // empty: the monotonic clock of the idle close, in ms
    std::function<QDBusConnection()> systemBus; // empty: the system bus, where logind and UDisks2 live
    std::function<std::unique_ptr<InputActivity>()> createInputActivity; // empty: the session's (X11) input
    std::function<std::unique_ptr<SessionIdleTime>()> createIdleTime; // empty: X11, else the desktop's idle monitor
};
}

class SystemEvents : public QObject, public vmq::ApplicationLockCheck {
    Q_OBJECT

public:
    // The session's keys and the lock's dialogs come from `keys`; the slots' drives show through `desktop`.
    // `run` says when the program is closing and no event starts anything new.
    SystemEvents(SystemEventsHost& host, const vmq::RunState& run, vmq::KeyArea& keys, const vmq::SlotTable& slotTable,
        vmq::Desktop& desktop,
        vmq::MessageDialogs& messages, const vmq::ProgramOptions& options, vmq::SystemEventSources sources,
        QObject* parent = nullptr);
    ~SystemEvents() override;

    // ---- hot keys ----
    void HandleHotKey(int id);
    // The hot-key field of `tag` by its box: ticked registers `key` (taken: the error, box unticked),
    // unticked releases.
    void RegisterHotKeyFromField(int tag, bool ticked, const QKeySequence& key);
    void HotKeyFieldEntered(int tag);
    // A key the settings load registers (tag -1: the slot keys); a refusal is told, and its box unticked.
    void RegisterSavedHotKey(int tag, const QString& key);
    void cbLaufwerksinhaltClick(bool ticked);
    void UnregisterHotKeys();
    vmq::HotKeyArea& HotKeys() { return *m_hotKeys; }

    // ---- sleep and shutdown ----
    // Listens to logind and UDisks2 (or stops listening); false when logind is not there.
    bool SetSuspendResumeNotification(bool enable);
    void PrepareForSleep(bool suspending);
    void HandlePowerBroadcast(int event);
    vmq::LogindSleep* SleepWatch() const { return m_sleep; }

    // ---- new media ----
    void RememberCurrentDriveLetters();
    // The first letter in use now that was not in use when the letters were last remembered.
    QString NewDriveLetter() const;
    // A removable medium's file system was mounted (arrival) or went (removal).
    void HandleDeviceChange(bool arrival, const QString& mountPoint);
    void BaseScanner1FileFound(const std::string& name, const std::string& folder);
    vmq::UDisksMedia* MediaWatch() const { return m_media; }
    // Whether a medium is still being searched for drive files.
    bool ScanningMedia() const;

    // ---- activity and idle close ----
    void StartInputHooks();
    // The favourites whose trigger words typed text opens; unset: none.
    void SetFavouriteList(const vmq::FavouriteList* favourites) { m_favouriteList = favourites; }
    void StopInputHooks();
    bool HooksActive() const { return FHooksActive; }
    // A key in any program: activity, the Ctrl flag, and the typed-keys ring with its trigger words.
    void KeyHookKeyAction(const vmq::KeyActivity& key, bool& filterEvent);
    bool OpenFavouriteByTriggerWord(vmq::SecureString scrambledText);
    bool CtrlKeyDown() const { return FCtrlDown; }
    void MouseHookMouseClick();
    void MouseHookMouseMove();
    void cbCloseAutomaticClick();
    void sedtTimeOutChange();
    void tmrIdleTimer();
    vmq::IdleWatch& Idle() { return *m_idle; }
    QTimer* IdleTimer() const { return tmrIdle; }

    // ---- minimise ----
    void ApplicationEvents1Minimize();

    // ---- the application lock ----
    void btnLockApplicationClick();
    bool AskLockPassword();
    bool CheckApplicationLock(bool keepLocked) override;
    bool ApplicationLocked() const;

signals:
    // ---- to the options page's hot-key fields ----
    void hotKeyUnticked(int tag, bool focusField);
    void slotHotKeysShown(bool ticked, const QString& caption);
    void hotKeysAvailable(bool available);
    void rookieCountChanged(int count);

    // ---- to the drives and the areas beside them ----
    // All drives close as the action "Alle Schließen" closes them: blocked drives stay open.
    void closeAllDrivesRequested();
    void closeAllDrivesForcedRequested(); // the machine goes to sleep: nobody is asked

    void workgroupMarkersRemovalRequested(); // the machine goes to sleep
    void driveLettersChanged(); // a medium came or went: the free letters are new
    // A drive file on a new medium, not open yet: it opens for writing on the main page's letter.
    void driveFileFound(const std::string& path);
    void favouriteTriggered(int index);
    void trayFavouritesChanged(); // the tray's favourites are built anew (the lock came or went)

    // ---- to the window ----
    void quitRequested();
    void sleepToTrayRequested();
    void settingsSaveRequested(); // minimised: a minimised program is often ended with the session

    // Emitted when logind announces a suspend (true) or a resume (false).
    void suspendResumeNotified(bool suspending);
    // logind announces the end of the session.
    void shutdownAnnounced();
    // The application lock went on (true) or was lifted (false).
    void lockChanged(bool locked);

private:
    QDBusConnection systemBus() const;

    SystemEventsHost& m_host;
    const vmq::FavouriteList* m_favouriteList = nullptr;
    const vmq::RunState& m_run;
    vmq::KeyArea& m_keys;
    const vmq::SlotTable& m_slots;
    vmq::Desktop& m_desktop;
    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    vmq::SystemEventSources m_sources;
    std::unique_ptr<vmq::HotKeyArea> m_hotKeys;
    std::unique_ptr<vmq::IdleWatch> m_idle;
    std::unique_ptr<vmq::ApplicationLock> m_lock;
    std::unique_ptr<vmq::InputActivity> m_input;
    std::unique_ptr<vmq::SessionIdleTime> m_idleTime; // where no input events come, the idle time does
    vmq::LogindSleep* m_sleep = nullptr;
    vmq::UDisksMedia* m_media = nullptr;
    std::vector<std::unique_ptr<vmq::TBaseScanner>> m_scanners;
    std::string FRememberedLetters;
    bool FCtrlDown = false;
    bool FHooksActive = false;
    bool FSuspendResumeRegistered = false;
    QTimer* tmrIdle = nullptr;
};
