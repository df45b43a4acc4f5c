// Closing drives: one, all, forced, and the emergency button.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/drives/DriveCloser.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include <QApplication>

// The main window as closing sees it.
class Tfmmain::CloseHost : public vmq::DriveCloseHost {
public:
    // The slot area is bound at construction, so m_slots must be built before any close; each
    // close makes a fresh host on the stack.
    explicit CloseHost(Tfmmain& window) : w(window), area(*window.m_slots) { }

    bool SilentClose() override { return w.FSilentClose; }
    bool ClosingAll() override { return w.FClosingAll; }
    bool SessionEnding() override { return w.FSessionEnding; }
    int SelectedSlot() override { return area.SelectedSlot(); }
    void SetSelectedSlot(int slot) override { area.SetSelectedSlot(slot); }
    // These accessors index Slots() with no range check: slot must be a valid index into it.
    std::string SlotLetter(int slot) override { return area.Slots()[slot].Letter; }
    std::string SlotPath(int slot) override { return area.Slots()[slot].Path; }
    void SetSlotRedirectionActive(int slot, bool active) override { area.Slots()[slot].RedirectionActive = active; }
    void SetSlotAccessControlActive(int slot, bool active) override { area.Slots()[slot].AccessControlActive = active; }
    void FreeSlot(int slot, bool closingAllAtOnce) override
    {
        // The drive status is cleared while the slot still holds its letter; freeing the slot
        // first would lose the letter to clear by.
        w.ClearDriveStatus(area.Slots()[slot].Letter);
        area.FreeSlot(slot, closingAllAtOnce);
    }
    void RepaintSlotButton(int) override { }
    int OpenDriveCount() override { return area.OpenDriveCount(); }
    void SetOpenDriveCount(int count) override { area.SetOpenDriveCount(count); }
    void FillFreeDriveLetters() override { area.FillFreeDriveLetters(); }
    void HideAdditionalDriveTools() override { w.m_driveTools->hide(); }
    void ClosePopupSlot() override { area.ClosePopupSlot(); }
    void UpdateCloseAllButton() override { area.UpdateCloseAllButton(); }
    void PlayCloseSound() override
    {
        // Sounds only when the WaveClose option is on, and then as the system beep.
        if (w.Options().WaveClose)
            QApplication::beep();
    }
    void UpdateFavouritesClosed(const std::string& path) override { w.m_favourites->UpdateFavouriteButtonsForPath(path, false, false); }
    void UpdateTrayIcon() override { w.UpdateTrayIcon(); }
    void UpdateHistoryArrows() override { w.m_favourites->UpdateSlotDropDowns(); }
    void StopWorkgroupTimers() override { w.m_options->StopWorkgroupTimers(); }
    void RestoreWorkgroupControls() override { w.m_options->SetWorkgroupControlsEnabled(w.Options().Workgroup); }
    void ShowErrorMessage(const std::string& text) override { w.Messages().ShowErrorMessage(QString::fromStdString(text)); }
    std::string EngineErrorText(int32_t code) override { return vmq::TVMQEngine::EngineErrorText(code); }
    void Beep() override { QApplication::beep(); }
    bool FilterLoaded() override { return w.Filter() != nullptr; }
    int32_t RemoveReparseDataForDrive(char16_t letter) override { return w.FFilter->RemoveReparseDataForDrive(letter); }
    int32_t RemoveAccessFlagsForDrive(char16_t letter) override { return w.FFilter->RemoveAccessFlagsForDrive(letter); }
    // Rules are reapplied for the drive's root: letter "E" becomes "E:\".
    void ReapplyDriveRules(const std::string& letter, int slot) override { w.m_driveTools->ReapplyDriveRules(letter + ":\\", slot); }
    void NotifyCompanionDriveGoes(const std::string& letter) override { w.NotifyCompanionDriveGoes(letter); }
    // The result of unregistering is dropped, so the close goes on whether or not the marker was
    // removed.
    void RemoveFromWorkgroupMarker(int slot) override { (void)w.m_workgroup->UnregisterMarkerOfSlot(slot); }

private:
    Tfmmain& w;
    DriveSlots& area;
};

// A new host and closer are built per call over the open-close engine and the closePause service,
// so nothing carries over between closes; the closer's result is returned.
bool Tfmmain::UnmountDrive(bool forced)
{
    CloseHost host(*this);
    vmq::DriveCloser closer(OpenCloseEngine(), host, FServices.closePause);
    return closer.UnmountDrive(forced);
}

bool Tfmmain::UnmountAllDrives(bool forced)
{
    CloseHost host(*this);
    vmq::DriveCloser closer(OpenCloseEngine(), host, FServices.closePause);
    return closer.UnmountAllDrives(forced);
}

// The no-argument form runs the close-all action, which takes forced from the Emergency option.
void Tfmmain::UnmountAllDrives()
{
    acUnmountAllExecute();
}

void Tfmmain::acUnmountExecute()
{
    UnmountDrive(false);
}

// The forced variant of the single close, acting on the selected slot like the plain one.
void Tfmmain::acBrutalUnmountExecute()
{
    UnmountDrive(true);
}

void Tfmmain::acUnmountAllExecute()
{
    UnmountAllDrives(Options().Emergency);
}

// The close action works on the selected slot, so index is selected first; the selection stays
// changed afterwards.
void Tfmmain::CloseSlotDrive(int index)
{
    m_slots->SetSelectedSlot(index);
    acUnmountExecute();
}


