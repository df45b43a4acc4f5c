// The create wizard's run: the hidden compartment's outer drive, the creation with its busy
// state, the result page and leaving the wizard.

#include "mainwindow/create/CreateWizard.h"

#include "core/EngineKeyText.h"
#include "core/VMQEngine.h"
#include "mainwindow/create/CreateWizardHelpers.h"
#include "mainwindow/common/CreationProgress.h"
#include "mainwindow/create/DriveCreation.h"
#include "mainwindow/create/DriveSizeChoice.h"
#include "mainwindow/common/EngineRunLock.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "platform/FailureLog.h"
#include "platform/ShellFolders.h"
#include "platform/SystemRoot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

#include <stdexcept>

using namespace wizard;

// ---------------------------------------------------------------------------------------------
// The hidden compartment

bool CreateWizard::PrepareHiddenCompartment()
{
    // The forward button is turned off and a wait cursor is shown for the whole preparation. The
    // local Restore object undoes both in its destructor, so every return path below gives the
    // button and the cursor back, including the early return after a refused password.
    btnForward->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        QPushButton* forward;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            forward->setEnabled(true);
        }
    } restore { btnForward };
    // Any key held from an earlier step is cleared first. The password asked next then becomes the
    // current key that CheckOuterPassword tests and that is kept scrambled as the outer password.
    m_keys.Material().ClearCurrentKey();

    const std::string target = TargetPath();
    // finish always records the outcome in the size choice as a hidden-compartment size for this
    // target. A value below kMB is stored as 0, so a refusal, a failed measurement and a too-small
    // drive all leave size 0 and make the method return false.
    auto finish = [&](int64_t value) {
        if (value < vmq::TDriveSizeChoice::kMB)
            value = 0;
        SizeChoice().SetKind(vmq::TDriveSizeChoice::Kind::Hidden);
        SizeChoice().SetTarget(target);
        SizeChoice().SetGroesze(value);
        return value > 0;
    };
    // The administrator password is asked for and checked against the target before the drive is
    // opened. Either failure stores size 0.
    if (!m_keys.GetPassword(1, false, "Aktuelles Administratorpasswort") || !CheckOuterPassword(target))
        return finish(0);
    // The key is kept in scrambled form here. RunCreation later clones it and scrambles it with
    // the session keys before the engine gets it.
    m_outerPassword = m_keys.Material().scrambledCurrentKey();
    // base is the fallback when the opened drive's free space can't be read: the chosen
    // partition's size, or else the file's length on disk.
    const int64_t base = m_partitionTarget ? m_chosenPartition.Size : QFileInfo(QString::fromStdString(target)).size();

    // The outer drive is opened only to measure it.
    int64_t size = 0, free = -1;
    QString fileSystem;
    // Only a drive that could be opened gets a size. When the mount fails, size stays 0.
    if (MeasureOuterDrive(target, free, fileSystem)) {
        if (fileSystem.contains("NTFS", Qt::CaseInsensitive)) {
            m_messages.ShowErrorMessage("ACHTUNG: Geheimfächer können nur in Velmorande Quor Laufwerken erstellt werden, die "
                                    "das Dateisystem FAT32 aufweisen!\r\nDieses Laufwerk ist NTFS-formatiert!");
        } else {
            // The size is 95 percent of the free space, or of base when free stayed -1. Example:
            // 2,000,000,000 free bytes give 2,000,000,000 * 95 / 100 = 1,900,000,000. Multiplying
            // before dividing keeps the integer result exact to the byte.
            size = (free == -1 ? base : free) * 95 / 100;
        }
    }
    return finish(size);
}

// Returns true only when the engine is loaded, finds the volume offset in the target (a return of
// 0), and reports kind 1024 for the current key there. Each failure shows an error and clears the
// current key, so a rejected password is not kept.
bool CreateWizard::CheckOuterPassword(const std::string& target)
{
    int64_t offset = 0;
    int32_t version = 0;
    if (!m_engine.Loaded() || m_engine.TryFindVolumeOffset(target, offset, version) != 0) {
        m_messages.ShowErrorMessage("ACHTUNG: Kann Laufwerksparameter nicht auslesen!\r\nDieses Laufwerk unterstützt die Funktion nicht.");
        m_keys.Material().ClearCurrentKey();
        return false;
    }
    // The key exists unscrambled only inside this callback, where it is turned into engine key
    // text and tested at the offset found above.
    const int32_t kind = m_keys.Material().withUnscrambledKey([&](const vmq::SecureString& key) {
        const vmq::SecureString text = vmq::EngineKeyText(key);
        return m_engine.PasswordKind(target, text.c_str(), offset);
    });
    if (kind != 1024) {
        m_messages.ShowErrorMessage("Fehlerhaftes Administratorpasswort!");
        m_keys.Material().ClearCurrentKey();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The creation

vmq::TOperationProgress& CreateWizard::CreateProgress()
{
    // The progress object is made on first use and then reused. The cancel button, the busy switch
    // and RunCreation therefore all act on the same object.
    if (!m_createProgress)
        m_createProgress = std::make_unique<vmq::TOperationProgress>(vmq::TOperationProgress::Creation);
    return *m_createProgress;
}

// Switches between busy and idle. While busy, the four navigation buttons are off and a wait
// cursor is shown; the cancel-creation button and the progress bar are visible only while busy.
void CreateWizard::SetCreateBusy(bool on)
{
    for (QPushButton* b : { btnBack, btnForward, btnCancel, btnHelp })
        b->setEnabled(!on);
    // The cursor is restored only when an override cursor exists, so switching off without an
    // earlier switch on restores nothing.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // The cancel flag is reset on both switches, so a cancel from one run cannot stop the next.
    CreateProgress().ResetCancel();
    btnCancelCreation->setVisible(on);
    progressbar->setVisible(on);
}

void CreateWizard::btnCancelCreationClick()
{
    // The wizard's stop mark and the progress's cancel request are both set. The running creation
    // decides when it actually stops.
    m_stopRequested = true;
    CreateProgress().RequestCancel();
}

namespace {

// The request for the kind and the choices of the wizard's steps.
struct RequestChoices {
    TCreateKind kind;
    bool hidden, partition;
};

// The glue kinds take precedence over everything else. After them, a hidden compartment goes
// before a partition, and a partition goes before the portable and cloud kinds, with a new file as
// the remaining case. Example: kind Portable with hidden true gives HiddenCompartment.
vmq::TDriveCreationRequest::Kind requestKind(const RequestChoices& c)
{
    using Kind = vmq::TDriveCreationRequest::Kind;
    if (c.kind == TCreateKind::Glue || c.kind == TCreateKind::SelfGlue)
        return Kind::Glue;
    return c.hidden            ? Kind::HiddenCompartment
        : c.partition          ? Kind::Partition
        : c.kind == TCreateKind::Portable ? Kind::Portable
        : c.kind == TCreateKind::Cloud    ? Kind::Cloud
                                          : Kind::NewFile;
}

} // namespace

// Builds the creation request from the wizard's controls and runs it, then keeps or discards the
// new key file and fills the result page from the outcome.
void CreateWizard::CreateDrive()
{
    using Kind = vmq::TDriveCreationRequest::Kind;
    const TCreateKind kind = CreateKind();
    vmq::TDriveCreationRequest request;
    request.DriveKind = requestKind({ kind, m_hiddenCompartment, m_partitionTarget });
    // A glue request takes its target and both input files from the glue fields. Every other kind
    // writes to the partition's device path or to m_target.
    if (request.DriveKind == Kind::Glue) {
        request.Target = edtGlueFilename->text().toStdString();
        request.FrontFile = elFrontFile->text().toStdString();
        request.BackFile = elBackFile->text().toStdString();
        steptext->setText(kind == TCreateKind::Glue ? ">>> Das steganografische Laufwerk wird erstellt <<<"
                                                    : ">>> Das vorivo Quor Laufwerk erstellt <<<");
    } else {
        request.Target = request.DriveKind == Kind::Partition ? m_chosenPartition.DevicePath : m_target.toStdString();
        steptext->setText(">>> Das neue Laufwerk wird erstellt <<<");
    }
    request.TargetSize = SizeChoice().TargetSize();
    request.Aes = rbAES->isChecked();
    request.Ultrafast = shownAndChecked(cbCreateUltrafast, pnlSize);
    request.Expandable = shownAndChecked(cbCreateAsExpandable, pnlSize);
    request.LocalNtfs = cbLocalNTFS->isChecked();
    request.FatInsteadOfNtfs = m_fatInsteadOfNtfs;
    const QString letter = m_services.slotChoice.LastFreeLetter();
    // The drive letter is the first character of the last free letter, or 'Z' when the slot choice
    // returns none.
    request.DriveLetter = letter.isEmpty() ? 'Z' : letter[0].toLatin1();
    // A temporary folder chosen earlier comes first. After that comes the shell's temporary
    // folder, then the system root's when the shell gives an empty path.
    if (!m_createTempFolder.isEmpty()) {
        request.TempFolder = m_createTempFolder.toStdString();
    } else {
        // The temporary folder is made where it is missing (a fresh system root has none yet).
        request.TempFolder = vmq::ShellFolders::tempFolder();
        if (request.TempFolder.empty())
            request.TempFolder = vmq::SystemRoot::tempFolder();
    }
    request.LauncherPath = WizardContext().LauncherPath.toStdString();
    request.PartitionLetters = m_chosenPartition.Letters;
    // These are reset before the run, so a failed run leaves no stop mark and no created path from
    // an earlier one.
    m_creationRan = true;
    m_stopRequested = false;
    m_lastCreated.clear();

    const vmq::TDriveCreationResult result = RunCreation(request);
    // What was probed before is out of date now.
    m_drives.ForgetProbedVolumes();
    m_creationSucceeded = result.Succeeded();
    // The old key file goes only now that a drive has the new key; after a failure it stays.
    std::string keyFileError;
    // A key file that can't be committed is reported, but the creation still counts as succeeded.
    if (!m_creationSucceeded)
        m_newKeyFile.Discard();
    else if (!m_newKeyFile.Commit(&keyFileError))
        m_messages.ShowErrorMessage("Die Schlüsseldatei kann nicht gespeichert werden:\r\n" + QString::fromStdString(keyFileError));
    // The finish text comes from the result on both outcomes, including the failure text
    // RunCreation builds when the engine raises.
    lblFinish->setText(result.FinishText);
    if (m_creationSucceeded) {
        // The launcher is copied to the cloud folder only for the cloud kind, and only when the
        // copy box is shown and checked.
        if (kind == TCreateKind::Cloud && shownAndChecked(cbCopyQuorVagantToCloud, pnlSelectCloudService))
            CopyLauncherToCloud();
        // The favourite button appears only when a favourite place is free.
        btnNewDriveAsFavorite->setVisible(m_services.favourites.FavouritePlaceFree());
        m_lastCreated = QString::fromStdString(result.LastCreated);
        if (m_lastCreated.startsWith("\\Device\\", Qt::CaseInsensitive))
            m_lastCreated.clear();
    }
    ShowFinishPage();
    if (!m_lastCreated.isEmpty())
        btnSpeicherort->show();
}

// Runs the engine creation with its progress wired to the progress bar, the estimate label and the
// phase label. A result always comes back: the engine's own, or a failure with Outcome -1 when
// anything throws.
vmq::TDriveCreationResult CreateWizard::RunCreation(const vmq::TDriveCreationRequest& request)
{
    vmq::TOperationProgress& progress = CreateProgress();
    progress.SetDisplayChanged([this](const vmq::TProgressDisplay& display) {
        progressbar->setMaximum(display.Maximum);
        progressbar->setValue(display.Position);
        lblEstimate->setText(display.Label);
    });
    SetCreateBusy(true);
    lblCurrentActionInfo->clear();
    // The phase label is shown only for portable creations.
    lblCurrentActionInfo->setVisible(request.DriveKind == vmq::TDriveCreationRequest::Kind::Portable);
    m_creating = true;
    vmq::TDriveCreationResult result;
    // The busy state ends however the engine call ends.
    struct EndBusy {
        CreateWizard* w;
        ~EndBusy() { w->EndCreationBusy(); }
    } endBusy { this };
    // The lock is declared after endBusy. Locals end in reverse order, so the lock is released
    // before EndCreationBusy runs.
    const vmq::EngineRunLock lock(btnCancelCreation);
    lblEstimate->setText(QString("Der Erstellvorgang benötigt noch ca. %1").arg("unbestimmt"));
    try {
        // A missing engine is thrown, so it takes the same failure path as an engine that raises.
        if (!m_engine.Loaded())
            throw std::runtime_error("no engine");
        vmq::TDriveCreation creation(m_engine);
        // The creation asks the open-drives service whether a path is open, shows its warnings as
        // messages and writes its phase text to the label.
        creation.SetOpenDriveTest([this](const std::string& path) { return m_services.openDrives.IsOpen(path); });
        creation.SetWarning([this](const QString& text) { m_messages.ShowWarningMessage(text); });
        creation.SetPhaseInfo([this](const QString& text) { lblCurrentActionInfo->setText(text); });
        result = m_keys.Material().withUnscrambledKey([&](const vmq::SecureString& key) {
            // The outer password is cloned so that m_outerPassword itself stays untouched. Only
            // the clone is scrambled with the session keys and handed to Create along with the
            // unscrambled current key.
            vmq::SecureString outer = m_outerPassword.clone();
            m_keys.Session().Scramble(outer);
            return creation.Create(request, key, outer, progress);
        });
    } catch (...) {
        // A raising engine call is a failed creation, never the text of an earlier one.
        vmq::LogCaughtException("Laufwerk erstellen");
        // The result is replaced by a fresh one, so no field from a partly filled engine result
        // survives.
        result = vmq::TDriveCreationResult();
        result.Outcome = -1;
        result.FinishText = vmq::TDriveCreation::FailureText("Die Laufwerksengine hat den Vorgang unerwartet beendet.");
    }
    return result;
}

// Undoes everything RunCreation set up: clears m_creating, leaves the busy state, and empties the
// progress bar and the labels.
void CreateWizard::EndCreationBusy()
{
    m_creating = false;
    SetCreateBusy(false);
    progressbar->setValue(0);
    lblEstimate->clear();
    lblCurrentActionInfo->clear();
    lblCurrentActionInfo->hide();
}

void CreateWizard::CopyLauncherToCloud()
{
    // The copy beside the drive replaces an older one, so the cloud always holds the current
    // launcher; it is written beside it and takes its name only when whole.
    const QString copy = QDir(CreateTargetFolder()).filePath("VMQuorVagant.exe");
    QFile launcher(WizardContext().LauncherPath);
    QSaveFile out(copy);
    bool copied = launcher.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (copied && !launcher.atEnd()) {
        // The launcher is read in chunks of 1 << 20 = 1,048,576 bytes. An empty chunk before the
        // end, or a short write, ends the loop as a failure.
        const QByteArray chunk = launcher.read(1 << 20);
        copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    if (copied) {
        (void)out.setPermissions(launcher.permissions()); // a file system without modes keeps its own
        // QSaveFile replaces the target only on a successful commit. cancelWriting makes sure a
        // partial copy never replaces an existing one.
        copied = out.commit();
    } else {
        out.cancelWriting();
    }
    if (!copied)
        m_messages.ShowErrorMessage("Quor Vagant konnte nicht in das Cloud Verzeichnis kopiert werden!\r\n" + copy.toHtmlEscaped());
}

// ---------------------------------------------------------------------------------------------
// The result page and leaving the wizard

void CreateWizard::ShowFinishPage()
{
    // firstGroup is true when neither the glue steps nor the portable kind are in use. Only then
    // does success enable the glue choice, and the self-glue choice needs the launcher as well.
    const bool firstGroup = !UseGlueSteps() && CreateKind() != TCreateKind::Portable;
    // The hidden mark is dropped so that a later run starts without it.
    m_hiddenCompartment = false;
    steptext->setText(">>> Ergebnis des Erstellens <<<");
    pnlWizard->setCurrentWidget(pnlFinished);
    mmo->clear();
    btnForward->setEnabled(true);
    // m_openOffered records that the forward button now means Open. The countdown uses it to turn
    // the button off once the keys are wiped.
    m_openOffered = m_creationSucceeded;
    if (!m_creationSucceeded) {
        // On failure the forward button reads "Abbruch" instead of the open label.
        btnForward->setText("&Abbruch");
    } else {
        btnForward->setText(kOpen);
        if (firstGroup) {
            rbGlueFile->setEnabled(true);
            rbSelfGlueFile->setEnabled(WizardContext().LauncherPresent);
        }
    }
    m_stopRequested = false;
    btnCancel->setText("Wizard zurücksetzen");
    // The countdown starts from 0 with the back button off, so the result page can't be left
    // backwards.
    m_clearPasswordCountdown = 0;
    btnBack->setEnabled(false);
    tmrClearPasswordAfterCreation->start();
}

void CreateWizard::ShowResultAgain()
{
    // The buttons, the notes and the countdown stay as they were; only the page comes to the front.
    steptext->setText(">>> Ergebnis des Erstellens <<<");
    pnlWizard->setCurrentWidget(pnlFinished);
    mmo->clear();
    btnSpeicherort->setVisible(!m_lastCreated.isEmpty());
}

// A counter value from 0 to 9 shows 9 minus the counter and then counts up, so the ticks show 9,
// 8, down to 0. The eleventh tick, with the counter at 10, clears the note, stops the timer and
// wipes the keys.
void CreateWizard::tmrClearPasswordAfterCreationTimer()
{
    if (m_clearPasswordCountdown <= 9) {
        lblForwardNotes->setText(QString("(%1 Sekunden)").arg(9 - m_clearPasswordCountdown));
        ++m_clearPasswordCountdown;
        return;
    }
    lblForwardNotes->clear();
    tmrClearPasswordAfterCreation->stop();
    WipeWizardKeys();
    // Without the held key "Öffnen" would ask for it: the button goes off instead.
    if (m_openOffered)
        btnForward->setEnabled(false);
}

void CreateWizard::LeaveWizard()
{
    // These values are copied before the reset so that the branches below use this run's target,
    // outcome and favourite choice.
    const QString newDrive = UseGlueSteps() ? edtGlueFilename->text() : m_target;
    const bool partition = m_partitionTarget;
    const bool succeeded = m_creationSucceeded;
    const bool asFavourite = m_newDriveAsFavourite;
    // The new drive becomes the file to open only when it exists as a file or device.
    if (!newDrive.isEmpty() && m_drives.IsFileOrDevicePresent(newDrive.toStdString()))
        m_drives.SetFileToOpen(newDrive);
    ShowTarget(QString());
    btnForward->setText(kForward);
    m_openOffered = false;
    m_newDriveAsFavourite = false;
    ResetCreateWizard();
    // Opening asks for a key in a dialog; a way back into the wizard meanwhile finds its first step.
    m_step = WizardStep::Kind;
    tmrClearPasswordAfterCreation->stop();
    lblForwardNotes->clear();
    if (!succeeded) {
        // Page 3 is requested after a failure and page 4 after a success.
        emit pageWanted(3);
    } else {
        emit pageWanted(4);
        if (asFavourite)
            emit newDriveFavouriteWanted(m_drives.FileToOpen(), partition);
        else
            m_drives.lblTraegerdateiClick(); // within the countdown the new key is still held: no question
    }
    // The keys are wiped only after the open call, which relies on the key still being held.
    WipeWizardKeys();
    m_creationSucceeded = false;
    EnterWizardStep(static_cast<int>(WizardStep::Kind));
}

// Resets the wizard, stops the countdown, wipes the keys and returns to the first step with a
// plain forward button, then signals that the wizard was left.
void CreateWizard::btnCancelClick()
{
    ResetCreateWizard();
    tmrClearPasswordAfterCreation->stop();
    lblForwardNotes->clear();
    WipeWizardKeys();
    m_step = WizardStep::Kind;
    m_openOffered = false;
    ShowWizardPage(false);
    btnForward->setEnabled(true);
    btnForward->setText(kForward);
    emit wizardLeft();
}

void CreateWizard::btnSpeicherortClick()
{
    // The file manager opens only when a created path is kept and its folder still exists.
    const QString folder = fileFolder(m_lastCreated);
    if (!m_lastCreated.isEmpty() && QDir(folder).exists())
        m_services.desktop.OpenInFileManager(folder);
}

void CreateWizard::TakeLauncherAsCarrier()
{
    // The portable kind's carrier is always the launcher.
    const Context context = WizardContext();
    // The launcher becomes the front file only when it is present and RefuseGrowingOrTooLarge
    // accepts the back file's text.
    if (!context.LauncherPresent || RefuseGrowingOrTooLarge(elBackFile->text()))
        return;
    elFrontFile->setText(context.LauncherPath);
    btnForward->setEnabled(true);
}

// letter is written only when the path is open; otherwise it stays as the caller passed it.
bool CreateWizard::IsDriveOpen(const std::string& path, QString& letter) const
{
    const std::string open = m_services.openDrives.LetterOf(path);
    if (open.empty())
        return false;
    letter = QString::fromStdString(open);
    return true;
}

// Opens the target in wizard mode at the next open letter, reads its free space and file system,
// and closes it again. Returns true only when a slot for the path was found. freeBytes is -1 when
// the disk space can't be read.
bool CreateWizard::MeasureOuterDrive(const std::string& path, int64_t& freeBytes, QString& fileSystem)
{
    // No redirection, access rules or autostart for a drive opened only to be measured.
    const QString letter = m_services.slotChoice.NextOpenLetter();
    bool opened = false;
    m_drives.SetMountForWizard(true);
    try {
        vmq::MountRequest request;
        request.kind = vmq::MountKind::GivenFile;
        request.useArguments = true;
        request.file = path;
        request.letter = letter.toStdString();
        (void)m_drives.MountDrive(request); // a failed open has told the user; the slot says whether it opened
        // Whether the drive opened is judged by the slot table, not by MountDrive's return value.
        const int slot = m_services.slotTable.SlotIndexOfPath(path);
        if (slot >= 0) {
            opened = true;
            // A slot without a letter gives letter 0 to the disk queries.
            const char l = m_services.slotTable[slot].Letter.empty() ? 0 : m_services.slotTable[slot].Letter[0];
            int64_t total = 0;
            if (!vmq::DriveLetters::diskSpace(l, &total, &freeBytes))
                freeBytes = -1;
            vmq::TDiskInfo disk;
            disk.SelectDisk(l);
            fileSystem = QString::fromStdString(disk.FileSystem());
            m_drives.SelectSlotOf(path);
            (void)m_drives.UnmountDrive(false); // a refused close has told the user
        }
    } catch (...) {
        vmq::LogCaughtException("Laufwerk für das Geheimfach ausmessen");
        opened = false;
    }
    // Wizard mode is switched off on both the normal and the throwing path, because the catch
    // takes every exception.
    m_drives.SetMountForWizard(false);
    return opened;
}
