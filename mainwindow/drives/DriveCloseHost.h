#pragma once

#include <cstdint>
#include <string>

namespace vmq {

// What closing drives needs from the main window: its slots, its flags and the
// steps that belong to other areas (filter rules, companion notice, workgroup marker).
class DriveCloseHost {
public:
    virtual ~DriveCloseHost() = default;

    // Flags of the window.
    virtual bool SilentClose() = 0;
    virtual bool ClosingAll() = 0;
    virtual bool SessionEnding() = 0;

    // Slots: letter "0" = free.
    virtual int SelectedSlot() = 0;
    virtual void SetSelectedSlot(int slot) = 0;
    virtual std::string SlotLetter(int slot) = 0;
    virtual std::string SlotPath(int slot) = 0;
    virtual bool SlotRedirectionActive(int slot) = 0;
    virtual bool SlotAccessControlActive(int slot) = 0;
    virtual void SetSlotRedirectionActive(int slot, bool active) = 0;
    virtual void SetSlotAccessControlActive(int slot, bool active) = 0;
    // Makes the slot free and gives its letter back to the free-letter set.
    virtual void FreeSlot(int slot, bool closingAllAtOnce) = 0;
    virtual void RepaintSlotButton(int slot) = 0;
    virtual int OpenDriveCount() = 0;
    virtual void SetOpenDriveCount(int count) = 0;
    virtual void FillFreeDriveLetters() = 0;
    virtual void HideAdditionalDriveTools() = 0;
    virtual void ClosePopupSlot() = 0;
    virtual void UpdateCloseAllButton() = 0;
    virtual void PlayCloseSound() = 0;
    virtual void UpdateFavouritesClosed(const std::string& path) = 0;
    virtual void UpdateTrayIcon() = 0;
    virtual void UpdateHistoryArrows() = 0;
    virtual void StopWorkgroupTimers() = 0;
    virtual void RestoreWorkgroupControls() = 0;

    virtual std::string EngineErrorText(int32_t code) = 0;
    virtual void Beep() = 0;

    // Filter binding: false when the filter library is not loaded.
    virtual bool FilterLoaded() = 0;
    virtual int32_t RemoveReparseDataForDrive(char16_t letter) = 0;
    virtual int32_t RemoveAccessFlagsForDrive(char16_t letter) = 0;
    // After a failed close, the rules the close took out of the filter (those that were in force)
    // are applied again: the redirection, the access rules or both.
    virtual void ReapplyDriveRules(const std::string& letter, int slot, bool redirection, bool access) = 0;
    // The companion program is told that the letter goes down.
    virtual void NotifyCompanionDriveGoes(const std::string& letter) = 0;
    // Workgroup marker of the drive.
    virtual void RemoveFromWorkgroupMarker(int slot) = 0;
};

} // namespace vmq
