// The window's partition selector and the page choosers: opening a drive partition, the
// wizard's partition target, and choosing the closed drive a tools page works on.

#include "mainwindow/frame/Tfmmain.h"

#include "core/TextHelpers.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/partitions/PageField.h"
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "platform/DialogSeam.h"

#include <QPushButton>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

vmq::MountPartition Tfmmain::ToMountPartition(const vmq::TTreeData& data)
{
    return vmq::MountPartition { data.DevicePath, data.Kind, data.SizeText, data.Removable != 0 };
}

Tfmmain::TCreatePartition Tfmmain::ToCreatePartition(const vmq::TTreeData& data)
{
    return TCreatePartition { data.DevicePath, data.Letters, data.Size };
}

bool Tfmmain::SelectPartition(bool drivesOnly, bool withFileManager, vmq::TTreeData& chosen)
{
    TfmPartitionSelector selector(this);
    selector.SetLanguage(vmq::bclGerman);
    if (FServices.partitionSource)
        selector.SetSource(FServices.partitionSource());
    else
        selector.SetEngine(Engine());
    if (withFileManager)
        selector.SetFileManagerCallback([this](const QString& path) { OpenInFileManager(path); });
    selector.SetDrivesOnlySelectable(drivesOnly);
    selector.SetDrivesOnlyShown(drivesOnly);
    if (vmq::execDialog(selector) != QDialog::Accepted)
        return false;
    return selector.GetSelection(chosen);
}

void Tfmmain::btnPartitionClick()
{
    vmq::TTreeData chosen;
    if (!SelectPartition(true, true, chosen))
        return;
    if (ReportAlreadyOpen(q(chosen.DevicePath)))
        return;
    SetFileToOpen(q(chosen.DevicePath));
    const vmq::MountPartition partition = ToMountPartition(chosen);
    vmq::MountRequest request;
    request.kind = 3;
    request.partition = &partition;
    MountDrive(request);
    m_slots->SelectSlot(m_slots->Slots().SlotIndexOfPath(chosen.DevicePath));
}

void Tfmmain::ChooseTargetPartition()
{
    vmq::TTreeData chosen;
    if (SelectPartition(false, true, chosen))
        TakeTargetPartition(ToCreatePartition(chosen));
}

QString Tfmmain::SelectPartitionDevice()
{
    vmq::TTreeData chosen;
    return SelectPartition(true, true, chosen) ? q(chosen.DevicePath) : QString();
}

bool Tfmmain::TakePathForPage(const QString& path, QWidget* field, QPushButton* button, const QString& reason)
{
    const auto take = [&] {
        vmq::SetPageField(field, path);
        if (button)
            button->setEnabled(true);
        return true;
    };
    const int slot = m_slots->Slots().SlotIndexOfPath(path.toStdString());
    if (slot < 0)
        return take();
    const QString question = QString("Die Datei ist zur Zeit als Laufwerk %1 aktiv.").arg(q(m_slots->Slots()[slot].Letter)) + reason
        + "\r\n" + "Soll versucht werden, das Laufwerk zu schließen? ";
    if (AskQuestion(question) == vmq::mrYes) {
        const int selected = m_slots->SelectedSlot();
        CloseSlotDrive(slot);
        m_slots->SetSelectedSlot(selected);
        if (m_slots->Slots().SlotIndexOfPath(path.toStdString()) < 0)
            return take();
    }
    vmq::SetPageField(field, QString());
    if (button)
        button->setEnabled(false);
    return false;
}

bool Tfmmain::ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason)
{
    const QString file = ChooseDriveFile();
    if (file.isEmpty())
        return false;
    return TakePathForPage(file, field, button, reason);
}

bool Tfmmain::ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason)
{
    vmq::TTreeData chosen;
    if (!SelectPartition(true, true, chosen))
        return false;
    return TakePathForPage(q(chosen.DevicePath), field, button, reason);
}
