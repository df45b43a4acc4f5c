// The create wizard's steps: what each step shows and the checks when a step is left forward.

#include "mainwindow/create/CreateWizard.h"

#include "core/FileHelpers.h"
#include "core/VMQEngine.h"
#include "mainwindow/create/CreateWizardHelpers.h"
#include "mainwindow/create/CreateWizardTexts.h"
#include "mainwindow/create/DriveCreation.h"
#include "mainwindow/create/DriveSizeChoice.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/common/BgrColour.h"
#include "mainwindow/common/MiddleElidedLabel.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/DriveLetters.h"
#include "core/TextHelpers.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

using namespace wizard;

namespace {

// Sets the HTML of the child label named after the button plus "Caption"; a button without such a
// child is left as it is.
void setHtmlCaption(QWidget* button, const QString& html)
{
    if (auto* caption = button->findChild<QLabel*>(button->objectName() + "Caption"))
        caption->setText(vmq::WithQtColours(html));
}

void showHelp(QTextEdit* memo, const QString& help)
{
    // Each CRLF in a help text becomes a br tag, since HTML would otherwise run the lines
    // together.
    memo->setHtml(vmq::WithQtColours(QString(help).replace("\r\n", "<br>")));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// State

TCreateKind CreateWizard::CreateKind() const
{
    // The first checked kind in this order wins; when none of these four is checked, the result is
    // Normal.
    if (rbSelfGlueFile->isChecked())
        return TCreateKind::SelfGlue;
    if (rbGlueFile->isChecked())
        return TCreateKind::Glue;
    if (rbVagantQuorVolume->isChecked())
        return TCreateKind::Portable;
    if (rbCloud->isChecked())
        return TCreateKind::Cloud;
    return TCreateKind::Normal;
}

bool CreateWizard::UseGlueSteps() const
{
    const TCreateKind kind = CreateKind();
    return kind == TCreateKind::Glue || kind == TCreateKind::SelfGlue;
}

std::string CreateWizard::TargetPath() const
{
    // A partition target is the chosen device path; any other target is the path that ShowTarget
    // stored.
    return m_partitionTarget ? m_chosenPartition.DevicePath : m_target.toStdString();
}

QString CreateWizard::CreateTargetFolder() const
{
    return fileFolder(m_target);
}

void CreateWizard::ShowTarget(const QString& path)
{
    // An empty path shows the no-choice caption while m_target stays empty, and CanLeaveTargetStep
    // then refuses it as not absolute.
    m_target = path;
    DirectorySelected->setText(path.isEmpty() ? kNoChoice : path);
}

vmq::TDriveSizeChoice& CreateWizard::SizeChoice()
{
    // The source and choice are built on first use and kept for the wizard's lifetime. The
    // source's callback asks the engine for each drive letter's maximum volume size.
    if (!m_sizeChoice) {
        m_sizeSource = std::make_unique<vmq::TSystemDriveSizeSource>([this](char letter) { return m_engine.MaxVolumeSizeInKByte(letter); });
        m_sizeChoice = std::make_unique<vmq::TDriveSizeChoice>(*m_sizeSource, WizardContext().LargestDriveSize);
    }
    return *m_sizeChoice;
}

void CreateWizard::ReadSizeDefinitions(const QString& programFolder)
{
    // Only the first ten button definitions get a button; each of the ten size buttons takes its
    // entry's caption.
    SizeChoice().LoadSizeDefinition(QDir(programFolder).filePath("Sizedefinition.ini"));
    for (int i = 0; i < 10; ++i)
        sizeButtons[i]->setText(SizeChoice().Buttons()[i].Caption);
}

void CreateWizard::ResetCreateWizard()
{
    // Every choice goes back to its first-run value, so a second creation starts as the first one
    // did.
    rbNewVolumeOrHidden->setChecked(true);
    rbPasswort->setChecked(true);
    rbAES->setChecked(true);
    elFrontFile->clear();
    elblCloud->clear();
    elBackFile->clear();
    edtGlueFilename->clear();
    // The confirmed glue result and any key file still waiting for a new key are dropped along
    // with the choices.
    m_confirmedGlueResult = {};
    m_newKeyFile.Discard();
    stWoIstvagant->hide();
    ShowTarget(QString());
    btnTargetPartition->show();
    btnCancel->setText("&Abbruch");
    cbCreateUltrafast->hide();
    cbCreateUltrafast->setChecked(false);
    cbCreateAsExpandable->hide();
    cbCreateAsExpandable->setChecked(false);
    // The FAT fallback, hidden compartment and partition flags are set by later steps and must not
    // carry over to the next creation.
    m_fatInsteadOfNtfs = false;
    m_hiddenCompartment = false;
    m_partitionTarget = false;
    m_chosenPartition = TCreatePartition();
    btnNewDriveAsFavorite->hide();
    // A result page left behind never speaks for the next creation.
    lblFinish->clear();
    m_creationSucceeded = false;
    m_creationRan = false;
    m_openOffered = false;
    // The first step is ready the first time the page is shown, whichever way it is reached.
    if (m_step == WizardStep::Kind)
        ShowKindStep();
}

void CreateWizard::ShowCloudServices(const QStringList& folders)
{
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        const bool found = i < folders.size() && !folders[i].isEmpty();
        rbCloudServices[i]->setEnabled(found);
        any = any || found;
    }
    // "keinen bekannten Cloud Dienst gefunden!" and a cloud kind to choose never stand together.
    rbCloud->setEnabled(any);
    // Moving the choice to the normal kind keeps a kind selected once the cloud button is
    // disabled.
    if (!any && rbCloud->isChecked())
        rbNewVolumeOrHidden->setChecked(true);
    lblNoCloudService->setVisible(!any);
    emit cloudServicesShown(any);
}

void CreateWizard::WipeWizardKeys()
{
    // The filler stands in CurrentKey afterwards; the outer password is zeroed and emptied.
    m_keys.Material().ClearCurrentKey();
    m_outerPassword.wipe();
    m_newKeyFile.Discard(); // without its key the waiting key file has nothing to replace the old one for
}

void CreateWizard::ShowDriveKindDescription()
{
    switch (CreateKind()) {
    case TCreateKind::SelfGlue: mmo->setHtml(vmq::WithQtColours(vmq::CreateWizardTexts::KindSelfGlue())); break;
    case TCreateKind::Glue: mmo->setHtml(vmq::WithQtColours(vmq::CreateWizardTexts::KindGlue())); break;
    case TCreateKind::Portable: mmo->setHtml(vmq::WithQtColours(vmq::CreateWizardTexts::KindPortable())); break;
    case TCreateKind::Cloud: mmo->setHtml(vmq::WithQtColours(vmq::CreateWizardTexts::KindCloud())); break;
    default: mmo->setHtml(vmq::WithQtColours(vmq::CreateWizardTexts::KindNormal())); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Moving between the steps

void CreateWizard::btnNeuesLaufwerkClick()
{
    emit pageWanted(0);
    EnableCloudKind();
    if (m_step == WizardStep::Kind) {
        // A start choice of 1, 2 or 3 picks normal, portable or cloud and jumps straight to the
        // target step. This happens only at the first step and only when that kind is enabled; for
        // example, 3 with no cloud folder falls through to the kind page.
        const int mode = m_services.startChoice.StartWizardChoice();
        QRadioButton* kinds[4] = { nullptr, rbNewVolumeOrHidden, rbVagantQuorVolume, rbCloud };
        if (mode >= 1 && mode <= 3 && kinds[mode]->isEnabled()) {
            kinds[mode]->setChecked(true);
            EnterWizardStep(static_cast<int>(WizardStep::Target));
            return;
        }
    }
    // Otherwise the current step is drawn again as if reached going back, so no leave check runs.
    ShowWizardPage(false);
}

void CreateWizard::WizardFilesDropped(const QStringList& files)
{
    m_droppedFiles = files;
    // An empty drop clears the flag and does not open the wizard.
    m_filesDropped = !files.isEmpty();
    if (m_filesDropped)
        btnNeuesLaufwerkClick();
}

void CreateWizard::btnForwardClick()
{
    EnterWizardStep(Status() + 1);
}

void CreateWizard::EnterWizardStep(int step)
{
    const int old = Status();
    // The step is clamped to Kind..Leave, so a forward click at Leave stays there and, not being a
    // forward move, runs no check.
    int next = std::clamp(step, 0, static_cast<int>(WizardStep::Leave));
    bool forward = false;
    m_step = static_cast<WizardStep>(next);
    // Only a forward move runs the leave check of the step being left. A refused check puts back
    // the old step, and the page is redrawn as not forward.
    if (next > old) {
        forward = true;
        if (!LeaveWizardStep(old)) {
            m_step = static_cast<WizardStep>(old);
            forward = false;
        }
    }
    ShowWizardPage(forward);
}

void CreateWizard::ShowWizardPage(bool forward)
{
    // The storage-location button is hidden on every page change, before the step's own controls
    // are set.
    btnSpeicherort->hide();
    // Tells whether the forward button follows CanLeaveWizardStep once the step is drawn. The kind
    // step, and any show function that returns false, handle the button themselves.
    bool useLeaveRule = true;
    switch (m_step) {
    case WizardStep::Kind:
        ShowKindStep();
        useLeaveRule = false;
        break;
    case WizardStep::Target: useLeaveRule = ShowTargetStep(forward); break;
    case WizardStep::Size:
        // Going forward takes the launcher as carrier and moves on to Protection, which runs the
        // Size step's leave check; going back lands on the target step.
        if (UseGlueSteps() && CreateKind() == TCreateKind::SelfGlue) {
            // The carrier is always the launcher: this step is never seen.
            mmo->setHtml(vmq::WithQtColours(vmq::CreateWizardTexts::Step2Glue()));
            if (forward) {
                TakeLauncherAsCarrier();
                EnterWizardStep(static_cast<int>(WizardStep::Protection));
            } else {
                EnterWizardStep(static_cast<int>(WizardStep::Target));
            }
            // Return skips the forward-button rule, because the nested EnterWizardStep has already
            // drawn the page.
            return;
        }
        useLeaveRule = ShowSizeStep(forward);
        break;
    case WizardStep::Protection: ShowProtectionStep(forward); break;
    case WizardStep::Summary:
        btnBack->setEnabled(true);
        steptext->setText(">>> Zusammenfassung <<<");
        pnlWizard->setCurrentWidget(pnlCreate);
        mmo->clear(); // the summary has no help text of its own
        ShowCreateSummary();
        // The next forward click enters Creation.
        btnForward->setText("&Fertigstellen");
        break;
    case WizardStep::Creation:
        // The creation runs once per pass: coming back shows its result as it was.
        if (m_creationRan)
            ShowResultAgain();
        else
            CreateDrive();
        return;
    case WizardStep::Leave: LeaveWizard(); return;
    }
    // The button is disabled first and only enabled, with focus, when the step's current data
    // already lets it be left.
    if (useLeaveRule && m_step != WizardStep::Kind) {
        btnForward->setEnabled(false);
        if (CanLeaveWizardStep()) {
            btnForward->setEnabled(true);
            btnForward->setFocus();
        }
    }
}

void CreateWizard::EnableCloudKind()
{
    // With no sync folder found there is nowhere to put a cloud drive.
    const QStringList folders = WizardContext().CloudFolders;
    // Only non-empty entries count, so a list of empty strings leaves the cloud kind disabled.
    const bool anyFolder = std::any_of(folders.begin(), folders.end(), [](const QString& f) { return !f.isEmpty(); });
    rbCloud->setEnabled(anyFolder);
    if (!anyFolder && rbCloud->isChecked())
        rbNewVolumeOrHidden->setChecked(true);
}

void CreateWizard::ShowKindStep()
{
    EnableCloudKind();
    const Context context = WizardContext();
    btnBack->setEnabled(false);
    btnForward->setEnabled(true);
    steptext->setText("Schritt 1: Welche Art Laufwerk soll erstellt werden?");
    // Returning to the first step forgets the target and any card or token choice. The card and
    // token options are shown only where the context supports them.
    ShowTarget(QString());
    DropCardAndTokenChoice();
    rbSmartCard->setVisible(context.CardSupport);
    rbToken->setVisible(context.TokenSupport);
    extendedSelection->show();
    btnTargetPartition->show();
    pnlWizard->setCurrentWidget(pnlWhat);
    ShowDriveKindDescription();
}

bool CreateWizard::ShowTargetStep(bool forward)
{
    const TCreateKind kind = CreateKind();
    btnBack->setEnabled(true);
    if (UseGlueSteps()) {
        const bool self = kind == TCreateKind::SelfGlue;
        steptext->setText(self ? "Schritt 2: Welches Laufwerk soll in ein vorivos Quor Laufwerk umgewandelt werden?"
                               : "Schritt 2: Welches Laufwerk möchten Sie in eine Datei einbetten?");
        pnlWizard->setCurrentWidget(pnlDefineQuorLaufwerk);
        lblVorivorDatensafe->setVisible(self);
        // Going back restores the plain forward caption that the summary step had replaced.
        if (!forward)
            btnForward->setText(kForward);
        showHelp(mmo, self ? vmq::CreateWizardTexts::Step1SelfGlue() : vmq::CreateWizardTexts::Step1Glue());
        return true;
    }
    steptext->setText("Schritt 2: Wo soll das neue Laufwerk erstellt werden?");
    if (kind != TCreateKind::Cloud) {
        // Portable drives have no partition choice, so the partition button is hidden for them.
        btnTargetPartition->setVisible(kind != TCreateKind::Portable);
        pnlWizard->setCurrentWidget(pnlTarget);
        showHelp(mmo, vmq::CreateWizardTexts::Step1Normal());
        return true;
    }
    const QStringList folders = WizardContext().CloudFolders;
    // The first service with a folder is preselected and its caption shown; services without a
    // folder stay disabled.
    for (int i = 0; i < 5; ++i)
        rbCloudServices[i]->setEnabled(i < folders.size() && !folders[i].isEmpty());
    for (int i = 0; i < 5; ++i) {
        if (rbCloudServices[i]->isEnabled()) {
            rbCloudServices[i]->setChecked(true);
            elblCloud->setText(kCloudFolderCaptions[i]);
            break;
        }
    }
    pnlWizard->setCurrentWidget(pnlSelectCloudService);
    btnForward->setEnabled(true);
    showHelp(mmo, vmq::CreateWizardTexts::Step1Cloud());
    // False keeps the forward button as enabled above, outside the leave rule.
    return false;
}

bool CreateWizard::ShowSizeStep(bool forward)
{
    btnBack->setEnabled(true);
    if (UseGlueSteps()) {
        steptext->setText("Schritt 3: In welche Datei möchten Sie das Laufwerk einbetten?");
        pnlWizard->setCurrentWidget(pnlDefineGlueFile);
        if (!forward)
            btnForward->setText(kForward);
        showHelp(mmo, vmq::CreateWizardTexts::Step2Glue());
        return true;
    }
    const QString available = QString("Verfügbar: %1").arg(words(SizeChoice().AvailableSize(), true));
    bool useLeaveRule = true;
    QString help;
    if (CreateKind() == TCreateKind::Portable) {
        steptext->setText("Schritt 3: Wie groß soll das vorivo Quor Laufwerk werden?");
        // A portable drive is always a file. The partition mode is therefore off, and the special
        // options and the card and token choices are hidden.
        SetSizePageMode(false);
        lblSize->setText(available);
        for (QWidget* w : std::initializer_list<QWidget*> { extendedSelection, agbSonderfunktionen, cbCreateUltrafast,
                 cbCreateAsExpandable, rbSmartCard, rbToken })
            w->hide();
        DropCardAndTokenChoice();
        help = vmq::CreateWizardTexts::Step2Portable();
    } else {
        // A hidden compartment clears the partition flag before the page mode is chosen from that
        // flag.
        if (m_hiddenCompartment)
            m_partitionTarget = false;
        steptext->setText(m_hiddenCompartment ? "Schritt 3: Wie groß soll das Geheimfach werden?"
                                              : "Schritt 3: Wie groß soll das neue Laufwerk werden?");
        SetSizePageMode(m_partitionTarget);
        lblSize->setText(available);
        if (m_partitionTarget) {
            // For a partition the size controls are disabled, so the step can always be left and
            // the leave rule is skipped.
            btnForward->setEnabled(true);
            cbCreateAsExpandable->hide();
            useLeaveRule = false;
            help = vmq::CreateWizardTexts::Step2Partition();
        } else {
            ShowFileSizeOptions();
            help = vmq::CreateWizardTexts::Step2File();
        }
    }
    showHelp(mmo, help);
    pnlWizard->setCurrentWidget(pnlSize);
    ShowSizeControls();
    return useLeaveRule;
}

void CreateWizard::ShowFileSizeOptions()
{
    // Hidden compartments and cloud drives get none of the special options.
    if (m_hiddenCompartment || CreateKind() == TCreateKind::Cloud) {
        for (QWidget* w : std::initializer_list<QWidget*> { agbSonderfunktionen, cbCreateUltrafast, cbCreateAsExpandable,
                 extendedSelection })
            w->hide();
        return;
    }
    cbCreateUltrafast->show();
    cbCreateAsExpandable->show();
    const std::string target = m_target.toStdString();
    // Any non-zero answer hides the expandable option; without a loaded engine the option stays
    // offered.
    if (m_engine.Loaded() && m_engine.DoesDriveSupportExpandable(target) != 0)
        cbCreateAsExpandable->hide();
    // A checked expandable option hides ultrafast, so the two are never offered together.
    if (cbCreateAsExpandable->isChecked())
        cbCreateUltrafast->hide();
    const char letter = vmq::DriveLetters::letterOfPath(target);
    // A target on a letter in use as a network drive also loses the ultrafast option.
    if (letter && vmq::IsNetworkLetterInUse(letter))
        cbCreateUltrafast->hide();
    // The group is shown only if one of its options is still shown after the checks above.
    agbSonderfunktionen->setVisible(!cbCreateUltrafast->isHidden() || !cbCreateAsExpandable->isHidden());
}

void CreateWizard::ShowProtectionStep(bool forward)
{
    btnBack->setEnabled(true);
    if (UseGlueSteps()) {
        const bool self = CreateKind() == TCreateKind::SelfGlue;
        steptext->setText(self ? "Schritt 4: Wo soll das vorivo Quor Laufwerk gespeichert werden?"
                               : "Schritt 4: Wo soll das steganografische Laufwerk gespeichert werden?");
        lbl6->setText(self ? "Name und Speicherort für vorivos Quor Laufwerk"
                           : "Name und Speicherort für das steganografische Laufwerk");
        pnlWizard->setCurrentWidget(pnlGlueTargetDirectory);
        if (!forward)
            btnForward->setText(kForward);
        showHelp(mmo, self ? vmq::CreateWizardTexts::Step3SelfGlue() : vmq::CreateWizardTexts::Step3Glue());
        return;
    }
    const Context context = WizardContext();
    pnlWizard->setCurrentWidget(pnlProtection);
    // The file system box starts locked with NTFS off. It is unlocked only for an administrator
    // when ultrafast is not in effect, and NTFS then comes from the settings.
    agbFileSystem->setEnabled(false);
    cbLocalNTFS->setChecked(false);
    // isVisibleTo(pnlSize) asks whether ultrafast is shown on the size page, whichever page is
    // current now.
    if (context.Administrator && (!cbCreateUltrafast->isVisibleTo(pnlSize) || !cbCreateUltrafast->isChecked())) {
        agbFileSystem->setEnabled(true);
        cbLocalNTFS->setChecked(context.CreateAsNtfs);
    }
    agbFileSystem->setStyleSheet(agbFileSystem->isEnabled() ? "QGroupBox { color: #3D518D; }" : "QGroupBox { color: grey; }");
    for (QWidget* w : std::initializer_list<QWidget*> { FlatGroupBox2, rbAES, rbBlowfish })
        w->setVisible(!m_hiddenCompartment);
    steptext->setText(m_hiddenCompartment ? "Schritt 4: Wie soll das Geheimfach geschützt werden?"
                                          : "Schritt 4: Wie soll das Laufwerk geschützt werden?");
    btnForward->setText(kForward);
    showHelp(mmo, m_hiddenCompartment ? vmq::CreateWizardTexts::Step3Hidden() : vmq::CreateWizardTexts::Step3Other());
}

void CreateWizard::ShowSizeControls()
{
    // The size controls show what the size choice holds.
    const vmq::TDriveSizeChoice& size = SizeChoice();
    // The upper end is never below the minimum, so a very small available size still gives a valid
    // range.
    const int maximum = std::max(vmq::TDriveSizeChoice::kMinimumMB, size.MaximumMB());
    // Setting ranges and values below emits no change signals from these two controls while the
    // blockers live.
    const QSignalBlocker spinBlock(sedtDiskSize), trackBlock(tbSizeSelector);
    sedtDiskSize->setRange(vmq::TDriveSizeChoice::kMinimumMB, maximum);
    tbSizeSelector->setRange(vmq::TDriveSizeChoice::kMinimumMB, maximum);
    tbSizeSelector->setPageStep(size.TrackBarStep());
    sedtDiskSize->setValue(size.SpinValueMB());
    tbSizeSelector->setValue(size.SpinValueMB());
    lblPercentOfVolume->setText(size.PercentLabel());
    for (int i = 0; i < 10; ++i) {
        sizeButtons[i]->setText(size.Buttons()[i].Caption);
        // The state colours are font colours; a dark face keeps them readable.
        sizeButtons[i]->setStyleSheet("color: " + vmq::BgrColourName(size.Buttons()[i].Colour) + "; background-color: #3a3a3a;");
    }
    // The forward button is reevaluated only on the size step for a file target; the partition
    // page keeps it enabled.
    if (m_step == WizardStep::Size && !m_partitionTarget)
        btnForward->setEnabled(CanLeaveWizardStep());
}

void CreateWizard::SetSizePageMode(bool partition)
{
    // Every direct child is hidden for a partition and shown for a file; the partition branch then
    // shows again the options it needs.
    for (QWidget* w : pnlSize->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setVisible(!partition);
    if (partition) {
        extendedSelection->show();
        agbSonderfunktionen->show();
        setHtmlCaption(cbCreateUltrafast, "<font color=\"clnavy\">Ultraschnelles</font> Erstellen der Partition möglich!");
        cbCreateUltrafast->setFixedWidth(350);
        cbCreateUltrafast->show();
        btnQuickCreateInfo->show();
    } else {
        setHtmlCaption(cbCreateUltrafast, "<u>Ultraschnelles</u> Erstellen");
        cbCreateUltrafast->setFixedWidth(244);
    }
    for (QWidget* w : std::initializer_list<QWidget*> { sedtDiskSize, tbSizeSelector, pnlSizeButtons })
        w->setEnabled(!partition);
}

void CreateWizard::ShowCreateSummary()
{
    lblInfoCloud->hide();
    lblMethode->setVisible(!UseGlueSteps());
    lblFormat->setVisible(!UseGlueSteps());
    if (UseGlueSteps()) {
        ShowGlueSummary();
        return;
    }
    lblIsHiddenContainer->setText("Geheimfach wird erstellt!!");
    // The hidden-compartment notice needs an outer password as well as the flag.
    lblIsHiddenContainer->setVisible(m_hiddenCompartment && !m_outerPassword.empty());
    lblInfoName->setText("Name des Quor Laufwerks:");
    // A partition is named by its device path ("\\Device\\Harddisk1\\Partition2"): the partition and its disk.
    const std::string target = TargetPath();
    lblName->setText(m_partitionTarget ? QString::fromStdString(vmq::FileNameOfPath(target)) : QFileInfo(m_target).fileName());
    lblInfoSize->setText("Größe des Quor Laufwerks");
    lblGroesze->setText(words(SizeChoice().TargetSize(), false));
    lblInfoProtection->setText("Schutz:");
    // The last checked protection button names the protection; with none checked, the label keeps
    // its old text.
    for (QRadioButton* b : { rbPasswort, rbKeyDisk, rbSmartCard, rbToken })
        if (b->isChecked())
            lblSchutz->setText(b->text());
    // Any cipher other than AES is summarised as Blowfish.
    lblMethode->setText(rbAES->isChecked() ? "AES (Advanced Encryption Standard) 256 BIT" : "Blowfish 256 BIT");
    lblZielverzeichnis->setText(m_partitionTarget ? QString::fromStdString(vmq::FolderOfPath(target)) : CreateTargetFolder());
    QString format;
    // Expandable is looked at before ultrafast, so at most one of them goes in front of the file
    // system text.
    if (shownAndChecked(cbCreateAsExpandable, pnlSize))
        format = "Als Wachsendes Laufwerk erstellen";
    else if (shownAndChecked(cbCreateUltrafast, pnlSize))
        format = "Ultraschnelles Erstellen";
    if (!format.isEmpty())
        format += " - ";
    format += vmq::CreateWizardTexts::FileSystemSummary(cbLocalNTFS->isChecked());
    lblFormat->setText(format);
    if (CreateKind() == TCreateKind::Cloud) {
        for (int i = 0; i < 5; ++i)
            if (rbCloudServices[i]->isChecked())
                lblInfoCloud->setText(QString::fromUtf8(kCloudSummary[i]) +
                    (cbCopyQuorVagantToCloud->isChecked() ? QString("<br>Kopiere Quor Vagant in die Cloud") : QString()));
        // The cloud line is shown even when no service is checked, with whatever text it held
        // before.
        lblInfoCloud->show();
    }
}

void CreateWizard::ShowGlueSummary()
{
    const bool self = CreateKind() == TCreateKind::SelfGlue;
    lblIsHiddenContainer->setText(self ? "Vorivos Quor Laufwerk wird erstellt" : "Steganografisches Laufwerk wird erstellt!!");
    lblIsHiddenContainer->show();
    lblInfoName->setText(self ? "Name des vorivon Quor Laufwerks" : "Name des steganografischen Laufwerks:");
    lblName->setText(QFileInfo(edtGlueFilename->text()).fileName());
    lblInfoSize->setText("Quor Laufwerk:");
    lblGroesze->setText(QFileInfo(elBackFile->text()).fileName());
    // A self-glue drive has no separate carrier to name, so the protection row is emptied.
    lblInfoProtection->setText(self ? QString() : "Einbetten in:");
    lblSchutz->setText(self ? QString() : elFrontFile->text());
    lblZielverzeichnis->setText(fileFolder(edtGlueFilename->text()));
}

// ---------------------------------------------------------------------------------------------
// The checks

bool CreateWizard::LeaveWizardStep(int step)
{
    // Steps not listed, such as Summary, can always be left.
    switch (static_cast<WizardStep>(step)) {
    case WizardStep::Kind: return LeaveKindStep();
    case WizardStep::Target: return LeaveTargetStep();
    // For glue drives, leaving the size step only fills in a result name when none is typed yet.
    case WizardStep::Size: ProposeGlueResultName(); return true;
    case WizardStep::Protection: return UseGlueSteps() ? ConfirmGlueResult(edtGlueFilename->text()) : LeaveProtectionStep();
    default: return true;
    }
}

bool CreateWizard::LeaveKindStep()
{
    m_fatInsteadOfNtfs = false;
    const Context context = WizardContext();
    // Only a non-administrator who asked for NTFS is asked; everyone else passes with the FAT
    // fallback off.
    if (!context.CreateAsNtfs || context.Administrator)
        return true;
    // Here the elevation asks for the password (pkexec), as on a system with elevation.
    bool restart = false, fat = false, none = false;
    m_messages.AskWithButtons("Gemäß Einstellungen möchten Sie Ihr Laufwerk nach dem Erstellen als NTFS Laufwerk "
                          "formatieren. Dazu benötigt Velmorande Quor Administratorrechte. Möchten Sie Velmorande "
                          "Quor mit Administratorrechten neu starten, oder soll das Laufwerk als FAT Laufwerk "
                          "erzeugt werden?",
        "Neustart", "FAT", "Abbruch", restart, fat, none, false, 0, 0);
    // The step is not left after a restart request, whatever RestartElevated returns; choosing
    // neither restart nor FAT also keeps the first step.
    if (restart) {
        (void)m_services.desktop.RestartElevated("f", false); // the restarted program repeats the action
        return false;
    }
    if (!fat)
        return false;
    // FAT locks the file system box with NTFS off and records the fallback for the later steps.
    agbFileSystem->setEnabled(false);
    cbLocalNTFS->setChecked(false);
    m_fatInsteadOfNtfs = true;
    return true;
}

bool CreateWizard::LeaveTargetStep()
{
    // A hidden compartment skips the glue, cloud and space checks below; a failed
    // PrepareHiddenCompartment is reported as too little space.
    if (m_hiddenCompartment) {
        if (!PrepareHiddenCompartment()) {
            m_messages.ShowErrorMessage("Nicht ausreichend Speicherplatz für Geheimfach!");
            return false;
        }
        return true;
    }
    if (UseGlueSteps())
        return true;
    if (CreateKind() == TCreateKind::Cloud) {
        bool hiddenChosen = false;
        if (!PrepareCloudTarget(hiddenChosen))
            return false;
        // When the user chose a hidden compartment in the existing cloud file, the check runs
        // again and takes the hidden branch at the top.
        if (hiddenChosen)
            return LeaveTargetStep();
    }
    // Every other file or partition target measures its space now, so the size step opens with the
    // available size known.
    if (!MeasureAvailableSize()) {
        m_messages.ShowErrorMessage(vmq::TDriveSizeChoice::MeasureErrorText());
        return false;
    }
    return true;
}

bool CreateWizard::PrepareCloudTarget(bool& hiddenChosen)
{
    int service = -1;
    // The last checked service is taken; with none checked, the index stays -1 and the target is
    // refused.
    for (int i = 0; i < 5; ++i)
        if (rbCloudServices[i]->isChecked())
            service = i;
    const QStringList folders = WizardContext().CloudFolders;
    const QString folder = service >= 0 && service < folders.size() ? folders[service] : QString();
    if (folder.isEmpty())
        return false;
    const QString target = QDir(folder).filePath("VelmorandeQuor");
    // The program's folder inside the sync folder is created first if it is missing.
    QDir().mkpath(target);
    ShowTarget(QDir(target).filePath(kCloudFiles[service]));
    // A new file needs no question. For an existing one, answer 1 keeps it as the target, 2 turns
    // the creation into a hidden compartment in it, and any other answer keeps the step.
    if (!QFileInfo::exists(m_target))
        return true;
    switch (ExistingFileDialogue(m_target.toStdString(), false)) {
    case 1: return true;
    case 2:
        m_hiddenCompartment = true;
        hiddenChosen = true;
        return true;
    default: return false;
    }
}

void CreateWizard::ProposeGlueResultName()
{
    // Only glue drives get a proposal, and a name the user already typed is kept.
    if (!UseGlueSteps() || !edtGlueFilename->text().isEmpty())
        return;
    // The result goes on the desktop: the carrier's (or, behind the launcher, the drive's) name + "_" + the carrier's extension.
    const Context context = WizardContext();
    const QFileInfo front(elFrontFile->text());
    // The extension keeps its dot or is empty; for example, a carrier photo.jpg gives photo_.jpg.
    const QString extension = front.suffix().isEmpty() ? QString() : "." + front.suffix();
    if (context.DesktopFolder.isEmpty() || !QDir(context.DesktopFolder).exists()) {
        // Without a desktop the result goes beside the carrier.
        if (!elFrontFile->text().isEmpty())
            edtGlueFilename->setText(front.dir().filePath(front.completeBaseName() + "_" + extension));
        return;
    }
    // When the carrier is the launcher (compared without case), the drive file's base name is used
    // instead of the carrier's.
    const bool launcher = elFrontFile->text().compare(context.LauncherPath, Qt::CaseInsensitive) == 0;
    const QString base = launcher ? QFileInfo(elBackFile->text()).completeBaseName() : front.completeBaseName();
    edtGlueFilename->setText(QDir(context.DesktopFolder).filePath(base + "_" + extension));
}

void CreateWizard::DropCardAndTokenChoice()
{
    // Unchecking them alone would leave no protection chosen: the password takes their place.
    if (rbSmartCard->isChecked() || rbToken->isChecked())
        rbPasswort->setChecked(true);
}

bool CreateWizard::ProtectionChosen() const
{
    return rbPasswort->isChecked() || rbKeyDisk->isChecked() || rbSmartCard->isChecked() || rbToken->isChecked();
}

bool CreateWizard::LeaveProtectionStep()
{
    // Without a protection there is no key: the step is not left.
    bool keyObtained = false;
    // The first checked protection decides how the key is asked for; a smart card also needs card
    // support in the context.
    if (rbPasswort->isChecked())
        keyObtained = m_keys.GetPassword(0, false, QString());
    else if (rbKeyDisk->isChecked())
        keyObtained = m_keys.GetKeyDisk(false);
    else if (rbToken->isChecked())
        keyObtained = m_keys.GetTokenKey(1);
    else if (rbSmartCard->isChecked())
        keyObtained = WizardContext().CardSupport && m_keys.GetCardKey(false);
    // A key file made over an existing one waits beside it until the drive is made with its key.
    m_newKeyFile = m_keys.Material().takePendingKeyFile();
    // The pending key file was taken before this check, so a refused step discards it along with
    // the half-set key.
    if (!keyObtained || !m_keys.Material().hasKey()) {
        m_newKeyFile.Discard();
        m_keys.Material().ClearCurrentKey();
        return false;
    }
    // Both are scrambled with the same pad, so equal texts are equal scrambled.
    if (m_hiddenCompartment && m_keys.Material().scrambledCurrentKey().view() == m_outerPassword.view()) {
        // A hidden-compartment key equal to the outer password is refused, and both keys are
        // wiped.
        m_messages.ShowErrorMessage("Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!");
        WipeWizardKeys();
        return false;
    }
    return true;
}

bool CreateWizard::CanLeaveWizardStep()
{
    const bool glue = UseGlueSteps();
    // Receives the probed offset; only the glue case of the target step reads it.
    int64_t offset = -1;
    switch (m_step) {
    case WizardStep::Target:
        if (glue) {
            const std::string back = elBackFile->text().toStdString();
            return !back.empty() && m_drives.ProbeVolume(back, offset) == 5 && offset <= 0;
        }
        return CanLeaveTargetStep();
    case WizardStep::Size:
        if (glue) {
            // A carrier that itself probes with a positive answer is cleared, so the step cannot
            // be left with it.
            if (!elFrontFile->text().isEmpty() && m_drives.ProbeVolume(elFrontFile->text().toStdString(), offset) > 0)
                elFrontFile->clear();
            return !elFrontFile->text().isEmpty();
        }
        return SizeChoice().TargetSize() > 0;
    case WizardStep::Protection: return glue ? CanLeaveGlueResultStep() : ProtectionChosen();
    case WizardStep::Summary: return true;
    // Steps without a rule here report false.
    default: return false;
    }
}

bool CreateWizard::CanLeaveTargetStep()
{
    // A partition target only needs its device to be present; the path checks below apply to
    // files.
    if (m_partitionTarget)
        return m_engine.IsDevicePresent(m_chosenPartition.DevicePath);
    // Only a chosen path has a folder.
    if (!QDir::isAbsolutePath(m_target) || !QDir(fileFolder(m_target)).exists())
        return false;
    return !m_hiddenCompartment || m_engine.IsDevicePresent(m_target.toStdString());
}

bool CreateWizard::CanLeaveGlueResultStep()
{
    // The space needed is the carrier's size plus the drive file's size; for example, 3 MB plus
    // 200 MB needs 203 MB free in the result's folder.
    const int64_t needed = QFileInfo(elFrontFile->text()).size() + QFileInfo(elBackFile->text()).size();
    lblneeded->setText(QString("<B><FONT color=\"#FF0000\">Speicherplatz erforderlich:</FONT></B> %1").arg(words(needed, true)));
    // Both space labels stay hidden unless the space turns out too small.
    lblneeded->hide();
    lblavailable->hide();
    const QString result = edtGlueFilename->text();
    if (!QDir::isAbsolutePath(result))
        return false;
    int64_t total = 0, available = 0;
    // A failed query counts as zero free space, so only a need of zero can still pass.
    if (!vmq::DriveLetters::diskSpaceOfPath(fileFolder(result).toStdString(), &total, &available))
        available = 0;
    lblavailable->setText(QString("<B><FONT color=\"#00FF00\">Speicherplatz verfügbar:</FONT></B> %1").arg(words(available, true)));
    // With enough room, the result must still not be the carrier's own path, compared without
    // case.
    if (available >= needed)
        return result.compare(elFrontFile->text(), Qt::CaseInsensitive) != 0;
    lblneeded->show();
    lblavailable->show();
    return false;
}

bool CreateWizard::MeasureAvailableSize()
{
    using SizeKind = vmq::TDriveSizeChoice::Kind;
    vmq::TDriveSizeChoice& size = SizeChoice();
    const TCreateKind kind = CreateKind();
    // The partition flag overrides the drive kind, and Glue and SelfGlue fall under Normal.
    size.SetKind(m_partitionTarget ? SizeKind::Partition
            : kind == TCreateKind::Portable ? SizeKind::Portable
            : kind == TCreateKind::Cloud    ? SizeKind::Cloud
                                            : SizeKind::Normal);
    size.SetTarget(TargetPath());
    size.SetPartitionSize(m_chosenPartition.Size);
    size.SetLauncherSize(QFileInfo(WizardContext().LauncherPath).size());
    // Every input is set before the measurement, so it measures this target rather than the
    // previous one.
    return size.MeasureAvailableSize();
}
