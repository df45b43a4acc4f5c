#pragma once

#include "mainwindow/drives/WriteConflictCheck.h"
#include "mainwindow/services/SlotTable.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

#include <functional>

namespace vmq {
struct ProgramOptions;
struct ProgramRun;
class MessageDialogs;
class SlotService;
class WorkgroupTimerChoice;
}

class QTimer;

// The workgroup: markers beside the open drive files, the conflict question before a drive
// another user writes to is opened, messages to that writer, and the two timers that show
// messages for this user and refresh read-only drives. Every entry carries the user's identity.
class WorkgroupArea : public QObject, public vmq::WriteConflictCheck {
    Q_OBJECT
public:
    // What tests replace; empty members do the real thing.
    struct Services {
        std::function<bool(const std::string& folder)> isFolderWriteProtected;
        std::function<bool(char letter)> isDriveWriteProtected; // the write test that refreshes a drive
        std::function<void(int milliseconds)> pause;
    };
    // The slots give the open drives and the cloud folders. The two timers tick the messages for
    // this user and the refresh of read-only drives; the choice says whether each should run on.
    // The run says when the program ends.
    WorkgroupArea(const vmq::ProgramRun& run, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
        const vmq::SlotService& slotService, QTimer& intercomTimer,
        QTimer& lazySyncTimer, const vmq::WorkgroupTimerChoice& timerChoice, Services services = {},
        QObject* parent = nullptr);

    const QString& Identity() const { return m_identity; }
    // The main page's "Daten nur lesen": a drive opened read-only makes no conflict.
    void SetReadOnlyChosen(bool readOnly) { m_readOnlyChosen = readOnly; }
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
    bool IsFolderWriteProtected(const std::string& folder) const;
    bool IsDriveWriteProtected(char letter) const;
    void Pause(int milliseconds) const;

    const vmq::ProgramRun& m_run;
    vmq::MessageDialogs& m_messages;
    const vmq::ProgramOptions& m_options;
    const vmq::SlotService& m_slots;
    QTimer& m_intercomTimer;
    QTimer& m_lazySyncTimer;
    const vmq::WorkgroupTimerChoice& m_timerChoice;
    Services m_services;
    QString m_identity;
    bool m_readOnlyChosen = false;
    QStringList m_messagesLeft;
    bool m_inIntercom = false;
    bool m_inLazySync = false;
};
