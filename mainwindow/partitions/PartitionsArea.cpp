/*
 * Connects the partition selector dialog to the window's drive services. SelectPartition builds
 * and runs the dialog, and the other methods act on the record it returns. Opening a partition
 * first checks whether the device is already open, then sets the file to open, mounts it as a
 * partition and selects its slot. Choices for a tools page go through TakePathForPage, which
 * offers to close a slot that already holds the path before it fills the page's field.
 */
#include "mainwindow/partitions/PartitionsArea.h"

#include "mainwindow/common/MessageDialogs.h"
#include "core/TextHelpers.h"
#include "mainwindow/partitions/PageField.h"
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DialogSeam.h"

#include <QPushButton>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

PartitionsArea::PartitionsArea(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::Desktop& desktop,
    vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, PartitionSourceFactory partitionSource,
    QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_drives(drives)
    , m_desktop(desktop)
    , m_messages(messages)
    , m_slots(slotTable)
    , m_partitionSource(std::move(partitionSource))
{
}

vmq::MountPartition PartitionsArea::ToMountPartition(const vmq::TTreeData& data)
{
    // Any nonzero Removable value becomes true.
    return vmq::MountPartition { data.DevicePath, data.Kind, data.SizeText, data.Removable != 0 };
}

bool PartitionsArea::SelectPartition(bool drivesOnly, bool withFileManager, vmq::TTreeData& chosen)
{
    TfmPartitionSelector selector(m_desktop.DialogParent());
    selector.SetLanguage(vmq::bclGerman);
    // A factory that is empty or that yields null falls back to listing the engine's partitions.
    if (std::shared_ptr<vmq::PartitionSource> source = m_partitionSource ? m_partitionSource() : nullptr)
        selector.SetSource(std::move(source));
    else
        selector.SetEngine(m_engine);
    if (withFileManager)
        selector.SetFileManagerCallback([this](const QString& path) { m_desktop.OpenInFileManager(path); });
    // The same flag limits both what is listed and what can be chosen.
    selector.SetDrivesOnlySelectable(drivesOnly);
    selector.SetDrivesOnlyShown(drivesOnly);
    // Cancel returns false. OK on an entry without a record also returns false, and chosen is left
    // untouched.
    if (vmq::execDialog(selector) != QDialog::Accepted)
        return false;
    return selector.GetSelection(chosen);
}

void PartitionsArea::btnPartitionClick()
{
    vmq::TTreeData chosen;
    if (!SelectPartition(true, true, chosen))
        return;
    // A true report means a slot already holds the device and the user has been told, so nothing
    // more is done.
    if (m_drives.ReportAlreadyOpen(q(chosen.DevicePath)))
        return;
    m_drives.SetFileToOpen(q(chosen.DevicePath));
    const vmq::MountPartition partition = ToMountPartition(chosen);
    vmq::MountRequest request;
    request.kind = vmq::MountKind::Partition;
    // The request points at the local partition, which lives only until this method returns, so
    // the pointer is valid only for the call below.
    request.partition = &partition;
    // A failed open has told the user; the selection follows whatever the slots hold now.
    (void)m_drives.MountDrive(request);
    m_drives.SelectSlotOf(chosen.DevicePath);
}

void PartitionsArea::ChooseTargetPartition()
{
    vmq::TTreeData chosen;
    if (SelectPartition(false, true, chosen))
        emit targetPartitionChosen(chosen);
}

QString PartitionsArea::SelectPartitionDevice()
{
    vmq::TTreeData chosen;
    return SelectPartition(true, true, chosen) ? q(chosen.DevicePath) : QString();
}

bool PartitionsArea::TakePathForPage(const QString& path, QWidget* field, QPushButton* button, const QString& reason)
{
    const auto take = [&] {
        vmq::SetPageField(field, path);
        if (button)
            button->setEnabled(true);
        return true;
    };
    // A negative index means no slot has this path open, so the path is taken at once.
    const int slot = m_slots.SlotIndexOfPath(path.toStdString());
    if (slot < 0)
        return take();
    const QString question = QString("Die Datei ist zur Zeit als Laufwerk %1 aktiv.").arg(q(m_slots[slot].Letter))
        + reason + "\r\n" + "Soll versucht werden, das Laufwerk zu schließen? ";
    if (m_messages.AskQuestion(question) == vmq::mrYes) {
        m_drives.CloseSlotDriveKeepingSelection(slot);
        // The slot is checked again because closing may not free it; only a path that no slot
        // holds is taken.
        if (m_slots.SlotIndexOfPath(path.toStdString()) < 0)
            return take();
    }
    // If the user refused or the drive is still open, the field is emptied and the button
    // disabled, so the page cannot work on an open drive.
    vmq::SetPageField(field, QString());
    if (button)
        button->setEnabled(false);
    return false;
}

bool PartitionsArea::ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason)
{
    const QString file = m_drives.ChooseDriveFile();
    if (file.isEmpty())
        return false;
    return TakePathForPage(file, field, button, reason);
}

bool PartitionsArea::ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason)
{
    vmq::TTreeData chosen;
    if (!SelectPartition(true, true, chosen))
        return false;
    return TakePathForPage(q(chosen.DevicePath), field, button, reason);
}
