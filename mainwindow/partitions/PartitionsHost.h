#pragma once

// What the partitions area needs from below: a source of the partition list in place of the
// engine's (tests), the window's dialog parent, the selected slot, the open path, the wizard's partition
// target and the restart with the rights.

#include <QString>

#include <memory>
#include <string>

class QWidget;

namespace vmq {
class PartitionSource;
struct MountPartition;
struct TTreeData;
}

class PartitionsHost {
public:
    virtual ~PartitionsHost() = default;

    // What the selector lists; null: the area's engine.
    virtual std::shared_ptr<vmq::PartitionSource> PartitionSource() = 0;
    virtual QWidget* DialogParent() = 0;
    virtual bool OpenInFileManager(const QString& folder) = 0;

    virtual int SelectedSlot() = 0;
    virtual void SetSelectedSlot(int slot) = 0;
    virtual void SelectSlot(int slot) = 0;
    virtual void CloseSlotDrive(int slot) = 0;

    // The drive-file picker of the open path; empty: cancelled.
    virtual QString ChooseDriveFile() = 0;
    // Told when the file or device is already open in a slot.
    virtual bool ReportAlreadyOpen(const QString& file) = 0;
    virtual void SetFileToOpen(const QString& file) = 0;
    [[nodiscard]] virtual bool MountPartition(const vmq::MountPartition& partition) = 0;
    // The create wizard's target takes the chosen partition (or refuses it).
    virtual void TakeTargetPartition(const vmq::TTreeData& chosen) = 0;
    // Asks for a restart with the rights; true when the restart was started.
    virtual bool OfferElevatedRestart(const QString& action) = 0;
};
