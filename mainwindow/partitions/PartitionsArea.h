#pragma once

// The partition selector as the window uses it: opening a drive partition, the wizard's
// partition target, a favourite's partition, and choosing the closed drive file or partition a
// tools page works on.

#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/partitions/PartitionTree.h"

#include <QObject>
#include <QString>

namespace vmq {
class SlotTable;
class MessageDialogs;
}

class PartitionsHost;

namespace vmq {
class DriveEngine;
}
class QPushButton;
class QWidget;

class PartitionsArea : public QObject {
    Q_OBJECT
public:
    // The engine lists the partitions, and the key-backup and image pages go to it.
    PartitionsArea(vmq::DriveEngine& engine, PartitionsHost& host, vmq::MessageDialogs& messages,
        const vmq::SlotTable& slotTable, QObject* parent = nullptr);

    vmq::DriveEngine& Engine() const { return m_engine; }
    PartitionsHost& Host() const { return m_host; }
    vmq::MessageDialogs& Messages() const { return m_messages; }
    const vmq::SlotTable& Slots() const { return m_slots; }

    // Shows the selector; true with the chosen record after OK.
    bool SelectPartition(bool drivesOnly, bool withFileManager, vmq::TTreeData& chosen);
    void btnPartitionClick();
    void ChooseTargetPartition();
    QString SelectPartitionDevice(); // a drive partition's device path for a favourite; empty: none
    // The page's field (a label or an edit) takes the drive file or partition, the button is
    // enabled; a drive open in a slot is offered to be closed first. True when one was taken.
    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason);
    bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason);
    bool TakePathForPage(const QString& path, QWidget* field, QPushButton* button, const QString& reason);
    static vmq::MountPartition ToMountPartition(const vmq::TTreeData& data);

private:
    vmq::DriveEngine& m_engine;
    PartitionsHost& m_host;
    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
};
