// The window as the drive slots' host, and what their signals set off.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/SlotService.h"

#include "mainwindow/drives/DriveOperations.h"

#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/pki/PkiPage.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/slots/SlotsHost.h"
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "mainwindow/create/CreateWizard.h"

// Adapter through which the drive slots reach favourites, workgroup markers, the certificate page,
// links, navigation and the drive panel, each by forwarding to the window.
class Tfmmain::Hosts::Slots : public SlotsHost {
public:
    explicit Slots(Tfmmain& window) : w(window) { }

    vmq::TVMQFilterEngine* Filter() override { return w.Filter(); }

    bool IsFavouritePath(const std::string& path) override { return w.m_favourites->IsFavouritePath(path); }
    bool FavouritePlaceFree() override { return w.m_favourites->FavouritePlaceFree(); }
    bool MakeSlotFavourite(int slot) override { return w.m_favourites->MakeSlotFavourite(slot); }
    void UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly) override
    {
        w.m_favourites->UpdateFavouriteButtonsForPath(path, open, readOnly); // the tray's menu with it
    }
    void RebuildHistoryMenu() override { w.m_favourites->RebuildHistoryMenu(); }

    bool RegisterMarker(const std::string& path, bool readOnly) override
    {
        return w.m_workgroup->RegisterMarker(path, readOnly);
    }
    void OfferSignatureOrKeyExchange(const std::string& file) override
    {
        // Whatever the offer decides, the drop goes on: the slots look whether the drive opened.
        (void)w.m_pki->OfferSignatureOrKeyExchange(file, true);
    }
    bool OpenSlotInFileManager(int slot) override { return w.m_links->OpenSlotInFileManager(slot); }

    // On the wizard page only the flag is set; when the wizard is left, the page-switch handler
    // shows the drive of the slot then selected, which need not be the slot given here.
    void ShowDriveTools(int slot) override
    {
        // Over the wizard the panel would hide its steps: it comes once the wizard is left.
        if (w.m_nav->CurrentPage() == Page::Create)
            w.m_driveToolsAwayForWizard = true;
        else
            w.m_driveTools->ShowDrive(w.m_slots->Slots()[slot]);
    }
    // Clearing the flag as well keeps the panel from coming back when the wizard is later left.
    void HideDriveTools() override
    {
        w.m_driveToolsAwayForWizard = false;
        w.m_driveTools->hide();
    }
    void SetOpenButtonsEnabled(bool enabled) override { w.m_nav->SetOpenButtonsEnabled(enabled); }

private:
    Tfmmain& w;
};

// The host comes first because DriveSlots keeps a reference to it.
void Tfmmain::buildSlots(QWidget* parent)
{
    m_hosts->driveSlots = std::make_unique<Hosts::Slots>(*this);
    // The callback is asked each time the slot service needs it, so it reflects whether all drives
    // are being closed or the program is ending at that moment.
    m_slotService->SetLettersHeld([this] { return ClosingAllOrEnding(); });
    m_slots = new DriveSlots(*m_slotService, *m_engine, *m_hosts->driveSlots, *m_messages, parent);
}

// The lambdas read m_drives, m_wizard and m_partitions when a signal arrives, so those areas may
// be built after this wiring.
void Tfmmain::wireSlots()
{
    connect(m_slots, &DriveSlots::openWithFileDialogRequested, this, [this] { m_drives->OpenDriveWithFileDialog(); });
    connect(m_slots, &DriveSlots::openFileRequested, this, [this] { m_drives->btnTraegerdateiClick(); });
    connect(m_slots, &DriveSlots::createRequested, this, [this] { m_wizard->btnNeuesLaufwerkClick(); });
    connect(m_slots, &DriveSlots::partitionRequested, this, [this] { m_partitions->btnPartitionClick(); });
    connect(m_slots, &DriveSlots::slotCloseRequested, this, [this](int slot) { m_drives->CloseSlotDrive(slot); });
    connect(m_slots, &DriveSlots::closeAllRequested, this, [this] { m_drives->UnmountAllDrives(); });
    // The forced close reports a result that is not used here.
    connect(m_slots, &DriveSlots::closeAllForcedRequested, this, [this] { (void)m_drives->UnmountAllDrives(true); });
    connect(m_slots, &DriveSlots::delayedMountRequested, this, [this](const vmq::TDelayMount& drive) {
        m_drives->PostDelayedMount(drive);
    });
    // Example: the status bar shows letter "E" and drive E has gone; SlotIndexOfLetter returns a
    // negative index, so the status for "E" is cleared. An empty letter means nothing is shown and
    // nothing is cleared.
    connect(m_slots, &DriveSlots::drivesVanished, this, [this] {
        UpdateTrayIcon();
        // The status bar links only a drive that is still open.
        const std::string shown = m_driveStatus->ShownDriveLetter();
        if (!shown.empty() && m_slots->Slots().SlotIndexOfLetter(shown) < 0)
            m_driveStatus->ClearDriveStatus(shown);
    });
}
