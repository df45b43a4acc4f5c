// The create wizard's target: a drive file chosen in the dialog, an existing drive file or
// partition and what becomes of it (overwritten or given a hidden compartment).

#include "mainwindow/create/CreateWizard.h"

#include "mainwindow/common/DialogFolder.h"
#include "mainwindow/drives/DriveFileKinds.h"

#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/create/CreateWizardHelpers.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/common/UncPath.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/DialogSeam.h"

#include <QFileDialog>
#include <QLabel>

using namespace wizard;

// The save dialog doesn't confirm an overwrite, because TakeTargetFile asks its own questions
// about existing files. The suffix and the filters follow the portable kind.
void CreateWizard::btnTargetDirectoryClick()
{
    const bool portable = CreateKind() == TCreateKind::Portable;
    QFileDialog odlg(this, "Pfad wählen und Dateiname eingeben oder wählen");
    odlg.setObjectName("odlg");
    odlg.setAcceptMode(QFileDialog::AcceptSave);
    odlg.setOption(QFileDialog::DontConfirmOverwrite);
    odlg.setDefaultSuffix(portable ? "exe" : "vmqy");
    // The dialog starts in the current target's folder, or in its default folder when there is no
    // target.
    vmq::StartInFolder(odlg, m_target.isEmpty() ? QString() : QFileInfo(m_target).absolutePath());
    odlg.setNameFilters(portable ? QStringList { "Vorivo Quor Anwendung (*.exe)" }
                                 : QStringList { "Velmorande Quor Dateien (*.vmqy *.vmq)", "Alle Dateien (*)" });
    // A cancelled dialog or an empty selection leaves the target unchanged.
    if (vmq::execDialog(odlg) != QDialog::Accepted || odlg.selectedFiles().isEmpty())
        return;
    TakeTargetFile(odlg.selectedFiles().first());
}

// Returns 0 for cancel, 1 for overwrite and 2 for a hidden compartment. A quick-created drive
// offers only overwrite, so it yields 1 on yes and 0 otherwise.
int CreateWizard::ExistingFileDialogue(const std::string& target, bool partition)
{
    const bool quickCreated = m_engine.Loaded() && vmq::IsQuickCreatedDrive(m_engine, target);
    if (quickCreated) {
        const QString first = partition
            ? QString("Sie haben eine bestehende Quor Partition ausgewählt, die mit der Option \"Ultraschnelles Erstellen\" erzeugt wurde.")
            : QString("Sie haben ein Laufwerk gewählt, welches als <b>\"Wachsendes Laufwerk\"</b> oder mit der Option "
                      "<b>\"Ultraschnelles Erstellen\"</b> erzeugt wurde.");
        return m_messages.AskQuestion(kWarning + first + "\r\n\r\nMöchten Sie dieses Laufwerk überschreiben?\r\n\r\nBeim "
                   "Überschreiben gehen alle vorhandenen Daten verloren!\r\n\r\n<i>Anm.: Das Erzeugen eines Geheimfachs "
                   "ist bei solchen Laufwerk generell nicht möglich!</i>") == vmq::mrYes
            ? 1
            : 0;
    }
    bool overwrite = false, hidden = false, none = false;
    m_messages.AskWithButtons(kWarning + "Sie haben eine bestehende Quor Datei ausgewählt.\r\n\r\nMöchten Sie diese Überschreiben, "
                              "oder ein Geheimfach erstellen?\r\n\r\nBeim Überschreiben gehen alle vorhandenen Daten verloren!",
        "Überschreiben", "Geheimfach erstellen", "Abbruch", overwrite, hidden, none, false, 0, vmq::mrCancel);
    // Overwrite is checked first. A hidden compartment needs a second confirmation and yields 2
    // only when that answer is yes; any other path gives 0.
    if (overwrite)
        return 1;
    if (!hidden)
        return 0;
    return m_messages.AskQuestion(kWarning + "Sie sind im Begriff ein Geheimfach in einem bestehenden Laufwerk zu erstellen. Bei "
               "diesem Vorgang kann der Inhalt Ihres Velmorande Quor Laufwerks VOLLKOMMEN zerstört werden. Daten für "
               "den \"Normalzugriff\" sollten sich bereits im Laufwerk befinden. Nach dem Erstellen sollten Sie nur noch "
               "im Notfall auf den normalen Anteil zugreifen. Haben Sie das Kapitel \"Geheimfach\" im Handbuch gelesen "
               "und verstanden und möchten Sie ein Geheimfach erstellen?") == vmq::mrYes
        ? 2
        : 0;
}

// A choice is taken only once every check and question has passed: a refused one leaves the
// target chosen before, with its partition and hidden-compartment marks, exactly as it was.
bool CreateWizard::TakeTargetFile(const QString& path)
{
    // The checks run in this order: UNC path, compressed folder, open drive, format probe,
    // questions. Each refusal returns false before any member changes.
    const std::string file = path.toStdString();
    if (vmq::IsUncPath(file)) {
        m_messages.ShowErrorMessage("<b>UNC-Pfadangaben nicht erlaubt!</b><br><br>Wenn Sie ein Quor Laufwerk erstellen, binden Sie "
                                "den Netzwerkpfad bitte als Laufwerk ein.<br>Nach dem Erstellen können Sie das Quor Laufwerk "
                                "auch über den UNC-Pfad ansprechen!");
        return false;
    }
    if (vmq::IsNtfsCompressed(fileFolder(path).toStdString())) {
        m_messages.ShowErrorMessage(QString::fromStdString(vmq::TVMQEngine::EngineErrorText(9)));
        return false;
    }
    bool hidden = false;
    // Only an existing file leads to questions. A new path is taken directly, with hidden false.
    if (QFileInfo::exists(path)) {
        QString openLetter;
        if (IsDriveOpen(file, openLetter)) {
            m_messages.ShowErrorMessage(kOpenDrive.arg(openLetter));
            return false;
        }
        int64_t offset = -1;
        if (!m_drives.ProbeNewFormat(file, offset))
            return false;
        // An existing portable file can only be overwritten; it never gets a hidden compartment.
        if (CreateKind() == TCreateKind::Portable) {
            if (m_messages.AskQuestion(kWarning + "Sie haben eine bestehende Vorivo Quor App gewählt.\r\n\r\nMöchten Sie dieses "
                                              "Laufwerk überschreiben?\r\n\r\nBeim Überschreiben gehen alle vorhandenen Daten "
                                              "verloren!") != vmq::mrYes)
                return false;
        } else {
            const int choice = ExistingFileDialogue(file, false);
            if (choice == 0)
                return false;
            hidden = choice == 2;
        }
    }
    // All target members are set together, so the partition mark and the chosen partition of an
    // earlier pick are cleared.
    m_partitionTarget = false;
    m_chosenPartition = TCreatePartition();
    m_hiddenCompartment = hidden;
    ShowTarget(path);
    EnterWizardStep(static_cast<int>(WizardStep::Target));
    return true;
}

void CreateWizard::btnTargetPartitionClick()
{
    // The restart argument depends on m_fatInsteadOfNtfs.
    if (m_partitionNeedsRestart) {
        (void)m_services.desktop.RestartElevated(m_fatInsteadOfNtfs ? "e" : "w", false); // the restarted program repeats the action
        return;
    }
    emit targetPartitionWanted();
}

// Takes a partition only when it isn't open and every question passes. On refusal the earlier
// target stays as it was.
bool CreateWizard::TakeTargetPartition(const TCreatePartition& partition)
{
    QString openLetter;
    if (IsDriveOpen(partition.DevicePath, openLetter)) {
        m_messages.ShowErrorMessage(kOpenDrive.arg(openLetter));
        return false;
    }
    int64_t offset = -1;
    bool hidden = false;
    // A positive probe marks an existing volume, which goes through the format check and the
    // overwrite or hidden-compartment question.
    if (m_drives.ProbeVolume(partition.DevicePath, offset) > 0) {
        if (!m_drives.ProbeNewFormat(partition.DevicePath, offset))
            return false;
        const int choice = ExistingFileDialogue(partition.DevicePath, true);
        if (choice == 0)
            return false;
        hidden = choice == 2;
    }
    // Any choice other than a hidden compartment, including a blank partition, still needs the
    // conversion confirmation. A hidden compartment was already confirmed in ExistingFileDialogue.
    if (!hidden
        && m_messages.AskQuestion(kWarning + "Sie sind im Begriff eine Partition in ein Quor Laufwerk umzuwandeln.\r\n\r\nAlle "
                                         "ggf. auf der Partition vorhandenen Daten gehen dabei verloren.\r\n\r\nHaben Sie das "
                                         "Kapitel <b>\"Quor Partitionen\"</b> im Handbuch gelesen und <b>verstanden</b> und "
                                         "möchten Sie eine Partition umwandeln?") != vmq::mrYes)
        return false;
    m_hiddenCompartment = hidden;
    m_partitionTarget = true;
    m_chosenPartition = partition;
    ShowTarget(QString::fromStdString(partition.DevicePath));
    EnterWizardStep(static_cast<int>(WizardStep::Target));
    return true;
}
