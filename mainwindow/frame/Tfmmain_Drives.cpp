// The window as the host of opening and closing drives (DriveOperations).

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/services/SlotService.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/DriveOperationsHost.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include <QApplication>

using vmq::q;

// Adapter that DriveOperations calls back into. Each override either reads a field of the window
// or forwards to one of its parts (slots, slot service, drive status, favourites, options,
// workgroup, filter, key area, PKI page), so DriveOperations never reaches the window itself. It
// holds the window by reference and must not outlive it.
class Tfmmain::Hosts::Drives : public vmq::DriveOperationsHost {
public:
    explicit Drives(Tfmmain& window) : w(window) { }

    // ---- closing ----
    bool SilentClose() override { return w.FSilentClose; }
    // The closing flags are read from the window at each call, not copied. The window's own close
    // paths set them: FClosingAll during CloseAllDrivesAtExit and FSessionEnding at the end of the
    // session.
    bool ClosingAll() override { return w.FClosingAll; }
    bool SessionEnding() override { return w.FSessionEnding; }
    int SelectedSlot() override { return w.m_slots->SelectedSlot(); }
    void SetSelectedSlot(int slot) override { w.m_slots->SetSelectedSlot(slot); }
    // These accessors index the slot table without a check, so slot must be a valid index into it.
    // Each one reads the field at the time of the call.
    std::string SlotLetter(int slot) override { return w.m_slots->Slots()[slot].Letter; }
    std::string SlotPath(int slot) override { return w.m_slots->Slots()[slot].Path; }
    bool SlotRedirectionActive(int slot) override { return w.m_slots->Slots()[slot].RedirectionActive; }
    bool SlotAccessControlActive(int slot) override { return w.m_slots->Slots()[slot].AccessControlActive; }
    // Changes to a slot's marks go through the slot service. The accessors above only read the
    // table.
    void SetSlotRedirectionActive(int slot, bool active) override { w.m_slotService->MarkRedirectionActive(slot, active); }
    void SetSlotAccessControlActive(int slot, bool active) override { w.m_slotService->MarkAccessControl(slot, active); }
    // The letter is read and its status cleared before the slot is freed, while the slot still
    // describes the drive that is closing.
    void FreeSlot(int slot, bool closingAllAtOnce) override
    {
        w.m_driveStatus->ClearDriveStatus(w.m_slots->Slots()[slot].Letter);
        w.m_slots->FreeSlot(slot, closingAllAtOnce);
    }
    void RepaintSlotButton(int) override { }
    int OpenDriveCount() override { return w.m_slots->OpenDriveCount(); }
    void SetOpenDriveCount(int count) override { w.m_slots->SetOpenDriveCount(count); }
    void FillFreeDriveLetters() override { w.m_slots->FillFreeDriveLetters(); }
    void HideAdditionalDriveTools() override { w.m_driveTools->hide(); }
    void ClosePopupSlot() override { w.m_slots->ClosePopupSlot(); }
    void UpdateCloseAllButton() override { w.m_slots->UpdateCloseAllButton(); }
    // The sound is the system beep, and it plays only when the WaveClose option is on.
    void PlayCloseSound() override
    {
        if (w.Options().WaveClose)
            QApplication::beep();
    }
    // Uses the same favourites call as the opening side, with opened and readOnly both false.
    void UpdateFavouritesClosed(const std::string& path) override { w.m_favourites->UpdateFavouriteButtonsForPath(path, false, false); }
    void UpdateTrayIcon() override { w.UpdateTrayIcon(); }
    void UpdateHistoryArrows() override { w.m_favourites->UpdateSlotDropDowns(); }
    void StopWorkgroupTimers() override { w.m_options->StopWorkgroupTimers(); }
    // The workgroup controls end up enabled exactly when the Workgroup option is on.
    void RestoreWorkgroupControls() override { w.m_options->SetWorkgroupControlsEnabled(w.Options().Workgroup); }
    std::string EngineErrorText(int32_t code) override { return vmq::TVMQEngine::EngineErrorText(code); }
    void Beep() override { QApplication::beep(); }
    // FilterLoaded tests Filter(), but the two removals below dereference FFilter directly.
    // Callers therefore check FilterLoaded before using them.
    bool FilterLoaded() override { return w.Filter() != nullptr; }
    int32_t RemoveReparseDataForDrive(char16_t letter) override { return w.FFilter->RemoveReparseDataForDrive(letter); }
    int32_t RemoveAccessFlagsForDrive(char16_t letter) override { return w.FFilter->RemoveAccessFlagsForDrive(letter); }
    void ReapplyDriveRules(const std::string& letter, int slot, bool redirection, bool access) override
    {
        // Turns a bare letter into its root before the drive tools see it. For example, "E"
        // becomes "E:\".
        w.m_driveTools->ReapplyDriveRules(letter + ":\\", slot, redirection, access);
    }
    void NotifyCompanionDriveGoes(const std::string& letter) override { w.NotifyCompanionDriveGoes(letter); }
    // The result of unregistering is dropped, so nothing is reported back to DriveOperations.
    void RemoveFromWorkgroupMarker(int slot) override { (void)w.m_workgroup->UnregisterMarkerOfSlot(slot); }

    // ---- opening ----
    bool ReadOnlyChosen() const override { return w.m_nav->ReadOnlyChosen(); }
    // Hands out the key area's material by reference, so DriveOperations reads and changes the
    // same keys that the key area holds.
    vmq::KeyMaterial& Keys() override { return w.m_keys->Material(); }
    // The prompt is converted with q before the key area asks, and the key area's answer is
    // returned unchanged.
    bool GetPassword(int kind, bool retry, const std::string& prompt) override { return w.m_keys->GetPassword(kind, retry, q(prompt)); }
    const vmq::SlotTable& Slots() const override { return w.m_slots->Slots(); }
    // The slots report the letter as a QString, which is converted to std::string for
    // DriveOperations.
    std::string LastFreeLetter() override { return w.m_slots->LastFreeLetter().toStdString(); }
    bool IsLetterFree(char letter) override { return w.m_slots->IsLetterFree(letter); }
    void FillOpenedSlot(const std::string& letter, const std::string& file, int slot) override
    {
        w.m_slots->FillOpenedSlot(letter, file, slot);
    }
    void SelectSlot(int slot) override { w.m_slots->SelectSlot(slot); }
    int DropDownSlot() const override { return w.m_slots->DropDownSlot(); }
    void SetDropDownSlot(int slot) override { w.m_slots->SetDropDownSlot(slot); }
    void UncheckSlotButton(int slot) override { w.m_slots->UncheckSlotButton(slot); }
    void ShowLoadDriveMenu(int slot) override { w.m_slots->ShowLoadDriveMenu(slot); }
    void TakeChosenLetter() override { w.m_slots->TakeChosenLetter(); }
    QString ChosenLetter() const override { return w.m_slots->ChosenLetter(); }
    bool ReadOnlyChosenInMenu() const override { return w.m_slots->ReadOnlyChosenInMenu(); }
    void ShowDriveStatus(const std::string& letter) override { w.m_driveStatus->ShowDriveStatus(letter); }
    void ApplyDriveToolsAfterMount(const std::string& root, int slot) override
    {
        w.m_driveTools->ApplyDriveToolsAfterMount(root, slot);
    }
    // Marks the favourite buttons for path as opened and passes on the read-only state of the
    // mount.
    void UpdateFavouritesOpened(const std::string& path, bool readOnly) override
    {
        w.m_favourites->UpdateFavouriteButtonsForPath(path, true, readOnly);
    }
    void AddToHistory(const std::string& path) override { w.m_favourites->AddToHistory(path); }
    bool WorkgroupWriteConflict(const std::string& path) override { return w.m_workgroup->CheckWriteConflict(path); }
    void SendMessageToWriter(const std::string& file, const std::string& text) override
    {
        w.m_workgroup->LeaveMessageForWriter(file, q(text));
    }
    void OfferSignatureOrKeyExchange(const std::string& path, bool skipSignature) override
    {
        (void)w.m_pki->OfferSignatureOrKeyExchange(path, skipSignature); // the road looks whether the drive opened
    }

private:
    Tfmmain& w;
};

// The host is created before DriveOperations because DriveOperations receives it by reference.
// m_engine, m_messages and m_programOptions must already exist, since they are dereferenced here.
void Tfmmain::buildDrives()
{
    m_hosts->drives = std::make_unique<Hosts::Drives>(*this);
    m_drives = new vmq::DriveOperations(*m_engine, *m_hosts->drives, *m_messages, *m_programOptions, this,
        FServices.openCloseEngine, FServices.closePause);
}

// True when the window has its own engine or the drive operations report one. m_drives is
// dereferenced only when FEngine is null, thanks to short-circuit evaluation.
bool Tfmmain::EngineAvailable() const
{
    return FEngine || m_drives->HasEngine();
}
