// The eight drive slots, the drives taken over from the engine and the free drive letters.

#include "mainwindow/Tfmmain.h"

#include "core/MountedDrives.h"
#include "mainwindow/DriveStateImages.h"
#include "mainwindow/MainWindowUtils.h"
#include "platform/DriveLetters.h"
#include "platform/RegistryHive.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

void Tfmmain::SetupSlots()
{
    // Every slot starts free and is bound by index to its button and info label. The "tag"
    // property carries that index for handlers that only get the widget.
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        vmq::TSlotInfo& slot = FSlots[i];
        slot.MakeFree();
        slot.SlotButton = SlotButtons[i];
        slot.InfoLabel = hlbInfos[i];
        SlotButtons[i]->setProperty("tag", i);
        SlotButtons[i]->setText(QString());
        SlotButtons[i]->setToolTip(QString());
        SlotButtons[i]->setIcon(vmq::DriveStateImages::SlotImage(vmq::siFree));
        SlotButtons[i]->setChecked(false);
        SlotButtons[i]->setAcceptDrops(true);
        hlbInfos[i]->setProperty("tag", i);
        RefreshSlotInfoLabel(i);
    }
    // Installed so that eventFilter can swallow key presses on both letter combos.
    cblwMount->installEventFilter(this);
    cbDrives->installEventFilter(this);
    // The actions and their connections are created only once, so calling SetupSlots again adds no
    // duplicate entries.
    if (popupSlot->actions().isEmpty()) {
        QAction* create = popupSlot->addAction("Neues Quor Laufwerk erstellen");
        QAction* open = popupSlot->addAction("Quor Laufwerk öffnen");
        // FDropDownSlot set to -1 means the menu was opened from a free slot; then only the create
        // entry shows. Any other value means a slot's drop-down, which shows only the open entry.
        // This is worked out again each time the menu opens.
        connect(popupSlot, &QMenu::aboutToShow, this, [this, create, open] {
            create->setEnabled(FDropDownSlot == -1);
            create->setVisible(FDropDownSlot == -1);
            btnPartition->setEnabled(FDropDownSlot == -1);
            btnTraegerdatei->setEnabled(FDropDownSlot == -1);
            open->setEnabled(FDropDownSlot != -1);
            open->setVisible(FDropDownSlot != -1);
        });
        connect(popupSlot, &QMenu::aboutToHide, this, [this] {
            pnlAdditionalDriveTools->hide();
            pnlLoadDrive->hide();
        });
        connect(create, &QAction::triggered, this, [this] { btnNeuesLaufwerk->click(); });
        connect(open, &QAction::triggered, this, [this] {
            // FDropDownSlot is reset before the button click runs, so that handler sees no
            // drop-down slot.
            FDropDownSlot = -1;
            btnTraegerdatei->click();
        });
    }
}

void Tfmmain::RefreshSlotButton(int index)
{
    const vmq::TSlotInfo& slot = FSlots[index];
    // A free slot shows the free image. An occupied slot shows the image chosen by its cloud and
    // read-only state.
    SlotButtons[index]->setIcon(vmq::DriveStateImages::SlotImage(
        slot.IsFree() ? vmq::siFree : vmq::SlotImageFor(slot.InCloudFolder, slot.ReadOnly)));
    RefreshSlotInfoLabel(index);
}

void Tfmmain::SelectSlot(int index)
{
    // Indices outside 0 to Count-1 are ignored.
    if (index < 0 || index >= vmq::SlotTable::Count)
        return;
    SlotButtons[index]->setChecked(true);
    FSelectedSlot = index;
    DrivesButtonClick(index);
}

void Tfmmain::FillFreeDriveLetters()
{
    // Letters are not rebuilt while all drives are being closed or the session is ending.
    if (FClosingAll || FSessionEnding)
        return;
    cblwMount->clear();
    cbDrives->clear();
    FFreeLetters.reset();
    // Letters run from D to Z, and the types from dtFloppy to dtRAM in enum order count as
    // occupied. Each free letter sets bit letter-'A' in FFreeLetters; 'D', for example, sets bit
    // 3.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const vmq::TDriveType type = vmq::DriveTypeOfLetter(letter);
        if ((type >= vmq::dtFloppy && type <= vmq::dtRAM) || IsNetworkLetterInUse(letter))
            continue;
        const QString text = QString(QChar(letter)) + ":";
        cblwMount->addItem(text);
        cbDrives->addItem(text);
        FFreeLetters.set(letter - 'A');
    }
    // The mount combo starts at the lowest free letter and cbDrives at the highest. With D and E
    // free, for example, they show "D:" and "E:".
    if (cblwMount->count() > 0) {
        cblwMount->setCurrentIndex(0);
        cbDrives->setCurrentIndex(cbDrives->count() - 1);
    }
}

QString Tfmmain::LastFreeLetter() const
{
    if (cblwMount->count() == 0)
        return {};
    // The first character of the last item, e.g. "Z:" gives "Z". The result is empty when no
    // letter is free.
    return cblwMount->itemText(cblwMount->count() - 1).left(1);
}

bool Tfmmain::IsFolderWriteProtected(const std::string& folder)
{
    // An empty folder name counts as write-protected.
    if (folder.empty())
        return true;
    const std::string probe = (folder.back() == '/' ? folder : folder + "/") + "check.tmp";
    struct stat st {};
    // lstat does not follow links. When the probe already exists, the answer is only whether it
    // can be deleted; nothing is created.
    if (::lstat(probe.c_str(), &st) == 0)
        return ::unlink(probe.c_str()) != 0;
    // O_NOFOLLOW together with owner-only mode. If creation fails the folder counts as protected;
    // otherwise the probe is closed and deleted again.
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

bool Tfmmain::IsDriveWriteProtected(char letter)
{
    return IsFolderWriteProtected(vmq::DriveLetters::mountPoint(letter));
}

bool Tfmmain::IsInCloudFolder(const std::string& path) const
{
    if (FCloudFolders.isEmpty())
        return false;
    // The path's parent folder is compared by a case-insensitive prefix. For example,
    // /home/u/Cloud/a.vmq matches the cloud folder /home/u/cloud.
    const QString folder = QFileInfo(QString::fromStdString(path)).path();
    for (const QString& cloud : FCloudFolders) {
        if (!cloud.isEmpty() && folder.startsWith(cloud, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool Tfmmain::IsNetworkLetterInUse(char letter)
{
    // A connected network drive is in use.
    if (vmq::DriveTypeOfLetter(letter) == vmq::dtNetwork)
        return true;
    // A network drive the user remembers keeps its letter even while it is not connected.
    return vmq::Registry::keyExists(vmq::RegistryRoot::CurrentUser, QString("Network\\") + QChar(letter));
}

void Tfmmain::RefreshDriveSlots()
{
    if (!FEngine)
        return;
    vmq::MountedDrivesInfo info;
    // The reply structures are zeroed before the engine or filter fills them, so fields they leave
    // untouched read as zero.
    std::memset(&info, 0, sizeof(info));
    const vmq::EngineResult result = FEngine->GetMountedDrives(&info);

    vmq::ReparseDataReply reparse;
    bool redirectionsKnown = false;
    if (FFilterLoaded) {
        std::memset(&reparse, 0, sizeof(reparse));
        // Redirections are used only when the filter answers 0 and reports at least one entry.
        redirectionsKnown = FFilter->GetReparseData(&reparse) == 0 && reparse.Count != 0;
    }

    // Drives taken over fill the slots from index 0 upward, and filled ends as their number.
    int filled = 0;
    if (result == 0) {
        for (const vmq::MountedDrive& drive : vmq::SlotTable::DrivesToTakeOver(info)) {
            const int i = filled++;
            vmq::TSlotInfo& slot = FSlots[i];
            // The letter's bit is set here; this function never clears it.
            FEngineLetters.set(drive.letter - 'A');
            slot.Letter = std::string(1, drive.letter);
            slot.Path = drive.path;
            slot.InCloudFolder = IsInCloudFolder(slot.Path);
            slot.ReadOnly = IsDriveWriteProtected(drive.letter);
            RefreshSlotButton(i);
            RegisterWorkgroupMarker(i);

            DiskInfo.SelectDisk(drive.letter);
            slot.VolumeLabel = DiskInfo.VolumeLabel();
            // If the disk has no volume label, one is made from the container path.
            if (slot.VolumeLabel.empty())
                slot.VolumeLabel = vmq::SlotTable::LabelFromPath(slot.Path);

            if (redirectionsKnown) {
                slot.RedirectionActive = false;
                slot.RedirectionSource.clear();
                slot.RedirectionTarget.clear();
                // At most 8 entries are checked. The first one whose target starts with this
                // drive's letter wins, in any case; "e:/data", for example, matches drive E.
                const uint32_t count = std::min<uint32_t>(reparse.Count, 8);
                for (uint32_t e = 0; e < count; ++e) {
                    const QString target = QString::fromUtf16(reparse.SecondPaths[e]);
                    if (!target.isEmpty() && target.at(0).toUpper() == QChar(drive.letter)) {
                        slot.RedirectionActive = true;
                        slot.RedirectionSource = QString::fromUtf16(reparse.FirstPaths[e]).toStdString();
                        slot.RedirectionTarget = target.toStdString();
                        break;
                    }
                }
            }
            if (FFilterLoaded) {
                vmq::RestrictedProcessListReply restricted;
                std::memset(&restricted, 0, sizeof(restricted));
                restricted.DriveLetter = static_cast<char16_t>(drive.letter);
                // Access control counts as active when the filter answers 0 and lists at least one
                // restricted process for this letter.
                slot.AccessControlActive
                    = FFilter->GetRestrictedProcessListForDrive(&restricted) == 0 && restricted.Count > 0;
            }
            RefreshSlotInfoLabel(i);
            UpdateFavouriteButtonsForPath(slot.Path, true, slot.ReadOnly);
        }
    }
    // When the engine call fails, filled stays 0. The indicator then shows zero and the close-all
    // button is hidden.
    SetOpenDriveCount(filled);
    btnAlleSchlieszen->setVisible(filled > 0);
}

void Tfmmain::SetOpenDriveCount(int count)
{
    FOpenDriveCount = count;
    indiActiveDrives->setText(QString::number(count));
    // Green when no drive is open, red otherwise.
    indiActiveDrives->setStyleSheet(count == 0 ? "background-color: #3CB043; color: white; font-weight: bold;"
                                               : "background-color: #D0312D; color: white; font-weight: bold;");
}

void Tfmmain::DrivesButtonClick(int index)
{
    QToolButton* button = SlotButtons[index];
    // A button that was just unchecked only hides the drive tools.
    if (!button->isChecked()) {
        pnlAdditionalDriveTools->hide();
        return;
    }
    // Unchecks all other slot buttons, so at most one stays checked.
    for (QToolButton* other : SlotButtons) {
        if (other != button)
            other->setChecked(false);
    }
    const vmq::TSlotInfo& slot = FSlots[index];
    if (!slot.IsFree()) {
        FSelectedSlot = index;
        pnlLoadDrive->hide();
        Traegerdatei->setText(QString::fromStdString(slot.Path));
        lblVolName->setText(QString::fromStdString(slot.VolumeLabel));
        lblDriveletter->setText(QString::fromStdString(slot.Letter));
        DiskInfo.SelectDisk(slot.Letter[0]);
        // Bytes become MiB; 2147483648 bytes, for example, give 2048. A maximum of at least 1
        // keeps the bar valid for disks under 1 MiB, and the used value is clamped into the range.
        const int totalMB = static_cast<int>(DiskInfo.DiskSize() / 1048576);
        const int usedMB = static_cast<int>((DiskInfo.DiskSize() - DiskInfo.DiskFree()) / 1048576);
        capbar->setMaximum(std::max(totalMB, 1));
        capbar->setValue(std::clamp(usedMB, 0, std::max(totalMB, 1)));
        RefreshDriveToolsPage();
        pnlAdditionalDriveTools->show();
        return;
    }
    // A free slot is never left checked.
    FSelectedSlot = -1;
    pnlAdditionalDriveTools->hide();
    button->setChecked(false);
    // With Ctrl held down, the slot menu opens under the button instead of the file dialog.
    if (vmq::IsCtrlKeyDown()) {
        FDropDownSlot = -1;
        pnlLoadDrive->show();
        popupSlot->popup(button->mapToGlobal(QPoint(0, button->height())));
        return;
    }
    // Both combos hold the same letters in the same order, so the index chosen in cbDrives picks
    // the same letter in the mount combo.
    cblwMount->setCurrentIndex(cbDrives->currentIndex());
    OpenDriveWithFileDialog();
}

void Tfmmain::DrivesButtonMouseUp(int index, bool ctrlDown)
{
    const vmq::TSlotInfo& slot = FSlots[index];
    if (slot.IsFree())
        return;
    // Ctrl plus right button makes the drive a favourite when the path is not one yet and a place
    // is free. A plain right click closes the drive.
    if (ctrlDown) {
        if (IsFavouritePath(slot.Path))
            ShowWarningMessage(QString("Das Quor Laufwerk mit Datei %1 ist bereits als Favorit festgelegt")
                    .arg(QString::fromStdString(slot.Path)));
        else if (!FavouritePlaceFree())
            ShowWarningMessage("Alle Plätze für Favoriten sind belegt. Sie müssen zunächst einen Fvoriten löschen.");
        else if (MakeSlotFavourite(index))
            ShowInfoMessage("Favorit erfolgreich angelegt");
        return;
    }
    FSelectedSlot = index;
    CloseSlotDrive(index);
}

void Tfmmain::SlotButton1DropDown(int index)
{
    FDropDownSlot = index;
    RebuildHistoryMenu();
    pmHistory->popup(QCursor::pos());
}

void Tfmmain::indiActiveDrivesClick()
{
    // The text is compared because SetOpenDriveCount writes the count there; "0" means nothing to
    // close.
    if (indiActiveDrives->text() != "0")
        UnmountAllDrives();
}

bool Tfmmain::eventFilter(QObject* watched, QEvent* event)
{
    // The letter combos change only by selection.
    if ((watched == cblwMount || watched == cbDrives) && event->type() == QEvent::KeyPress)
        return true;
    // Right-button releases on slot buttons are handled here and consumed, so the button does not
    // process them itself.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (int i = 0; i < vmq::SlotTable::Count; ++i) {
            // Only the right button counts; other releases pass on to QMainWindow.
            if (watched == SlotButtons[i] && mouse->button() == Qt::RightButton) {
                DrivesButtonMouseUp(i, mouse->modifiers().testFlag(Qt::ControlModifier));
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
