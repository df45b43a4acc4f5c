// The window as the host of the remote control: the favourites a client lists, and the window's
// own open and close paths; the "Commander" tab that carries the two servers.

#include "mainwindow/frame/TfmmainHosts.h"

#include "mainwindow/drives/DriveOperations.h"

#include "core/EngineKeyText.h"
#include "core/TextHelpers.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/drives/DriveOpenTexts.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/services/FavouriteList.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/remote/CommanderHost.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include <QLayout>

// The remote control's view of the window; closes and opens go through the window's drive
// operations and slots, so remote requests follow the same path as the window's own.
class Tfmmain::Hosts::Commander : public vmq::CommanderHost {
public:
    explicit Commander(Tfmmain& window) : w(window) { }

    const vmq::FavouritePlaces& Favourites() override { return w.m_favourites->List().places; }
    bool SilentClose() override { return w.FSilentClose; }
    void SetSilentClose(bool silent) override { w.FSilentClose = silent; }
    // UnmountDrive takes no slot, so the slot is selected first; it stays selected after the
    // close.
    bool CloseSlot(int slot, bool forced) override
    {
        w.m_slots->SetSelectedSlot(slot);
        return w.m_drives->UnmountDrive(forced);
    }
    bool CloseAll(bool forced) override { return w.m_drives->UnmountAllDrives(forced); }
    bool UnregisterAllMarkers() override { return w.m_workgroup->UnregisterAllMarkers(); }
    void UpdateTrayIcon() override { w.UpdateTrayIcon(); }
    vmq::DriveOpenSteps OpenSteps() override { return w.m_drives->OpenSteps(); }
    // The slot area's chosen letter, converted from QString to a std::string for the remote side.
    std::string ChosenLetter() override { return w.m_slots->ChosenLetter().toStdString(); }
    void FillFreeDriveLetters() override { w.m_slots->FillFreeDriveLetters(); }
    bool IsLetterFree(char letter) override { return w.m_slots->IsLetterFree(letter); }
    void AfterMount(const std::string& letter, const std::string& file, int slot) override
    {
        // A remote open ends with the same follow-up as the window's own opens.
        w.m_drives->AfterMount(letter, file, slot);
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildCommander()
{
    // The host is stored before the panel, which is handed a reference to it; m_options, m_slots
    // and m_messages must already be built.
    m_hosts->commander = std::make_unique<Hosts::Commander>(*this);
    QWidget* page = m_options->findChild<QWidget*>("pnlCommander");
    m_commander = new vmq::CommanderPanel(*m_hosts->commander, *m_messages, m_slots->Slots(), page);
    // The panel is parented to the "pnlCommander" page and added to its layout; the page must
    // exist and have a layout, as both are dereferenced.
    page->layout()->addWidget(m_commander);
}
