/*
 * Keeps the workgroup marker of each open drive file up to date and uses it to detect and report
 * writers on other computers. The marker next to a drive file lists its writer, its readers and
 * messages between them. RegisterMarker and UnregisterMarker add and remove this computer's
 * identity when a drive opens and closes, and CheckWriteConflict asks the user before a second
 * writer opens. The intercom timer delivers messages and reports freed writers, while the
 * lazy-sync timer touches read-only drives. When the Services callbacks are set, they replace the
 * write-protection tests and the pause.
 */
#include "mainwindow/workgroup/WorkgroupArea.h"
#include "platform/FailureLog.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/DriveChecks.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/services/WorkgroupTimerChoice.h"
#include "platform/DialogSeam.h"
#include "mainwindow/workgroup/WorkgroupMarker.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <functional>

using vmq::q;

namespace {

// Shown with three buttons; it closes itself as a cancel after kConflictAnswerSeconds.
const QString kConflictQuestion = QStringLiteral(
    "Das Laufwerk ist bereits von einem anderen Rechner aus mit <b>Schreibrechten</b> geöffnet.<br><br>"
    "Wenn Sie das Laufwerk ebenfalls mit Schreibrechten öffnen, entsteht ein Konflikt!<br><br>"
    "Möchten Sie das Laufwerk dennoch <u>öffnen</u>, dem Schreiber eine <u>Nachricht</u> senden oder "
    "<u>abbrechen</u>?");
// %1 is the drive letter, %2 the drive file and %3 the message text.
const QString kMessageReceived = QStringLiteral(
    "<b>ACHTUNG: Betrifft Laufwerk %1</b><br>Quor Datei: %2<br><br>"
    "Sie haben folgende Nachricht von einem anderen Nutzer erhalten:<br><br><b>%3</b>");
const QString kWriterFreed = QStringLiteral("<b>Die Quor Datei %1 wurde für den Schreibzugriff freigegeben!</b>");
constexpr int kConflictAnswerSeconds = 10;
// The wait between two read-only drives in the lazy-sync pass.
constexpr int kLazySyncPauseMs = 100;

// Stops a timer while its handler works; starts it again afterwards when it should run.
class TimerPause {
public:
    // Stops the timer and sets the busy flag for the lifetime of the object, so the handler is not
    // entered again and no timeouts pile up while it works.
    TimerPause(QTimer& timer, bool& busy, std::function<bool()> wanted)
        : m_timer(timer), m_busy(busy), m_wanted(std::move(wanted))
    {
        m_timer.stop();
        m_busy = true;
    }
    ~TimerPause()
    {
        m_busy = false;
        // The timer restarts only if NoRestart was not called and `wanted` still asks for it at
        // that moment.
        if (m_restart && m_wanted())
            m_timer.start();
    }
    void NoRestart() { m_restart = false; }

private:
    QTimer& m_timer;
    bool& m_busy;
    std::function<bool()> m_wanted;
    bool m_restart = true;
};

} // namespace

WorkgroupArea::WorkgroupArea(const vmq::ProgramRun& run, vmq::MessageDialogs& messages,
    const vmq::ProgramOptions& options, const vmq::SlotService& slotService, QTimer& intercomTimer, QTimer& lazySyncTimer,
    const vmq::WorkgroupTimerChoice& timerChoice, Services services, QObject* parent)
    : QObject(parent)
    , m_run(run)
    , m_messages(messages)
    , m_options(options)
    , m_slots(slotService)
    , m_intercomTimer(intercomTimer)
    , m_lazySyncTimer(lazySyncTimer)
    , m_timerChoice(timerChoice)
    , m_services(std::move(services))
{
    setObjectName("WorkgroupArea");
    connect(&m_intercomTimer, &QTimer::timeout, this, &WorkgroupArea::tmrIntercomTimer);
    // The timers are only connected here; they are not started.
    connect(&m_lazySyncTimer, &QTimer::timeout, this, &WorkgroupArea::tmrLazySyncTimer);
}

bool WorkgroupArea::IsFolderWriteProtected(const std::string& folder) const
{
    // An injected service takes precedence; otherwise the platform check runs.
    return m_services.isFolderWriteProtected ? m_services.isFolderWriteProtected(folder)
                                             : vmq::IsFolderWriteProtected(folder);
}

bool WorkgroupArea::IsDriveWriteProtected(char letter) const
{
    return m_services.isDriveWriteProtected ? m_services.isDriveWriteProtected(letter)
                                            : vmq::IsDriveWriteProtected(letter);
}

void WorkgroupArea::Pause(int milliseconds) const
{
    // An injected pause replaces the blocking sleep of the calling thread.
    if (m_services.pause)
        m_services.pause(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

bool WorkgroupArea::RegisterMarker(const std::string& driveFile, bool asReader)
{
    // Without workgroup mode there is nothing to register, which counts as success.
    if (!m_options.Workgroup)
        return true;
    vmq::WorkgroupMarker marker(q(driveFile));
    if (marker.Path().isEmpty())
        return false;
    try {
        // A folder the user may not write to gets no marker; the drive opens all the same.
        if (IsFolderWriteProtected(QFileInfo(marker.Path()).path().toStdString()))
            return false;
    } catch (...) {
        // Any exception from the folder check is logged and treated as a failed registration.
        vmq::LogCaughtException("checking the workgroup marker's folder");
        return false;
    }
    if (!marker.Load())
        return false;
    // A reader is added to the list, while a writer entry replaces the previous writer.
    if (asReader)
        marker.AddReader(m_identity);
    else
        marker.SetWriter(m_identity);
    return marker.Save();
}

bool WorkgroupArea::UnregisterMarker(const std::string& driveFile, bool wasReadOnly)
{
    if (!m_options.Workgroup)
        return true;
    vmq::WorkgroupMarker marker(q(driveFile));
    // A marker that cannot be read, or does not exist, leaves nothing to remove and still gives
    // true.
    if (!marker.Load() || !marker.Exists())
        return true;
    // If this identity is not listed, nothing is written.
    const bool removed = wasReadOnly ? marker.RemoveReader(m_identity) : marker.RemoveWriter(m_identity);
    if (!removed)
        return true;
    // Messages addressed to this computer are removed together with its entry.
    marker.RemoveMessages(m_identity);
    // A marker that cannot be written keeps the entry; the next opener simply overwrites or adds.
    (void)marker.Save();
    return true;
}

bool WorkgroupArea::UnregisterMarkerOfSlot(int slot)
{
    const vmq::SlotTable& table = m_slots.Table();
    // Out-of-range and free slots are not an error.
    if (slot < 0 || slot >= vmq::SlotTable::Count || table[slot].IsFree())
        return true;
    return UnregisterMarker(table[slot].Path, table[slot].ReadOnly);
}

bool WorkgroupArea::UnregisterAllMarkers()
{
    const vmq::SlotTable& table = m_slots.Table();
    // Every occupied slot is unregistered; a failure does not stop the loop, and the result is
    // always true.
    for (int i = 0; i < vmq::SlotTable::Count; ++i)
        if (!table[i].IsFree())
            UnregisterMarker(table[i].Path, table[i].ReadOnly);
    return true;
}

bool WorkgroupArea::IsWriterElsewhere(const std::string& driveFile) const
{
    vmq::WorkgroupMarker marker(q(driveFile));
    // An unreadable or absent marker counts as no other writer, so the drive opens without a
    // question.
    if (!marker.Load() || !marker.Exists())
        return false;
    const QString writer = marker.Writer();
    return !writer.isEmpty() && writer != m_identity;
}

bool WorkgroupArea::IsWriterFree(const std::string& driveFile) const
{
    vmq::WorkgroupMarker marker(q(driveFile));
    // A marker that cannot be read now says nothing about its writer.
    return marker.Load() && marker.Writer().isEmpty();
}

void WorkgroupArea::LeaveMessageForWriter(const std::string& driveFile, const QString& text)
{
    vmq::WorkgroupMarker marker(q(driveFile));
    if (!marker.Load())
        return;
    const QString writer = marker.Writer();
    if (writer.isEmpty())
        return;
    marker.AddMessage(writer, text);
    if (!marker.Save())
        return;
    // Each drive file is remembered once, so the intercom timer can announce when its writer has
    // released it.
    if (!m_messagesLeft.contains(q(driveFile)))
        m_messagesLeft << q(driveFile);
}

bool WorkgroupArea::TakeOwnMessages(const std::string& driveFile, QString& text)
{
    text.clear();
    vmq::WorkgroupMarker marker(q(driveFile));
    if (!marker.Load() || !marker.HasMessagesFor(m_identity))
        return false;
    const QString messages = marker.MessagesFor(m_identity);
    marker.RemoveMessages(m_identity);
    // Taken only when they are gone from the marker, so that no message is shown twice.
    if (!marker.Save())
        return false;
    text = messages;
    // True only when the text is not empty.
    return !text.isEmpty();
}

bool WorkgroupArea::CheckWriteConflict(const std::string& driveFile)
{
    // No question is asked when read-only was chosen, workgroup or cloud intercom is off, the file
    // is outside the cloud folder, or no other computer writes. A true result means the drive is
    // not opened.
    if (m_readOnlyChosen || !m_options.Workgroup || !m_options.InterComCloud
        || !m_slots.IsInCloudFolder(driveFile) || !IsWriterElsewhere(driveFile))
        return false;
    bool open = false, message = false, none = true;
    // Unanswered, the question closes itself as a cancel.
    m_messages.AskWithButtons(kConflictQuestion, "Öffnen", "Nachricht", "Abbruch", open, message, none, true,
        kConflictAnswerSeconds, vmq::mrCancel);
    // Open goes on with the drive; a message and a cancel both return true, so the drive is not
    // opened for writing.
    if (open)
        return false;
    if (message) {
        QString text = "Bitte das Laufwerk freigeben!";
        // Nothing is sent when the input is cancelled.
        if (m_messages.InputQuery("Nachricht an Schreiber", "Kurznachricht", text))
            LeaveMessageForWriter(driveFile, text);
    }
    return true;
}

void WorkgroupArea::tmrIntercomTimer()
{
    if (m_inIntercom)
        return;
    TimerPause pause(m_intercomTimer, m_inIntercom, [this] { return m_timerChoice.IntercomWanted(); });
    // When the program is ending, the timer stays stopped.
    if (m_run.Ending()) {
        pause.NoRestart();
        return;
    }
    const vmq::SlotTable& table = m_slots.Table();
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        // Only slots opened for writing collect messages, since messages are addressed to the
        // writer.
        if (table[i].IsFree() || table[i].ReadOnly)
            continue;
        // Copied out of the table before any message is shown.
        const std::string letter = table[i].Letter;
        const std::string path = table[i].Path;
        QString messages;
        if (TakeOwnMessages(path, messages))
            m_messages.ShowWarningMessage(
                kMessageReceived.arg(q(letter).toHtmlEscaped(), q(path).toHtmlEscaped(), messages.toHtmlEscaped()));
    }
    // Walked backwards so that removeAt does not shift entries still to visit; the index is
    // checked against the current size before each use.
    for (int i = int(m_messagesLeft.size()) - 1; i >= 0; --i) {
        if (i >= m_messagesLeft.size())
            continue;
        const QString file = m_messagesLeft[i];
        // An unreadable marker keeps the entry for the next tick.
        if (!IsWriterFree(file.toStdString()))
            continue;
        m_messagesLeft.removeAt(i);
        m_messages.ShowInfoMessage(kWriterFreed.arg(file.toHtmlEscaped()));
    }
}

void WorkgroupArea::tmrLazySyncTimer()
{
    if (m_inLazySync)
        return;
    TimerPause pause(m_lazySyncTimer, m_inLazySync, [this] { return m_timerChoice.LazySyncWanted(); });
    if (m_run.Ending()) {
        pause.NoRestart();
        return;
    }
    // The write test makes the system look at a read-only drive again.
    const vmq::SlotTable& table = m_slots.Table();
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        // Only occupied read-only slots that have a drive letter are tested.
        if (table[i].IsFree() || !table[i].ReadOnly || table[i].Letter.empty())
            continue;
        (void)IsDriveWriteProtected(table[i].Letter[0]);
        // The test's result is not used; one pause follows each drive tested.
        Pause(kLazySyncPauseMs);
    }
}
