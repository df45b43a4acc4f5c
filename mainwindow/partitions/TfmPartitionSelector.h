#pragma once

// The partition selector "Partitionen": lists what PartitionTree finds, shows the selected
// entry's details and hands the chosen record to its caller.

#include "mainwindow/partitions/PartitionTree.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vmq {
class DriveEngine;
}

class TfmPartitionSelector : public QDialog {
    Q_OBJECT
public:
    using FileManagerCallback = std::function<void(const QString& path)>;
    static constexpr int HelpContext = 24561;

    explicit TfmPartitionSelector(QWidget* parent = nullptr);
    ~TfmPartitionSelector() override;

    void SetLanguage(int language) { FLanguage = language; }
    void SetEngine(vmq::DriveEngine& engine);
    // Tests hand a table in place of the engine.
    void SetSource(std::shared_ptr<vmq::PartitionSource> source) { FSource = std::move(source); }
    void SetFileManagerCallback(FileManagerCallback callback) { FFileManager = std::move(callback); }
    void SetDrivesOnlySelectable(bool on) { FDrivesOnlySelectable = on; }
    void SetDrivesOnlyShown(bool on) { FDrivesOnlyShown = on; }
    void SetSizeCheck(bool on) { FSizeCheck = on; }
    void SetSystemPartitionMark(bool on) { FSystemPartitionMark = on; }
    void SetScanOptions(const vmq::PartitionScanOptions& base) { FBaseOptions = base; }

    // False when nothing or an entry without record is selected; the caller's record is then untouched.
    bool GetSelection(vmq::TTreeData& data) const;
    bool Scanning() const { return FScanning; }

    // The scan that the private message starts after the form is shown.
    void ScanPartitions();
    void btnRefreshClick();
    void lblLaufwerkClick();
    void tvPartitionsChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PostScan();
    void FillTree();
    const vmq::PartitionNode* SelectedNode(int* level) const;

    int FLanguage = 0;
    std::shared_ptr<vmq::PartitionSource> FSource;
    FileManagerCallback FFileManager;
    bool FDrivesOnlySelectable = true;
    bool FDrivesOnlyShown = true;
    bool FSizeCheck = true;
    bool FSystemPartitionMark = true;
    bool FScanning = false;
    vmq::PartitionScanOptions FBaseOptions;
    vmq::PartitionTree FTree;

    QTreeWidget* tvPartitions = nullptr;
    QLabel *lbl6 = nullptr, *lbltyp = nullptr, *lbldevice = nullptr, *lbllaufwerk = nullptr, *lblbezeichnung = nullptr,
           *lblpartitionstyp = nullptr, *lblkapazitaet = nullptr, *lblAvailable = nullptr, *lblLaufwerk = nullptr;
    QPushButton *btnOK = nullptr, *btn1 = nullptr, *btnRefresh = nullptr, *btn2 = nullptr;
};
