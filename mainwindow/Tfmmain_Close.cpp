// Closing drives: one, all, forced, and the emergency button.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/DriveCloser.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// The main window as closing sees it.
class TfmmainCloseHost : public vmq::DriveCloseHost {
public:
    // The host keeps only a reference to the window, so it must not outlive it; each Unmount
    // method below builds one on the stack for the length of a single DriveCloser call.
    explicit TfmmainCloseHost(Tfmmain& window) : w(window) { }

    bool SilentClose() override { return w.FSilentClose; }
    bool ClosingAll() override { return w.FClosingAll; }
    bool SessionEnding() override { return w.FSessionEnding; }
    int SelectedSlot() override { return w.FSelectedSlot; }
    void SetSelectedSlot(int slot) override { w.FSelectedSlot = slot; }
    std::string SlotLetter(int slot) override { return w.FSlots[slot].Letter; }
    std::string SlotPath(int slot) override { return w.FSlots[slot].Path; }
    void SetSlotRedirectionActive(int slot, bool active) override { w.FSlots[slot].RedirectionActive = active; }
    void SetSlotAccessControlActive(int slot, bool active) override { w.FSlots[slot].AccessControlActive = active; }
    // Frees a slot in three steps: its letter goes back into FFreeLetters, its record is cleared
    // with MakeFree, and its toolbar button loses text, tooltip and check state before being
    // redrawn.
    void FreeSlot(int slot, bool closingAllAtOnce) override
    {
        // The letter is copied before MakeFree runs, because MakeFree clears the record it comes
        // from.
        const std::string letter = w.FSlots[slot].Letter;
        // Only a single letter from A to Z maps to a bit in FFreeLetters. "E" sets bit 4; an
        // empty, longer or lowercase letter sets no bit.
        if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
            w.FFreeLetters.set(letter[0] - 'A');
        w.FSlots[slot].MakeFree();
        QToolButton* button = w.SlotButtons[slot];
        button->setText(QString());
        button->setToolTip(QString());
        button->setChecked(false);
        w.RefreshSlotButton(slot);
        // Only when all drives close together does the slot's info label get the centred open
        // prompt.
        if (closingAllAtOnce)
            w.hlbInfos[slot]->setText("<P align=\"center\">Öffnen...</P>");
    }
    void RepaintSlotButton(int slot) override { w.SlotButtons[slot]->update(); }
    int OpenDriveCount() override { return w.FOpenDriveCount; }
    void SetOpenDriveCount(int count) override { w.SetOpenDriveCount(count); }
    void FillFreeDriveLetters() override { w.FillFreeDriveLetters(); }
    void HideAdditionalDriveTools() override { w.pnlAdditionalDriveTools->hide(); }
    void ClosePopupSlot() override
    {
        if (w.popupSlot->isVisible())
            w.popupSlot->close();
    }
    // The close-all button is shown only while FSlots still counts at least one open drive.
    void UpdateCloseAllButton() override { w.btnAlleSchlieszen->setVisible(w.FSlots.OpenCount() > 0); }
    void PlayCloseSound() override
    {
        if (w.cbWavClose->isChecked())
            QApplication::beep();
    }
    void UpdateFavouritesClosed(const std::string& path) override { w.UpdateFavouriteButtonsForPath(path, false, false); }
    void UpdateTrayIcon() override { w.UpdateTrayIcon(); }
    void UpdateHistoryArrows() override { w.UpdateHistoryArrows(); }
    void StopWorkgroupTimers() override
    {
        w.tmrIntercom->stop();
        w.tmrLazySync->stop();
    }
    void RestoreWorkgroupControls() override { w.SetWorkgroupControlsEnabled(w.WorkgroupInUse()); }
    void ShowErrorMessage(const std::string& text) override { w.ShowErrorMessage(QString::fromStdString(text)); }
    std::string EngineErrorText(int32_t code) override { return vmq::TVMQEngine::EngineErrorText(code); }
    void Beep() override { QApplication::beep(); }
    // Needs both the loaded flag and a non-null filter; the two methods below call FFilter without
    // a check of their own.
    bool FilterLoaded() override { return w.FFilterLoaded && w.FFilter; }
    int32_t RemoveReparseDataForDrive(char16_t letter) override { return w.FFilter->RemoveReparseDataForDrive(letter); }
    int32_t RemoveAccessFlagsForDrive(char16_t letter) override { return w.FFilter->RemoveAccessFlagsForDrive(letter); }
    // Turns a bare letter into a root path, so "E" is passed on as "E:\".
    void ReapplyDriveRules(const std::string& letter, int slot) override { w.ReapplyDriveRules(letter + ":\\", slot); }
    void NotifyCompanionDriveGoes(const std::string& letter) override { w.NotifyCompanionDriveGoes(letter); }
    void RemoveFromWorkgroupMarker(int slot) override { w.RemoveWorkgroupMarker(slot); }

private:
    Tfmmain& w;
};

} // namespace

// Each call builds a fresh host and closer around the engine and FClosePause, so between calls
// only the window's own fields carry closing state.
bool Tfmmain::UnmountDrive(bool forced)
{
    TfmmainCloseHost host(*this);
    vmq::DriveCloser closer(OpenCloseEngine(), host, FClosePause);
    return closer.UnmountDrive(forced);
}

// Built the same way as UnmountDrive; forced is passed to the closer unchanged.
bool Tfmmain::UnmountAllDrives(bool forced)
{
    TfmmainCloseHost host(*this);
    vmq::DriveCloser closer(OpenCloseEngine(), host, FClosePause);
    return closer.UnmountAllDrives(forced);
}

// The overload without arguments goes through the action handler, so the emergency check box
// decides whether the close is forced.
void Tfmmain::UnmountAllDrives()
{
    acUnmountAllExecute();
}

void Tfmmain::acUnmountExecute()
{
    UnmountDrive(false);
}

void Tfmmain::acBrutalUnmountExecute()
{
    UnmountDrive(true);
}

void Tfmmain::acUnmountAllExecute()
{
    // A checked emergency box turns close-all into a forced close of every drive.
    UnmountAllDrives(cbEmergency->isChecked());
}

void Tfmmain::CloseSlotDrive(int index)
{
    // acUnmountExecute takes no slot, so the index is stored in FSelectedSlot first; the host's
    // SelectedSlot hands it to the closer.
    FSelectedSlot = index;
    acUnmountExecute();
}
