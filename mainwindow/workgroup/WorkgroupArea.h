#pragma once

#include "mainwindow/drives/WriteConflictCheck.h"
#include "mainwindow/services/SlotTable.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

namespace vmq {
struct ProgramOptions;
class MessageDialogs;
}

class QTimer;

// What the workgroup needs of the window: the read-only choice, the write tests and the two
// timers.
class WorkgroupAreaHost {
public:
    virtual ~WorkgroupAreaHost() = default;
    virtual bool ReadOnlyChosen() const = 0; // the main page's "Daten nur lesen"
    virtual bool Ending() const = 0; // the program or the session ends
    virtual bool IsInCloudFolder(const std::string& path) const = 0;
    virtual bool IsFolderWriteProtected(const std::string& folder) = 0;
    virtual bool IsDriveWriteProtected(char letter) = 0;
    virtual void Pause(int milliseconds) = 0;
    // "Öffnen" / "Nachricht" / "Abbruch", answering itself with "Abbruch" after `seconds`.
    virtual QTimer& IntercomTimer() = 0;
    virtual QTimer& LazySyncTimer() = 0;
    // Whether each timer runs by the options ("LAN Kommunikation aktiv", "automatische Aktualisierung").
    virtual bool IntercomWanted() const = 0;
    virtual bool LazySyncWanted() const = 0;
};

// The workgroup: markers beside the open drive files, the conflict question before a drive
// another user writes to is opened, messages to that writer, and the two timers that show
// messages for this user and refresh read-only drives. Every entry carries the user's identity.
class WorkgroupArea : public QObject, public vmq::WriteConflictCheck {
    Q_OBJECT
public:
    explicit WorkgroupArea(WorkgroupAreaHost& host, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options, const vmq::SlotTable& slotTable, QObject* parent = nullptr);

    const QString& Identity() const { return m_identity; }
    void SetIdentity(const QString& identity) { m_identity = identity; }

    bool RegisterMarker(const std::string& driveFile, bool asReader);
    bool UnregisterMarker(const std::string& driveFile, bool wasReadOnly);
    // The marker entry of the drive in that slot (none for a free slot).
    bool UnregisterMarkerOfSlot(int slot);
    bool UnregisterAllMarkers();
    bool IsWriterElsewhere(const std::string& driveFile) const;
    bool IsWriterFree(const std::string& driveFile) const;
    void LeaveMessageForWriter(const std::string& driveFile, const QString& text) override;
    bool TakeOwnMessages(const std::string& driveFile, QString& text);
    // True: do not open now (the user cancelled, or left the writer a message).
    bool CheckWriteConflict(const std::string& driveFile) override;
    // The drive files for whose writer this user left a message, until the writer goes.
    const QStringList& MessagesLeft() const { return m_messagesLeft; }

    void tmrIntercomTimer();
    void tmrLazySyncTimer();

private:
    WorkgroupAreaHost& m_host;
    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    const vmq::SlotTable& m_slots;
    QString m_identity;
    QStringList m_messagesLeft;
    bool m_inIntercom = false;
    bool m_inLazySync = false;
};
