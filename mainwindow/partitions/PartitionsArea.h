#pragma once

// The partition selector as the window uses it: opening a drive partition, the wizard's
// partition target, a favourite's partition, and choosing the closed drive file or partition a
// tools page works on.

#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/partitions/PartitionTree.h"
#include "mainwindow/services/DriveChooser.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class QWidget;

namespace vmq {
class Desktop;
class DriveEngine;
class DriveOperations;
class MessageDialogs;
class PartitionSource;
class SlotTable;
}

class PartitionsArea : public QObject, public vmq::DriveChooser {
    Q_OBJECT
public:
    // What the selector lists in place of the engine's partitions (tests); empty or null: the engine's.
    using PartitionSourceFactory = std::function<std::shared_ptr<vmq::PartitionSource>()>;

    // The engine lists the partitions, and the key-backup and image pages go to it; a partition
    // opens on the drives' road.
    PartitionsArea(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::Desktop& desktop,
        vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, PartitionSourceFactory partitionSource = {},
        QObject* parent = nullptr);

    vmq::DriveEngine& Engine() const { return m_engine; }
    vmq::Desktop& Desk() const { return m_desktop; }
    vmq::MessageDialogs& Messages() const { return m_messages; }
    const vmq::SlotTable& Slots() const { return m_slots; }

    // Shows the selector; true with the chosen record after OK.
    bool SelectPartition(bool drivesOnly, bool withFileManager, vmq::TTreeData& chosen);
    void btnPartitionClick();
    void ChooseTargetPartition(); // the choice goes out by targetPartitionChosen
    QString SelectPartitionDevice() override; // a drive partition's device path for a favourite; empty: none
    // The page's field (a label or an edit) takes the drive file or partition, the button is
    // enabled; a drive open in a slot is offered to be closed first. True when one was taken.
    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) override;
    bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason) override;
    bool TakePathForPage(const QString& path, QWidget* field, QPushButton* button, const QString& reason);
    static vmq::MountPartition ToMountPartition(const vmq::TTreeData& data);

signals:
    // The partition chosen as the create wizard's target.
    void targetPartitionChosen(const vmq::TTreeData& chosen);

private:
    vmq::DriveEngine& m_engine;
    vmq::DriveOperations& m_drives;
    vmq::Desktop& m_desktop;
    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
    PartitionSourceFactory m_partitionSource;
};
