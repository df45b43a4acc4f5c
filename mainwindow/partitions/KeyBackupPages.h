#pragma once

// The tools pages "Schlüssel-Sicherung": saving a closed drive's key header into a key backup
// (".vmb") and writing one back.

#include <QObject>
#include <QString>

#include <string>

namespace vmq {
class SlotTable;
class MessageDialogs;
}

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class PartitionsArea;

namespace vmq {
class DriveEngine;
}

class KeyBackupPages : public QObject {
    Q_OBJECT
public:
    // Fills the two sub-pages given by the tools page.
    KeyBackupPages(PartitionsArea& area, QWidget* backupPage, QWidget* restorePage);

    void btnSelectQuorFileBackupClick();
    void btnSelectQuorPartitionBackupClick();
    void btnSelectQuorFileRestoreClick();
    void btnSelectQuorPartitionRestoreClick();
    void btnBackupHeaderClick();
    void btnRestoreHeaderClick();
    bool BackupKey(const std::string& drive, const std::string& backup);
    bool RestoreKey(const std::string& drive, const std::string& backup);

private:
    void buildBackupPage(QWidget* page);
    void buildRestorePage(QWidget* page);
    // Refuses a target that would destroy the drive or an open drive; true when it may be written.
    bool TargetAllowed(const std::string& drive, const std::string& target, QLineEdit* field);
    bool RefuseRestore(const QString& text);

    PartitionsArea& m_area;
    vmq::DriveEngine& m_engine;
    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
    QLabel *elQuorBackup = nullptr, *elQuorRestore = nullptr;
    QLineEdit *edtNewBackupfile = nullptr, *edtExistingBackup = nullptr;
    QPushButton *btnBackupHeader = nullptr, *btnRestoreHeader = nullptr;
    QCheckBox* cbIgnoreVersionError = nullptr;
};
