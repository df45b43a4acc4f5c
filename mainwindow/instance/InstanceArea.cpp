/*
 * Runs the single-instance side of the program: a second start hands its command line to the
 * running instance through a mail box, and the running instance checks, decodes and acts on it.
 * ForwardToRunningInstance uses the named mutex to decide whether this start is the first; if it
 * is not, it joins the arguments and sends them, retrying for a while. receiverNewMessage lets a
 * message through only after the application lock check and only from this computer and an
 * accepted user, and HandleMessage then dispatches it by a two-letter command. Requests to the
 * window go out as signals, and drives are opened through the drive road.
 */
#include "mainwindow/instance/InstanceArea.h"

#include "core/CommandLine.h"
#include "core/ElevatedRestart.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/DialogSeam.h"
#include "mainwindow/instance/InstanceRules.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/services/ApplicationLockCheck.h"
#include "mainwindow/services/SlotService.h"
#include "platform/FailureLog.h"
#include "platform/NamedMutex.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>

namespace vmq {

namespace {

// True when stat succeeds on the path, for a file or a device alike; any stat failure counts as
// absent.
bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

const QString kAdminQuestion = "Um diese Funktionen ausführen zu können, benötigt Velmorande Quor "
                               "<b>Administratorrechte</b>!\r\nSoll Velmorande Quor mit Administratorrechten neu "
                               "gestartet werden?";
const QString kNoRights = "Sie haben nicht die nötigen Rechte um diese Änderungen vorzunehmen.\r\nWenden Sie sich an "
                          "Ihren Systemadministrator! ";

const QString kHandOverQuestion = QString::fromUtf8(
    "Eine andere Anwendung möchte das aktuelle Passwort setzen.\r\nSoll die Übergabe durchgeführt werden?");

// A forwarded close must not leave the running program quiet: every later question would be
// answered No and every error stay unseen.
class QuietDuringClose {
public:
    // Saves the quiet and silent-close states and then turns both on; the destructor puts them
    // back unless keep() was called, which leaves them on for the program's end.
    QuietDuringClose(MessageDialogs& messages, ProgramRun& run)
        : m_messages(messages)
        , m_run(run)
        , m_quiet(messages.Quiet())
        , m_silent(run.SilentClose)
    {
        messages.SetQuiet(true);
        run.SilentClose = true;
    }
    void keep() { m_keep = true; }
    ~QuietDuringClose()
    {
        if (!m_keep) {
            m_messages.SetQuiet(m_quiet);
            m_run.SilentClose = m_silent;
        }
    }

private:
    MessageDialogs& m_messages;
    ProgramRun& m_run;
    bool m_quiet, m_silent, m_keep = false;
};

} // namespace

InstanceArea::InstanceArea(DriveRoad& road, ProgramRun& run, ApplicationLockCheck& lock, KeyMaterial& keys, const Desktop& desktop,
    NamedMutex& mutex, MessageDialogs& messages, const SlotService& slotService, QObject* parent)
    : QObject(parent)
    , m_road(road)
    , m_run(run)
    , m_lock(lock)
    , m_keys(keys)
    , m_desktop(desktop)
    , m_mutex(mutex)
    , m_messages(messages)
    , m_slots(slotService)
    , m_key(kDefaultInstanceKey)
{
}

InstanceArea::~InstanceArea()
{
    DeactivateReceiver();
}

bool InstanceArea::ActivateReceiver()
{
    // The receiver is made only once; later calls just switch it on again, keeping its mail box,
    // its 500 ms check interval and its handler.
    if (!m_receiver) {
        m_receiver = std::make_unique<TALMailSlot>();
        m_receiver->SetMailBox(kMailBox);
        m_receiver->SetCheckInterval(500);
        // The arguments are reordered: receiverNewMessage takes the text before the user.
        m_receiver->OnNewMessage = [this](TALMailSlot*, const std::string& computer, const std::string& user,
                                       const std::string& text) { receiverNewMessage(computer, text, user); };
    }
    m_receiver->SetActive(true);
    // The result tells whether the receiver really became active, not only that it was asked to.
    return m_receiver->Active();
}

void InstanceArea::DeactivateReceiver()
{
    if (m_receiver)
        m_receiver->SetActive(false);
}

bool InstanceArea::ReceiverActive() const
{
    return m_receiver && m_receiver->Active();
}

void InstanceArea::receiverNewMessage(const std::string& computer, const std::string& text, const std::string& user)
{
    // The lock stays on: the password only lets this message through.
    if (!m_lock.CheckApplicationLock(true))
        return;
    // The user is the name of the uid the kernel attached to the datagram.
    if (QString::fromStdString(computer).compare(QString::fromStdString(TALMailSlot::ComputerName()), Qt::CaseInsensitive) != 0)
        return;
    // Only messages from a user the receiver accepts get through; with no receiver, none do.
    if (!m_receiver || !m_receiver->AcceptsUser(user))
        return;
    // fields[0] holds the command and the other three its arguments, in the positions
    // HandleMessage reads.
    std::array<SecureString, 4> fields;
    // A message that does not decode with the instance key is dropped without a word.
    if (!DecodeInstanceMessage(text, m_key, fields))
        return;
    HandleMessage(fields);
}

void InstanceArea::HandleMessage(const std::array<SecureString, 4>& fields)
{
    // PA runs a forwarded command line as one from another instance; TF brings the window forward;
    // NP and KD hand over a password, KD with a key file; MT opens a file on a letter; MO sets the
    // key first and then opens.
    const std::string_view command = fields[0].view();
    if (command == "PA") {
        SetStoredCommandLine(std::string(fields[1].view()));
        ProcessCommandLine(true);
    } else if (command == "TF") {
        emit bringToFrontRequested();
    } else if (command == "NP") {
        AskForHandedOverPassword(fields[1].view(), nullptr);
    } else if (command == "KD") {
        const std::string keyFile(fields[2].view());
        AskForHandedOverPassword(fields[1].view(), &keyFile);
    } else if (command == "MT") {
        OpenFromMessage(std::string(fields[1].view()), DriveLetterOf(fields[2].view()), false);
    } else if (command == "MO") {
        m_keys.setCurrentKey(fields[1].view());
        // "NNN" in the letter field means fields[2] holds a whole mount command text, which gives
        // the file, the letter and the read-only flag.
        if (fields[3].view() != "NNN") {
            OpenFromMessage(std::string(fields[2].view()), DriveLetterOf(fields[3].view()), false);
        } else {
            const MountCommandText mount = ReadMountCommandText(fields[2].view());
            OpenFromMessage(mount.driveFile, mount.letter, mount.readOnly);
        }
    }
    // "EF" and unknown commands: nothing.
}

void InstanceArea::AskForHandedOverPassword(std::string_view password, const std::string* keyFile)
{
    // The window comes forward before the question so the user sees what is being asked.
    emit bringToFrontRequested();
    if (m_messages.AskQuestion(kHandOverQuestion) != mrYes)
        return;
    KeyMaterial& keys = m_keys;
    // With a key file the password is only cached together with it, and the hand-over flags below
    // keep their values.
    if (keyFile) {
        keys.SetCachedPassword(password, *keyFile);
        return;
    }
    // Without a key file the password becomes the current key, marked as handed over and not read
    // from a key file.
    keys.setCurrentKey(password);
    keys.keyFromKeyFile = false;
    keys.keyHandedOver = true;
}

void InstanceArea::OpenFromMessage(const std::string& file, const std::string& letter, bool readOnly)
{
    // With no file, or with a file already open in a slot, the only effect is to bring the window
    // forward.
    if (file.empty() || m_slots.Table().SlotIndexOfPath(file) >= 0) {
        emit bringToFrontRequested();
        return;
    }
    MountRequest request;
    request.kind = MountKind::GivenFile;
    request.useArguments = true;
    request.file = file;
    request.letter = letter;
    request.readOnly = readOnly;
    // Only a write conflict brings the window forward; other outcomes change nothing here.
    if (m_road.OpenDrive(request, PreOpen::Conflict) == OpenOutcome::WriteConflict)
        emit bringToFrontRequested();
}

bool InstanceArea::ProcessCommandLine(bool fromOtherInstance)
{
    // With no stored parameters there is nothing to do, and the result is false.
    if (StoredParamCount() < 1)
        return false;
    SecureString password;
    const CommandLineRequest r = ReadCommandLineRequest(password);
    KeyMaterial& keys = m_keys;
    // The line's password becomes the current key first, so a key file read below can replace it.
    if (r.hasPassword)
        keys.setCurrentKey(password.view());
    if (r.hasKeyFile) {
        // A file that is not there gives no key text: a password of "p=" stays.
        SecureString key;
        const KeyTextFile read = ReadKeyTextFile(r.keyFile, key);
        if (read == KeyTextFile::Read)
            keys.setCurrentKey(key.view());
        else if (read == KeyTextFile::Unreadable)
            keys.ClearCurrentKey();
    }
    // "qa" treats a forwarded line as a fresh start; "q" only counts on the own start.
    const bool asOwnStart = !fromOtherInstance || r.quitAlways;
    // Example: "q" forwarded from another instance gives asOwnStart false and quit false, so the
    // running program stays; "qa" forwarded gives both true.
    const bool quit = r.quitAlways || (r.quit && !fromOtherInstance);

    if (r.closeAll || r.closeLetter) {
        // Messages stay quiet while the drives close; leaving the block restores them unless the
        // program is about to end.
        QuietDuringClose quiet(m_messages, m_run);
        if (asOwnStart)
            emit startHiddenRequested();
        if (r.closeAll) {
            emit closeAllRequested(true);
        } else {
            // A letter without a drive closes nothing (not the slot the user had selected).
            const int slot = r.letter.empty() ? -1 : m_slots.Table().SlotIndexOfLetter(r.letter);
            if (slot >= 0)
                emit closeSlotRequested(slot, true);
        }
        // Example: "close all" ends the program only with quit set, while closing one letter ends
        // it whenever the line counts as the own start.
        const bool ends = r.closeAll ? quit : asOwnStart;
        if (ends) {
            quiet.keep();
            emit endProgramRequested();
        }
        return true;
    }

    const std::string& file = r.driveFile;
    // A file opens when it exists and either its letter is free or the line has just one or two
    // parameters, such as only the file, or the file and a letter already in use.
    const bool letterFree = !r.letter.empty() && m_slots.IsLetterFree(r.letter[0]);
    const bool exists = !file.empty() && pathExists(file);
    if (!exists || !(letterFree || r.paramCount == 1 || r.paramCount == 2)) {
        // With nothing to open, an own start with quit still ends the program.
        if (asOwnStart && quit)
            emit endProgramRequested();
        return false;
    }
    const bool opened = OpenFromCommandLine(file, r.letter, r.readOnly, r.fixedDisk);
    // A line forwarded without "qa" leaves the running window as it is, whatever the open's
    // outcome.
    if (asOwnStart) {
        emit startHiddenRequested();
        if (quit)
            emit endProgramRequested();
    }
    return opened;
}

bool InstanceArea::OpenFromCommandLine(const std::string& file, const std::string& letter, bool readOnly, bool fixed)
{
    // A file already open in a slot gives false with no second open.
    if (m_slots.Table().SlotIndexOfPath(file) >= 0)
        return false;
    MountRequest request;
    request.kind = MountKind::GivenFile;
    request.useArguments = true;
    request.file = file;
    request.letter = letter;
    request.readOnly = readOnly;
    request.forceFixed = fixed;
    // The command line's offer leaves the signature out: only a key by certificate is offered.
    return m_road.OpenDrive(request, PreOpen::ConflictAndKeyOffer) != OpenOutcome::WriteConflict;
}

void InstanceArea::NotifyCompanionBeforeUnmount(const std::string& letter, const std::function<void(int)>& pause)
{
    // The companion is told only when its mutex exists; the message is "DOWN###", the letter, then
    // "###", sent to the local computer ".".
    if (!NamedMutex::exists(kCompanionMutex))
        return;
    TALMailSlot sender;
    sender.SetMailBox(kCompanionMailBox);
    sender.Send(".", "DOWN###" + letter + "###");
    // The pause gives the companion 500 ms before the unmount goes on; with no pause function
    // given there is no wait.
    if (pause)
        pause(500);
}

bool InstanceArea::OfferElevatedRestart(const QString& action)
{
    // When the version check fails, the no-rights error is shown and no question is asked.
    if (!IsMajorVersionAbove5()) {
        m_messages.ShowErrorMessage(kNoRights);
        return false;
    }
    if (m_messages.AskQuestion(kAdminQuestion) != mrYes)
        return false;
    return RestartElevated(action, false);
}

bool InstanceArea::RestartElevated(const QString& action, bool alreadyElevated)
{
    // What the new process reads at start is saved first; a failed save is told and the restart goes on.
    emit saveAllRequested();
    NamedMutex& mutex = m_mutex;
    // Whether the mutex was held is remembered so a failed start can take it back; it is released
    // so the new process can create it as the first instance.
    const bool heldMutex = mutex.isHeld();
    mutex.release();
    // The new process receives the messages of the second starts.
    const bool receiving = ReceiverActive();
    // The receiver is switched off so the new process can take over the mail box.
    if (receiving)
        DeactivateReceiver();

    // Already elevated (or root): the program starts directly; else pkexec asks for the password
    // and becomes the program, or ends when the user refuses.
    const bool throughPkexec = !alreadyElevated && !m_desktop.IsAdministrator();
    const qint64 pid = ElevatedRestart::Start(QCoreApplication::applicationFilePath(), action, throughPkexec);
    // A direct start counts as started once it has a pid; through pkexec, WaitForHandOver waits up
    // to 300000 ms, processing events meanwhile so the window stays responsive.
    const bool started = pid > 0
        && (!throughPkexec
            || ElevatedRestart::WaitForHandOver(pid, "pkexec", 300000, [] { QCoreApplication::processEvents(); }));
    // On failure the mutex is created again only if it had been held, and the receiver is switched
    // back on only if it had been running.
    if (!started) {
        if (heldMutex)
            (void)mutex.create(kMutex);
        if (receiving)
            (void)ActivateReceiver();
        return false;
    }
    // Only a successful start closes this window for the hand-over.
    emit closeForHandOverRequested();
    return true;
}

void InstanceArea::RunElevatedAction(const QString& action)
{
    // Each action code leads to one signal, "upd" to two; an unknown code does nothing.
    if (action == "f")
        emit createWizardRequested();
    else if (action == "w" || action == "e")
        emit partitionWizardRequested(action == "e");
    else if (action == "b")
        emit partitionToolsRequested();
    else if (action == "rf")
        emit settingsPageRequested();
    else if (action == "opf")
        emit overwriteNTInversionRequested();
    else if (action == "uif" || action == "if")
        emit filterModuleSwitchRequested(action == "if");
    else if (action == "upd") {
        // The update runs on the settings page, where its button is.
        emit settingsPageRequested();
        emit updateRequested();
    }
    else if (action == "aes")
        emit aesNiSwitchRequested();
}

bool SendToRunningInstance(const std::string& ownCommandLine, int paramCount, std::string_view key)
{
    TALMailSlot sender;
    sender.SetMailBox(InstanceArea::kMailBox);
    // The body carries the command line and the key, so it is zeroed right after sending, whether
    // or not the send was taken.
    std::string body = HandOverBody(ownCommandLine, paramCount, key);
    const bool taken = sender.Send(".", body);
    std::fill(body.begin(), body.end(), '\0');
    return taken;
}

SecondStart ForwardToRunningInstance(NamedMutex& mutex, const StringList& ownArguments,
    const std::function<std::string()>& messageKey, std::string* refusedArgument, const std::function<void(int)>& pause)
{
    // A mutex that cannot be made at all (no runtime folder) must not keep the program from starting.
    if (mutex.create(InstanceArea::kMutex) || !NamedMutex::exists(InstanceArea::kMutex))
        return SecondStart::First;
    std::string line;
    size_t refused = 0;
    // Joined, "a\" -ua \"b" would be split into switches by the running window.
    if (!JoinCommandLine(ownArguments, line, &refused)) {
        if (refusedArgument)
            *refusedArgument = ownArguments[refused];
        return SecondStart::NotHandedOver;
    }
    // The count leaves out the program name: for example "prog file letter" splits into 3 items,
    // giving 2.
    const int paramCount = static_cast<int>(SplitCommandLine(line).size()) - 1;
    std::string key = messageKey();
    // The running instance may still be starting: its receiver comes after its driver check.
    bool taken = SendToRunningInstance(line, paramCount, key);
    if (!taken)
        LogFailure("handing the command line to the running instance", "its receiver is not there yet; trying again");
    // Sends are retried every kHandOverRetryMs until kHandOverWaitMs have passed; an injected
    // pause takes the place of sleeping the thread.
    for (int waited = 0; !taken && waited < kHandOverWaitMs; waited += kHandOverRetryMs) {
        if (pause)
            pause(kHandOverRetryMs);
        else
            QThread::msleep(kHandOverRetryMs);
        taken = SendToRunningInstance(line, paramCount, key);
    }
    // The line and the key are zeroed on both outcomes before the result is returned.
    std::fill(line.begin(), line.end(), '\0');
    std::fill(key.begin(), key.end(), '\0');
    if (!taken) {
        LogFailure("handing the command line to the running instance", "it did not take it");
        return SecondStart::NotTaken;
    }
    return SecondStart::HandedOver;
}

} // namespace vmq
