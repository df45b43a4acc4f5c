#pragma once

// What the window's system events need from below: the program's state and options, the
// hot-key fields of the options, the drives, the favourites, the tray and the key dialogs.

#include <QKeySequence>
#include <QString>

#include <string>
#include <string_view>

namespace vmq {
class SecureString;
class SessionKeys;
}

class SystemEventsHost {
public:
    virtual ~SystemEventsHost() = default;

    virtual vmq::SessionKeys& Keys() = 0; // the session pad and the typed-keys ring
    // The program is closing: no event starts anything new.
    virtual bool Closing() const = 0;
    // The program ends, closes all drives in an emergency or hands over to an elevated restart.
    virtual bool VolumeEventsPaused() const = 0;

    // The hot-key fields and boxes of the options page, by the field's tag.
    virtual bool HotKeyTicked(int tag) const = 0;
    virtual QKeySequence HotKeyOfTag(int tag) const = 0;
    virtual void SetHotKeyTicked(int tag, bool ticked) = 0;
    virtual void FocusHotKeyField(int tag) = 0;
    virtual bool SlotHotKeysTicked() const = 0;
    virtual void SetSlotHotKeys(bool ticked, const QString& caption) = 0;
    virtual void SetHotKeysAvailable(bool available) = 0;

    // The drives.
    virtual bool SlotOccupied(int slot) const = 0;
    virtual void OpenSlotInFileManager(int slot) = 0;
    virtual void CloseAllDrives() = 0; // the action "Alle Schließen": blocked drives stay open
    virtual void CloseAllDrivesForced() = 0;
    virtual void RemoveWorkgroupMarkers() = 0;
    virtual void RefreshFreeLetters() = 0;
    virtual bool DriveOpen(const std::string& path) const = 0;
    // Opens the file on the window's road as the main page's open button does (the workgroup and
    // the offer first), for writing on the letter chosen there.
    virtual void OpenDriveFile(const std::string& path) = 0;

    // The favourites.
    virtual int FavouriteIndexOfTrigger(std::string_view typed) const = 0;
    virtual void ClickFavourite(int index) = 0;
    virtual void RebuildTrayFavourites() = 0;

    // The window and the tray.
    virtual void CloseWindow() = 0;
    virtual void SleepToTray() = 0;
    // False when there is no tray whose symbol the balloon could point at (nothing shown).
    virtual bool ShowTrayBalloon(const QString& title, const QString& text) = 0;
    virtual void SetRookie(int count) = 0;
    virtual bool SaveSettings() = 0;

    // The key dialogs: false when cancelled.
    virtual bool AskNewPassword(const QString& prompt, vmq::SecureString& password) = 0;
    virtual bool AskLockPassword(vmq::SecureString& entered) = 0;
};
