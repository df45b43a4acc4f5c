#include "mainwindow/drives/DriveOperations.h"

#include "mainwindow/common/MessageDialogs.h"
#include "core/DiskInfo.h"
#include "mainwindow/common/DialogFolder.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/UncPath.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/drives/DriveOperationsHost.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace vmq {

// The open path's view of the area: its own file to open and AfterMount, the rest from below.
class DriveOperations::OpenSide : public DriveOpenHost {
public:
    explicit OpenSide(DriveOperations& area) : a(area), h(area.m_host) { }

    std::string EngineErrorText(int32_t code) override { return h.EngineErrorText(code); }
    std::string TraegerdateiText() override { return a.m_fileToOpen.toStdString(); }
    bool ReadOnlyChosen() override { return h.ReadOnlyChosen(); }
    bool ReadOnlyOldVolumes() override { return a.m_options.OldReadOnly; }
    bool MountAsFixedDisk() override { return a.m_options.MountAsFixedDisk; }
    std::string KeyDiskPath() override { return a.m_options.KeyDiskPath.trimmed().toStdString(); }
    int FirstFreeSlot() override { return h.Slots().FirstFreeSlot(); }
    std::string LastFreeLetter() override { return h.LastFreeLetter(); }
    void FillFreeDriveLetters() override { h.FillFreeDriveLetters(); }
    bool IsLetterFree(char letter) override { return h.IsLetterFree(letter); }
    void AfterMount(const std::string& letter, const std::string& file, int slot) override { a.AfterMount(letter, file, slot); }
    void UpdateTrayIcon() override { h.UpdateTrayIcon(); }
    bool GetPassword(int kind, bool retry, const std::string& prompt) override { return h.GetPassword(kind, retry, prompt); }
    int64_t FreeBytesOfPath(const std::string& path) override
    {
        int64_t total = 0, free = 0;
        return DriveLetters::diskSpaceOfPath(path, &total, &free) ? free : -1;
    }
    std::string DriveRootOfPath(const std::string& path) override
    {
        const char letter = DriveLetters::letterOfPath(path);
        return letter ? std::string(1, letter) + ":\\" : path.substr(0, 1) + ":\\";
    }
    bool IsOnFixedOrRemoteDrive(const std::string& path) override
    {
        const TDriveType type = DriveTypeOfFolder(QFileInfo(q(path)).absolutePath().toStdString());
        return type == dtFixed || type == dtNetwork;
    }
    void SendMessageToWriter(const std::string& file, const std::string& text) override { h.SendMessageToWriter(file, text); }

private:
    DriveOperations& a;
    DriveOperationsHost& h;
};

DriveOperations::DriveOperations(vmq::DriveEngine& engine, DriveOperationsHost& host, MessageDialogs& messages,
    const ProgramOptions& options, QWidget* window, std::shared_ptr<vmq::OpenCloseEngine> openClose,
    DriveCloser::Pause closePause)
    : QObject(window)
    , m_host(host)
    , m_messages(messages)
    , m_options(options)
    , m_window(window)
    , m_driveEngine(engine)
    , m_engine(std::move(openClose))
    , m_closePause(std::move(closePause))
{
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
    if (m_engine)
        return *m_engine;
    return m_driveEngine;
}

bool DriveOperations::HasEngine() const
{
    return m_engine != nullptr || m_driveEngine.Loaded();
}

vmq::VolumeProbe& DriveOperations::VolumeProbe()
{
    if (!m_probe)
        m_probe = std::make_unique<vmq::VolumeProbe>(OpenCloseEngine());
    return *m_probe;
}

bool DriveOperations::MountDrive(const MountRequest& request)
{
    OpenSide side(*this);
    DriveOpener opener(OpenCloseEngine(), m_host.Keys(), VolumeProbe(), side, m_messages);
    return opener.MountDrive(request);
}

void DriveOperations::AfterMount(const std::string& letter, const std::string& file, int slot)
{
    m_host.FillOpenedSlot(letter, file, slot);
    m_host.ShowDriveStatus(letter);
    if (m_options.Waveopen)
        m_host.Beep();
    if (!m_mountForWizard)
        m_host.ApplyDriveToolsAfterMount(letter + ":\\", slot);
    m_host.UpdateFavouritesOpened(file, m_host.Slots()[slot].ReadOnly);
    m_host.AddToHistory(file);
    m_host.UpdateHistoryArrows();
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
    const int slot = m_host.Slots().SlotIndexOfPath(file.toStdString());
    if (slot < 0)
        return false;
    m_messages.ShowErrorMessage(QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(m_host.Slots()[slot].Letter)));
    return true;
}

void DriveOperations::OpenChosenFile(const QString& file, const QString& letter)
{
    // The label shows the last chosen file; the dialog starts at the user's home from now on.
    SetFileToOpen(file);
    m_openDialogFolder = QDir::homePath(); // the start of the user's own files
    OpenTheFileToOpen(file, letter);
}

OpenOutcome DriveOperations::OpenDrive(MountRequest request, PreOpen pre, const Prepare& prepare)
{
    const std::string file = request.useArguments ? request.file : m_fileToOpen.toStdString();
    if (pre != PreOpen::None && m_host.WorkgroupWriteConflict(file))
        return OpenOutcome::WriteConflict;
    if (pre == PreOpen::ConflictAndOffer || pre == PreOpen::ConflictAndKeyOffer) {
        // The offer may open the drive itself (a key exchange): then it is not opened twice.
        m_host.OfferSignatureOrKeyExchange(file, pre == PreOpen::ConflictAndKeyOffer);
        if (m_host.Slots().SlotIndexOfPath(file) >= 0)
            return OpenOutcome::Opened;
    }
    if (prepare)
        prepare(request);
    return MountDrive(request) ? OpenOutcome::Opened : OpenOutcome::NotOpened;
}

void DriveOperations::OpenTheFileToOpen(const QString& file, const QString& letter)
{
    MountRequest request;
    if (!letter.isEmpty()) {
        request.useArguments = true;
        request.file = file.toStdString();
        request.letter = letter.toStdString();
        request.readOnly = m_host.ReadOnlyChosen();
    }
    OpenDrive(request, PreOpen::ConflictAndOffer);
    m_host.SelectSlot(m_host.Slots().SlotIndexOfPath(file.toStdString()));
}

void DriveOperations::btnTraegerdateiClick()
{
    if (m_host.DropDownSlot() != -1) {
        // A history entry was chosen for a slot: it is the file to open already, under the letter
        // chosen in the drive list or in the slot menu, as the menu's own file button opens.
        const QString file = m_fileToOpen;
        if (!ReportAlreadyOpen(file))
            OpenChosenFile(file, m_host.ChosenLetter());
        m_host.SetDropDownSlot(-1);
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
    if (slot < 0 || slot >= SlotTable::Count || !m_host.Slots()[slot].IsFree())
        return;
    m_host.SetSelectedSlot(-1);
    m_host.HideAdditionalDriveTools();
    m_host.UncheckSlotButton(slot);
    if (IsCtrlKeyDown()) {
        m_host.ShowLoadDriveMenu(slot);
        return;
    }
    m_host.TakeChosenLetter();
    btnTraegerdateiClick();
}

void DriveOperations::OpenDriveFileDialog(const QString& path)
{
    QString file = (!path.isEmpty() && QFileInfo(path).isFile()) ? path : ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    m_openDialogFolder = QDir::homePath(); // the start of the user's own files
    MountRequest request;
    request.kind = 1;
    request.useArguments = true;
    request.file = file.toStdString();
    request.letter = m_host.ChosenLetter().toStdString();
    request.readOnly = m_host.ReadOnlyChosenInMenu();
    if (OpenDrive(request, PreOpen::ConflictAndOffer) != OpenOutcome::Opened
        && m_host.Slots().SlotIndexOfPath(file.toStdString()) < 0)
        return;
    m_host.SelectSlot(m_host.Slots().SlotIndexOfPath(file.toStdString()));
}

void DriveOperations::OpenDriveWithFileDialog()
{
    OpenDriveFileDialog(QString());
}

void DriveOperations::PostDelayedMount(const TDelayMount& drive)
{
    m_delayMount = drive;
    // The drop has to finish in the source program before the open asks anything.
    QTimer::singleShot(110, this, [this] { HandleDelayedMount(); });
}

void DriveOperations::HandleDelayedMount()
{
    MountRequest request;
    request.kind = 1;
    request.useArguments = true;
    request.file = m_delayMount.file;
    request.letter = m_delayMount.letter;
    request.readOnly = m_delayMount.readOnly;
    OpenDrive(request, PreOpen::Conflict);
}

void DriveOperations::OpenFoundDriveFile(const std::string& path)
{
    vmq::MountRequest request;
    request.kind = 1;
    request.useArguments = true;
    request.file = path;
    request.letter = m_host.ChosenLetter().toStdString();
    request.readOnly = false;
    // The road tells its own failures.
    (void)OpenDrive(request, vmq::PreOpen::ConflictAndOffer,
        [this, path](vmq::MountRequest&) { SetFileToOpen(QString::fromStdString(path)); });
}

bool DriveOperations::UnmountDrive(bool forced)
{
    DriveCloser closer(OpenCloseEngine(), m_host, m_messages, m_closePause);
    return closer.UnmountDrive(forced);
}

bool DriveOperations::UnmountAllDrives(bool forced)
{
    DriveCloser closer(OpenCloseEngine(), m_host, m_messages, m_closePause);
    return closer.UnmountAllDrives(forced);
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
    UnmountAllDrives(m_options.Emergency);
}

void DriveOperations::CloseSlotDrive(int index, bool forced)
{
    m_host.SetSelectedSlot(index);
    UnmountDrive(forced);
}

} // namespace vmq
