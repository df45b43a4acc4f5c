/*
 * Turns the window's open and close requests into calls on short-lived helpers. Each `MountDrive`
 * builds a fresh `DriveOpener` and each close a fresh `DriveCloser`, both over the engine from
 * `OpenCloseEngine()` and the shared slot service. Every open from buttons, history, dialogs,
 * drops and found media goes through `OpenDrive`, which runs the workgroup and offer steps before
 * mounting. A successful mount comes back through `DriveNotices::mounted` into `AfterMount`, which
 * fills the slot and passes the news on. `m_fileToOpen` carries the drive file between the label,
 * the dialogs and opens made without their own arguments.
 */
#include "mainwindow/drives/DriveOperations.h"

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/common/DialogFolder.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/UncPath.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/drives/SignatureOffer.h"
#include "mainwindow/drives/WriteConflictCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "platform/DialogSeam.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace vmq {

DriveOperations::DriveOperations(vmq::SlotService& slotService, vmq::KeyArea& keys, vmq::DriveEngine& engine,
    MessageDialogs& messages, const ProgramOptions& options, const ProgramRun& run, DriveCloser::Filter filter,
    QWidget* window, std::shared_ptr<vmq::OpenCloseEngine> openClose, DriveCloser::Pause closePause)
    : QObject(window)
    , m_slots(slotService)
    , m_keys(keys)
    , m_messages(messages)
    , m_options(options)
    , m_run(run)
    , m_filter(std::move(filter))
    , m_window(window)
    , m_driveEngine(engine)
    , m_engine(std::move(openClose))
    , m_closePause(std::move(closePause))
{
    // The opener only emits `mounted`; this connection is the only place the slot gets filled
    // after an open.
    connect(&m_notices, &DriveNotices::mounted, this, &DriveOperations::AfterMount);
    setObjectName("DriveOperations");
    acUnmount = named(new QAction("Schließen", this), "acUnmount");
    acBrutalUnmount = named(new QAction("Mit Nachdruck schließen", this), "acBrutalUnmount");
    acUnmountAll = named(new QAction("Alle Schließen", this), "acUnmountAll");
    connect(acUnmount, &QAction::triggered, this, [this] { acUnmountExecute(); });
    connect(acBrutalUnmount, &QAction::triggered, this, [this] { acBrutalUnmountExecute(); });
    connect(acUnmountAll, &QAction::triggered, this, [this] { acUnmountAllExecute(); });
}

DriveOperations::~DriveOperations() = default;

vmq::OpenCloseEngine& DriveOperations::OpenCloseEngine()
{
    // The injected engine wins whenever one was given; the DLL-backed engine is used only
    // otherwise.
    if (m_engine)
        return *m_engine;
    return m_driveEngine;
}

bool DriveOperations::HasEngine() const
{
    // An injected engine counts as present even when the real engine never loaded.
    return m_engine != nullptr || m_driveEngine.Loaded();
}

vmq::VolumeProbe& DriveOperations::VolumeProbe()
{
    // Built lazily and bound to whichever engine was current at that moment; `ForgetProbedVolumes`
    // drops it so the next call builds a new one.
    if (!m_probe)
        m_probe = std::make_unique<vmq::VolumeProbe>(OpenCloseEngine());
    return *m_probe;
}

bool DriveOperations::MountDrive(const MountRequest& request)
{
    // No `Disks` is passed, so the opener uses `Disks::Real()`. The key prompt is handed to the
    // key area as a QString, and the workgroup may be null.
    DriveOpener opener(OpenCloseEngine(), m_keys.Material(), VolumeProbe(), m_slots, m_options, m_messages, m_notices,
        [this](int kind, bool retry, const std::string& prompt) { return m_keys.GetPassword(kind, retry, q(prompt)); },
        m_workgroup);
    // Copied on every call, so an open without its own arguments takes the file to open as it
    // stands right now.
    opener.SetFileToOpen(m_fileToOpen.toStdString());
    return opener.MountDrive(request);
}

void DriveOperations::AfterMount(const std::string& letter, const std::string& file, int slot)
{
    // The slot is filled before any notice is emitted.
    m_slots.FillOpenedSlot(letter, file, slot);
    if (m_options.Waveopen)
        emit m_notices.beep();
    // The second argument is false while the wizard mounts its own drive.
    emit m_notices.opened(slot, !m_mountForWizard);
    emit m_notices.freeSlotsChanged();
}

vmq::DriveOpenSteps DriveOperations::OpenSteps()
{
    return vmq::DriveOpenSteps(OpenCloseEngine(), VolumeProbe());
}

bool DriveOperations::IsFileOrDevicePresent(const std::string& path)
{
    return OpenSteps().IsFileOrDevicePresent(path);
}

int32_t DriveOperations::ProbeVolume(const std::string& path, int64_t& offset)
{
    return VolumeProbe().ProbeVolume(path, offset);
}

bool DriveOperations::ProbeNewFormat(const std::string& path, int64_t& offset)
{
    const int32_t version = ProbeVolume(path, offset);
    // Zero or below means the probe found no drive. Versions 1 and 3 fall through silently and
    // return false, for example version 3 gives false with no message.
    if (version <= 0) {
        m_messages.ShowErrorMessage("Entweder ist die Datei durch eine andere Anwendung blockiert oder es handelt sich um "
                                    "eine ungültige Velmorande Quor Datei!");
        return false;
    }
    if (version == 2) {
        m_messages.ShowErrorMessage("Funktion setzt neues Velmorande Quor Format voraus!");
        return false;
    }
    return version > 3;
}

bool DriveOperations::IsNewFormat(const std::string& path, int64_t& offset)
{
    return ProbeVolume(path, offset) > 3;
}

bool DriveOperations::IsUncPath(const std::string& path)
{
    return vmq::IsUncPath(path);
}

void DriveOperations::SetFileToOpen(const QString& file)
{
    m_fileToOpen = file;
    emit fileToOpenChanged(file);
}

QString DriveOperations::ChooseDriveFile()
{
    QFileDialog openTraeger(m_window);
    openTraeger.setObjectName("openTraeger");
    openTraeger.setFileMode(QFileDialog::ExistingFile);
    openTraeger.setNameFilters({ "Quor Laufwerke (*.vmqy *.vmq)", "Alle Dateien (*)" });
    StartInFolder(openTraeger, m_openDialogFolder);
    if (execDialog(openTraeger) != QDialog::Accepted || openTraeger.selectedFiles().isEmpty())
        return {};
    return openTraeger.selectedFiles().first();
}

bool DriveOperations::ReportAlreadyOpen(const QString& file)
{
    // The match is made by the slot table, not by comparing the path strings here.
    const int slot = m_slots.Table().SlotIndexOfPath(file.toStdString());
    if (slot < 0)
        return false;
    m_messages.ShowErrorMessage(QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(m_slots[slot].Letter)));
    return true;
}

void DriveOperations::OpenChosenFile(const QString& file, const QString& letter)
{
    // The label shows the last chosen file; the dialog starts at the user's home from now on.
    SetFileToOpen(file);
    m_openDialogFolder = QDir::homePath(); // the start of the user's own files
    OpenTheFileToOpen(file, letter);
}

OpenOutcome DriveOperations::OpenDrive(const MountRequest& given, PreOpen pre, const Prepare& prepare)
{
    MountRequest request = given;
    // Without its own arguments the request opens the file to open, so the conflict check and
    // offer look at that file.
    const std::string file = request.useArguments ? request.file : m_fileToOpen.toStdString();
    // PreOpen::None skips every step. Without a workgroup the conflict test is skipped, but the
    // offer still runs.
    if (pre != PreOpen::None && m_workgroup && m_workgroup->CheckWriteConflict(file))
        return OpenOutcome::WriteConflict;
    if (pre == PreOpen::ConflictAndOffer || pre == PreOpen::ConflictAndKeyOffer) {
        // The offer may open the drive itself (a key exchange): then it is not opened twice. Whatever
        // it decides, the road looks whether the drive opened.
        if (m_offer)
            (void)m_offer->OfferSignatureOrKeyExchange(file, pre == PreOpen::ConflictAndKeyOffer);
        // This reports Opened when a slot already holds the file after the offer, even if the
        // offer did not open it itself.
        if (m_slots.Table().SlotIndexOfPath(file) >= 0)
            return OpenOutcome::Opened;
    }
    // `prepare` runs only once the steps have let the open through, and it works on the local
    // copy.
    if (prepare)
        prepare(request);
    return MountDrive(request) ? OpenOutcome::Opened : OpenOutcome::NotOpened;
}

void DriveOperations::OpenTheFileToOpen(const QString& file, const QString& letter)
{
    MountRequest request;
    // An empty letter leaves `useArguments` false, so the opener takes the file to open and the
    // last free letter.
    if (!letter.isEmpty()) {
        request.useArguments = true;
        request.file = file.toStdString();
        request.letter = letter.toStdString();
        request.readOnly = m_slots.ReadOnlyChosen();
    }
    OpenDrive(request, PreOpen::ConflictAndOffer);
    // The slot is looked up again after the open, so it reflects whatever the open actually did.
    m_slots.SelectSlot(m_slots.Table().SlotIndexOfPath(file.toStdString()));
}

void DriveOperations::btnTraegerdateiClick()
{
    // `DropDownSlot` is reset to -1 in both outcomes, so the next click takes the dialog branch.
    if (m_slots.DropDownSlot() != -1) {
        // A history entry was chosen for a slot: it is the file to open already, under the letter
        // chosen in the drive list or in the slot menu, as the menu's own file button opens.
        const QString file = m_fileToOpen;
        if (!ReportAlreadyOpen(file))
            OpenChosenFile(file, m_slots.ChosenLetter());
        m_slots.SetDropDownSlot(-1);
        return;
    }
    const QString file = ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    OpenChosenFile(file);
}

void DriveOperations::lblTraegerdateiClick()
{
    const QString file = m_fileToOpen;
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    OpenTheFileToOpen(file);
}

void DriveOperations::OpenHistoryEntry(const QString& file, int slot)
{
    SetFileToOpen(file);
    // The file to open is updated even when the slot is out of range or busy; only the open is
    // skipped.
    if (slot < 0 || slot >= SlotTable::Count || !m_slots[slot].IsFree())
        return;
    m_slots.SetSelectedSlot(-1);
    emit m_notices.driveToolsHidden();
    emit m_notices.slotButtonReleased(slot);
    // With Ctrl held, the slot's menu is shown instead of opening the drive.
    if (IsCtrlKeyDown()) {
        emit m_notices.openMenuRequested(slot);
        return;
    }
    m_slots.TakeChosenLetter();
    btnTraegerdateiClick();
}

void DriveOperations::OpenDriveFileDialog(const QString& path)
{
    // A given path is used only if it names an existing file; otherwise the dialog asks for one.
    QString file = (!path.isEmpty() && QFileInfo(path).isFile()) ? path : ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    m_openDialogFolder = QDir::homePath(); // the start of the user's own files
    MountRequest request;
    request.kind = MountKind::GivenFile;
    request.useArguments = true;
    request.file = file.toStdString();
    request.letter = m_slots.ChosenLetter().toStdString();
    request.readOnly = m_slots.ReadOnlyChosen();
    // The slot is selected when the open succeeded or when some slot already holds the file.
    if (OpenDrive(request, PreOpen::ConflictAndOffer) != OpenOutcome::Opened
        && m_slots.Table().SlotIndexOfPath(file.toStdString()) < 0)
        return;
    m_slots.SelectSlot(m_slots.Table().SlotIndexOfPath(file.toStdString()));
}

void DriveOperations::OpenDriveWithFileDialog()
{
    OpenDriveFileDialog(QString());
}

void DriveOperations::PostDelayedMount(const TDelayMount& drive)
{
    // Only one pending drop is kept. A second post before the timer fires replaces it, and both
    // timer calls then read the second drop.
    m_delayMount = drive;
    // The drop has to finish in the source program before the open asks anything.
    QTimer::singleShot(110, this, [this] { HandleDelayedMount(); });
}

void DriveOperations::HandleDelayedMount()
{
    MountRequest request;
    request.kind = MountKind::GivenFile;
    request.useArguments = true;
    request.file = m_delayMount.file;
    request.letter = m_delayMount.letter;
    request.readOnly = m_delayMount.readOnly;
    // A drop runs only the workgroup conflict test, without the signature or key offer.
    OpenDrive(request, PreOpen::Conflict);
}

void DriveOperations::OpenFoundDriveFile(const std::string& path)
{
    vmq::MountRequest request;
    request.kind = MountKind::GivenFile;
    request.useArguments = true;
    request.file = path;
    request.letter = m_slots.ChosenLetter().toStdString();
    // A found medium is always opened for writing, whatever read-only choice the slots hold.
    request.readOnly = false;
    // The road tells its own failures.
    (void)OpenDrive(request, vmq::PreOpen::ConflictAndOffer,
        [this, path](vmq::MountRequest&) { SetFileToOpen(QString::fromStdString(path)); });
}

DriveCloser DriveOperations::closer()
{
    // A new closer is built for each close, so it always sees the current engine.
    return DriveCloser(OpenCloseEngine(), m_slots, m_run, m_options, m_messages, m_notices, m_filter, m_closePause);
}

bool DriveOperations::UnmountDrive(bool forced)
{
    return closer().UnmountDrive(forced);
}

bool DriveOperations::UnmountAllDrives(bool forced)
{
    return closer().UnmountAllDrives(forced);
}

void DriveOperations::UnmountAllDrives()
{
    acUnmountAllExecute();
}

void DriveOperations::acUnmountExecute()
{
    UnmountDrive(false);
}

void DriveOperations::acBrutalUnmountExecute()
{
    UnmountDrive(true);
}

void DriveOperations::acUnmountAllExecute()
{
    // The close-all action is forced only when the emergency option is set.
    UnmountAllDrives(m_options.Emergency);
}

void DriveOperations::CloseSlotDrive(int index, bool forced)
{
    m_slots.SetSelectedSlot(index);
    UnmountDrive(forced);
}

void DriveOperations::SelectSlotOf(const std::string& path)
{
    m_slots.SelectSlot(m_slots.Table().SlotIndexOfPath(path));
}

bool DriveOperations::CloseSlot(int slot, bool forced)
{
    m_slots.SetSelectedSlot(slot);
    return UnmountDrive(forced);
}

void DriveOperations::CloseSlotDriveKeepingSelection(int index)
{
    const int selected = m_slots.SelectedSlot();
    CloseSlotDrive(index);
    // The previous selection is restored even if that slot's drive was the one just closed.
    m_slots.SetSelectedSlot(selected);
}

} // namespace vmq
