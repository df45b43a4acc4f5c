// Opening a drive: MountDrive and its entry paths, AfterMount, the volume probe.

#include "mainwindow/Tfmmain.h"

#include "core/DiskInfo.h"
#include "core/FileHelpers.h"
#include "mainwindow/BoundEngineOpenClose.h"
#include "mainwindow/DriveOpener.h"
#include "mainwindow/UncPath.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QThread>
#include <QToolButton>

namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8, so paths and messages from
// the engine side must be UTF-8 to keep non-ASCII characters such as umlauts.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The main window as the open path sees it.
class TfmmainOpenHost : public vmq::DriveOpenHost {
public:
    // Adapts the window to the interface DriveOpener calls back into; it holds only a reference,
    // and every instance in this file is a stack local built per call, so it never outlives the
    // window.
    explicit TfmmainOpenHost(Tfmmain& window) : w(window) { }

    void ShowErrorMessage(const std::string& text) override { w.ShowErrorMessage(q(text)); }
    void ShowWarningMessage(const std::string& text) override { w.ShowWarningMessage(q(text)); }
    int InformWithDontShowAgain(const std::string& text, int id) override { return w.InformWithDontShowAgain(q(text), id); }
    int AskQuestion(const std::string& text) override { return w.AskQuestion(q(text)); }
    // Behaves like a cancelled dialog when the window is quiet, so the opener gets false without
    // any prompt; the caller's text is left as passed in unless the dialog is accepted.
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override
    {
        if (w.FQuiet)
            return false;
        QInputDialog box(&w);
        box.setWindowTitle(q(caption));
        box.setLabelText(q(prompt));
        box.setTextValue(q(text));
        if (vmq::execDialog(box) != QDialog::Accepted)
            return false;
        // The text is written back only on acceptance, so a rejected dialog leaves the caller's
        // default untouched.
        text = box.textValue().toStdString();
        return true;
    }
    std::string EngineErrorText(int32_t code) override { return vmq::TVMQEngine::EngineErrorText(code); }
    // Hands out whatever the label shows; OpenChosenFile and lblTraegerdateiClick call MountDrive
    // with an empty file and useArguments false, and the label is the only place the chosen file
    // is recorded before those calls.
    std::string TraegerdateiText() override { return w.lblTraegerdatei->text().toStdString(); }
    bool ReadOnlyChosen() override { return w.rbRead->isChecked(); }
    bool ReadOnlyOldVolumes() override { return w.cbReadOnlyOldVolumes->isChecked(); }
    bool MountAsFixedDisk() override { return w.cbMountAsFixedDisk->isChecked(); }
    std::string KeyDiskPath() override { return w.edtKeyDiskPath->text().trimmed().toStdString(); }
    int FirstFreeSlot() override { return w.FirstFreeSlot(); }
    std::string LastFreeLetter() override { return w.LastFreeLetter().toStdString(); }
    void FillFreeDriveLetters() override { w.FillFreeDriveLetters(); }
    // The range check guards the bitset index: 'D' tests bit 3, while a lowercase letter or any
    // other character returns false instead of indexing outside the 26 bits.
    bool IsLetterFree(char letter) override { return letter >= 'A' && letter <= 'Z' && w.FFreeLetters.test(letter - 'A'); }
    void AfterMount(const std::string& letter, const std::string& file, int slot) override { w.AfterMount(letter, file, slot); }
    void UpdateTrayIcon() override { w.UpdateTrayIcon(); }
    bool GetPassword(int kind, bool retry, const std::string& prompt) override { return w.GetPassword(kind, retry, q(prompt)); }
    int64_t FreeBytesOfPath(const std::string& path) override
    {
        int64_t total = 0, free = 0;
        // A failed query gives -1, so a full drive (0 free bytes) stays distinct from an
        // unreadable one.
        return vmq::DriveLetters::diskSpaceOfPath(path, &total, &free) ? free : -1;
    }
    std::string DriveRootOfPath(const std::string& path) override
    {
        const char letter = vmq::DriveLetters::letterOfPath(path);
        // When no drive letter is found, the first character of the path is used, so "E:\x.vmq"
        // and an unresolved "E..." path both yield "E:\".
        return letter ? std::string(1, letter) + ":\\" : path.substr(0, 1) + ":\\";
    }
    bool IsOnFixedOrRemoteDrive(const std::string& path) override
    {
        // absolutePath drops the file name, so for "D:/a/b.vmq" the folder "D:/a" is classified;
        // only fixed and network drives count, and removable or unknown types give false.
        const vmq::TDriveType type = vmq::DriveTypeOfFolder(QFileInfo(q(path)).absolutePath().toStdString());
        return type == vmq::dtFixed || type == vmq::dtNetwork;
    }
    void SendMessageToWriter(const std::string& file, const std::string& text) override
    {
        w.SendWorkgroupMessage(file, text);
    }

private:
    Tfmmain& w;
};

} // namespace

// Created on first use over *FEngine and cached for the window's lifetime, so FEngine must exist
// before the first open or probe.
vmq::OpenCloseEngine& Tfmmain::OpenCloseEngine()
{
    if (!FOpenCloseEngine)
        FOpenCloseEngine = std::make_unique<vmq::BoundEngineOpenClose>(*FEngine);
    return *FOpenCloseEngine;
}

// The probe is built over the same cached engine; asking for the probe first creates the engine
// through OpenCloseEngine().
vmq::VolumeProbe& Tfmmain::VolumeProbe()
{
    if (!FVolumeProbe)
        FVolumeProbe = std::make_unique<vmq::VolumeProbe>(OpenCloseEngine());
    return *FVolumeProbe;
}

// Packs the arguments into a MountRequest and hands it to a DriveOpener made for this call; only
// FKeyMaterial and the cached engine and probe carry state from one open to the next. The result
// is the opener's verdict.
bool Tfmmain::MountDrive(uint8_t kind, const vmq::MountPartition* partition, bool useArguments, const QString& file,
    const QString& letter, bool readOnly, bool sameKeyForAll, bool forceFixed)
{
    vmq::MountRequest request;
    request.kind = kind;
    request.partition = partition;
    request.useArguments = useArguments;
    request.file = file.toStdString();
    request.letter = letter.toStdString();
    request.readOnly = readOnly;
    request.sameKeyForAll = sameKeyForAll;
    request.forceFixed = forceFixed;
    TfmmainOpenHost host(*this);
    vmq::DriveOpener opener(OpenCloseEngine(), FKeyMaterial, VolumeProbe(), host);
    return opener.MountDrive(request);
}

// Called back by the opener through the host once a drive is open; letter must be non-empty, since
// letter[0] is used as the drive letter throughout.
void Tfmmain::AfterMount(const std::string& letter, const std::string& file, int slotIndex)
{
    if (popupSlot->isVisible())
        popupSlot->close();
    vmq::TSlotInfo& slot = FSlots[slotIndex];
    slot.Letter = letter;
    slot.Path = file;
    slot.InCloudFolder = IsInCloudFolder(file);
    // The old caption is cleared before RefreshSlotButton, which runs after Letter, Path and
    // ReadOnly are set so the button reflects the new drive.
    SlotButtons[slotIndex]->setText(QString());
    // ReadOnly comes from the drive's actual write protection, not from the mode that was
    // requested, so a volume forced read-only by the engine still shows as read-only.
    slot.ReadOnly = IsDriveWriteProtected(letter[0]);
    RefreshSlotButton(slotIndex);
    RegisterWorkgroupMarker(slotIndex);

    // The letter is taken out of the free set at once, so IsLetterFree rejects it even before
    // FillFreeDriveLetters runs below.
    FFreeLetters.reset(letter[0] - 'A');
    const QString fileName = QFileInfo(q(file)).fileName();
    SlotButtons[slotIndex]->setToolTip(fileName);

    // SelectDisk must come before VolumeLabel(), which reads from the selected disk.
    DiskInfo.SelectDisk(letter[0]);
    slot.VolumeLabel = DiskInfo.VolumeLabel();
    // Fallback label: read-only drives get a fixed name, others the first 8 characters of the
    // complete base name, e.g. "Archiv.alt.vmqy" gives "Archiv.alt" and then "Archiv.a".
    if (slot.VolumeLabel.empty())
        slot.VolumeLabel = slot.ReadOnly ? "unbenannt" : QFileInfo(q(file)).completeBaseName().left(8).toStdString();
    RefreshSlotInfoLabel(slotIndex);

    // The count goes up before the free letters are refilled and the drive tools run, so those
    // steps see the new total.
    SetOpenDriveCount(FOpenDriveCount + 1);
    btnAlleSchlieszen->setVisible(true);
    FillFreeDriveLetters();
    if (cbWaveOpen->isChecked())
        QApplication::beep();
    // Opens made for the wizard skip the drive tools step; favourites and history are updated in
    // both cases.
    if (!FMountForWizard)
        ApplyDriveToolsAfterMount(letter + ":\\", slotIndex);
    UpdateFavouriteButtonsForPath(file, true, slot.ReadOnly);
    AddToHistory(file);
    UpdateHistoryArrows();
}

// Builds a throwaway opener with a fresh host solely for this check, sharing the cached engine and
// probe.
bool Tfmmain::IsFileOrDevicePresent(const std::string& path)
{
    TfmmainOpenHost host(*this);
    vmq::DriveOpener opener(OpenCloseEngine(), FKeyMaterial, VolumeProbe(), host);
    return opener.IsFileOrDevicePresent(path);
}

int32_t Tfmmain::ProbeVolume(const std::string& path, int64_t& offset)
{
    return VolumeProbe().ProbeVolume(path, offset);
}

// Version values: 0 or below reports an unreadable or invalid file, 2 reports that the new format
// is required, and both return false; 1 and 3 return false with no message, and anything above 3
// returns true.
bool Tfmmain::ProbeNewFormat(const std::string& path, int64_t& offset)
{
    const int32_t version = ProbeVolume(path, offset);
    if (version <= 0) {
        ShowErrorMessage("Entweder ist die Datei durch eine andere Anwendung blockiert oder es handelt sich um eine "
                         "ungültige Velmorande Quor Datei!");
        return false;
    }
    if (version == 2) {
        ShowErrorMessage("Funktion setzt neues Velmorande Quor Format voraus!");
        return false;
    }
    return version > 3;
}

// Same threshold as ProbeNewFormat but silent: probe errors simply count as not new.
bool Tfmmain::IsNewFormat(const std::string& path, int64_t& offset)
{
    return ProbeVolume(path, offset) > 3;
}

bool Tfmmain::IsUncPath(const std::string& path)
{
    return vmq::IsUncPath(path);
}

// Returns an empty string on cancel or when nothing was selected; callers treat empty as "do
// nothing".
QString Tfmmain::ChooseDriveFile()
{
    QFileDialog openTraeger(this);
    openTraeger.setObjectName("openTraeger");
    openTraeger.setFileMode(QFileDialog::ExistingFile);
    openTraeger.setNameFilters({ "Quor Laufwerke (*.vmqy *.vmq)", "Alle Dateien (*)" });
    if (!FOpenDialogFolder.isEmpty())
        openTraeger.setDirectory(FOpenDialogFolder);
    if (vmq::execDialog(openTraeger) != QDialog::Accepted || openTraeger.selectedFiles().isEmpty())
        return {};
    return openTraeger.selectedFiles().first();
}

// Returns true, after telling the user the slot's letter, when the file already occupies a slot;
// every caller stops on true.
bool Tfmmain::ReportAlreadyOpen(const QString& file)
{
    const int slot = SlotIndexOfPath(file.toStdString());
    if (slot < 0)
        return false;
    ShowErrorMessage(QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(FSlots[slot].Letter)));
    return true;
}

void Tfmmain::OpenChosenFile(const QString& file)
{
    // The label shows the last chosen file; the dialog starts at the root from now on.
    lblTraegerdatei->setText(file);
    // From now on the file dialog starts at the mount point of C.
    FOpenDialogFolder = q(vmq::DriveLetters::mountPoint('C'));
    if (WorkgroupWriteConflict(file.toStdString()))
        return;
    OfferSignatureCheck(file.toStdString());
    // MountDrive is given no file here and opens what the label holds; the slot is then looked up
    // again because only the mount assigns it.
    if (SlotIndexOfPath(file.toStdString()) < 0)
        MountDrive(0, nullptr, false, QString(), QString(), false, false, false);
    SelectSlot(SlotIndexOfPath(file.toStdString()));
}

void Tfmmain::btnTraegerdateiClick()
{
    // FDropDownSlot other than -1 means a history entry was picked; it is reset even if the open
    // fails, so the next click shows the file dialog again.
    if (FDropDownSlot != -1) {
        // A history entry was chosen for a slot: its file is in the label already.
        const QString file = lblTraegerdatei->text();
        if (!ReportAlreadyOpen(file))
            OpenChosenFile(file);
        FDropDownSlot = -1;
        return;
    }
    const QString file = ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    OpenChosenFile(file);
}

// Reopens the label's file directly: unlike OpenChosenFile it leaves the label and the dialog
// folder unchanged.
void Tfmmain::lblTraegerdateiClick()
{
    const QString file = lblTraegerdatei->text();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    if (WorkgroupWriteConflict(file.toStdString()))
        return;
    OfferSignatureCheck(file.toStdString());
    MountDrive(0, nullptr, false, QString(), QString(), false, false, false);
    SelectSlot(SlotIndexOfPath(file.toStdString()));
}

void Tfmmain::OpenDriveFileDialog(const QString& path)
{
    // A given path is used only if it names an existing regular file; otherwise the user is asked.
    QString file = (!path.isEmpty() && QFileInfo(path).isFile()) ? path : ChooseDriveFile();
    if (file.isEmpty() || ReportAlreadyOpen(file))
        return;
    FOpenDialogFolder = q(vmq::DriveLetters::mountPoint('C'));
    if (WorkgroupWriteConflict(file.toStdString()))
        return;
    OfferSignatureCheck(file.toStdString());
    // Kind 1 with useArguments passes the file explicitly; the letter is the first character of
    // the combo text and the mode comes from radioread, not from rbRead.
    MountDrive(1, nullptr, true, file, cbDrives->currentText().left(1), radioread->isChecked(), false, false);
    SelectSlot(SlotIndexOfPath(file.toStdString()));
}

void Tfmmain::OpenDriveWithFileDialog()
{
    OpenDriveFileDialog(QString());
}

// A single DelayMount is stored, so a second post before the first is handled overwrites it and
// both queued calls open the later drive.
void Tfmmain::PostDelayedMount(const vmq::TDelayMount& drive)
{
    DelayMount = drive;
    // Queued so the open runs only after the current event, such as a drop, has returned.
    QMetaObject::invokeMethod(this, [this] { HandleDelayedMount(); }, Qt::QueuedConnection);
}

void Tfmmain::HandleDelayedMount()
{
    // The drop has to finish in the source program before the open asks anything.
    for (int i = 0; i < 11; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    if (WorkgroupWriteConflict(DelayMount.file))
        return;
    MountDrive(1, nullptr, true, q(DelayMount.file), q(DelayMount.letter), DelayMount.readOnly, false, false);
}

namespace {

// The label of the last chosen file opens that file when clicked.
class ClickableLabel : public QLabel {
public:
    // The callback fires on every mouse release over the label, for any button.
    explicit ClickableLabel(std::function<void()> onClick) : m_onClick(std::move(onClick)) { }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// Creates the widgets the open host reads (label, rbRead, option boxes, key folder), so it must
// run before any open; both radio pairs default to read-write.
void Tfmmain::buildOpenCloseControls()
{
    lblTraegerdatei = new ClickableLabel([this] { lblTraegerdateiClick(); });
    lblTraegerdatei->setObjectName("lblTraegerdatei");
    lblTraegerdatei->setCursor(Qt::PointingHandCursor);
    // A long path must not widen the window past the screen; the label keeps the whole text.
    lblTraegerdatei->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rbRead = new QRadioButton("Nur lesen");
    rbRead->setObjectName("rbRead");
    rbReadWrite = new QRadioButton("Lesen und schreiben");
    rbReadWrite->setObjectName("rbReadWrite");
    rbReadWrite->setChecked(true);
    // qobject_cast yields null for a non-box layout, and then the row is not added to the panel.
    if (auto* nav = qobject_cast<QBoxLayout*>(pnlGlobalNavOpen->layout())) {
        auto* choice = new QWidget(pnlGlobalNavOpen);
        auto* row = new QHBoxLayout(choice);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(lblTraegerdatei, 1);
        row->addWidget(rbRead);
        row->addWidget(rbReadWrite);
        nav->addWidget(choice);
    }

    radioread = new QRadioButton("Nur lesen", pnlLoadDrive);
    radioread->setObjectName("radioread");
    radiowrite = new QRadioButton("Lesen und schreiben", pnlLoadDrive);
    radiowrite->setObjectName("radiowrite");
    radiowrite->setChecked(true);
    // A panel without a layout gets a new vertical one; an existing non-box layout makes the cast
    // null, and the buttons stay as unplaced children of the panel.
    auto* load = pnlLoadDrive->layout() ? qobject_cast<QBoxLayout*>(pnlLoadDrive->layout()) : new QVBoxLayout(pnlLoadDrive);
    if (load) {
        load->addWidget(radioread);
        load->addWidget(radiowrite);
    }

    auto* options = new QGroupBox("Laufwerke öffnen und schließen", pnlEinstellungen);
    options->setObjectName("grpOpenClose");
    auto* grid = new QGridLayout(options);
    cbReadOnlyOldVolumes = new QCheckBox("Laufwerke älterer Formate nur lesend öffnen", options);
    cbReadOnlyOldVolumes->setObjectName("cbReadOnlyOldVolumes");
    cbMountAsFixedDisk = new QCheckBox("Laufwerke als Festplatte einbinden", options);
    cbMountAsFixedDisk->setObjectName("cbMountAsFixedDisk");
    cbWaveOpen = new QCheckBox("Klang beim Öffnen", options);
    cbWaveOpen->setObjectName("cbWaveOpen");
    cbWavClose = new QCheckBox("Klang beim Schließen", options);
    cbWavClose->setObjectName("cbWavClose");
    cbEmergency = new QCheckBox("Notaus bei \"Alle schließen\"", options);
    cbEmergency->setObjectName("cbEmergency");
    edtKeyDiskPath = new QLineEdit(options);
    edtKeyDiskPath->setObjectName("edtKeyDiskPath");
    grid->addWidget(cbReadOnlyOldVolumes, 0, 0, 1, 2);
    grid->addWidget(cbMountAsFixedDisk, 1, 0, 1, 2);
    grid->addWidget(cbWaveOpen, 2, 0);
    grid->addWidget(cbWavClose, 2, 1);
    grid->addWidget(cbEmergency, 3, 0, 1, 2);
    grid->addWidget(new QLabel("Ordner der Schlüsseldateien:", options), 4, 0);
    grid->addWidget(edtKeyDiskPath, 4, 1);
    if (auto* page = qobject_cast<QBoxLayout*>(pnlEinstellungen->layout()))
        page->addWidget(options);

    acUnmount = new QAction("Schließen", this);
    acUnmount->setObjectName("acUnmount");
    acBrutalUnmount = new QAction("Mit Nachdruck schließen", this);
    acBrutalUnmount->setObjectName("acBrutalUnmount");
    acUnmountAll = new QAction("Alle Schließen", this);
    acUnmountAll->setObjectName("acUnmountAll");
    connect(acUnmount, &QAction::triggered, this, [this] { acUnmountExecute(); });
    connect(acBrutalUnmount, &QAction::triggered, this, [this] { acBrutalUnmountExecute(); });
    connect(acUnmountAll, &QAction::triggered, this, [this] { acUnmountAllExecute(); });

    btnSchlieszen = new QPushButton("Schließen", pnlAdditionalDriveTools);
    btnSchlieszen->setObjectName("btnSchlieszen");
    btnNotaus = new QPushButton("Notaus", pnlAdditionalDriveTools);
    btnNotaus->setObjectName("btnNotaus");
    if (auto* tools = qobject_cast<QGridLayout*>(pnlAdditionalDriveTools->layout())) {
        // rowCount places the two buttons on a new row below the existing tools.
        const int row = tools->rowCount();
        tools->addWidget(btnSchlieszen, row, 0, 1, 2);
        tools->addWidget(btnNotaus, row, 2, 1, 2);
    }
    // The buttons trigger the actions rather than the handlers, so button and menu take one path.
    connect(btnSchlieszen, &QPushButton::clicked, acUnmount, &QAction::trigger);
    connect(btnNotaus, &QPushButton::clicked, acBrutalUnmount, &QAction::trigger);
    // btnAlleSchlieszen and btnTraegerdatei are not created here, so they must exist before this
    // runs for the connections to take effect.
    connect(btnAlleSchlieszen, &QPushButton::clicked, this, [this] { UnmountAllDrives(true); });
    connect(btnTraegerdatei, &QPushButton::clicked, this, [this] { btnTraegerdateiClick(); });
}
