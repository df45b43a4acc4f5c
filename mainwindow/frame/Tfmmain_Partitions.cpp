// The window as the host of the partitions area: the engine, the dialogs, the slots, the open
// path and the create wizard's partition target.

#include "mainwindow/frame/TfmmainHosts.h"
#include "mainwindow/services/LinkOpener.h"

#include "mainwindow/drives/DriveOperations.h"

#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/partitions/PartitionsHost.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/instance/InstanceArea.h"

namespace {

// The fields are taken in declaration order by aggregate initialisation: device path, then
// letters, then size.
TCreatePartition toCreatePartition(const vmq::TTreeData& data)
{
    return TCreatePartition { data.DevicePath, data.Letters, data.Size };
}

} // namespace

// Adapter that gives the partitions area the window's engine services, dialogs, slots and drive
// operations by forwarding each call to the window.
class Tfmmain::Hosts::Partitions : public PartitionsHost {
public:
    explicit Partitions(Tfmmain& window) : w(window) { }
    std::shared_ptr<vmq::PartitionSource> PartitionSource() override
    {
        // The partition source is an optional factory; when it is not set the area gets a null
        // pointer and must cope with it.
        return w.FServices.partitionSource ? w.FServices.partitionSource() : nullptr;
    }
    QWidget* DialogParent() override { return &w; }
    bool OpenInFileManager(const QString& folder) override { return w.m_links->OpenInFileManager(folder); }
    int SelectedSlot() override { return w.m_slots->SelectedSlot(); }
    void SetSelectedSlot(int slot) override { w.m_slots->SetSelectedSlot(slot); }
    void SelectSlot(int slot) override { w.m_slots->SelectSlot(slot); }
    void CloseSlotDrive(int slot) override { w.m_drives->CloseSlotDrive(slot); }
    QString ChooseDriveFile() override { return w.m_drives->ChooseDriveFile(); }
    bool ReportAlreadyOpen(const QString& file) override { return w.m_drives->ReportAlreadyOpen(file); }
    void SetFileToOpen(const QString& file) override { w.m_drives->SetFileToOpen(file); }
    // The request holds the caller's partition by its address, not a copy, so the partition must
    // stay alive while the request is in use.
    bool MountPartition(const vmq::MountPartition& partition) override
    {
        vmq::MountRequest request;
        request.kind = vmq::MountKind::Partition;
        request.partition = &partition;
        return w.m_drives->MountDrive(request);
    }
    // The wizard's answer is dropped, so the area cannot learn whether the partition was taken.
    void TakeTargetPartition(const vmq::TTreeData& chosen) override { (void)w.m_wizard->TakeTargetPartition(toCreatePartition(chosen)); }
    bool OfferElevatedRestart(const QString& action) override { return w.Instance().OfferElevatedRestart(action); }

    Tfmmain& w;
};

// m_slots must already be built, since the area is handed the slot list itself; the host is made
// first because the area keeps a reference to it.
void Tfmmain::buildPartitions()
{
    m_hosts->partitions = std::make_unique<Hosts::Partitions>(*this);
    m_partitions = new PartitionsArea(*m_engine, *m_hosts->partitions, *m_messages, m_slots->Slots(), this);
}
