// The window as the favourites' host, and their wiring.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/slots/DriveSlots.h"

#include "mainwindow/frame/SystemTray.h"

#include <sys/stat.h>

// Adapter for FavouritesBar. Every call forwards to the window's slots, drive operations, key
// area, partitions, card and token areas, link opener, tray or system events. It holds the window
// by reference.
class Tfmmain::Hosts::Favourites : public FavouritesHost {
public:
    explicit Favourites(Tfmmain& window) : w(window) { }

    QString DataFolder() const override { return w.FDataFolder; }

    void SelectSlot(int slot) override { w.m_slots->SelectSlot(slot); }
    void SetSelectedSlot(int slot) override { w.m_slots->SetSelectedSlot(slot); }
    void SetDropDownSlot(int slot) override { w.m_slots->SetDropDownSlot(slot); }
    bool IsLetterFree(char letter) const override { return w.m_slots->IsLetterFree(letter); }
    QStringList LetterChoices() const override { return w.m_slots->LetterChoices(); }
    bool IsInCloudFolder(const std::string& path) const override { return w.m_slots->IsInCloudFolder(path); }
    void SetSlotHistoryMenu(int slot, QMenu* menu) override { w.m_slots->SetSlotMenu(slot, menu); }
    QMenu* SlotsHistoryMenu() override { return w.m_slots->HistoryMenu(); }

    // Passes the request, pre and the prepare callback through unchanged. Because prepare takes
    // the request by non-const reference, it can adjust the request inside the drive operations'
    // open.
    vmq::OpenOutcome OpenDrive(const vmq::MountRequest& request, vmq::PreOpen pre,
        const std::function<void(vmq::MountRequest&)>& prepare) override
    {
        return w.m_drives->OpenDrive(request, pre, prepare);
    }
    bool UnmountDrive(bool forced) override { return w.m_drives->UnmountDrive(forced); }
    bool IsFileOrDevicePresent(const std::string& path) override
    {
        // With an engine, the drive operations decide whether the path is present, which covers
        // devices as well as files.
        if (w.EngineAvailable())
            return w.m_drives->IsFileOrDevicePresent(path);
        // Without an engine no device is known: only files count.
        struct stat st {};
        // An empty path is false without calling stat. Any other path counts when stat succeeds,
        // and that is true for a folder as well as a file.
        return !path.empty() && ::stat(path.c_str(), &st) == 0;
    }
    void WipeCachedPassword() override { w.m_keys->Material().wipeCachedPassword(); }
    QString SelectPartitionDevice() override { return w.m_partitions->SelectPartitionDevice(); }
    // True when either the card area or the token area reports support.
    bool CardOrTokenSupport() const override { return w.m_cardArea->Support() || w.m_tokens->Support(); }
    bool OpenInFileManager(const QString& folder) override { return w.m_links->OpenInFileManager(folder); }

    // Returns null when the window has no tray, so callers must handle a missing menu.
    QMenu* TrayMenu() override { return w.m_tray ? w.m_tray->Menu() : nullptr; }
    bool ApplicationLocked() const override { return w.m_events->ApplicationLocked(); }

private:
    Tfmmain& w;
};

// m_slots, m_messages, m_programOptions and m_openDrives must exist before this runs. The bar
// receives the slot table by reference and shares it with the slots.
void Tfmmain::buildFavourites()
{
    m_hosts->favourites = std::make_unique<Hosts::Favourites>(*this);
    m_favourites = new FavouritesBar(*m_hosts->favourites, *m_messages, *m_programOptions, m_slots->Slots(), *m_openDrives);
    // The bar's signals are wired to the key area: a finished open batch ends the key area's start
    // batch, and a closed favourite dialog clears its recent keys.
    connect(m_favourites, &FavouritesBar::openBatchFinished, this, [this] { m_keys->FinishStartBatch(); });
    connect(m_favourites, &FavouritesBar::favouriteDialogClosed, this, [this] { m_keys->ClearRecentKeys(); });
    // A chosen history entry opens in the slot whose drop-down is active at the moment the signal
    // arrives.
    connect(m_favourites, &FavouritesBar::historyEntryChosen, this,
        [this](const QString& file) { m_drives->OpenHistoryEntry(file, m_slots->DropDownSlot()); });
}
