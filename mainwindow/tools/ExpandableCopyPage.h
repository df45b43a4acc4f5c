#pragma once

// The tools page "Wachsende Laufwerke": copies a growing (sparse) drive so that the copy stays
// sparse, which an ordinary file copy would not.

#include "mainwindow/common/CreationProgress.h"

#include <QObject>

namespace vmq {
class SlotTable;
class MessageDialogs;
}

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class ToolsHost;

namespace vmq {
class DriveEngine;
}

class ExpandableCopyPage : public QObject {
    Q_OBJECT
public:
    ExpandableCopyPage(vmq::DriveEngine& engine, ToolsHost& host, vmq::MessageDialogs& messages,
        const vmq::SlotTable& slotTable, QWidget* page);

    void btnSelectExpandableClick();
    void btnCopyExpandableTargetClick();
    void btnCopyExpandableClick();
    void btnCancelCopyExpandableClick();

private:
    void ShowRunning(bool running);

    vmq::DriveEngine& m_engine;
    ToolsHost& m_host;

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
