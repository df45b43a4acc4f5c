// The create wizard's glue kinds: the drive to embed, the carrier it is glued behind, and the
// result's name.

#include "mainwindow/create/CreateWizard.h"

#include "mainwindow/create/CreateWizardHelpers.h"
#include "mainwindow/common/DialogFolder.h"
#include "mainwindow/drives/DriveFileKinds.h"
#include "mainwindow/common/SameFile.h"
#include "platform/DialogSeam.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Drive and launcher together must fit a FAT file.
constexpr int64_t kPortableLimit = 4294967295LL;

const QString kGrowing = "Sie haben ein \"Wachsendes Laufwerk\" gewählt.\r\n\"Wachsende Laufwerke\" können nicht in <b>vorivo Quor "
                         "Laufwerke</b> oder <b>steganografische Laufwerke</b> umgewandelt werden!";
const QString kTooLarge = "Vorivo Quor Laufwerke können höchstens 4 Gigabyte groß sein! Sie können das Quor Laufwerk dennoch "
                          "mobil nutzen, indem Sie Quor Vagant zusammen mit dem Quor Laufwerk auf den Datenträger für die "
                          "vorivo Nutzung kopieren!";

} // namespace

bool CreateWizard::RefuseGrowingOrTooLarge(const QString& drive)
{
    if (vmq::IsGrowingDriveFile(drive.toStdString())) {
        m_host.ShowErrorMessage(kGrowing);
        return true;
    }
    const CreateWizardContext context = m_host.WizardContext();
    if (QFileInfo(drive).size() + QFileInfo(context.LauncherPath).size() > kPortableLimit) {
        m_host.ShowErrorMessage(kTooLarge);
        stWoIstvagant->show();
        return true;
    }
    return false;
}

void CreateWizard::btnSelectexistingQuorVolumeClick()
{
    if (m_host.ChooseDriveFileForPage(elBackFile, nullptr, "Die Datei darf nicht als Laufwerk geladen sein!")) {
        const std::string drive = elBackFile->text().toStdString();
        int64_t offset = -1;
        const int32_t version = m_host.ProbeVolume(drive, offset);
        const CreateWizardContext context = m_host.WizardContext();
        if (version <= 4) {
            m_host.ShowErrorMessage("Das Laufwerk muss im neuen Format vorliegen!");
            elBackFile->clear();
        } else if (vmq::IsGrowingDriveFile(drive)) {
            m_host.ShowErrorMessage(kGrowing);
            elBackFile->clear();
        } else if (offset > 0) {
            m_host.ShowErrorMessage("Die ausgewählte Datei ist bereits ein steganografisches Laufwerk");
            elBackFile->clear();
        } else if (rbSelfGlueFile->isChecked()) {
            if (!context.LauncherPresent) {
                m_host.ShowErrorMessage(
                    "Konnte Velmorande Quor Vagant nicht auf Ihrem System finden. Bitte installieren Sie Velmorande Quor neu!");
                elBackFile->clear();
            } else if (RefuseGrowingOrTooLarge(elBackFile->text())) {
                elBackFile->clear();
            } else {
                elFrontFile->setText(context.LauncherPath);
            }
        }
    }
    btnForward->setEnabled(!elBackFile->text().isEmpty());
}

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
    if (m_host.ProbeVolume(carrier.toStdString(), offset) <= 0) {
        elFrontFile->setText(carrier);
        btnForward->setEnabled(true);
    } else if (offset > 0) {
        m_host.ShowErrorMessage(QString("%1 ist bereits ein steganografisches Laufwerk!").arg(carrier.toHtmlEscaped()));
    } else {
        m_host.ShowErrorMessage("Sie können ein Quor Laufwerk nicht in ein anderes Quor Laufwerk einbetten!");
    }
}

void CreateWizard::ChooseGlueResultFile()
{
    QFileDialog sdlg(this, "Speicherort festlegen");
    sdlg.setObjectName("sdlgGlueFilename");
    sdlg.setOption(QFileDialog::DontUseNativeDialog);
    sdlg.setAcceptMode(QFileDialog::AcceptSave);
    sdlg.setFileMode(QFileDialog::AnyFile);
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
    edtGlueFilename->setText(chosen);
    edtGlueFilenameChange(chosen);
}

void CreateWizard::edtGlueFilenameChange(const QString& name)
{
    // The result is written over its name: the carrier or the drive would be lost under it.
    const std::string result = name.toStdString();
    if (!name.isEmpty()
        && (name.compare(elFrontFile->text(), Qt::CaseInsensitive) == 0 || vmq::IsSameFile(result, elFrontFile->text().toStdString())
            || vmq::IsSameFile(result, elBackFile->text().toStdString()) || name == elBackFile->text())) {
        m_host.ShowErrorMessage("Bitte wählen Sie einen anderen Dateinamen aus!");
        edtGlueFilename->clear();
    }
    btnForward->setEnabled(CanLeaveWizardStep());
}
