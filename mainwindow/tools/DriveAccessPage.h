#pragma once

// The tools page "Zugang": the holder of the administrator key sets or changes one of the five
// users' keys of a closed drive file or drive partition, over TDriveKeyChange.

#include "core/SecureString.h"

#include <QObject>
#include <QString>

namespace vmq {
class DriveChooser;
class DriveOperations;
class KeyArea;
class KeyFileReplacement;
class SlotTable;
class MessageDialogs;
}

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vmq {
class DriveEngine;
}

class DriveAccessPage : public QObject {
    Q_OBJECT
public:
    enum class KeyKind { Password, KeyFile, Card, Token };

    // Fills the page; the four combos come from the tools page, which keeps their items.
    // The drive is chosen with `chooser` and closed on the drives' road; its keys come from `keys`.
    DriveAccessPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::KeyArea& keys, vmq::DriveChooser& chooser,
        vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, QWidget* page, QComboBox* adminKind, QComboBox* user,
        QComboBox* compartmentKind, QComboBox* newKind);

    void btnContainerChangeClick();
    void btnPartitionChangeClick();
    void cbUserChange();
    void btnSchutzAEndernClick();
    KeyKind KindOf(const QComboBox* combo) const;

private:
    // Obtains a key of that kind from its source; the clear key comes back, `CurrentKey` is wiped.
    // A key file made over an existing one comes as `replacement` (without one it is let go, and
    // the old file stays).
    bool ObtainKey(KeyKind kind, bool existing, const QString& prompt, vmq::SecureString& clearKey,
        vmq::KeyFileReplacement* replacement = nullptr);
    bool MediumChanged(); // false: the user cancelled
    bool CloseIfOpen(const std::string& path);

    vmq::DriveEngine& m_engine;
    vmq::DriveOperations& m_drives;
    vmq::KeyArea& m_keys;
    vmq::DriveChooser& m_chooser;

    vmq::MessageDialogs& m_messages;
    const vmq::SlotTable& m_slots;
    QLabel *lblContainerchange = nullptr, *lblHidden = nullptr;
    QPushButton *btnSchutzAendern = nullptr;
    QComboBox *cbAdminSchutz = nullptr, *cbUser = nullptr, *cbGeheimContainerSchutz = nullptr, *cbNeuerSchutz = nullptr;
};
