/*
 * Builds the two key-backup tool pages and runs their actions. Each page has a label for the
 * chosen drive, two choosers on PartitionsArea that fill that label and are handed the page's
 * action button, a file edit for the backup, and the action button itself, which starts disabled.
 * A backup click checks both fields, refuses a target that is the drive itself or any drive loaded
 * in the slot table, and asks the engine for the backup. A restore click asks for confirmation
 * first. It then refuses loaded or NTFS-compressed drives and compares version and ID with the
 * backup unless the ignore box is ticked. Only then does it let the engine write the header back.
 */
#include "mainwindow/partitions/KeyBackupPages.h"

#include "mainwindow/common/MessageDialogs.h"
#include "core/TextHelpers.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/SameFile.h"
#include "mainwindow/partitions/PartitionsArea.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DialogSeam.h"
#include "mainwindow/common/UpkeepPageWidgets.h"

#include <QCheckBox>
#include <QLabel>

#include <array>

using vmq::named;

namespace {

// Both file edits share this filter, and both pass "vmb" as the file extension alongside it.
const QString kBackupFilter = "VMQuor Schlüsselbackup (*.vmb);;Alle Dateien (*)";
const QString kReason = "Das Laufwerk muss für diesen Vorgang geschlossen werden!";
const QString kNoDrive = "Sie müssen zunächst eine Quor Datei auswählen";
const QString kNoName = "Sie müssen eine Bezeichnung für die Sicherung angeben";
// The %1 placeholder is filled with the letter of the slot that has the file loaded.
const QString kOpen = "Die Datei ist als Laufwerk %1 geladen.!";
const QString kOtherName = "Bitte wählen Sie einen anderen Dateinamen aus!";
const QString kDifferentIds = "Original und Backup Datei haben unterschiedliche IDs.";

// Converts the engine's std::string values for Qt messages, reading them as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Parented to the backup page, so Qt deletes this object together with that page.
KeyBackupPages::KeyBackupPages(PartitionsArea& area, QWidget* backupPage, QWidget* restorePage)
    : QObject(backupPage)
    , m_area(area)
    , m_engine(area.Engine())
    , m_messages(area.Messages())
    , m_slots(area.Slots())
{
    // The widgets must exist before anything is connected, and every handler reads these member
    // pointers.
    buildBackupPage(backupPage);
    buildRestorePage(restorePage);
}

void KeyBackupPages::buildBackupPage(QWidget* page)
{
    elQuorBackup = named(new QLabel(page), "elQuorBackup");
    auto* file = named(new QPushButton("Datei...", page), "btnSelectQuorFileBackup");
    auto* partition = named(new QPushButton("Partition...", page), "btnSelectQuorPartitionBackup");
    QPushButton* browse = nullptr;
    // FileEdit also hands back its browse button through the last argument, so the next rows can
    // place it next to the edit.
    edtNewBackupfile = vmq::FileEdit(page, "edtNewBackupfile", { "Name für Schlüsselbackup", kBackupFilter, "vmb", true }, &browse);
    btnBackupHeader = named(new QPushButton("Backup", page), "btnBackupHeader");
    // It starts disabled; the choosers get this button together with the label they fill.
    btnBackupHeader->setEnabled(false);
    vmq::AddPageRow(page, { elQuorBackup, file, partition });
    vmq::AddPageRow(page, { edtNewBackupfile, browse });
    vmq::AddPageRow(page, { btnBackupHeader });
    connect(file, &QPushButton::clicked, this, &KeyBackupPages::btnSelectQuorFileBackupClick);
    connect(partition, &QPushButton::clicked, this, &KeyBackupPages::btnSelectQuorPartitionBackupClick);
    connect(btnBackupHeader, &QPushButton::clicked, this, &KeyBackupPages::btnBackupHeaderClick);
}

void KeyBackupPages::buildRestorePage(QWidget* page)
{
    elQuorRestore = named(new QLabel(page), "elQuorRestore");
    auto* file = named(new QPushButton("Datei...", page), "btnSelectQuorFileRestore");
    auto* partition = named(new QPushButton("Partition...", page), "btnSelectQuorPartitionRestore");
    QPushButton* browse = nullptr;
    edtExistingBackup = vmq::FileEdit(page, "edtExistingBackup", { "Schlüsselsicherung wählen", kBackupFilter, "vmb", false }, &browse);
    cbIgnoreVersionError = named(new QCheckBox(page), "cbIgnoreVersionError");
    // The warning is rich text with a red background, so setTextFormat forces the rich-text
    // interpretation.
    auto* ignoreText = new QLabel(vmq::WithQtColours("Versions- und ID-Fehler ignorieren?<br><br>(<FONT color=\"#FFFFFF\" "
                                                     "bgcolor=\"#FF0000\">nicht empfohlen</FONT>)"),
        page);
    ignoreText->setTextFormat(Qt::RichText);
    btnRestoreHeader = named(new QPushButton("Restore", page), "btnRestoreHeader");
    btnRestoreHeader->setEnabled(false);
    vmq::AddPageRow(page, { elQuorRestore, file, partition });
    vmq::AddPageRow(page, { edtExistingBackup, browse });
    vmq::AddPageRow(page, { cbIgnoreVersionError, ignoreText });
    vmq::AddPageRow(page, { btnRestoreHeader });
    connect(file, &QPushButton::clicked, this, &KeyBackupPages::btnSelectQuorFileRestoreClick);
    connect(partition, &QPushButton::clicked, this, &KeyBackupPages::btnSelectQuorPartitionRestoreClick);
    connect(btnRestoreHeader, &QPushButton::clicked, this, &KeyBackupPages::btnRestoreHeaderClick);
}

// All four choosers pass kReason, because a key header can only be handled while its drive is
// closed.
void KeyBackupPages::btnSelectQuorFileBackupClick() { m_area.ChooseDriveFileForPage(elQuorBackup, btnBackupHeader, kReason); }
void KeyBackupPages::btnSelectQuorPartitionBackupClick() { m_area.ChoosePartitionForPage(elQuorBackup, btnBackupHeader, kReason); }
void KeyBackupPages::btnSelectQuorFileRestoreClick() { m_area.ChooseDriveFileForPage(elQuorRestore, btnRestoreHeader, kReason); }
void KeyBackupPages::btnSelectQuorPartitionRestoreClick() { m_area.ChoosePartitionForPage(elQuorRestore, btnRestoreHeader, kReason); }

void KeyBackupPages::btnBackupHeaderClick()
{
    // The checks run in order: drive label, then backup name, then target rules. The first failure
    // shows one message and stops.
    if (elQuorBackup->text().isEmpty()) {
        m_messages.ShowErrorMessage(kNoDrive);
        return;
    }
    if (edtNewBackupfile->text().isEmpty()) {
        m_messages.ShowErrorMessage(kNoName);
        return;
    }
    const std::string drive = elQuorBackup->text().toStdString();
    const std::string backup = edtNewBackupfile->text().toStdString();
    // TargetAllowed has already shown its own message when it refuses, so this only returns.
    if (!TargetAllowed(drive, backup, edtNewBackupfile))
        return;
    if (BackupKey(drive, backup))
        m_messages.ShowInfoMessage("Schlüssel-Backup wurde erfolgreich erstellt. Sie sollten zusätzlich ein Datenbackup mit einer "
                            "geeigneten Backupsoftware erstellen.");
    else
        m_messages.ShowErrorMessage("Beim Erstellen des Schlüssel-Backups ist ein Fehler aufgetreten!");
}

bool KeyBackupPages::TargetAllowed(const std::string& drive, const std::string& target, QLineEdit* field)
{
    // The engine renames the backup over its target: onto the drive itself it would replace the drive.
    if (vmq::IsSameFile(drive, target)) {
        m_messages.ShowErrorMessage(kOtherName);
        field->clear();
        return false;
    }
    // This first check catches the target under exactly the path a slot holds, for example a
    // backup named like a loaded drive file.
    const int slot = m_slots.SlotIndexOfPath(target);
    if (slot >= 0) {
        m_messages.ShowErrorMessage(kOpen.arg(q(m_slots[slot].Letter)));
        return false;
    }
    // This loop checks every occupied slot by file identity. It catches the same file reached
    // through another spelling or a link, which the exact-path lookup above misses.
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        if (!m_slots[i].IsFree() && vmq::IsSameFile(m_slots[i].Path, target)) {
            m_messages.ShowErrorMessage(kOpen.arg(q(m_slots[i].Letter)));
            return false;
        }
    }
    return true;
}

bool KeyBackupPages::BackupKey(const std::string& drive, const std::string& backup)
{
    // Only the drive path is looked up here, and a drive loaded in any slot is refused with its
    // letter.
    const int slot = m_slots.SlotIndexOfPath(drive);
    if (slot >= 0) {
        m_messages.ShowErrorMessage(kOpen.arg(q(m_slots[slot].Letter)));
        return false;
    }
    // Fails when the engine isn't loaded. Otherwise the engine's return code 0 is the only
    // success.
    return m_engine.Loaded() && m_engine.BackupKey(drive, backup) == 0;
}

void KeyBackupPages::btnRestoreHeaderClick()
{
    if (elQuorRestore->text().isEmpty()) {
        m_messages.ShowErrorMessage(kNoDrive);
        return;
    }
    if (edtExistingBackup->text().isEmpty()) {
        m_messages.ShowErrorMessage(kNoName);
        return;
    }
    // Only an explicit Yes continues; any other answer leaves the drive untouched without a
    // message.
    if (m_messages.ShowMessageDialog("Velmorande Quor Warnung/Frage",
            "Das Laufwerk und alle darin enthaltenen Daten können durch diese Aktion unbrauchbar werden.\r\nSind Sie sicher, "
            "dass Sie die aktuellen Parameter des Laufwerkes ersetzen möchten?",
            vmq::mbYes | vmq::mbNo, 1)
        != vmq::mrYes)
        return;
    if (RestoreKey(elQuorRestore->text().toStdString(), edtExistingBackup->text().toStdString()))
        m_messages.ShowInfoMessage("Wiederherstellung erfolgreich");
    else
        m_messages.ShowErrorMessage("Beim Wiederherstellen ist ein Fehler aufgetreten!");
}

// It always returns false, so callers can refuse and return in a single statement. The text gets a
// trailing line saying the restore was aborted.
bool KeyBackupPages::RefuseRestore(const QString& text)
{
    m_messages.ShowErrorMessage(text + "\r\n\r\n" + "Wiederherstellung abgebrochen!");
    return false;
}

bool KeyBackupPages::RestoreKey(const std::string& drive, const std::string& backup)
{
    if (!m_engine.Loaded())
        return false;
    // The checkbox is read once, so every check below and the final engine call all see the same
    // choice.
    const bool ignore = cbIgnoreVersionError->isChecked();
    const int slot = m_slots.SlotIndexOfPath(drive);
    if (slot >= 0)
        return RefuseRestore(kOpen.arg(q(m_slots[slot].Letter)));
    // Compressed drive files are refused even when the ignore box is ticked; the message is the
    // engine's own error text 9.
    if (vmq::IsNtfsCompressed(drive))
        return RefuseRestore(q(vmq::TVMQEngine::EngineErrorText(9)));
    int64_t driveOffset = 0;
    int32_t driveVersion = 0;
    if (m_engine.TryFindVolumeOffset(drive, driveOffset, driveVersion) != 0) {
        // An offset of -99 after a failed lookup gets the "blocked by another process" message. It
        // is refused whether or not errors are ignored.
        if (driveOffset == -99)
            return RefuseRestore("Das wird durch einen anderen Prozess blockiert. Eventuell ist die Datei geladen.");
        // With the ignore box ticked, a drive whose version can't be found still goes on to the
        // engine.
        if (!ignore)
            return RefuseRestore("Die Version des Ziellaufwerks kann nicht bestimmt werden.");
    } else {
        int64_t backupOffset = 0;
        int32_t backupVersion = 0;
        // When the backup's header can't be located, no version or ID comparison takes place, and
        // the engine's RestoreKey decides alone.
        if (m_engine.TryFindVolumeOffset(backup, backupOffset, backupVersion) == 0) {
            if (backupVersion != driveVersion && !ignore)
                return RefuseRestore("Die Version der Quor Laufwerke kann nicht bestimmt werden.");
            // Drives of version 2 carry no ID.
            if (driveVersion != 2 && !ignore) {
                std::string driveId, backupId;
                // Each ID is read at the volume offset found for its own file. A failed read on
                // either side counts as differing IDs.
                const bool driveRead = m_engine.GetNamedProperty(drive, "ID", driveOffset, driveId, 512) == 0;
                const bool backupRead = m_engine.GetNamedProperty(backup, "ID", backupOffset, backupId, 512) == 0;
                // The IDs are texts: what follows a zero byte is not part of them.
                if (!driveRead || !backupRead
                    || QString::fromUtf8(driveId.c_str()).compare(QString::fromUtf8(backupId.c_str()), Qt::CaseInsensitive) != 0)
                    return RefuseRestore(kDifferentIds);
            }
        }
    }
    // The ignore choice is passed on, so the engine can apply its own checks accordingly.
    return m_engine.RestoreKey(drive, backup, ignore) == 0;
}
