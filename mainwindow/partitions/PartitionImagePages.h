#pragma once

// The tools pages "Partitionen": a whole partition written into an image file (".vmp") and an
// image written back into a partition.

#include "mainwindow/common/CreationProgress.h"
#include "mainwindow/partitions/PartitionTree.h"

#include "mainwindow/common/EngineRunLock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace vmq {
class Desktop;
class SlotTable;
class MessageDialogs;
}

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class PartitionsArea;

namespace vmq {
class DriveEngine;
}

class PartitionImagePages : public QObject {
    Q_OBJECT
public:
    // Fills the two sub-pages; the two image buttons come from the tools page, which restricts them.
    PartitionImagePages(PartitionsArea& area, QWidget* backupPage, QWidget* restorePage, QPushButton* toFile,
        QPushButton* toPartition);

    void btnPartionsSelectClick();
    void btnPartitionToRestoreClick();
    void btnFromPartitionToFileClick();
    void btnFromFileToPartitionClick();
    void btnCancelPartitionOperationClick();
    const vmq::TTreeData& PartitionRecord() const { return FPartition; }

    // The file system type of the mount holding `path` (as /proc/self/mountinfo names it).
    static std::string FileSystemOfPath(const std::string& path);
    static bool IsFatFamily(const std::string& fileSystem);

private:
    void buildBackupPage(QWidget* page, QPushButton* toFile);
    void buildRestorePage(QWidget* page, QPushButton* toPartition);
    void ChoosePartition(QLabel* label, bool withFileManager);
    // The record still describes the device (media are swapped, disk numbers shift) and no slot holds it.
    bool PartitionStillThere();
    bool ImageOnPartition(const std::string& image);
    // The image would replace the catalogue disk that holds the partition.
    bool ImageOverOwnDisk(const std::string& image);
    void ShowRunning(bool running);
    void PrepareOperation();

    PartitionsArea& m_area;
    vmq::DriveEngine& m_engine;
    vmq::Desktop& m_desktop;
    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
    vmq::TTreeData FPartition;
    vmq::TOperationProgress FProgress { vmq::TOperationProgress::Partition };
    bool FCancelledByUser = false;
    std::unique_ptr<vmq::EngineRunLock> m_runLock; // while the engine runs, only its cancel button acts
    QLabel *lblPartition = nullptr, *lblPartitionToRestore = nullptr, *lblEstimate2 = nullptr;
    QLineEdit *edtPartitionBackup = nullptr, *edtExistingPartitionFile = nullptr;
    QPushButton *btnFromPartitionToFile = nullptr, *btnFromFileToPartition = nullptr, *btnCancelPartitionOperation = nullptr;
    QProgressBar* Progress2 = nullptr;
};
