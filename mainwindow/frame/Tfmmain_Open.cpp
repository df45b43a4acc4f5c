// Opening a drive: MountDrive and its entry paths, AfterMount, the volume probe.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/common/DialogFolder.h"

#include "mainwindow/pki/PkiPage.h"
#include "core/DiskInfo.h"
#include "mainwindow/drives/BoundEngineOpenClose.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/common/UncPath.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "mainwindow/workgroup/WorkgroupArea.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

using vmq::q;

// The main window as the open path sees it.
class Tfmmain::OpenHost : public vmq::DriveOpenHost {
public:
    explicit OpenHost(Tfmmain& window) : w(window) { }

    // Texts are converted with q and shown through the window's message helper. The answers of the
    // ask calls are passed back unchanged.
    void ShowErrorMessage(const std::string& text) override { w.Messages().ShowErrorMessage(q(text)); }
    void ShowWarningMessage(const std::string& text) override { w.Messages().ShowWarningMessage(q(text)); }
    int InformWithDontShowAgain(const std::string& text, int id) override { return w.Messages().InformWithDontShowAgain(q(text), id); }
    int AskQuestion(const std::string& text) override { return w.Messages().AskQuestion(q(text)); }
    // The dialog starts with the current text. The text is overwritten only when the query is
    // confirmed, so on cancel it stays as it was and false is returned.
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override
    {
        QString typed = q(text);
        if (!w.Messages().InputQuery(q(caption), q(prompt), typed))
            return false;
        text = typed.toStdString();
        return true;
    }
    std::string EngineErrorText(int32_t code) override { return vmq::TVMQEngine::EngineErrorText(code); }
    // Gives the opener FFileToOpen, the file that SetFileToOpen last stored.
    std::string TraegerdateiText() override { return w.FFileToOpen.toStdString(); }
    bool ReadOnlyChosen() override { return w.m_nav->ReadOnlyChosen(); }
    bool ReadOnlyOldVolumes() override { return w.Options().OldReadOnly; }
    bool MountAsFixedDisk() override { return w.Options().MountAsFixedDisk; }
    // Surrounding whitespace is trimmed from the KeyDiskPath option before it is handed on.
    std::string KeyDiskPath() override { return w.Options().KeyDiskPath.trimmed().toStdString(); }
    int FirstFreeSlot() override { return w.m_slots->Slots().FirstFreeSlot(); }
    std::string LastFreeLetter() override { return w.m_slots->LastFreeLetter().toStdString(); }
    void FillFreeDriveLetters() override { w.m_slots->FillFreeDriveLetters(); }
    bool IsLetterFree(char letter) override { return w.m_slots->IsLetterFree(letter); }
    void AfterMount(const std::string& letter, const std::string& file, int slot) override { w.AfterMount(letter, file, slot); }
    void UpdateTrayIcon() override { w.UpdateTrayIcon(); }
    bool GetPassword(int kind, bool retry, const std::string& prompt) override { return w.GetPassword(kind, retry, q(prompt)); }
    // Returns the free bytes of the path's disk, or -1 when the query fails. The total is fetched
    // but not used.
    int64_t FreeBytesOfPath(const std::string& path) override
    {
        int64_t total = 0, free = 0;
        return vmq::DriveLetters::diskSpaceOfPath(path, &total, &free) ? free : -1;
    }
    // When the path maps to a letter, that letter gives the root, for example 'D' gives "D:\".
    // Otherwise the path's first character is used, and an empty path gives ":\".
    std::string DriveRootOfPath(const std::string& path) override
    {
        const char letter = vmq::DriveLetters::letterOfPath(path);
        return letter ? std::string(1, letter) + ":\\" : path.substr(0, 1) + ":\\";
    }
    // The drive type is taken from the folder that holds path, not from path itself. Only fixed
    // and network drives count.
    bool IsOnFixedOrRemoteDrive(const std::string& path) override
    {
        const vmq::TDriveType type = vmq::DriveTypeOfFolder(QFileInfo(q(path)).absolutePath().toStdString());
        return type == vmq::dtFixed || type == vmq::dtNetwork;
    }
    void SendMessageToWriter(const std::string& file, const std::string& text) override
    {
        w.m_workgroup->LeaveMessageForWriter(file, q(text));
    }

private:
    Tfmmain& w;
};

// Created on first use and reused afterwards. FEngine must be set by the first call, because it is
// dereferenced here.
vmq::OpenCloseEngine& Tfmmain::OpenCloseEngine()
{
    if (!FOpenCloseEngine)
        FOpenCloseEngine = std::make_shared<vmq::BoundEngineOpenClose>(*FEngine);
    return *FOpenCloseEngine;
}

// Created on first use on top of OpenCloseEngine(), so the first probe also creates the engine
// binding.
vmq::VolumeProbe& Tfmmain::VolumeProbe()
{
    if (!FVolumeProbe)
        FVolumeProbe = std::make_unique<vmq::VolumeProbe>(OpenCloseEngine());
    return *FVolumeProbe;
}

// A new host and opener are built on the stack for each call and live only for it. Both share the
// window's key material, engine binding and probe.
bool Tfmmain::MountDrive(const vmq::MountRequest& request)
{
    OpenHost host(*this);
    vmq::DriveOpener opener(OpenCloseEngine(), FKeyMaterial, VolumeProbe(), host);
    return opener.MountDrive(request);
}

// The slot is filled first. The lines below read the slot's ReadOnly flag and depend on that.
void Tfmmain::AfterMount(const std::string& letter, const std::string& file, int slotIndex)
{
    m_slots->FillOpenedSlot(letter, file, slotIndex);
    ShowDriveStatus(letter);
    if (Options().Waveopen)
        QApplication::beep();
    // Drive tools are skipped while a mount runs for the create wizard.
    if (!FMountForWizard)
        m_driveTools->ApplyDriveToolsAfterMount(letter + ":\\", slotIndex);
    // Reads ReadOnly from the slot that was just filled, so the favourites show the state the
    // drive actually opened with.
    m_favourites->UpdateFavouriteButtonsForPath(file, true, m_slots->Slots()[slotIndex].ReadOnly);
    m_favourites->AddToHistory(file);
    m_favourites->UpdateSlotDropDowns();
}

// Uses the same per-call host and opener as MountDrive, with the engine-backed check.
bool Tfmmain::IsFileOrDevicePresent(const std::string& path)
{
    OpenHost host(*this);
    vmq::DriveOpener opener(OpenCloseEngine(), FKeyMaterial, VolumeProbe(), host);
    return opener.IsFileOrDevicePresent(path);
}

int32_t Tfmmain::ProbeVolume(const std::string& path, int64_t& offset)
{
    return VolumeProbe().ProbeVolume(path, offset);
}

// The probe result decides the answer. A result of 0 or below means a blocked or invalid file and
// shows an error. A result of 2 means the old format and also shows an error. A result of 1 or 3
// returns false silently, and 4 or more returns true.
bool Tfmmain::ProbeNewFormat(const std::string& path, int64_t& offset)
{
    const int32_t version = ProbeVolume(path, offset);
    if (version <= 0) {
        Messages().ShowErrorMessage("Entweder ist die Datei durch eine andere Anwendung blockiert oder es handelt sich um eine "
                         "ungültige Velmorande Quor Datei!");
        return false;
    }
    if (version == 2) {
        Messages().ShowErrorMessage("Funktion setzt neues Velmorande Quor Format voraus!");
        return false;
    }
    return version > 3;
}

// Same threshold as ProbeNewFormat (above 3) but without messages, so 1, 2, 3 and failures are all
// simply false.
bool Tfmmain::IsNewFormat(const std::string& path, int64_t& offset)
{
    return ProbeVolume(path, offset) > 3;
}

bool Tfmmain::IsUncPath(const std::string& path)
{
    return vmq::IsUncPath(path);
}

// Stores the file that the opener reads through TraegerdateiText and shows it on the navigation
// page.
void Tfmmain::SetFileToOpen(const QString& file)
{
    FFileToOpen = file;
    m_nav->ShowFileToOpen(file);
}

// Offers only existing single files and starts in FOpenDialogFolder. A cancelled dialog or an
// empty selection returns an empty string.
QString Tfmmain::ChooseDriveFile()
{
    QFileDialog openTraeger(this);
    openTraeger.setObjectName("openTraeger");
    openTraeger.setFileMode(QFileDialog::ExistingFile);
    openTraeger.setNameFilters({ "Quor Laufwerke (*.vmqy *.vmq)", "Alle Dateien (*)" });
    vmq::StartInFolder(openTraeger, FOpenDialogFolder);
    if (vmq::execDialog(openTraeger) != QDialog::Accepted || openTraeger.selectedFiles().isEmpty())
        return {};
    return openTraeger.selectedFiles().first();
}

// Returns true, after showing which letter holds the file, when a slot already has this path.
// Returns false when the path is in no slot.
bool Tfmmain::ReportAlreadyOpen(const QString& file)
{
    const int slot = m_slots->Slots().SlotIndexOfPath(file.toStdString());
    if (slot < 0)
        return false;
    Messages().ShowErrorMessage(QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(m_slots->Slots()[slot].Letter)));
    return true;
}

// Runs the write-conflict check, then the PKI offer, then the mount, and the last two only when
// the conflict check lets the open go on.
void Tfmmain::OpenChosenFile(const QString& file)
{
    // The label shows the last chosen file; the dialog starts at the user's home from now on.
    SetFileToOpen(file);
    FOpenDialogFolder = QDir::homePath(); // the start of the user's own files
    if (m_workgroup->CheckWriteConflict(file.toStdString()))
        return;
    m_pki->OfferSignatureOrKeyExchange(file.toStdString(), false);
    // The empty request carries no file, and the host supplies FFileToOpen through
    // TraegerdateiText. The mount is skipped when the file is already in a slot.
    if (m_slots->Slots().SlotIndexOfPath(file.toStdString()) < 0)
        MountDrive(vmq::MountRequest {});
    // The slot is looked up again after the mount, because MountDrive has no slot index to return.
    m_slots->SelectSlot(m_slots->Slots().SlotIndexOfPath(file.toStdString()));
}

// A DropDownSlot other than -1 means a history entry set FFileToOpen for that slot. Otherwise the
// user picks a file in the dialog.
void Tfmmain::btnTraegerdateiClick()
{
    if (m_slots->DropDownSlot() != -1) {
        // A history entry was chosen for a slot: it is the file to open already.
        const QString file = FFileToOpen;
        if (!ReportAlreadyOpen(file))
            OpenChosenFile(file);
        // The drop-down slot is reset on both outcomes, already open or opened, so the next click
        // asks for a file again.
        m_slots->SetDropDownSlot(-1);
        return;
    }
    const QString file = ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    OpenChosenFile(file);
}

// Reopens the file shown on the label without a dialog. The steps match OpenChosenFile, except
// that the label and the dialog folder stay unchanged.
void Tfmmain::lblTraegerdateiClick()
{
    const QString file = FFileToOpen;
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    if (m_workgroup->CheckWriteConflict(file.toStdString()))
        return;
    m_pki->OfferSignatureOrKeyExchange(file.toStdString(), false);
    if (m_slots->Slots().SlotIndexOfPath(file.toStdString()) < 0)
        MountDrive(vmq::MountRequest {});
    m_slots->SelectSlot(m_slots->Slots().SlotIndexOfPath(file.toStdString()));
}

// The entry is stored as the file to open even when the slot is invalid or busy. In that case
// nothing opens.
void Tfmmain::OpenHistoryEntry(const QString& file, int slot)
{
    SetFileToOpen(file);
    if (slot < 0 || slot >= vmq::SlotTable::Count || !m_slots->Slots()[slot].IsFree())
        return;
    m_slots->SetSelectedSlot(-1);
    m_driveTools->hide();
    m_slots->UncheckSlotButton(slot);
    // Holding Ctrl shows the slot's load menu instead of opening right away.
    if (vmq::IsCtrlKeyDown()) {
        m_slots->ShowLoadDriveMenu(slot);
        return;
    }
    // btnTraegerdateiClick takes its history branch only while DropDownSlot is not -1. Otherwise
    // it asks for a file.
    m_slots->TakeChosenLetter();
    btnTraegerdateiClick();
}

void Tfmmain::OpenDriveFileDialog(const QString& path)
{
    // The given path is used only when it names an existing regular file. In every other case, an
    // empty path included, the dialog opens.
    QString file = (!path.isEmpty() && QFileInfo(path).isFile()) ? path : ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    FOpenDialogFolder = QDir::homePath(); // the start of the user's own files
    if (m_workgroup->CheckWriteConflict(file.toStdString()))
        return;
    m_pki->OfferSignatureOrKeyExchange(file.toStdString(), false);
    // A file that is already open gets its slot selected and is not mounted again.
    if (m_slots->Slots().SlotIndexOfPath(file.toStdString()) >= 0) {
        m_slots->SelectSlot(m_slots->Slots().SlotIndexOfPath(file.toStdString()));
        return;
    }
    // Unlike the empty request of the click paths, this request names the file itself and takes
    // the letter and read-only choice from the slots.
    vmq::MountRequest request;
    request.kind = 1;
    request.useArguments = true;
    request.file = file.toStdString();
    request.letter = m_slots->ChosenLetter().toStdString();
    request.readOnly = m_slots->ReadOnlyChosenInMenu();
    MountDrive(request);
    m_slots->SelectSlot(m_slots->Slots().SlotIndexOfPath(file.toStdString()));
}

void Tfmmain::OpenDriveWithFileDialog()
{
    OpenDriveFileDialog(QString());
}

// Only the latest drop is kept in DelayMount until the timer fires.
void Tfmmain::PostDelayedMount(const vmq::TDelayMount& drive)
{
    DelayMount = drive;
    // The drop has to finish in the source program before the open asks anything.
    QTimer::singleShot(110, this, [this] { HandleDelayedMount(); });
}

// Mounts the stored drop with its own letter and read-only flag, unless the workgroup reports a
// write conflict for the file.
void Tfmmain::HandleDelayedMount()
{
    if (m_workgroup->CheckWriteConflict(DelayMount.file))
        return;
    vmq::MountRequest request;
    request.kind = 1;
    request.useArguments = true;
    request.file = DelayMount.file;
    request.letter = DelayMount.letter;
    request.readOnly = DelayMount.readOnly;
    MountDrive(request);
}

