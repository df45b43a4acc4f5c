// The create wizard's glue kinds: the drive to embed, the carrier it is glued behind, and the
// result's name.

#include "mainwindow/create/CreateWizard.h"

#include "mainwindow/create/CreateWizardHelpers.h"
#include "mainwindow/common/DialogFolder.h"
#include "mainwindow/drives/DriveFileKinds.h"
#include "mainwindow/common/SameFile.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/DialogSeam.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

using namespace wizard;

namespace {

// Drive and launcher together must fit a FAT file.
constexpr int64_t kPortableLimit = 4294967295LL;

// Error text for a growing drive, shown both by RefuseGrowingOrTooLarge and by the drive chooser
// on the glue drive page; it carries a line break and bold markup for the message dialog.
const QString kGrowing = "Sie haben ein \"Wachsendes Laufwerk\" gewählt.\r\n\"Wachsende Laufwerke\" können nicht in <b>vorivo Quor "
                         "Laufwerke</b> oder <b>steganografische Laufwerke</b> umgewandelt werden!";
// Error text shown by RefuseGrowingOrTooLarge when drive plus launcher exceed kPortableLimit.
const QString kTooLarge = "Vorivo Quor Laufwerke können höchstens 4 Gigabyte groß sein! Sie können das Quor Laufwerk dennoch "
                          "mobil nutzen, indem Sie Quor Vagant zusammen mit dem Quor Laufwerk auf den Datenträger für die "
                          "vorivo Nutzung kopieren!";

} // namespace

// Returns true, after showing an error, when the drive is growing or when drive and launcher
// together exceed kPortableLimit; false lets the caller accept the drive. Example: a
// 4,000,000,000-byte drive with a 300,000,000-byte launcher sums to 4,300,000,000, which is above
// 4,294,967,295, so it is refused. A path QFileInfo cannot read counts as 0 bytes.
bool CreateWizard::RefuseGrowingOrTooLarge(const QString& drive)
{
    // The growing test comes first, so a drive that is both growing and too large gets only the
    // growing message.
    if (vmq::IsGrowingDriveFile(drive.toStdString())) {
        m_messages.ShowErrorMessage(kGrowing);
        return true;
    }
    const Context context = WizardContext();
    if (QFileInfo(drive).size() + QFileInfo(context.LauncherPath).size() > kPortableLimit) {
        m_messages.ShowErrorMessage(kTooLarge);
        // Only the size refusal reveals the hint about copying the launcher beside the drive;
        // clicking either glue kind hides it again.
        stWoIstvagant->show();
        return true;
    }
    return false;
}

// Checks the drive picked for a glue kind in a fixed order (old format, growing, already
// steganographic, then the self-glue rules), clearing the field at the first failure. For
// self-glue the launcher becomes the carrier at once; for the plain glue kind the carrier is
// picked later with btnEmbedinClick.
void CreateWizard::btnSelectexistingQuorVolumeClick()
{
    if (m_services.chooser.ChooseDriveFileForPage(elBackFile, nullptr, "Die Datei darf nicht als Laufwerk geladen sein!")) {
        const std::string drive = elBackFile->text().toStdString();
        int64_t offset = -1;
        // ProbeVolume gives back a format version and fills offset; a positive offset means the
        // drive starts behind other data inside the file.
        const int32_t version = m_drives.ProbeVolume(drive, offset);
        const Context context = WizardContext();
        // Versions up to 4, including zero or negative results, are all refused as not in the new
        // format.
        if (version <= 4) {
            m_messages.ShowErrorMessage("Das Laufwerk muss im neuen Format vorliegen!");
            elBackFile->clear();
        } else if (vmq::IsGrowingDriveFile(drive)) {
            m_messages.ShowErrorMessage(kGrowing);
            elBackFile->clear();
        } else if (offset > 0) {
            m_messages.ShowErrorMessage("Die ausgewählte Datei ist bereits ein steganografisches Laufwerk");
            elBackFile->clear();
        } else if (rbSelfGlueFile->isChecked()) {
            if (!context.LauncherPresent) {
                m_messages.ShowErrorMessage(
                    "Konnte Velmorande Quor Vagant nicht auf Ihrem System finden. Bitte installieren Sie Velmorande Quor neu!");
                elBackFile->clear();
            } else if (RefuseGrowingOrTooLarge(elBackFile->text())) {
                elBackFile->clear();
            } else {
                elFrontFile->setText(context.LauncherPath);
            }
        }
    }
    // Runs on every path, including a cancelled chooser, so Weiter follows whatever the field
    // holds now.
    btnForward->setEnabled(!elBackFile->text().isEmpty());
}

// Picks the carrier file for the plain glue kind. A cancelled dialog changes nothing; once a file
// is chosen, the carrier field and Weiter are reset before the probe and are set again only when
// the file is not a drive.
void CreateWizard::btnEmbedinClick()
{
    QFileDialog odlg(this, "Datei zum Einbetten wählen");
    odlg.setObjectName("odlg");
    odlg.setOption(QFileDialog::DontUseNativeDialog);
    odlg.setFileMode(QFileDialog::ExistingFile);
    odlg.setDefaultSuffix("exe");
    vmq::StartInFolder(odlg);
    odlg.setNameFilters({ "Anwendungen (*.exe)", "Bilder (*.bmp *.gif *.jpg *.jpeg *.png)",
        "Multimedia (*.mpg *.mp3 *.mp4 *.mpeg *.mov *.wmv *.avi)", "Alle Dateien (*)" });
    if (vmq::execDialog(odlg) != QDialog::Accepted || odlg.selectedFiles().isEmpty())
        return;
    btnForward->setEnabled(false);
    elFrontFile->clear();
    const QString carrier = odlg.selectedFiles().first();
    int64_t offset = -1;
    // Unlike the drive page's threshold of 4, any positive version counts as a drive here, so
    // old-format drives are refused as carriers too.
    if (m_drives.ProbeVolume(carrier.toStdString(), offset) <= 0) {
        elFrontFile->setText(carrier);
        btnForward->setEnabled(true);
    } else if (offset > 0) {
        // The path is escaped so that characters such as < or & in it appear as written in the
        // message.
        m_messages.ShowErrorMessage(QString("%1 ist bereits ein steganografisches Laufwerk!").arg(carrier.toHtmlEscaped()));
    } else {
        m_messages.ShowErrorMessage("Sie können ein Quor Laufwerk nicht in ein anderes Quor Laufwerk einbetten!");
    }
}

// Asks for the glued result's name in a save dialog, starting in the folder of the current name,
// or in StartInFolder's default when the field is empty. A name is taken only after
// ConfirmGlueResult agrees.
void CreateWizard::ChooseGlueResultFile()
{
    QFileDialog sdlg(this, "Speicherort festlegen");
    sdlg.setObjectName("sdlgGlueFilename");
    sdlg.setOption(QFileDialog::DontUseNativeDialog);
    sdlg.setAcceptMode(QFileDialog::AcceptSave);
    sdlg.setFileMode(QFileDialog::AnyFile);
    // An existing file is asked about with the wizard's own question, once.
    sdlg.setOption(QFileDialog::DontConfirmOverwrite);
    // The result keeps the carrier's type: with carrier "bild.jpg", typing "ergebnis" gives
    // "ergebnis.jpg".
    const QString extension = QFileInfo(elFrontFile->text()).suffix();
    if (!extension.isEmpty())
        sdlg.setDefaultSuffix(extension);
    const QFileInfo current(edtGlueFilename->text());
    vmq::StartInFolder(sdlg, edtGlueFilename->text().isEmpty() ? QString() : current.absolutePath());
    if (!edtGlueFilename->text().isEmpty())
        sdlg.selectFile(current.fileName());
    if (vmq::execDialog(sdlg) != QDialog::Accepted || sdlg.selectedFiles().isEmpty())
        return;
    const QString chosen = sdlg.selectedFiles().first();
    // Declining the overwrite keeps the previous name in the field.
    if (!ConfirmGlueResult(chosen))
        return;
    edtGlueFilename->setText(chosen);
    // Called directly because setText does not emit textEdited, so the same-file refusal and the
    // Weiter state still run for a name chosen in the dialog.
    edtGlueFilenameChange(chosen);
}

// Runs on every keystroke through textEdited. Clears the name when it equals the carrier's text
// ignoring case, equals the drive's text exactly, or IsSameFile finds it to be the carrier or the
// drive; Weiter is then recomputed from CanLeaveWizardStep.
void CreateWizard::edtGlueFilenameChange(const QString& name)
{
    // The result is written over its name: the carrier or the drive would be lost under it.
    const std::string result = name.toStdString();
    if (!name.isEmpty()
        && (name.compare(elFrontFile->text(), Qt::CaseInsensitive) == 0 || vmq::IsSameFile(result, elFrontFile->text().toStdString())
            || vmq::IsSameFile(result, elBackFile->text().toStdString()) || name == elBackFile->text())) {
        m_messages.ShowErrorMessage("Bitte wählen Sie einen anderen Dateinamen aus!");
        edtGlueFilename->clear();
    }
    btnForward->setEnabled(CanLeaveWizardStep());
}

// Returns true without asking when nothing would be overwritten: an empty name, a path stat cannot
// read, or something that is not a regular file. Otherwise it asks once per file and remembers a
// yes.
bool CreateWizard::ConfirmGlueResult(const QString& result)
{
    struct stat st {};
    // QFile::encodeName gives the path in the local 8-bit encoding that the C stat call expects.
    if (result.isEmpty() || ::stat(QFile::encodeName(result).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    // The carrier and the drive themselves are refused as results (edtGlueFilenameChange), not asked about.
    const std::string path = result.toStdString();
    if (vmq::IsSameFile(path, elFrontFile->text().toStdString()) || vmq::IsSameFile(path, elBackFile->text().toStdString()))
        return true;
    // Answered for this very file already, under whatever name.
    if (m_confirmedGlueResult.any && m_confirmedGlueResult.device == st.st_dev && m_confirmedGlueResult.inode == st.st_ino)
        return true;
    // The question names what is being overwritten according to the chosen kind: a portable app
    // for self-glue, otherwise a steganographic drive.
    const QString existing = CreateKind() == TCreateKind::SelfGlue ? "eine bestehende Vorivo Quor App"
                                                                   : "ein bestehendes steganografisches Laufwerk";
    if (m_messages.AskQuestion(kWarning + "Sie haben " + existing + " gewählt.\r\n\r\nMöchten Sie dieses Laufwerk "
                               "überschreiben?\r\n\r\nBeim Überschreiben gehen alle vorhandenen Daten verloren!")
        != vmq::mrYes)
        return false;
    // Only one answer is kept; confirming a different file replaces it.
    m_confirmedGlueResult = { st.st_dev, st.st_ino, true };
    return true;
}
