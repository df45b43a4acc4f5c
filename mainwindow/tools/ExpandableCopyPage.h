#pragma once

// The tools page "Wachsende Laufwerke": copies a growing (sparse) drive so that the copy stays
// sparse, which an ordinary file copy would not.

#include "mainwindow/common/CreationProgress.h"

#include <QObject>

namespace vmq {
class DriveChooser;
class DriveOperations;
class SlotTable;
class MessageDialogs;
}

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vmq {
class DriveEngine;
}

class ExpandableCopyPage : public QObject {
    Q_OBJECT
public:
    // The growing drive is chosen with `chooser` and probed on the drives' road.
    ExpandableCopyPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::DriveChooser& chooser,
        vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, QWidget* page);

    void btnSelectExpandableClick();
    void btnCopyExpandableTargetClick();
    void btnCopyExpandableClick();
    void btnCancelCopyExpandableClick();

private:
    void ShowRunning(bool running);

    vmq::DriveEngine& m_engine;
    vmq::DriveOperations& m_drives;
    vmq::DriveChooser& m_chooser;

    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
    QWidget* m_page;
    vmq::TOperationProgress FProgress { vmq::TOperationProgress::Copy };
    bool FCancelled = false;
    QLabel *elExpandableVolume = nullptr, *elExpandableTarget = nullptr, *lblEstimateCopyExpandable = nullptr;
    QPushButton *btnSelectExpandable = nullptr, *btnCopyExpandableTarget = nullptr, *btnCopyExpandable = nullptr,
                *btnCancelCopyExpandable = nullptr;
    QProgressBar* pbCopyExpandable = nullptr;
};
