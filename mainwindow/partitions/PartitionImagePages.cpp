/*
 * Backs up a chosen partition into an image file and writes an image file back onto a partition.
 * Choosing a partition stores its tree data in FPartition, which both pages share, and shows its
 * device path in the page's label. Before each action, the handlers check four things. The label
 * must still name FPartition. The engine must still describe the partition with the same size,
 * media flag and letters. The partition must not be loaded in a slot. The image must lie neither
 * on the partition nor on its disk image. The engine call runs inside a TProgressScope on
 * FProgress. FProgress's display callback drives the progress bar and the estimate label, and the
 * cancel button sets FCancelledByUser and asks FProgress to cancel.
 */
#include "mainwindow/partitions/PartitionImagePages.h"

#include "mainwindow/common/MessageDialogs.h"
#include "core/TextHelpers.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DialogSeam.h"
#include "mainwindow/common/UpkeepPageWidgets.h"
#include "mainwindow/partitions/PartitionHolders.h"
#include "platform/DriveLetters.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using vmq::named;

namespace {

const QString kImageFilter = "Quor Partitionsabbild(*.vmp);;Alle Dateien (*)";
const QString kGone = "Die Ausgewählte Partition ist nicht verfügbar!";
const QString kChooseSource = "Bitte wählen Sie eine Partition aus, die gesichert werden soll!";
const QString kChooseTarget = "Bitte wählen Sie eine Partition aus!";
const QString kOtherName = "Bitte wählen Sie einen anderen Dateinamen aus!";
// The engine's answer to an image target that is its own disk, its device or on it.
constexpr int32_t kTargetIsSource = 90;
// The largest file a FAT file system holds.
constexpr int64_t kFatFileLimit = 4294967295LL;

QString q(const std::string& s) { return QString::fromStdString(s); }
// Formats byte counts as German text for the space messages.
QString words(int64_t bytes) { return q(vmq::ByteCountToText(vmq::bclGerman, false, bytes)); }

// Asks the engine again what the device path names now.
bool describeAgain(vmq::DriveEngine& engine, const std::string& path, int64_t& size, uint8_t& removable, std::string& letters)
{
    int disk = 0, partition = 0, volumeNumber = 0;
    vmq::ResolvedVolume volume;
    int32_t result = -1;
    char tail = 0;
    // The same two device-path forms as in PartitionHolders are accepted, and a trailing character
    // rejects either one. Any other path leaves result at -1, and the partition counts as gone.
    if (std::sscanf(path.c_str(), "\\Device\\Harddisk%d\\Partition%d%c", &disk, &partition, &tail) == 2)
        result = engine.ResolveSymlink(disk, partition, volume);
    else if (std::sscanf(path.c_str(), "\\Device\\HarddiskVolume%d%c", &volumeNumber, &tail) == 1)
        result = engine.ResolveSymlinkVista(volumeNumber, volume);
    if (result != 0)
        return false;
    size = volume.size;
    removable = volume.media[0];
    // An empty letter list, or one starting with '0', is turned into "-", which ImageOnPartition
    // treats as "no letter".
    letters = volume.letters.empty() || volume.letters[0] == '0' ? std::string("-") : volume.letters;
    return true;
}

} // namespace

PartitionImagePages::PartitionImagePages(PartitionsArea& area, QWidget* backupPage, QWidget* restorePage,
    QPushButton* toFile, QPushButton* toPartition)
    : QObject(backupPage)
    , m_area(area)
    , m_engine(area.Engine())
    , m_desktop(area.Desk())
    , m_messages(area.Messages())
    , m_slots(area.Slots())
{
    buildBackupPage(backupPage, toFile);
    buildRestorePage(restorePage, toPartition);
    // The callback uses Progress2 and lblEstimate2, so both pages must be built before it is set.
    FProgress.SetDisplayChanged([this](const vmq::TProgressDisplay& d) {
        Progress2->setMaximum(d.Maximum);
        Progress2->setValue(d.Position);
        lblEstimate2->setText(d.Label);
    });
}

void PartitionImagePages::buildBackupPage(QWidget* page, QPushButton* toFile)
{
    lblPartition = named(new QLabel(page), "lblPartition");
    auto* select = named(new QPushButton("Partition...", page), "btnPartionsSelect");
    QPushButton* browse = nullptr;
    edtPartitionBackup = vmq::FileEdit(page, "edtPartitionBackup", { "Name für Partitionsabbild", kImageFilter, "vmp", true }, &browse);
    btnFromPartitionToFile = toFile;
    btnFromPartitionToFile->setText("Partition als Datei sichern");
    Progress2 = named(new QProgressBar(page), "Progress2");
    lblEstimate2 = named(new QLabel(page), "lblEstimate2");
    btnCancelPartitionOperation = named(new QPushButton("Abbruch", page), "btnCancelPartitionOperation");
    vmq::AddPageRow(page, { lblPartition, select });
    vmq::AddPageRow(page, { edtPartitionBackup, browse });
    vmq::AddPageRow(page, { btnFromPartitionToFile });
    vmq::AddPageRow(page, { Progress2, lblEstimate2, btnCancelPartitionOperation });
    // Hides the progress row until an operation runs and resets its values.
    ShowRunning(false);
    connect(select, &QPushButton::clicked, this, &PartitionImagePages::btnPartionsSelectClick);
    connect(btnFromPartitionToFile, &QPushButton::clicked, this, &PartitionImagePages::btnFromPartitionToFileClick);
    connect(btnCancelPartitionOperation, &QPushButton::clicked, this, &PartitionImagePages::btnCancelPartitionOperationClick);
}

void PartitionImagePages::buildRestorePage(QWidget* page, QPushButton* toPartition)
{
    QPushButton* browse = nullptr;
    edtExistingPartitionFile
        = vmq::FileEdit(page, "edtExistingPartitionFile", { "Partitionsabbild wählen", kImageFilter, "vmp", false }, &browse);
    lblPartitionToRestore = named(new QLabel(page), "lblPartitionToRestore");
    auto* select = named(new QPushButton("Partition...", page), "btnPartitionToRestore");
    btnFromFileToPartition = toPartition;
    btnFromFileToPartition->setText("Datei nach Partition schreiben");
    vmq::AddPageRow(page, { edtExistingPartitionFile, browse });
    vmq::AddPageRow(page, { lblPartitionToRestore, select });
    vmq::AddPageRow(page, { btnFromFileToPartition });
    connect(select, &QPushButton::clicked, this, &PartitionImagePages::btnPartitionToRestoreClick);
    connect(btnFromFileToPartition, &QPushButton::clicked, this, &PartitionImagePages::btnFromFileToPartitionClick);
}

void PartitionImagePages::ChoosePartition(QLabel* label, bool withFileManager)
{
    // The label is cleared first, so a cancelled choice leaves it empty while FPartition keeps the
    // earlier choice. The label-versus-FPartition checks in the handlers then catch this.
    label->clear();
    vmq::TTreeData chosen;
    if (!m_area.SelectPartition(false, withFileManager, chosen))
        return;
    // Both pages write to the same FPartition. A choice on the restore page therefore makes the
    // backup page's label stale.
    FPartition = chosen;
    label->setText(q(chosen.DevicePath));
}

void PartitionImagePages::btnPartionsSelectClick() { ChoosePartition(lblPartition, false); }
void PartitionImagePages::btnPartitionToRestoreClick() { ChoosePartition(lblPartitionToRestore, true); }

void PartitionImagePages::btnCancelPartitionOperationClick()
{
    // Only sets flags. The running engine call has to notice the cancel request through the
    // progress callback.
    FCancelledByUser = true;
    FProgress.RequestCancel();
}

void PartitionImagePages::PrepareOperation()
{
    FCancelledByUser = false;
    FProgress.ResetCancel();
}

void PartitionImagePages::ShowRunning(bool running)
{
    Progress2->setVisible(running);
    btnCancelPartitionOperation->setVisible(running);
    // The run lock lives exactly as long as the running state and is released again by
    // ShowRunning(false).
    if (running)
        m_runLock = std::make_unique<vmq::EngineRunLock>(btnCancelPartitionOperation);
    else
        m_runLock.reset();
    if (!running) {
        FProgress.Report(0, 0); // restarts the estimate
        Progress2->setValue(0);
        lblEstimate2->clear();
    }
}

bool PartitionImagePages::PartitionStillThere()
{
    int64_t size = 0;
    uint8_t removable = 0;
    std::string letters;
    // Any difference in presence, size, media flag or letters since the choice counts as "not
    // available". The user then has to choose again.
    if (!m_engine.Loaded() || !m_engine.IsDevicePresent(FPartition.DevicePath)
        || !describeAgain(m_engine, FPartition.DevicePath, size, removable, letters) || size != FPartition.Size
        || removable != FPartition.Removable || letters != FPartition.Letters) {
        m_messages.ShowErrorMessage(kGone);
        return false;
    }
    // A partition that is loaded as a drive is refused, and the message names the letter of its
    // slot.
    const int slot = m_slots.SlotIndexOfPath(FPartition.DevicePath);
    if (slot >= 0) {
        m_messages.ShowErrorMessage(QString("Die Datei ist als Laufwerk %1 geladen.!").arg(q(m_slots[slot].Letter)));
        return false;
    }
    return true;
}

bool PartitionImagePages::ImageOnPartition(const std::string& image)
{
    const std::string& letters = FPartition.Letters;
    if (letters.empty() || letters == "-")
        return false;
    // Takes a quick path when the image path's own letter is the partition's first letter.
    if (vmq::DriveLetters::letterOfPath(image) == letters[0])
        return true;
    // Any of its letters: the folder may lie on a mount of the partition that is not its first letter.
    struct stat folder {};
    if (::stat(QFileInfo(q(image)).absolutePath().toStdString().c_str(), &folder) != 0)
        return false;
    // The loop covers the first letter as well; it matches when a mount point's device ID equals
    // that of the image's folder.
    for (char letter : letters) {
        struct stat root {};
        const std::string mount = vmq::DriveLetters::mountPoint(letter);
        if (!mount.empty() && ::stat(mount.c_str(), &root) == 0 && root.st_dev == folder.st_dev)
            return true;
    }
    return false;
}

bool PartitionImagePages::ImageOverOwnDisk(const std::string& image)
{
    if (!m_engine.Loaded())
        return false;
    // The engine answers this question for the partition's device path. Disks and partitions that
    // don't resolve end the volume counting in PartitionHolders.
    const auto exists = [this](int disk, int partition) {
        vmq::ResolvedVolume volume;
        return m_engine.ResolveSymlink(disk, partition, volume) == 0;
    };
    return vmq::PartitionHolders::ImageHitsHolder(vmq::PartitionHolders::Files(FPartition.DevicePath, exists), image);
}

std::string PartitionImagePages::FileSystemOfPath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // In mountinfo, the third field is the mount's major:minor device number, and the file-system
    // type follows the " - " separator. For example, "36 35 8:1 / /mnt rw - vfat /dev/sda1 rw"
    // yields "vfat" for device 8:1.
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line, found;
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        const size_t dash = line.find(" - ");
        if (numbers != device || dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        tail >> found; // the last mount of the device is the one in effect
    }
    return found;
}

bool PartitionImagePages::IsFatFamily(const std::string& fileSystem)
{
    return fileSystem == "vfat" || fileSystem == "msdos" || fileSystem == "fat" || fileSystem == "fuse.fusefat"
        || fileSystem == "fusefat";
}

void PartitionImagePages::btnFromPartitionToFileClick()
{
    // Clears any cancel left from an earlier run before validation, so a refused click can't
    // inherit it.
    PrepareOperation();
    const QString image = edtPartitionBackup->text();
    if (image.isEmpty()) {
        m_messages.ShowErrorMessage("Legen Sie Namen und Speicherort für die Sicherung fest");
        return;
    }
    const QString folder = QFileInfo(image).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        m_messages.ShowErrorMessage("Ungültige Sicherungsdatei");
        return;
    }
    if (lblPartition->text().isEmpty()) {
        m_messages.ShowErrorMessage(kChooseSource);
        return;
    }
    // A label that no longer names FPartition is cleared, and a new choice is asked for instead of
    // using a partition the user didn't pick on this page.
    if (lblPartition->text() != q(FPartition.DevicePath)) {
        lblPartition->clear();
        m_messages.ShowErrorMessage(kChooseSource);
        return;
    }
    if (!PartitionStillThere())
        return;
    // The image is renamed over its target: over the partition's own disk it would wipe the disk.
    if (ImageOverOwnDisk(image.toStdString())) {
        m_messages.ShowErrorMessage(kOtherName);
        return;
    }
    const int64_t needed = FPartition.Size;
    int64_t total = 0, available = 0;
    // If the free space can't be read, it counts as 0, so the check below refuses the backup.
    if (!vmq::DriveLetters::diskSpaceOfPath(folder.toStdString(), &total, &available))
        available = 0;
    // The whole partition size is needed, since the image is as large as the partition regardless
    // of its contents.
    if (available < needed) {
        m_messages.ShowErrorMessage(QString("Nicht genügend Speicher zur Sicherung verfügbar.\r\n%1 benötigt.\r\n%2 verfügbar.")
                                 .arg(words(needed), words(available)));
        return;
    }
    if (ImageOnPartition(image.toStdString())) {
        m_messages.ShowErrorMessage("Die Sicherungsdatei darf nicht auf der zu sichernden Partition liegen!");
        return;
    }
    // For example, a 5 GB partition exceeds 4294967295 bytes, so it is refused on a vfat folder; a
    // 4 GB partition of exactly that many bytes passes.
    if (IsFatFamily(FileSystemOfPath(folder.toStdString())) && needed > kFatFileLimit) {
        m_messages.ShowErrorMessage(QString("Das Ziellaufwerk unterstützt nur Dateien bis maximal 4GByte.\r\nEs werden %1 "
                                     "benötigt.\r\nTIPP: Laufwerke im NTFS-Format unterstützen nahezu beliebig große Dateien.")
                                 .arg(words(needed)));
        return;
    }
    // Recorded before the run, so that the cleanup below can tell a new partial file from an
    // earlier image.
    const bool existedBefore = QFileInfo::exists(image);
    ShowRunning(true);
    int32_t result = 0;
    {
        vmq::TProgressScope scope(FProgress);
        result = m_engine.PartitionToFile(FPartition.DevicePath, image.toStdString(), vmq::PartitionProgressCallback);
    }
    // After a cancel, no result message is shown, whatever the engine returned.
    if (result == 0 && !FCancelledByUser)
        m_messages.ShowInfoMessage("Partition erfolgreich gesichert");
    else if (result == kTargetIsSource && !FCancelledByUser)
        m_messages.ShowErrorMessage(kOtherName);
    else if (!FCancelledByUser)
        m_messages.ShowErrorMessage(QString("Beim Versuch die Partition zu sichern ist der Fehler %1 aufgetreten!").arg(result));
    ShowRunning(false);
    // The engine keeps an old image whole; only a new one that did not finish goes.
    if ((result != 0 || FCancelledByUser) && !existedBefore)
        QFile::remove(image);
}

void PartitionImagePages::btnFromFileToPartitionClick()
{
    // A button tagged 125 offers an elevated restart with "b" instead of running the restore.
    if (btnFromFileToPartition->property("tag").toInt() == 125) {
        m_desktop.OfferElevatedRestart("b");
        return;
    }
    if (m_messages.ShowMessageDialog("Velmorande Quor Warnung/Frage",
            "Alle aktuellen Daten in der Partition gehen verloren. Auch dann wenn Sie den Vorgang während der "
            "Wiederherstellung abbrechen!\r\nMöchten Sie die Wiederherstellung starten?",
            vmq::mbYes | vmq::mbNo, 1)
        != vmq::mrYes)
        return;
    PrepareOperation();
    const QString image = edtExistingPartitionFile->text();
    if (image.isEmpty() || !QFileInfo(image).isFile()) {
        m_messages.ShowErrorMessage("Bitte wählen Sie eine Datei mit einer Partitionssicherung aus!");
        return;
    }
    if (lblPartitionToRestore->text().isEmpty()) {
        m_messages.ShowErrorMessage(kChooseTarget);
        return;
    }
    if (lblPartitionToRestore->text() != q(FPartition.DevicePath)) {
        lblPartitionToRestore->clear();
        m_messages.ShowErrorMessage(kChooseTarget);
        return;
    }
    if (!PartitionStillThere())
        return;
    // For example, with an 8 GB partition, a 9 GB image is refused here, while a 6 GB image goes
    // on to the question below.
    const int64_t imageSize = QFileInfo(image).size();
    if (FPartition.Size < imageSize) {
        m_messages.ShowErrorMessage(QString("Nicht genügend Speicher in der Partition verfügbar.\r\n%1 benötigt\r\n%2 verfügbar")
                                 .arg(words(imageSize), words(FPartition.Size)));
        return;
    }
    if (FPartition.Size > imageSize
        && m_messages.AskQuestion("Die Partition ist größer als die Sicherung. Möchten Sie die Sicherung in die Partition schreiben?")
            != vmq::mrYes)
        return;
    if (ImageOnPartition(image.toStdString())) {
        m_messages.ShowErrorMessage("Die Sicherung darf nicht auf der wiederherzustellenden Partition liegen!");
        return;
    }
    // Both paths are escaped for markup before they go into the final confirmation text.
    if (m_messages.AskQuestion(QString("ACHTUNG: Alle vorhandenen Daten in der Partition gehen unwiderruflich verloren!\r\nSind Sie "
                                "sicher, dass Sie den Inhalt der Datei %1 in die Partition %2 schreiben möchten?")
                            .arg(image.toHtmlEscaped(), q(FPartition.DevicePath).toHtmlEscaped()))
        != vmq::mrYes)
        return;
    ShowRunning(true);
    // The destructor hides the progress row on every way out after this point, including an
    // exception from the engine call.
    struct Finish {
        PartitionImagePages* p;
        ~Finish() { p->ShowRunning(false); }
    } finish { this };
    int32_t result = 0;
    {
        vmq::TProgressScope scope(FProgress);
        result = m_engine.FileToPartition(image.toStdString(), FPartition.DevicePath, vmq::PartitionProgressCallback);
    }
    // A cancelled restore shows no message, even though the partition may already be partly
    // overwritten.
    if (result == 0 && !FCancelledByUser)
        m_messages.ShowInfoMessage("Daten wurden erfolgreich in die Partition geschrieben.\r\nBitte starten Sie vor dem Zugriff auf "
                            "das Laufwerk unbedingt den Rechner neu!");
    else if (!FCancelledByUser)
        m_messages.ShowErrorMessage(QString("Beim Versuch in die Partition zu schreiben, ist der Fehler %1 aufgetreten!").arg(result));
}
