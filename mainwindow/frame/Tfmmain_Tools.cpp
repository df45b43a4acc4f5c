// The window as the tools pages' host, and the pages of other areas that sit on the tools tabs.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/partitions/KeyBackupPages.h"
#include "mainwindow/partitions/PartitionImagePages.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/tools/ToolsHost.h"
#include "mainwindow/tools/ToolsPage.h"
#include "mainwindow/instance/InstanceArea.h"

// Gives the tools pages the administrator state, the elevated restart offer, the workgroup
// identity, the drive and partition choosers, the volume probes and the key prompts, forwarding
// each call to the area that owns it.
class Tfmmain::Hosts::Tools : public ToolsHost {
public:
    explicit Tools(Tfmmain& window) : w(window) { }

    bool IsAdministrator() const override { return w.FIsAdministrator; }
    bool ActivatedOnce() const override { return w.FStart.ActivatedOnce; }
    bool OfferElevatedRestart(const QString& action) override { return w.Instance().OfferElevatedRestart(action); }
    QString Identity() const override { return w.m_workgroup->Identity(); }

    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) override
    {
        return w.m_partitions->ChooseDriveFileForPage(field, button, reason);
    }
    bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason) override
    {
        return w.m_partitions->ChoosePartitionForPage(field, button, reason);
    }
    bool IsFileOrDevicePresent(const std::string& path) override { return w.m_drives->IsFileOrDevicePresent(path); }

    // offset is an out parameter filled by the drive operations, and the int32 result is passed
    // back unchanged.
    int32_t ProbeVolume(const std::string& path, int64_t& offset) override { return w.m_drives->ProbeVolume(path, offset); }

    bool GetPassword(int kind, bool retry, const QString& prompt) override { return w.m_keys->GetPassword(kind, retry, prompt); }
    bool GetKeyDisk(bool readExisting) override { return w.m_keys->GetKeyDisk(readExisting); }
    bool GetCardKey(bool existing) override { return w.m_cardArea->ReadCardKey(existing); }
    bool GetTokenKey(int mode) override { return w.m_tokens->ReadTokenKey(mode); }
    vmq::KeyMaterial& KeyMaterial() override { return w.m_keys->Material(); }
    const vmq::SessionKeys& SessionKeys() const override { return w.m_keys->Session(); }

    void CloseSlotDrive(int slot) override
    {
        // The user's selected slot is saved before the close and restored after it, so closing a
        // drive from the tools leaves the main page's selection as it was.
        const int selected = w.m_slots->SelectedSlot();
        w.m_drives->CloseSlotDrive(slot);
        w.m_slots->SetSelectedSlot(selected);
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildTools()
{
    m_hosts->tools = std::make_unique<Hosts::Tools>(*this);
    // The tools page works on the same slot table as the drive slots, and uses the window's engine
    // and message dialogs.
    m_tools = new ToolsPage(*m_engine, *m_hosts->tools, *m_messages, m_slots->Slots(), m_pki);
    // The key backup and partition image pages fill their sub-pages of the tools tabs.
    new KeyBackupPages(*m_partitions, m_tools->SubPagePanel(3), m_tools->SubPagePanel(4));
    new PartitionImagePages(*m_partitions, m_tools->SubPagePanel(7), m_tools->SubPagePanel(8), m_tools->PartitionToFileButton(),
        m_tools->FileToPartitionButton());
    // The tools page gets itself shown through the navigation, and its token manager button is
    // handled by the token area.
    connect(m_tools, &ToolsPage::toolsPageWanted, this, [this] { m_nav->ShowPage(Page::Tools); });
    connect(m_tools, &ToolsPage::tokenManagerClicked, this, [this] { m_tokens->btnTokenManagerClick(); });
}
