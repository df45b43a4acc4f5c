// The window as the host of its system events (SystemEvents), the tray's favourites and the
// AES-NI switch.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/services/LinkOpener.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"

#include "credentials/PasswordDlg.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/events/SystemEventsHost.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include <QMenu>
#include "mainwindow/frame/SystemTray.h"

// Adapts the window to what SystemEvents asks of it: each override forwards to one of the window's
// areas or reads one of its flags, and it holds only a reference to the window, so the window must
// outlive it.
class Tfmmain::Hosts::Events : public SystemEventsHost {
public:
    explicit Events(Tfmmain& window) : w(window) { }

    vmq::SessionKeys& Keys() override { return w.m_keys->Session(); }
    bool Closing() const override { return w.FClosing; }
    // Volume events pause while all drives are being closed, while the session ends and during an
    // elevated hand-over; any one of the three flags is enough.
    bool VolumeEventsPaused() const override { return w.FClosingAll || w.FSessionEnding || w.FElevatedHandOver; }

    bool HotKeyTicked(int tag) const override { return w.m_options->HotKeyTicked(tag); }
    QKeySequence HotKeyOfTag(int tag) const override { return w.m_options->HotKeyOfTag(tag); }
    void SetHotKeyTicked(int tag, bool ticked) override { w.m_options->SetHotKeyTicked(tag, ticked); }
    void FocusHotKeyField(int tag) override { w.m_options->FocusHotKeyField(tag); }
    bool SlotHotKeysTicked() const override { return w.m_options->SlotHotKeysTicked(); }
    void SetSlotHotKeys(bool ticked, const QString& caption) override { w.m_options->SetSlotHotKeys(ticked, caption); }
    void SetHotKeysAvailable(bool available) override { w.m_options->SetHotKeysAvailable(available); }

    // The slot table is indexed directly, with no range check, so callers pass a valid slot index.
    bool SlotOccupied(int slot) const override { return !w.m_slots->Slots()[slot].IsFree(); }
    // The opener's result is dropped because this host call has no result to pass it on.
    void OpenSlotInFileManager(int slot) override { (void)w.m_links->OpenSlotInFileManager(slot); }
    void CloseAllDrives() override { w.m_drives->acUnmountAllExecute(); }
    void CloseAllDrivesForced() override { (void)w.m_drives->UnmountAllDrives(true); }
    void RemoveWorkgroupMarkers() override { (void)w.m_workgroup->UnregisterAllMarkers(); }
    void RefreshFreeLetters() override { w.m_slots->FillFreeDriveLetters(); }
    // SlotIndexOfPath gives a negative index when no slot holds the path, so the path counts as
    // open as soon as any slot holds it.
    bool DriveOpen(const std::string& path) const override { return w.m_slots->Slots().SlotIndexOfPath(path) >= 0; }
    void OpenDriveFile(const std::string& path) override
    {
        // A drive found on a new medium opens for writing on the main page's letter.
        vmq::MountRequest request;
        request.kind = vmq::MountKind::GivenFile;
        request.useArguments = true;
        request.file = path;
        // The letter is the one chosen on the main page at the moment the event arrives, not one
        // stored with the medium.
        request.letter = w.m_slots->ChosenLetter().toStdString();
        request.readOnly = false;
        // The road tells its own failures; the file to open is shown once the steps before let it through.
        (void)w.m_drives->OpenDrive(request, vmq::PreOpen::ConflictAndOffer,
            [this, path](vmq::MountRequest&) { w.m_drives->SetFileToOpen(QString::fromStdString(path)); });
    }

    int FavouriteIndexOfTrigger(std::string_view typed) const override
    {
        return w.m_favourites->List().FavouriteIndexOfTrigger(typed);
    }
    void ClickFavourite(int index) override { w.m_favourites->FastAClick(index); }
    void RebuildTrayFavourites() override { w.m_favourites->RebuildTrayFavourites(); }

    void CloseWindow() override { w.close(); }
    void SleepToTray() override { w.m_tray->SleepToTray(); }
    bool ShowTrayBalloon(const QString& title, const QString& text) override
    {
        // Without a tray no balloon can show; false lets the caller tell the user another way.
        if (!w.m_tray->TrayAvailable())
            return false;
        w.m_tray->ShowBalloon(title, text);
        return true;
    }
    void SetRookie(int count) override { w.m_options->SetRookie(count); }
    bool SaveSettings() override { return w.SaveSettings(); }

    bool AskNewPassword(const QString& prompt, vmq::SecureString& password) override
    {
        return w.m_keys->ShowNewPasswordDialog(prompt, password);
    }
    bool AskLockPassword(vmq::SecureString& entered) override
    {
        // Only the password field stays usable: key file, smart card and token are switched off or
        // hidden.
        vmq::TPasswordDlg dialog(&w);
        dialog.setWindowTitle("Passwort für Velmorande Quor");
        dialog.SetPrompt("Schutzpasswort");
        dialog.SetKeyFileEnabled(false);
        dialog.SetSmartCardVisible(false);
        dialog.SetTokenVisible(false);
        // The lock password as the new-password dialog took it, however long.
        dialog.SetWholePassword(true);
        vmq::execDialog(dialog);
        // A cancelled dialog leaves entered untouched and gives false.
        const bool given = !dialog.Cancelled();
        if (given)
            entered = dialog.ReadPassword();
        // The dialog is wiped after the read and also on cancel, so it holds no password once this
        // returns.
        dialog.WipeAll();
        return given;
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildSystemEvents()
{
    // The host is made first and kept in m_hosts, since SystemEvents takes it by reference and
    // needs it for its whole life.
    m_hosts->events = std::make_unique<Hosts::Events>(*this);
    // The event sources are copied from the window's injected services and then moved into
    // SystemEvents.
    vmq::SystemEventSources sources;
    sources.createHotKeys = FServices.createHotKeys;
    sources.tickClock = FServices.tickClock;
    sources.systemBus = FServices.systemBus;
    sources.createInputActivity = FServices.createInputActivity;
    sources.createIdleTime = FServices.createIdleTime;
    m_events = std::make_unique<SystemEvents>(*m_hosts->events, *m_messages, *m_programOptions, std::move(sources));
    // The session ends: the same path as the desktop's end-of-session request.
    connect(m_events.get(), &SystemEvents::shutdownAnnounced, this, [this] {
        // Once cleanup has run, a late announcement does nothing, so the end-of-session steps
        // never run twice.
        if (!FCleanupDone)
            HandleQueryEndSession();
    });
}
