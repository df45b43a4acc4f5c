/*
 * Makes a copy of a growing drive file through the engine's copy call, in three steps that enable
 * each other. The source must be a drive file that was not loaded, from version 6 or later, and
 * still marked as growing. The target must be a different file that is not loaded as a drive, on a
 * volume the engine accepts for growing drives. The copy runs under `EngineRunLock` with
 * `FProgress` feeding the bar, and it can be cancelled. An unfinished copy is deleted only if that
 * file did not exist before.
 */
#include "mainwindow/tools/ExpandableCopyPage.h"

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/SlotTable.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/drives/DriveFileKinds.h"
#include "mainwindow/common/EngineRunLock.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/SameFile.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/services/DriveChooser.h"
#include "mainwindow/common/UpkeepPageWidgets.h"
#include "platform/DialogSeam.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

using vmq::named;

namespace {

// Passed to the chooser as its reason; it refuses a drive file that is currently loaded.
const QString kReason = "Die Datei darf nicht als Laufwerk geladen sein!";

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

ExpandableCopyPage::ExpandableCopyPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::DriveChooser& chooser,
    vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, QWidget* page)
    : QObject(page)
    , m_engine(engine)
    , m_drives(drives)
    , m_chooser(chooser)
    , m_messages(messages)
    , m_slots(slotTable)
    , m_page(page)
{
    elExpandableVolume = named(new QLabel(page), "elExpandableVolume");
    elExpandableTarget = named(new QLabel(page), "elExpandableTarget");
    btnSelectExpandable = named(new QPushButton("Quor Laufwerk...", page), "btnSelectExpandable");
    btnCopyExpandableTarget = named(new QPushButton("Zielverzeichnis...", page), "btnCopyExpandableTarget");
    btnCopyExpandable = named(new QPushButton("Laufwerk kopieren ...", page), "btnCopyExpandable");
    pbCopyExpandable = named(new QProgressBar(page), "pbCopyExpandable");
    lblEstimateCopyExpandable = named(new QLabel(page), "lblEstimateCopyExpandable");
    btnCancelCopyExpandable = named(new QPushButton("Abbruch", page), "btnCancelCopyExpandable");
    vmq::AddPageRow(page, { new QLabel("Original", page), elExpandableVolume, btnSelectExpandable });
    vmq::AddPageRow(page, { new QLabel("Kopie", page), elExpandableTarget, btnCopyExpandableTarget });
    vmq::AddPageRow(page, { btnCopyExpandable });
    vmq::AddPageRow(page, { pbCopyExpandable, lblEstimateCopyExpandable, btnCancelCopyExpandable });
    btnCopyExpandableTarget->setEnabled(false);
    btnCopyExpandable->setEnabled(false);
    ShowRunning(false);
    // Each progress update from `FProgress` sets the bar's range, its position, the visibility of
    // the bar and cancel button, and the estimate text.
    FProgress.SetDisplayChanged([this](const vmq::TProgressDisplay& d) {
        pbCopyExpandable->setMaximum(d.Maximum);
        pbCopyExpandable->setValue(d.Position);
        pbCopyExpandable->setVisible(d.Visible);
        btnCancelCopyExpandable->setVisible(d.Visible);
        lblEstimateCopyExpandable->setText(d.Label);
    });
    connect(btnSelectExpandable, &QPushButton::clicked, this, &ExpandableCopyPage::btnSelectExpandableClick);
    connect(btnCopyExpandableTarget, &QPushButton::clicked, this, &ExpandableCopyPage::btnCopyExpandableTargetClick);
    connect(btnCopyExpandable, &QPushButton::clicked, this, &ExpandableCopyPage::btnCopyExpandableClick);
    connect(btnCancelCopyExpandable, &QPushButton::clicked, this, &ExpandableCopyPage::btnCancelCopyExpandableClick);
}

void ExpandableCopyPage::ShowRunning(bool running)
{
    pbCopyExpandable->setVisible(running);
    btnCancelCopyExpandable->setVisible(running);
    if (!running)
        lblEstimateCopyExpandable->clear();
}

void ExpandableCopyPage::btnSelectExpandableClick()
{
    // A new choice of source clears the old target and disables both later steps, so a target
    // checked for an earlier source is never reused.
    elExpandableVolume->clear();
    elExpandableTarget->clear();
    btnCopyExpandable->setEnabled(false);
    btnCopyExpandableTarget->setEnabled(false);
    // No button is passed, so the chooser enables nothing; the target button is enabled below only
    // if the source passes the checks.
    if (m_chooser.ChooseDriveFileForPage(elExpandableVolume, nullptr, kReason)) {
        const std::string path = elExpandableVolume->text().toStdString();
        int64_t offset = -1;
        const int32_t version = m_drives.ProbeVolume(path, offset);
        // Any probe result of 5 or lower is refused, including 0 and negative values. Example: 5
        // is refused and 6 passes on to the growing check.
        if (version <= 5) {
            m_messages.ShowErrorMessage("Das Laufwerk muss mindestens mit Velmorande Quor Version 6 erstellt worden sein!");
            elExpandableVolume->clear();
        } else if (!vmq::IsGrowingDriveFile(path)) {
            m_messages.ShowErrorMessage(
                "Bei dem ausgewählten Laufwerk handelt es sich nicht um ein \"Wachsendes Laufwerk\"!<br><br>Möglicherweise haben "
                "Sie das Laufwerk manuell an einen neuen Ort verschoben oder kopiert.<br><br>Bitte verwenden Sie zum Kopieren "
                "und Verschieben wachsender Laufwerke immer das Werkzeug \"Wachsende Laufwerke kopieren\" unter \"Verwalten - "
                "Wachsende Laufwerke\"");
            elExpandableVolume->clear();
        }
    }
    // The target step becomes available only when the source label still holds a path after the
    // checks.
    btnCopyExpandableTarget->setEnabled(!elExpandableVolume->text().isEmpty());
}

void ExpandableCopyPage::btnCopyExpandableTargetClick()
{
    const QFileInfo source(elExpandableVolume->text());
    // The dialog's own overwrite prompt is switched off because the question below asks instead.
    // The dialog starts in the source's folder and suggests the base name with "[Copy]" appended.
    // Example: for ".../data.vmqy" it suggests "data[Copy]", which the default suffix makes
    // "data[Copy].vmqy".
    QFileDialog odlg(m_page->window(), "Pfad wählen und Dateiname eingeben oder wählen");
    odlg.setObjectName("odlg");
    odlg.setOption(QFileDialog::DontUseNativeDialog);
    odlg.setOption(QFileDialog::DontConfirmOverwrite);
    odlg.setAcceptMode(QFileDialog::AcceptSave);
    odlg.setDefaultSuffix("vmqy");
    odlg.setNameFilters({ "Velmorande Quor Dateien (*.vmqy *.vmq)", "Alle Dateien (*)" });
    odlg.setDirectory(source.absolutePath());
    odlg.selectFile(source.completeBaseName() + "[Copy]");
    if (vmq::execDialog(odlg) == QDialog::Accepted && !odlg.selectedFiles().isEmpty()) {
        const QString chosen = odlg.selectedFiles().first();
        const std::string path = chosen.toStdString();
        // When the user declines to overwrite, the method returns before the copy button is
        // updated; its state stays as it was before the dialog.
        if (QFileInfo::exists(chosen)
            && m_messages.AskQuestion("Die Datei existiert bereits! Möchten Sie die Datei überschreiben?") != vmq::mrYes)
            return;
        // Overwriting the original, or a drive that is open, would destroy it.
        const int slot = m_slots.SlotIndexOfPath(path);
        if (vmq::IsSameFile(path, elExpandableVolume->text().toStdString())) {
            m_messages.ShowErrorMessage("Bitte wählen Sie einen anderen Dateinamen aus!");
            elExpandableTarget->clear();
        } else if (slot >= 0) {
            m_messages.ShowErrorMessage(QString("Die Datei ist als Laufwerk %1 geladen.!").arg(QString::fromStdString(m_slots[slot].Letter)));
            elExpandableTarget->clear();
        } else if (!m_engine.Loaded() || m_engine.DoesDriveSupportExpandable(path) != 0) {
            m_messages.ShowErrorMessage("Das ausgewählte Ziellaufwerk unterstützt keine wachsenden Laufwerke!<br><br>Beachten Sie, "
                                 "dass das Ziellaufwerk im NTFS Dateisystem formatiert sein muss.");
            elExpandableTarget->clear();
        } else {
            elExpandableTarget->setText(chosen);
        }
    }
    // The copy button follows the target label. It ends disabled after any refused target.
    btnCopyExpandable->setEnabled(!elExpandableTarget->text().isEmpty());
}

void ExpandableCopyPage::btnCancelCopyExpandableClick()
{
    // `FCancelled` is kept apart from the progress object's cancel, so the run counts as cancelled
    // even if the engine then returns 0.
    FCancelled = true;
    FProgress.RequestCancel();
}

void ExpandableCopyPage::btnCopyExpandableClick()
{
    // Both cancel states are reset so that a cancel from an earlier run cannot end this one.
    FCancelled = false;
    FProgress.ResetCancel();
    const QString source = elExpandableVolume->text();
    const QString target = elExpandableTarget->text();
    if (!m_engine.Loaded() || source.isEmpty() || target.isEmpty())
        return;
    // Read before the copy so that the clean-up below can tell a file this run created from one
    // that was already there.
    const bool existedBefore = QFileInfo::exists(target);
    int32_t result = 0;
    {
        // The lock and the progress scope end at the closing brace, before any message box is
        // shown.
        const vmq::EngineRunLock lock(btnCancelCopyExpandable);
        vmq::TProgressScope scope(FProgress);
        result = m_engine.CopyExpandableVolume(source.toStdString(), target.toStdString(), vmq::CopyProgressCallback);
    }
    // A cancel skips the error message but still removes a new, unfinished copy.
    if (result != 0 || FCancelled) {
        if (!FCancelled)
            m_messages.ShowErrorMessage(QString("Der Kopiervorgang konnte nicht abgeschlossen werden!<br><br>%1")
                                     .arg(q(vmq::TVMQEngine::EngineErrorText(result))));
        // The engine keeps a file that was there whole; only an unfinished new copy goes.
        if (!existedBefore && !vmq::IsSameFile(target.toStdString(), source.toStdString()))
            QFile::remove(target);
    } else {
        // Both paths are HTML-escaped because the message is rich text built with `<br>` and bold
        // tags.
        m_messages.ShowInfoMessage(QString("Das Wachsende Laufwerk<br><b><i>%1</i></b><br>konnte erfolgreich nach<br><b><i>%2</i></b><br>"
                                    "kopiert werden.")
                                .arg(QFileInfo(source).fileName().toHtmlEscaped(), target.toHtmlEscaped()));
    }
    // Hides the bar and cancel button and clears the estimate after success, failure and cancel
    // alike.
    ShowRunning(false);
    FCancelled = false;
}
