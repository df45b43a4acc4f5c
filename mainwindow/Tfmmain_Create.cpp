// The create wizard of the main window: its pages, its steps and their checks, the creation
// itself and the result page. The rules live in TDriveSizeChoice, TOperationProgress and
// TDriveCreation; this file moves widgets and asks the user.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/DriveSlots.h"
#include "mainwindow/FavouritesBar.h"
#include "mainwindow/Navigation.h"

#include "core/EngineKeyText.h"
#include "core/TextHelpers.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/CreateWizardTexts.h"
#include "mainwindow/DriveCreation.h"
#include "mainwindow/WidgetNames.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "platform/SystemRoot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

using vmq::htmlLabel;
using vmq::named;

namespace {

// Doubles as the "nothing chosen" value of DirectorySelected; it is not an absolute path, so
// CanLeaveWizardStep refuses step 1 while it stands there.
const QString kNoChoice = QStringLiteral("Keine Auswahl");
const QString kForward = QStringLiteral("&Weiter >>>");
// The finish page puts this caption on btnForward, and the countdown timer recognises that state
// by comparing the button's text with it.
const QString kOpen = QStringLiteral("Ö&ffnen");
// %1 takes the letter of the slot in which the chosen file or partition is already open.
const QString kOpenDrive = QStringLiteral("Die Datei ist als Laufwerk %1 geladen.!");
const QString kWarning = QStringLiteral("<FONT bgcolor=\"#FF0000\" color=\"#FFFFFF\"> WARNUNG</FONT> ");

// A radio button or check box whose caption is HTML: the caption is a rich-text label inside the
// button, and a click anywhere on the button acts on it.
template <class Button>
class HtmlCaptionButton : public Button {
public:
    // The caption label fills the button, leaving a 22-pixel left margin for the indicator; the
    // object name plus "Caption" lets setHtmlCaption find it again.
    HtmlCaptionButton(const QString& html, const char* name)
    {
        this->setObjectName(QString::fromLatin1(name));
        caption = new QLabel(html, this);
        caption->setObjectName(QString::fromLatin1(name) + "Caption");
        caption->setTextFormat(Qt::RichText);
        // The label lets mouse events through, so clicks on the text reach the button underneath.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(22, 2, 0, 2);
        row->addWidget(caption);
    }
    // Width is the caption width plus 24 for the indicator, and height is the caption height plus
    // 4 but at least 22. A caption of 100 by 14 gives 124 by 22.
    QSize sizeHint() const override
    {
        const QSize text = caption->sizeHint();
        return QSize(text.width() + 24, std::max(text.height() + 4, 22));
    }
    // The minimum equals the hint, so a layout cannot squeeze the caption.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Any point inside the rectangle counts as a hit, not just the indicator, so clicking anywhere
    // on the caption toggles the button.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

private:
    QLabel* caption = nullptr;
};
using HtmlRadioButton = HtmlCaptionButton<QRadioButton>;

// Looks up the label by the name the constructor gave it; a button without such a child is left
// unchanged.
void setHtmlCaption(QWidget* button, const QString& html)
{
    if (auto* caption = button->findChild<QLabel*>(button->objectName() + "Caption"))
        caption->setText(html);
}

// Files dragged onto the create button start the wizard.
class FileDropStarter : public QObject {
public:
    FileDropStarter(QObject* parent, std::function<void(const QStringList&)> dropped)
        : QObject(parent), onDrop(std::move(dropped))
    {
    }
    // Only drags that carry URLs are accepted. On a drop only local files are collected, so a drop
    // of web links reaches the callback as an empty list.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                // Returning true consumes the event, so the watched button does not handle it as
                // well.
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList files;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    files << url.toLocalFile();
            drop->acceptProposedAction();
            // The callback runs even for an empty list; WizardFilesDropped ignores that case.
            onDrop(files);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QStringList&)> onDrop;
};

void uncheck(QRadioButton* button)
{
    // An exclusive radio button cannot be unchecked by itself.
    button->setAutoExclusive(false);
    button->setChecked(false);
    // Exclusivity is switched back on at once, so the button again belongs to its radio group.
    button->setAutoExclusive(true);
}

// Visibility is judged relative to the page, so a box hidden on its page counts as unchecked even
// if its check state still says checked. The summary and the creation request use this so that
// hidden options have no effect.
bool shownAndChecked(const QCheckBox* box, const QWidget* page)
{
    return box->isVisibleTo(page) && box->isChecked();
}

// Gives the absolute folder of a path. A relative text such as kNoChoice resolves against the
// current directory, which is why CanLeaveWizardStep tests isAbsolutePath first.
QString fileFolder(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Turns a byte count into German text; compact is passed on unchanged to pick the short form.
QString words(int64_t bytes, bool compact)
{
    return QString::fromStdString(vmq::ByteCountToText(vmq::bclGerman, compact, bytes));
}

// A Windows colour value 0x00BBGGRR as a style sheet colour.
QString colourName(uint32_t bgr)
{
    // Red sits in the low byte and blue in the third, so 0x00FF0000 becomes QColor(0, 0, 255),
    // named "#0000ff".
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)).name();
}

// These three tables and rbCloudServices share one index order, Dropbox through HiDrive, so a
// single service index picks the file name, the folder caption and the summary line.
const char* const kCloudFiles[5] = { "Dropbox.vmqy", "GoogleDrive.vmqy", "OneDrive.vmqy", "TelekomCloud.vmqy",
    "HiDrive.vmqy" };
const char* const kCloudFolderCaptions[5] = { "Dropbox Verzeichnis", "Google Drive Verzeichnis", "One Drive Verzeichnis",
    "MagentaCLOUD Verzeichnis", "HiDrive Verzeichnis" };
const char* const kCloudSummary[5] = { "<IMG src=\"idx:0\"><b> DropBox  Laufwerk</b>",
    "<IMG src=\"idx:1\"><b> Google Drive  Laufwerk</b>", "<IMG src=\"idx:2\"><b> OneDrive  Laufwerk</b>",
    "<IMG src=\"idx:3\"><b> MagentaCLOUD Laufwerk</b>", "<IMG src=\"idx:4\"><b> HiDrive  Laufwerk</b>" };

} // namespace

// ---------------------------------------------------------------------------------------------
// The pages

void Tfmmain::buildCreateWizard()
{
    // Every page is built once here; from then on the step number in FStatus decides which page
    // pnlWizard shows and what the buttons say.
    pnlErstellen = named(new QWidget(), "pnlErstellen");
    auto* page = new QVBoxLayout(pnlErstellen);
    steptext = htmlLabel(QString(), "steptext");
    steptext->setStyleSheet("font-weight: bold; color: #3D518D;");
    page->addWidget(steptext);
    auto* body = new QHBoxLayout();
    pnlWizard = named(new QStackedWidget(), "pnlWizard");
    mmo = named(new QTextEdit(), "mmo");
    mmo->setReadOnly(true);
    // mmo is the read-only help column beside the pages; each step puts its own text there.
    mmo->setFixedWidth(280);
    body->addWidget(pnlWizard, 1);
    body->addWidget(mmo);
    page->addLayout(body, 1);

    // Step 0: the kind of drive.
    pnlWhat = named(new QWidget(), "pnlWhat");
    {
        auto* column = new QVBoxLayout(pnlWhat);
        rbNewVolumeOrHidden = new HtmlRadioButton(
            "Normales Quor Laufwerk<br><i>oder </i> <FONT color=\"#FF0000\">Geheimfach</FONT>", "rbNewVolumeOrHidden");
        rbSelfGlueFile = new HtmlRadioButton(
            "Vorivos Quor Laufwerk<br>(<i>aus bestehendem Laufwerk erstellen </i>)", "rbSelfGlueFile");
        rbGlueFile = new HtmlRadioButton("Steganografisches Quor Laufwerk", "rbGlueFile");
        rbVagantQuorVolume = new HtmlRadioButton("Vorivos Quor Laufwerk", "rbVagantQuorVolume");
        rbCloud = new HtmlRadioButton("Cloud Quor Laufwerk", "rbCloud");
        // The insertion order puts the portable kind second, after normal. Each click shows that
        // kind's description in mmo.
        for (QRadioButton* kind : { rbNewVolumeOrHidden, rbVagantQuorVolume, rbSelfGlueFile, rbGlueFile, rbCloud }) {
            column->addWidget(kind);
            connect(kind, &QRadioButton::clicked, this, [this] { ShowDriveKindDescription(); });
        }
        // Choosing self-glue clears the chosen drive file and shows the size-limit note; choosing
        // glue clears it too but hides the note.
        connect(rbSelfGlueFile, &QRadioButton::clicked, this, [this] {
            elBackFile->clear();
            stWoIstvagant->hide();
            lblVorivorDatensafe->show();
        });
        connect(rbGlueFile, &QRadioButton::clicked, this, [this] {
            elBackFile->clear();
            stWoIstvagant->hide();
            lblVorivorDatensafe->hide();
        });
        // Normal is the default kind; ResetCreateWizard restores it.
        rbNewVolumeOrHidden->setChecked(true);
        indiVagantOK = named(new QLabel("VMQuorVagant vorhanden"), "indiVagantOK");
        indiMissingVagant = named(new QLabel("VMQuorVagant nicht gefunden"), "indiMissingVagant");
        // Only the "present" indicator shows at first.
        indiMissingVagant->hide();
        column->addWidget(indiVagantOK);
        column->addWidget(indiMissingVagant);
        column->addStretch();
    }

    // Step 1: target folder or partition.
    pnlTarget = named(new QWidget(), "pnlTarget");
    {
        auto* grid = new QGridLayout(pnlTarget);
        btnTargetDirectory = named(new QPushButton("Verzeichnis..."), "btnTargetDirectory");
        btnTargetPartition = named(new QPushButton("Partition..."), "btnTargetPartition");
        // DirectorySelected holds the chosen target as its text, and that text is read back as the
        // target path throughout the wizard.
        DirectorySelected = named(new QLabel(kNoChoice), "DirectorySelected");
        DirectorySelected->setWordWrap(true);
        grid->addWidget(btnTargetDirectory, 0, 0);
        grid->addWidget(btnTargetPartition, 0, 1);
        grid->addWidget(new QLabel("Ziel:"), 1, 0);
        grid->addWidget(DirectorySelected, 1, 1, 1, 2);
        grid->setRowStretch(2, 1);
        connect(btnTargetDirectory, &QPushButton::clicked, this, &Tfmmain::btnTargetDirectoryClick);
        connect(btnTargetPartition, &QPushButton::clicked, this, &Tfmmain::btnTargetPartitionClick);
    }

    // Step 1 of a cloud drive: the service.
    pnlSelectCloudService = named(new QWidget(), "pnlSelectCloudService");
    {
        auto* column = new QVBoxLayout(pnlSelectCloudService);
        // The names and captions follow the same order as kCloudFiles.
        const char* names[5] = { "rbDropBox", "rbGoogleDrive", "rbOneDrive", "rbTelekomCloud", "rbHiDrive" };
        const char* captions[5] = { "Dropbox", "Google Drive", "OneDrive", "MagentaCLOUD", "HiDrive" };
        for (int i = 0; i < 5; ++i) {
            rbCloudServices[i] = named(new QRadioButton(captions[i]), names[i]);
            column->addWidget(rbCloudServices[i]);
        }
        elblCloud = named(new QLabel(), "elblCloud");
        cbCopyQuorVagantToCloud = named(new QCheckBox("Quor Vagant in die Cloud kopieren"), "cbCopyQuorVagantToCloud");
        column->addWidget(elblCloud);
        column->addWidget(cbCopyQuorVagantToCloud);
        column->addStretch();
    }

    // Step 2: the size.
    pnlSize = named(new QWidget(), "pnlSize");
    {
        auto* column = new QVBoxLayout(pnlSize);
        lblSize = htmlLabel(QString(), "lblSize");
        column->addWidget(lblSize);
        pnlSizeButtons = named(new QWidget(), "pnlSizeButtons");
        auto* buttons = new QGridLayout(pnlSizeButtons);
        // Ten size buttons in two rows of five, so button i sits at row i / 5 and column i % 5; i
        // = 7 lands in row 1, column 2. A click passes the index to the size choice, and the
        // controls are redrawn from it.
        for (int i = 0; i < 10; ++i) {
            auto* button = new QPushButton(pnlSizeButtons);
            button->setObjectName(QString("size%1").arg(i + 1));
            buttons->addWidget(button, i / 5, i % 5);
            sizeButtons[i] = button;
            connect(button, &QPushButton::clicked, this, [this, i] {
                SizeChoice().ClickSizeButton(i);
                ShowSizeControls();
            });
        }
        column->addWidget(pnlSizeButtons);
        auto* row = new QHBoxLayout();
        sedtDiskSize = named(new QSpinBox(), "sedtDiskSize");
        sedtDiskSize->setSuffix(" MB");
        // The range collapses to the minimum until ShowSizeControls sets the real maximum.
        sedtDiskSize->setRange(vmq::TDriveSizeChoice::kMinimumMB, vmq::TDriveSizeChoice::kMinimumMB);
        tbSizeSelector = named(new QSlider(Qt::Horizontal), "tbSizeSelector");
        row->addWidget(sedtDiskSize);
        row->addWidget(tbSizeSelector, 1);
        column->addLayout(row);
        lblPercentOfVolume = htmlLabel(QString(), "lblPercentOfVolume");
        column->addWidget(lblPercentOfVolume);
        // Spin box changes only count on step 2; on other steps a change is ignored and the size
        // choice stays untouched.
        connect(sedtDiskSize, qOverload<int>(&QSpinBox::valueChanged), this, [this](int mb) {
            if (FStatus != 2)
                return;
            SizeChoice().SpinChanged(mb);
            ShowSizeControls();
        });
        // sliderMoved is emitted only for user drags, not for setValue, so ShowSizeControls
        // setting the slider does not loop back here.
        connect(tbSizeSelector, &QSlider::sliderMoved, this, [this](int mb) {
            SizeChoice().TrackBarMoved(mb);
            ShowSizeControls();
        });
        extendedSelection = named(new QWidget(), "extendedSelection");
        auto* extended = new QVBoxLayout(extendedSelection);
        extended->setContentsMargins(0, 0, 0, 0);
        agbSonderfunktionen = named(new QGroupBox("Sonderfunktionen"), "agbSonderfunktionen");
        auto* special = new QGridLayout(agbSonderfunktionen);
        // Built as an HtmlCaptionButton so that SetSizePageMode can swap its caption through
        // setHtmlCaption.
        cbCreateUltrafast = new HtmlCaptionButton<QCheckBox>("<u>Ultraschnelles</u> Erstellen", "cbCreateUltrafast");
        cbCreateAsExpandable = named(new QCheckBox("Als Wachsendes Laufwerk erstellen"), "cbCreateAsExpandable");
        btnQuickCreateInfo = named(new QPushButton("Bitte lesen ..."), "btnQuickCreateInfo");
        special->addWidget(cbCreateUltrafast, 0, 0);
        special->addWidget(btnQuickCreateInfo, 0, 1);
        special->addWidget(cbCreateAsExpandable, 1, 0);
        extended->addWidget(agbSonderfunktionen);
        column->addWidget(extendedSelection);
        column->addStretch();
    }

    // Step 3: protection, algorithm, file system.
    pnlProtection = named(new QWidget(), "pnlProtection");
    {
        auto* column = new QVBoxLayout(pnlProtection);
        auto* keys = new QGroupBox("Schutz");
        auto* keyColumn = new QVBoxLayout(keys);
        rbPasswort = named(new QRadioButton("Passwort"), "rbPasswort");
        rbKeyDisk = named(new QRadioButton("Schlüsseldatei"), "rbKeyDisk");
        rbSmartCard = named(new QRadioButton("Velmorande Card"), "rbSmartCard");
        rbToken = named(new QRadioButton("PKCS#11 Token"), "rbToken");
        for (QRadioButton* b : { rbPasswort, rbKeyDisk, rbSmartCard, rbToken })
            keyColumn->addWidget(b);
        rbPasswort->setChecked(true);
        // Smart card and token start hidden; each time step 0 is shown, it sets their visibility
        // from the support flags.
        rbSmartCard->hide();
        rbToken->hide();
        column->addWidget(keys);
        FlatGroupBox2 = named(new QGroupBox("Verschlüsselung"), "FlatGroupBox2");
        auto* methods = new QVBoxLayout(FlatGroupBox2);
        rbAES = named(new QRadioButton("AES"), "rbAES");
        rbBlowfish = named(new QRadioButton("Blowfish"), "rbBlowfish");
        methods->addWidget(rbAES);
        methods->addWidget(rbBlowfish);
        rbAES->setChecked(true);
        column->addWidget(FlatGroupBox2);
        agbFileSystem = named(new QGroupBox("Dateisystem"), "agbFileSystem");
        auto* fileSystem = new QVBoxLayout(agbFileSystem);
        cbLocalNTFS = named(new QCheckBox("Nachträglich formatieren (Dateisystem NTFS)"), "cbLocalNTFS");
        fileSystem->addWidget(cbLocalNTFS);
        column->addWidget(agbFileSystem);
        column->addStretch();
    }

    // Step 4: summary.
    pnlCreate = named(new QWidget(), "pnlCreate");
    {
        // The summary grid's labels are reused: ShowCreateSummary fills them with different texts
        // for glue kinds and for other kinds.
        auto* grid = new QGridLayout(pnlCreate);
        lblIsHiddenContainer = htmlLabel(QString(), "lblIsHiddenContainer");
        lblIsHiddenContainer->setStyleSheet("color: #FF0000; font-weight: bold;");
        lblInfoName = htmlLabel(QString(), "lblInfoName");
        lblName = htmlLabel(QString(), "lblName");
        lblInfoSize = htmlLabel(QString(), "lblInfoSize");
        lblGroesze = htmlLabel(QString(), "lblGroesze");
        lblInfoProtection = htmlLabel(QString(), "lblInfoProtection");
        lblSchutz = htmlLabel(QString(), "lblSchutz");
        lblMethode = htmlLabel(QString(), "lblMethode");
        lblZielverzeichnis = htmlLabel(QString(), "lblZielverzeichnis");
        lblFormat = htmlLabel(QString(), "lblFormat");
        lblInfoCloud = htmlLabel(QString(), "lblInfoCloud");
        grid->addWidget(lblIsHiddenContainer, 0, 0, 1, 2);
        grid->addWidget(lblInfoName, 1, 0);
        grid->addWidget(lblName, 1, 1);
        grid->addWidget(lblInfoSize, 2, 0);
        grid->addWidget(lblGroesze, 2, 1);
        grid->addWidget(lblInfoProtection, 3, 0);
        grid->addWidget(lblSchutz, 3, 1);
        grid->addWidget(new QLabel("Verfahren:"), 4, 0);
        grid->addWidget(lblMethode, 4, 1);
        grid->addWidget(new QLabel("Verzeichnis:"), 5, 0);
        grid->addWidget(lblZielverzeichnis, 5, 1);
        grid->addWidget(new QLabel("Format:"), 6, 0);
        grid->addWidget(lblFormat, 6, 1);
        grid->addWidget(lblInfoCloud, 7, 0, 1, 2);
        grid->setRowStretch(8, 1);
    }

    // Step 5: creation and result.
    pnlFinished = named(new QWidget(), "pnlFinished");
    {
        auto* column = new QVBoxLayout(pnlFinished);
        lblFinish = named(new QLabel(), "lblFinish");
        // Plain text, so the finish text from the creation result is shown literally.
        lblFinish->setTextFormat(Qt::PlainText);
        lblFinish->setWordWrap(true);
        column->addWidget(lblFinish);
        auto* row = new QHBoxLayout();
        btnSpeicherort = named(new QPushButton("Speicherort..."), "btnSpeicherort");
        btnNewDriveAsFavorite = named(new QPushButton("Als Favorit festlegen"), "btnNewDriveAsFavorite");
        // Both stay hidden until a creation succeeds; CreateDrive shows the location button and
        // the favourite button as fitting.
        btnSpeicherort->hide();
        btnNewDriveAsFavorite->hide();
        row->addWidget(btnSpeicherort);
        row->addWidget(btnNewDriveAsFavorite);
        row->addStretch();
        column->addLayout(row);
        column->addStretch();
        connect(btnSpeicherort, &QPushButton::clicked, this, &Tfmmain::btnSpeicherortClick);
        // Sets the favourite flag and jumps to step 6. WizardStep6 then defines the new drive as a
        // favourite instead of opening it.
        connect(btnNewDriveAsFavorite, &QPushButton::clicked, this, [this] {
            FNewDriveAsFavourite = true;
            EnterWizardStep(6);
        });
    }

    // The glue kinds: the drive, the carrier and the result.
    pnlDefineQuorLaufwerk = named(new QWidget(), "pnlDefineQuorLaufwerk");
    {
        auto* column = new QVBoxLayout(pnlDefineQuorLaufwerk);
        lblVorivorDatensafe = htmlLabel("vorivor Datensafe (maximal 4 Gigabyte)", "lblVorivorDatensafe");
        elBackFile = named(new QLineEdit(), "elBackFile");
        stWoIstvagant = htmlLabel(QString(), "stWoIstvagant");
        stWoIstvagant->hide();
        column->addWidget(lblVorivorDatensafe);
        column->addWidget(new QLabel("Quor Laufwerk:"));
        column->addWidget(elBackFile);
        column->addWidget(stWoIstvagant);
        column->addStretch();
    }
    pnlDefineGlueFile = named(new QWidget(), "pnlDefineGlueFile");
    {
        auto* column = new QVBoxLayout(pnlDefineGlueFile);
        elFrontFile = named(new QLineEdit(), "elFrontFile");
        btnSelfGlue = named(new QPushButton("Self-Glue Laufwerk"), "btnSelfGlue");
        column->addWidget(new QLabel("Einbetten in:"));
        column->addWidget(elFrontFile);
        column->addWidget(btnSelfGlue);
        column->addStretch();
        connect(btnSelfGlue, &QPushButton::clicked, this, [this] {
            // The portable kind's carrier is always the launcher.
            if (!FLauncherPresent)
                return;
            elFrontFile->setText(FLauncherPath);
            // Forward is enabled straight away here, without asking CanLeaveWizardStep.
            btnForward->setEnabled(true);
        });
    }
    pnlGlueTargetDirectory = named(new QWidget(), "pnlGlueTargetDirectory");
    {
        auto* column = new QVBoxLayout(pnlGlueTargetDirectory);
        lbl6 = htmlLabel(QString(), "lbl6");
        edtGlueFilename = named(new QLineEdit(), "edtGlueFilename");
        lblneeded = htmlLabel(QString(), "lblneeded");
        lblavailable = htmlLabel(QString(), "lblavailable");
        lblneeded->hide();
        lblavailable->hide();
        for (QWidget* w : std::initializer_list<QWidget*> { lbl6, edtGlueFilename, lblneeded, lblavailable })
            column->addWidget(w);
        column->addStretch();
        // A result name equal to the carrier file is refused and cleared. The comparison ignores
        // case, so "C:\a.jpg" and "c:\A.JPG" match.
        connect(edtGlueFilename, &QLineEdit::textEdited, this, [this](const QString& name) {
            if (!name.isEmpty() && name.compare(elFrontFile->text(), Qt::CaseInsensitive) == 0) {
                ShowErrorMessage("Bitte wählen Sie einen anderen Dateinamen aus!");
                edtGlueFilename->clear();
            }
            btnForward->setEnabled(CanLeaveWizardStep());
        });
    }
    // Edits in either file field recheck the leave rule, but only while the wizard is on step 1 or
    // 2.
    for (QLineEdit* edit : { elBackFile, elFrontFile })
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (FStatus == 1 || FStatus == 2)
                btnForward->setEnabled(CanLeaveWizardStep());
        });

    // Stack order is independent of step numbers; pages are chosen with setCurrentWidget, never by
    // index.
    for (QWidget* p : { pnlWhat, pnlTarget, pnlSelectCloudService, pnlSize, pnlProtection, pnlCreate, pnlFinished,
             pnlDefineQuorLaufwerk, pnlDefineGlueFile, pnlGlueTargetDirectory })
        pnlWizard->addWidget(p);

    // Progress of the creation.
    auto* progressRow = new QHBoxLayout();
    progressbar = named(new QProgressBar(), "progressbar");
    // Starts at 0 to 100; the display callback in CreateDrive later sets the maximum the progress
    // reports.
    progressbar->setRange(0, 100);
    progressbar->hide();
    lblEstimate = named(new QLabel(), "lblEstimate");
    lblCurrentActionInfo = named(new QLabel(), "lblCurrentActionInfo");
    lblCurrentActionInfo->hide();
    btnCancelCreation = named(new QPushButton("Abbruch"), "btnCancelCreation");
    btnCancelCreation->hide();
    progressRow->addWidget(progressbar, 1);
    progressRow->addWidget(btnCancelCreation);
    page->addWidget(lblCurrentActionInfo);
    page->addLayout(progressRow);
    page->addWidget(lblEstimate);
    connect(btnCancelCreation, &QPushButton::clicked, this, &Tfmmain::btnCancelCreationClick);

    // The wizard's buttons.
    auto* buttons = new QHBoxLayout();
    btnHelp = named(new QPushButton("&Hilfe"), "btnHelp");
    btnCancel = named(new QPushButton("&Abbruch"), "btnCancel");
    btnBack = named(new QPushButton("<<< &Zurück"), "btnBack");
    btnForward = named(new QPushButton(kForward), "btnForward");
    lblForwardNotes = named(new QLabel(), "lblForwardNotes");
    auto* forwardColumn = new QVBoxLayout();
    forwardColumn->addWidget(btnForward);
    forwardColumn->addWidget(lblForwardNotes);
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addLayout(forwardColumn);
    page->addLayout(buttons);
    connect(btnForward, &QPushButton::clicked, this, &Tfmmain::btnForwardClick);
    // Back lowers the step by one; EnterWizardStep runs leave checks only when the step grows, so
    // going back is never refused.
    connect(btnBack, &QPushButton::clicked, this, [this] { EnterWizardStep(FStatus - 1); });
    connect(btnCancel, &QPushButton::clicked, this, &Tfmmain::btnCancelClick);
    connect(m_nav, &Navigation::createClicked, this, &Tfmmain::btnNeuesLaufwerkClick);
    // Files dropped on the create button start the wizard through WizardFilesDropped.
    m_nav->WatchCreateButton(
        new FileDropStarter(this, [this](const QStringList& files) { WizardFilesDropped(files); }));

    tmrClearPasswordAfterCreation = named(new QTimer(this), "tmrClearPasswordAfterCreation");
    // One tick a second; the handler counts ten ticks of countdown before it wipes the keys.
    tmrClearPasswordAfterCreation->setInterval(1000);
    connect(tmrClearPasswordAfterCreation, &QTimer::timeout, this, &Tfmmain::tmrClearPasswordAfterCreationTimer);
}

// ---------------------------------------------------------------------------------------------
// State

Tfmmain::TCreateKind Tfmmain::CreateKind() const
{
    // The buttons are checked in a fixed order with Normal as the fallback, so
    // rbNewVolumeOrHidden, or no checked button, means Normal.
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

bool Tfmmain::UseGlueSteps() const
{
    const TCreateKind kind = CreateKind();
    // Both glue kinds share the file-based steps: drive, carrier, result name.
    return kind == TCreateKind::Glue || kind == TCreateKind::SelfGlue;
}

vmq::TDriveSizeChoice& Tfmmain::SizeChoice()
{
    // Source and choice are built together on first use, the source first because the choice is
    // constructed from it. The engine's size function is captured once, or nullptr if no engine
    // exists yet.
    if (!FSizeChoice) {
        FSizeSource = std::make_unique<vmq::TSystemDriveSizeSource>(FEngine ? FEngine->GetMaxVolumeSizeInKByteEx : nullptr);
        FSizeChoice = std::make_unique<vmq::TDriveSizeChoice>(*FSizeSource, FLargestDriveSize);
    }
    return *FSizeChoice;
}

void Tfmmain::ReadSizeDefinitions()
{
    // The definition file is read from the program folder, and the button captions are refreshed
    // from what it loaded.
    SizeChoice().LoadSizeDefinition(QDir(FProgramFolder).filePath("Sizedefinition.ini"));
    for (int i = 0; i < 10; ++i)
        sizeButtons[i]->setText(SizeChoice().Buttons()[i].Caption);
}

// Restores the default choices and clears the target and kind flags; FStatus and the keys are left
// to the callers.
void Tfmmain::ResetCreateWizard()
{
    rbNewVolumeOrHidden->setChecked(true);
    rbPasswort->setChecked(true);
    rbAES->setChecked(true);
    elFrontFile->clear();
    elblCloud->clear();
    elBackFile->clear();
    edtGlueFilename->clear();
    stWoIstvagant->hide();
    DirectorySelected->setText(kNoChoice);
    btnTargetPartition->show();
    btnCancel->setText("&Abbruch");
    cbCreateUltrafast->hide();
    cbCreateUltrafast->setChecked(false);
    cbCreateAsExpandable->hide();
    cbCreateAsExpandable->setChecked(false);
    FFatInsteadOfNtfs = false;
    FHiddenCompartment = false;
    FPartitionTarget = false;
    FChosenPartition = TCreatePartition();
    btnNewDriveAsFavorite->hide();
}

void Tfmmain::WipeWizardKeys()
{
    // The filler stands in CurrentKey afterwards; the outer password is zeroed and emptied.
    FKeyMaterial.ClearCurrentKey();
    FOuterPassword.wipe();
}

// Shows the help text of the checked kind in mmo; the radio buttons call it on every click.
void Tfmmain::ShowDriveKindDescription()
{
    switch (CreateKind()) {
    case TCreateKind::SelfGlue: mmo->setHtml(vmq::CreateWizardTexts::KindSelfGlue()); break;
    case TCreateKind::Glue: mmo->setHtml(vmq::CreateWizardTexts::KindGlue()); break;
    case TCreateKind::Portable: mmo->setHtml(vmq::CreateWizardTexts::KindPortable()); break;
    case TCreateKind::Cloud: mmo->setHtml(vmq::CreateWizardTexts::KindCloud()); break;
    default: mmo->setHtml(vmq::CreateWizardTexts::KindNormal()); break;
    }
}

// The folder of the chosen target, derived from DirectorySelected's text.
QString Tfmmain::CreateTargetFolder() const
{
    return fileFolder(DirectorySelected->text());
}

// ---------------------------------------------------------------------------------------------
// Steps

void Tfmmain::btnForwardClick()
{
    EnterWizardStep(FStatus + 1);
}

// Steps below 0 are clamped to 0. Only a forward move checks the step being left, and a refusal
// puts FStatus back and redraws that page. For example, going from 1 to 2 runs LeaveWizardStep(1);
// if that fails, FStatus stays 1 and ShowWizardPage(false) runs. A jump such as 5 to 6 checks only
// step 5, which has no rule.
void Tfmmain::EnterWizardStep(int step)
{
    const int old = FStatus;
    FStatus = std::max(0, step);
    bool forward = false;
    if (FStatus > old) {
        forward = true;
        if (!LeaveWizardStep(old)) {
            FStatus = old;
            forward = false;
        }
    }
    ShowWizardPage(forward);
}

// Returns false to keep the user on the step; some branches also change wizard state as they pass,
// such as the FAT choice or the hidden-compartment measurement.
bool Tfmmain::LeaveWizardStep(int step)
{
    const TCreateKind kind = CreateKind();
    if (step == 0) {
        FFatInsteadOfNtfs = false;
        // Creating as NTFS needs administrator rights. Without them the user can restart elevated,
        // fall back to FAT, or cancel.
        if (Options().CreateAsNTFS && !FIsAdministrator) {
            // Here the elevation asks for the password (pkexec), as on a system with elevation.
            bool restart = false, fat = false, none = false;
            AskWithButtons("Gemäß Einstellungen möchten Sie Ihr Laufwerk nach dem Erstellen als NTFS Laufwerk "
                           "formatieren. Dazu benötigt Velmorande Quor Administratorrechte. Möchten Sie Velmorande "
                           "Quor mit Administratorrechten neu starten, oder soll das Laufwerk als FAT Laufwerk "
                           "erzeugt werden?",
                "Neustart", "FAT", "Abbruch", restart, fat, none, false, 0, 0);
            // After a restart the restarted program continues, so this instance stays on step 0.
            if (restart) {
                RestartElevatedForWizard("f");
                return false;
            }
            // Cancel, meaning neither restart nor FAT, keeps the user on step 0.
            if (!fat)
                return false;
            // With FAT the file system group is disabled and NTFS unchecked; FFatInsteadOfNtfs is
            // later copied into the creation request.
            agbFileSystem->setEnabled(false);
            cbLocalNTFS->setChecked(false);
            FFatInsteadOfNtfs = true;
        }
        return true;
    }
    if (step == 1) {
        // A hidden compartment needs the outer drive's password and free space before the size
        // step, so both are gathered here instead of the normal measurement.
        if (FHiddenCompartment) {
            if (!PrepareHiddenCompartment()) {
                ShowErrorMessage("Nicht ausreichend Speicherplatz für Geheimfach!");
                return false;
            }
            return true;
        }
        // Glue kinds measure no size; their space check runs on step 3 in CanLeaveWizardStep.
        if (UseGlueSteps())
            return true;
        if (kind == TCreateKind::Cloud) {
            // The last checked service wins, and -1 stays if none is checked.
            int service = -1;
            for (int i = 0; i < 5; ++i)
                if (rbCloudServices[i]->isChecked())
                    service = i;
            // An index outside CloudFolders, or an empty folder, refuses the step without a
            // message.
            const QString folder = service >= 0 && service < m_slots->CloudFolders().size() ? m_slots->CloudFolders()[service] : QString();
            if (folder.isEmpty())
                return false;
            // The drive goes into a VelmorandeQuor subfolder of the service folder, which mkpath
            // creates if needed, under a fixed file name per service.
            const QString target = QDir(folder).filePath("VelmorandeQuor");
            QDir().mkpath(target);
            DirectorySelected->setText(QDir(target).filePath(kCloudFiles[service]));
            if (QFileInfo::exists(DirectorySelected->text())) {
                // 1 overwrites and goes on to the measurement. 2 switches to a hidden compartment
                // and reruns the step-1 checks, which then take the hidden branch. Anything else
                // stays.
                switch (ExistingFileDialogue(false)) {
                case 1: break;
                case 2:
                    FHiddenCompartment = true;
                    return LeaveWizardStep(1);
                default: return false;
                }
            }
        }
        if (!MeasureAvailableSize()) {
            ShowErrorMessage(vmq::TDriveSizeChoice::MeasureErrorText());
            return false;
        }
        return true;
    }
    if (step == 2) {
        // A default is filled in only when the name is empty, so a name the user typed survives
        // going back and forth.
        if (UseGlueSteps() && edtGlueFilename->text().isEmpty()) {
            // The result goes on the desktop: the carrier's (or, behind the launcher, the drive's) name + "_" + the carrier's extension.
            const QFileInfo front(elFrontFile->text());
            // A carrier "cat.jpg" gives the suffix ".jpg" and, on the desktop, the result
            // "cat_.jpg"; a carrier without a suffix gets none.
            const QString extension = front.suffix().isEmpty() ? QString() : "." + front.suffix();
            // No default is filled in when the desktop folder is unknown or missing; the user must
            // then type a name.
            if (QDir(FDesktopFolder).exists() && !FDesktopFolder.isEmpty()) {
                // When the carrier is the launcher itself, the result takes its name from the
                // drive file instead of the carrier.
                const bool launcher = elFrontFile->text().compare(FLauncherPath, Qt::CaseInsensitive) == 0;
                const QString base = launcher ? QFileInfo(elBackFile->text()).completeBaseName() : front.completeBaseName();
                edtGlueFilename->setText(QDir(FDesktopFolder).filePath(base + "_" + extension));
            }
        }
        return true;
    }
    // Glue kinds embed an existing drive and ask for no new key here.
    if (step == 3 && !UseGlueSteps()) {
        bool keyObtained = true;
        if (rbPasswort->isChecked())
            keyObtained = GetPassword(0, false, QString());
        else if (rbKeyDisk->isChecked())
            keyObtained = GetKeyDisk(false);
        else if (rbToken->isChecked())
            keyObtained = GetTokenKey(1);
        else if (rbSmartCard->isChecked())
            keyObtained = FCardSupport && GetCardKey(false);
        // A failed or cancelled key request also clears any key left half gathered.
        if (!keyObtained) {
            FKeyMaterial.ClearCurrentKey();
            return false;
        }
        // Both are scrambled with the same pad, so equal texts are equal scrambled.
        if (FHiddenCompartment && FKeyMaterial.scrambledCurrentKey().view() == FOuterPassword.view()) {
            ShowErrorMessage("Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!");
            // Wipes the outer password as well as the rejected new key.
            WipeWizardKeys();
            return false;
        }
    }
    return true;
}

// Draws the page for FStatus. Unless a case turns useLeaveRule off, Forward is enabled only when
// CanLeaveWizardStep agrees.
void Tfmmain::ShowWizardPage(bool forward)
{
    const TCreateKind kind = CreateKind();
    const bool glue = UseGlueSteps();
    btnSpeicherort->hide();
    QString help;
    bool useLeaveRule = true;
    switch (FStatus) {
    case 0:
        btnBack->setEnabled(false);
        btnForward->setEnabled(true);
        useLeaveRule = false;
        steptext->setText("Schritt 1: Welche Art Laufwerk soll erstellt werden?");
        // Step 0 empties the target text rather than setting kNoChoice.
        DirectorySelected->clear();
        // Unchecking before hiding ensures a hidden card or token button cannot remain the chosen
        // protection.
        uncheck(rbSmartCard);
        rbSmartCard->setVisible(FCardSupport);
        uncheck(rbToken);
        rbToken->setVisible(FTokenSupport);
        extendedSelection->show();
        btnTargetPartition->show();
        pnlWizard->setCurrentWidget(pnlWhat);
        ShowDriveKindDescription();
        break;
    case 1:
        btnBack->setEnabled(true);
        if (glue) {
            const bool self = kind == TCreateKind::SelfGlue;
            steptext->setText(self ? "Schritt 2: Welches Laufwerk soll in ein vorivos Quor Laufwerk umgewandelt werden?"
                                   : "Schritt 2: Welches Laufwerk möchten Sie in eine Datei einbetten?");
            pnlWizard->setCurrentWidget(pnlDefineQuorLaufwerk);
            lblVorivorDatensafe->setVisible(self);
            // Coming back from a later step restores the Forward caption, which step 4 changes.
            if (!forward)
                btnForward->setText(kForward);
            help = self ? vmq::CreateWizardTexts::Step1SelfGlue() : vmq::CreateWizardTexts::Step1Glue();
        } else if (kind == TCreateKind::Cloud) {
            steptext->setText("Schritt 2: Wo soll das neue Laufwerk erstellt werden?");
            for (int i = 0; i < 5; ++i) {
                // Only services with a known, non-empty folder are enabled.
                const bool found = i < m_slots->CloudFolders().size() && !m_slots->CloudFolders()[i].isEmpty();
                rbCloudServices[i]->setEnabled(found);
            }
            // The first enabled service is preselected. If none is enabled, none is checked, and
            // LeaveWizardStep(1) then refuses.
            for (int i = 0; i < 5; ++i) {
                if (rbCloudServices[i]->isEnabled()) {
                    rbCloudServices[i]->setChecked(true);
                    elblCloud->setText(kCloudFolderCaptions[i]);
                    break;
                }
            }
            pnlWizard->setCurrentWidget(pnlSelectCloudService);
            btnForward->setEnabled(true);
            // Forward is left on here; the real check of the cloud step runs in
            // LeaveWizardStep(1).
            useLeaveRule = false;
            help = vmq::CreateWizardTexts::Step1Cloud();
        } else {
            steptext->setText("Schritt 2: Wo soll das neue Laufwerk erstellt werden?");
            // The partition button is hidden for the portable kind, whose target is always a file.
            btnTargetPartition->setVisible(kind != TCreateKind::Portable);
            pnlWizard->setCurrentWidget(pnlTarget);
            help = vmq::CreateWizardTexts::Step1Normal();
        }
        break;
    case 2:
        btnBack->setEnabled(true);
        if (glue) {
            steptext->setText("Schritt 3: In welche Datei möchten Sie das Laufwerk einbetten?");
            pnlWizard->setCurrentWidget(pnlDefineGlueFile);
            help = vmq::CreateWizardTexts::Step2Glue();
            if (!forward)
                btnForward->setText(kForward);
            // Self-glue passes through this step by itself. Going forward, btnSelfGlue fills in
            // the launcher as carrier and the Forward click moves on to step 3; going back, the
            // Back click returns to step 1. The early return skips the shared help and leave
            // handling, since the nested calls have already drawn a page.
            if (kind == TCreateKind::SelfGlue) {
                // The carrier is always the launcher: this step is never seen.
                mmo->setHtml(help);
                if (forward) {
                    btnSelfGlue->click();
                    btnForward->click();
                } else {
                    btnBack->click();
                }
                return;
            }
        } else {
            // The available size comes from the last measurement in the size choice.
            const QString available = QString("Verfügbar: %1").arg(words(SizeChoice().AvailableSize(), true));
            if (kind == TCreateKind::Portable) {
                steptext->setText("Schritt 3: Wie groß soll das vorivo Quor Laufwerk werden?");
                SetSizePageMode(false);
                lblSize->setText(available);
                extendedSelection->hide();
                agbSonderfunktionen->hide();
                cbCreateUltrafast->hide();
                cbCreateAsExpandable->hide();
                uncheck(rbSmartCard);
                rbSmartCard->hide();
                uncheck(rbToken);
                rbToken->hide();
                help = vmq::CreateWizardTexts::Step2Portable();
            } else {
                // A hidden compartment is sized like a file, so the partition flag is dropped; at
                // creation the hidden kind takes precedence over Partition anyway.
                if (FHiddenCompartment)
                    FPartitionTarget = false;
                steptext->setText(FHiddenCompartment ? "Schritt 3: Wie groß soll das Geheimfach werden?"
                                                     : "Schritt 3: Wie groß soll das neue Laufwerk werden?");
                // A partition's size is fixed: the size controls are disabled, and Forward is
                // enabled without the leave rule.
                if (FPartitionTarget) {
                    btnForward->setEnabled(true);
                    SetSizePageMode(true);
                    lblSize->setText(available);
                    cbCreateAsExpandable->hide();
                    useLeaveRule = false;
                    help = vmq::CreateWizardTexts::Step2Partition();
                } else {
                    SetSizePageMode(false);
                    lblSize->setText(available);
                    // Hidden compartments and cloud drives get neither ultrafast nor expandable
                    // creation.
                    if (FHiddenCompartment || kind == TCreateKind::Cloud) {
                        for (QWidget* w : std::initializer_list<QWidget*> { agbSonderfunktionen, cbCreateUltrafast,
                                 cbCreateAsExpandable, extendedSelection })
                            w->hide();
                    } else {
                        cbCreateUltrafast->show();
                        cbCreateAsExpandable->show();
                        const std::string target = DirectorySelected->text().toStdString();
                        // A nonzero answer from the engine for this target hides the expandable
                        // option.
                        if (FEngine && FEngine->VMQDoesDriveSupportExpandable(target.c_str()) != 0)
                            cbCreateAsExpandable->hide();
                        // Ultrafast is hidden while expandable is checked, so at most one of the
                        // two takes effect.
                        if (cbCreateAsExpandable->isChecked())
                            cbCreateUltrafast->hide();
                        const char letter = vmq::DriveLetters::letterOfPath(target);
                        // Ultrafast is also hidden when the target lies on a letter in use as a
                        // network drive.
                        if (letter && IsNetworkLetterInUse(letter))
                            cbCreateUltrafast->hide();
                        // The special-functions group shows only while at least one of its options
                        // is still visible.
                        agbSonderfunktionen->setVisible(!cbCreateUltrafast->isHidden() || !cbCreateAsExpandable->isHidden());
                    }
                    help = vmq::CreateWizardTexts::Step2File();
                }
            }
            pnlWizard->setCurrentWidget(pnlSize);
            ShowSizeControls();
        }
        break;
    case 3:
        btnBack->setEnabled(true);
        if (glue) {
            const bool self = kind == TCreateKind::SelfGlue;
            steptext->setText(self ? "Schritt 4: Wo soll das vorivo Quor Laufwerk gespeichert werden?"
                                   : "Schritt 4: Wo soll das steganografische Laufwerk gespeichert werden?");
            lbl6->setText(self ? "Name und Speicherort für vorivos Quor Laufwerk"
                               : "Name und Speicherort für das steganografische Laufwerk");
            pnlWizard->setCurrentWidget(pnlGlueTargetDirectory);
            if (!forward)
                btnForward->setText(kForward);
            help = self ? vmq::CreateWizardTexts::Step3SelfGlue() : vmq::CreateWizardTexts::Step3Glue();
        } else {
            pnlWizard->setCurrentWidget(pnlProtection);
            agbFileSystem->setEnabled(false);
            cbLocalNTFS->setChecked(false);
            // NTFS formatting is offered only to an administrator, and only when ultrafast is not
            // shown on the size page or not chosen.
            if (FIsAdministrator && (!cbCreateUltrafast->isVisibleTo(pnlSize) || !cbCreateUltrafast->isChecked())) {
                agbFileSystem->setEnabled(true);
                cbLocalNTFS->setChecked(Options().CreateAsNTFS);
            }
            // The group's title colour shows whether it is enabled.
            agbFileSystem->setStyleSheet(agbFileSystem->isEnabled() ? "QGroupBox { color: #3D518D; }" : "QGroupBox { color: grey; }");
            // A hidden compartment shows no algorithm choice.
            for (QWidget* w : std::initializer_list<QWidget*> { FlatGroupBox2, rbAES, rbBlowfish })
                w->setVisible(!FHiddenCompartment);
            steptext->setText(FHiddenCompartment ? "Schritt 4: Wie soll das Geheimfach geschützt werden?"
                                                 : "Schritt 4: Wie soll das Laufwerk geschützt werden?");
            btnForward->setText(kForward);
            help = FHiddenCompartment ? vmq::CreateWizardTexts::Step3Hidden() : vmq::CreateWizardTexts::Step3Other();
        }
        break;
    case 4:
        btnBack->setEnabled(true);
        steptext->setText(">>> Zusammenfassung <<<");
        pnlWizard->setCurrentWidget(pnlCreate);
        ShowCreateSummary();
        btnForward->setText("&Fertigstellen");
        break;
    case 5:
        // Step 5 runs the creation at once; CreateDrive and ShowFinishPage draw the result page.
        CreateDrive();
        return;
    case 6:
        WizardStep6();
        return;
    default:
        break;
    }
    // Help texts use CRLF line breaks, which become <br> for the HTML view.
    if (!help.isEmpty())
        mmo->setHtml(QString(help).replace("\r\n", "<br>"));
    // Forward gets the focus only when the step can be left, so Enter moves on only then.
    if (useLeaveRule && FStatus > 0) {
        btnForward->setEnabled(false);
        if (CanLeaveWizardStep()) {
            btnForward->setEnabled(true);
            btnForward->setFocus();
        }
    }
}

void Tfmmain::ShowSizeControls()
{
    // The size controls show what the size choice holds.
    const vmq::TDriveSizeChoice& size = SizeChoice();
    // The maximum never drops below kMinimumMB, so the ranges cannot invert when the measured
    // maximum is smaller.
    const int maximum = std::max(vmq::TDriveSizeChoice::kMinimumMB, size.MaximumMB());
    // Both widgets' signals are blocked while they are set, so the spin box's valueChanged handler
    // does not feed the shown value back into the size choice.
    const QSignalBlocker spinBlock(sedtDiskSize), trackBlock(tbSizeSelector);
    sedtDiskSize->setRange(vmq::TDriveSizeChoice::kMinimumMB, maximum);
    tbSizeSelector->setRange(vmq::TDriveSizeChoice::kMinimumMB, maximum);
    tbSizeSelector->setPageStep(size.TrackBarStep());
    sedtDiskSize->setValue(size.SpinValueMB());
    // The slider shares the spin box's MB scale, so both show the same value.
    tbSizeSelector->setValue(size.SpinValueMB());
    lblPercentOfVolume->setText(size.PercentLabel());
    for (int i = 0; i < 10; ++i) {
        sizeButtons[i]->setText(size.Buttons()[i].Caption);
        // The state colours are font colours; a dark face keeps them readable.
        sizeButtons[i]->setStyleSheet("color: " + colourName(size.Buttons()[i].Colour) + "; background-color: #3a3a3a;");
    }
    // On a partition the size is fixed, so Forward keeps the state the page set.
    if (FStatus == 2 && !FPartitionTarget)
        btnForward->setEnabled(CanLeaveWizardStep());
}

void Tfmmain::SetSizePageMode(bool partition)
{
    // Every widget laid out on the size page is a direct child of pnlSize, the nested slider row
    // included, so partition mode hides them all; the options group is then shown again on its
    // own.
    for (QWidget* w : pnlSize->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setVisible(!partition);
    if (partition) {
        extendedSelection->show();
        agbSonderfunktionen->show();
        setHtmlCaption(cbCreateUltrafast, "<font color=\"clnavy\">Ultraschnelles</font> Erstellen der Partition möglich!");
        // The longer partition caption needs a wider button: 350 pixels against 244 for the file
        // caption.
        cbCreateUltrafast->setFixedWidth(350);
        cbCreateUltrafast->show();
        btnQuickCreateInfo->show();
    } else {
        setHtmlCaption(cbCreateUltrafast, "<u>Ultraschnelles</u> Erstellen");
        cbCreateUltrafast->setFixedWidth(244);
    }
    // The manual size controls are also disabled, so the fixed partition size cannot change.
    for (QWidget* w : std::initializer_list<QWidget*> { sedtDiskSize, tbSizeSelector, pnlSizeButtons })
        w->setEnabled(!partition);
}

// Tells whether the current step may be left; the page drawing and the edit handlers use it to
// switch Forward on and off.
bool Tfmmain::CanLeaveWizardStep()
{
    const bool glue = UseGlueSteps();
    int64_t offset = -1;
    switch (FStatus) {
    case 1: {
        if (glue) {
            const std::string back = elBackFile->text().toStdString();
            // The drive file must not be empty, ProbeVolume must return 5, and the reported offset
            // must be zero or less. The offset starts at -1, so a probe that leaves it untouched
            // passes.
            return !back.empty() && ProbeVolume(back, offset) == 5 && offset <= 0;
        }
        if (FPartitionTarget)
            return FEngine && FEngine->VMQIsDevicePresent(FChosenPartition.DevicePath.c_str()) != 0;
        const QString target = DirectorySelected->text();
        // Only a chosen path has a folder.
        if (!QDir::isAbsolutePath(target) || !QDir(fileFolder(target)).exists())
            return false;
        // For a hidden compartment the file must also pass the engine's presence test.
        return !FHiddenCompartment || (FEngine && FEngine->VMQIsDevicePresent(target.toStdString().c_str()) != 0);
    }
    case 2:
        if (glue) {
            // A carrier that itself probes as a drive, with a positive result, is cleared, and
            // Forward stays off until a plain file is given.
            if (!elFrontFile->text().isEmpty() && ProbeVolume(elFrontFile->text().toStdString(), offset) > 0)
                elFrontFile->clear();
            return !elFrontFile->text().isEmpty();
        }
        // The size step needs a target size above zero.
        return SizeChoice().TargetSize() > 0;
    case 3: {
        if (!glue)
            return true;
        // Needed space is carrier size plus drive size: 3 MB plus 100 MB gives 103 MB. Both labels
        // stay hidden unless that space is missing.
        const int64_t needed = QFileInfo(elFrontFile->text()).size() + QFileInfo(elBackFile->text()).size();
        lblneeded->setText(QString("<B><FONT color=\"#FF0000\">Speicherplatz erforderlich:</FONT></B> %1").arg(words(needed, true)));
        lblneeded->hide();
        lblavailable->hide();
        const QString result = edtGlueFilename->text();
        if (!QDir::isAbsolutePath(result))
            return false;
        int64_t total = 0, available = 0;
        // If the disk query fails, available counts as 0, so any nonzero need fails and both
        // labels appear.
        if (!vmq::DriveLetters::diskSpaceOfPath(fileFolder(result).toStdString(), &total, &available))
            available = 0;
        lblavailable->setText(QString("<B><FONT color=\"#00FF00\">Speicherplatz verfügbar:</FONT></B> %1").arg(words(available, true)));
        // Even with enough space, a result path equal to the carrier is refused, ignoring case.
        if (available >= needed)
            return result.compare(elFrontFile->text(), Qt::CaseInsensitive) != 0;
        lblneeded->show();
        lblavailable->show();
        return false;
    }
    case 4: return true;
    default: return false;
    }
}

// Fills the summary page. Glue kinds reuse the labels for file names and return early; the other
// kinds show name, size, protection, method, folder and format.
void Tfmmain::ShowCreateSummary()
{
    const TCreateKind kind = CreateKind();
    lblInfoCloud->hide();
    const bool methodShown = !UseGlueSteps();
    lblMethode->setVisible(methodShown);
    lblFormat->setVisible(methodShown);
    if (kind == TCreateKind::Glue || kind == TCreateKind::SelfGlue) {
        const bool self = kind == TCreateKind::SelfGlue;
        lblIsHiddenContainer->setText(self ? "Vorivos Quor Laufwerk wird erstellt" : "Steganografisches Laufwerk wird erstellt!!");
        lblIsHiddenContainer->show();
        lblInfoName->setText(self ? "Name des vorivon Quor Laufwerks" : "Name des steganografischen Laufwerks:");
        lblName->setText(QFileInfo(edtGlueFilename->text()).fileName());
        lblInfoSize->setText("Quor Laufwerk:");
        lblGroesze->setText(QFileInfo(elBackFile->text()).fileName());
        lblInfoProtection->setText(self ? QString() : "Einbetten in:");
        lblSchutz->setText(self ? QString() : elFrontFile->text());
        lblZielverzeichnis->setText(fileFolder(edtGlueFilename->text()));
        return;
    }
    lblIsHiddenContainer->setText("Geheimfach wird erstellt!!");
    // The hidden-compartment banner shows only while the outer password is still held.
    lblIsHiddenContainer->setVisible(FHiddenCompartment && !FOuterPassword.empty());
    lblInfoName->setText("Name des Quor Laufwerks:");
    lblName->setText(QFileInfo(DirectorySelected->text()).fileName());
    lblInfoSize->setText("Größe des Quor Laufwerks");
    lblGroesze->setText(words(SizeChoice().TargetSize(), false));
    lblInfoProtection->setText("Schutz:");
    // The checked protection button's text becomes the protection line.
    for (QRadioButton* b : { rbPasswort, rbKeyDisk, rbSmartCard, rbToken })
        if (b->isChecked())
            lblSchutz->setText(b->text());
    lblMethode->setText(rbAES->isChecked() ? "AES (Advanced Encryption Standard) 256 BIT" : "Blowfish 256 BIT");
    lblZielverzeichnis->setText(CreateTargetFolder());
    QString format;
    // Expandable takes precedence over ultrafast, and only options visible on the size page count.
    // Ultrafast without NTFS reads "Ultraschnelles Erstellen - Dateisystem FAT".
    if (shownAndChecked(cbCreateAsExpandable, pnlSize))
        format = "Als Wachsendes Laufwerk erstellen";
    else if (shownAndChecked(cbCreateUltrafast, pnlSize))
        format = "Ultraschnelles Erstellen";
    if (!format.isEmpty())
        format += " - ";
    format += cbLocalNTFS->isChecked() ? "Nachträglich formatieren (Dateisystem NTFS)" : "Dateisystem FAT";
    lblFormat->setText(format);
    // Cloud drives add the service line, plus a note when the launcher is to be copied.
    if (kind == TCreateKind::Cloud) {
        for (int i = 0; i < 5; ++i)
            if (rbCloudServices[i]->isChecked())
                lblInfoCloud->setText(QString::fromUtf8(kCloudSummary[i]) +
                    (cbCopyQuorVagantToCloud->isChecked() ? QString("<br>Kopiere Quor Vagant in die Cloud") : QString()));
        lblInfoCloud->show();
    }
}

// ---------------------------------------------------------------------------------------------
// Target choice

void Tfmmain::btnTargetDirectoryClick()
{
    // A save dialog without its own overwrite prompt: TakeTargetFile asks about existing files
    // itself. The portable kind gets an exe filter and default suffix.
    const bool portable = CreateKind() == TCreateKind::Portable;
    QFileDialog odlg(this, "Pfad wählen und Dateiname eingeben oder wählen");
    odlg.setObjectName("odlg");
    odlg.setAcceptMode(QFileDialog::AcceptSave);
    odlg.setOption(QFileDialog::DontConfirmOverwrite);
    odlg.setDefaultSuffix(portable ? "exe" : "vmqy");
    odlg.setNameFilters(portable ? QStringList { "Vorivo Quor Anwendung (*.exe)" }
                                 : QStringList { "Velmorande Quor Dateien (*.vmqy *.vmq)", "Alle Dateien (*)" });
    // Cancelling, or a dialog with no selected file, leaves the current target unchanged.
    if (vmq::execDialog(odlg) != QDialog::Accepted || odlg.selectedFiles().isEmpty())
        return;
    TakeTargetFile(odlg.selectedFiles().first());
}

// Returns 0 for cancel, 1 for overwrite and 2 for a hidden compartment. A drive whose "QC"
// property starts with '1' gets only the overwrite question, so it can never yield 2.
int Tfmmain::ExistingFileDialogue(bool partition)
{
    const std::string target = partition ? FChosenPartition.DevicePath : DirectorySelected->text().toStdString();
    // The buffer holds 8 bytes but offers the engine 7, so a terminating zero always remains; size
    // comes back as the length read.
    char quick[8] = {};
    int32_t size = sizeof(quick) - 1;
    // The mark counts only when the engine call returns 0, at least one byte came back, and that
    // byte is '1'.
    const bool quickCreated = FEngine && FEngine->VMQGetNamedPropertyWithOffset(target.c_str(), "QC", quick, &size, 0) == 0 &&
        size >= 1 && quick[0] == '1';
    if (quickCreated) {
        const QString first = partition
            ? QString("Sie haben eine bestehende Quor Partition ausgewählt, die mit der Option \"Ultraschnelles Erstellen\" erzeugt wurde.")
            : QString("Sie haben ein Laufwerk gewählt, welches als <b>\"Wachsendes Laufwerk\"</b> oder mit der Option "
                      "<b>\"Ultraschnelles Erstellen\"</b> erzeugt wurde.");
        return AskQuestion(kWarning + first + "\r\n\r\nMöchten Sie dieses Laufwerk überschreiben?\r\n\r\nBeim "
                   "Überschreiben gehen alle vorhandenen Daten verloren!\r\n\r\n<i>Anm.: Das Erzeugen eines Geheimfachs "
                   "ist bei solchen Laufwerk generell nicht möglich!</i>") == vmq::mrYes
            ? 1
            : 0;
    }
    bool overwrite = false, hidden = false, none = false;
    AskWithButtons(kWarning + "Sie haben eine bestehende Quor Datei ausgewählt.\r\n\r\nMöchten Sie diese Überschreiben, "
                              "oder ein Geheimfach erstellen?\r\n\r\nBeim Überschreiben gehen alle vorhandenen Daten verloren!",
        "Überschreiben", "Geheimfach erstellen", "Abbruch", overwrite, hidden, none, false, 0, 0);
    // Overwrite returns 1 at once; a hidden compartment needs a second confirmation.
    if (overwrite)
        return 1;
    if (!hidden)
        return 0;
    return AskQuestion(kWarning + "Sie sind im Begriff ein Geheimfach in einem bestehenden Laufwerk zu erstellen. Bei "
               "diesem Vorgang kann der Inhalt Ihres Velmorande Quor Laufwerks VOLLKOMMEN zerstört werden. Daten für "
               "den \"Normalzugriff\" sollten sich bereits im Laufwerk befinden. Nach dem Erstellen sollten Sie nur noch "
               "im Notfall auf den normalen Anteil zugreifen. Haben Sie das Kapitel \"Geheimfach\" im Handbuch gelesen "
               "und verstanden und möchten Sie ein Geheimfach erstellen?") == vmq::mrYes
        ? 2
        : 0;
}

// Checks a chosen target file and, if accepted, stores it and redraws step 1. From step 1,
// EnterWizardStep(1) is not a forward move, so no leave check runs; Forward is re-evaluated by the
// page.
bool Tfmmain::TakeTargetFile(const QString& path)
{
    FPartitionTarget = false;
    const std::string file = path.toStdString();
    // UNC paths are refused; the network path has to be mapped to a letter first.
    if (IsUncPath(file)) {
        ShowErrorMessage("<b>UNC-Pfadangaben nicht erlaubt!</b><br><br>Wenn Sie ein Quor Laufwerk erstellen, binden Sie "
                         "den Netzwerkpfad bitte als Laufwerk ein.<br>Nach dem Erstellen können Sie das Quor Laufwerk "
                         "auch über den UNC-Pfad ansprechen!");
        return false;
    }
    // A compressed target folder is refused with the engine's error text for code 9.
    if (vmq::IsNtfsCompressed(fileFolder(path).toStdString())) {
        ShowErrorMessage(QString::fromStdString(vmq::TVMQEngine::EngineErrorText(9)));
        return false;
    }
    FHiddenCompartment = false;
    if (QFileInfo::exists(path)) {
        // A file that is already open in a slot cannot be a target.
        const int slot = SlotIndexOfPath(file);
        if (slot >= 0) {
            ShowErrorMessage(kOpenDrive.arg(QString::fromStdString(Slots()[slot].Letter)));
            return false;
        }
        int64_t offset = -1;
        if (!ProbeNewFormat(file, offset))
            return false;
        if (CreateKind() == TCreateKind::Portable) {
            if (AskQuestion(kWarning + "Sie haben eine bestehende Vorivo Quor App gewählt.\r\n\r\nMöchten Sie dieses "
                                       "Laufwerk überschreiben?\r\n\r\nBeim Überschreiben gehen alle vorhandenen Daten "
                                       "verloren!") != vmq::mrYes)
                return false;
        } else {
            DirectorySelected->setText(path); // the dialogue reads the drive's marks
            const int choice = ExistingFileDialogue(false);
            // Cancel puts kNoChoice back so the step cannot be left.
            if (choice == 0) {
                DirectorySelected->setText(kNoChoice);
                return false;
            }
            // Only the dialog's answer 2 makes the target a hidden compartment.
            FHiddenCompartment = choice == 2;
        }
    }
    DirectorySelected->setText(path);
    EnterWizardStep(1);
    return true;
}

void Tfmmain::btnTargetPartitionClick()
{
    // With the tag 125 the button restarts the program elevated, passing "e" after a FAT fallback
    // and "w" otherwise.
    if (btnTargetPartition->property("tag").toInt() == 125) {
        RestartElevatedForWizard(FFatInsteadOfNtfs ? "e" : "w");
        return;
    }
    // The partition selector comes with the partition tools; until then nothing is chosen here.
}

// Sets the partition flags before the checks; only a declined conversion at the end resets them.
bool Tfmmain::TakeTargetPartition(const TCreatePartition& partition)
{
    FHiddenCompartment = false;
    FPartitionTarget = true;
    FChosenPartition = partition;
    const int slot = SlotIndexOfPath(partition.DevicePath);
    if (slot >= 0) {
        ShowErrorMessage(kOpenDrive.arg(QString::fromStdString(Slots()[slot].Letter)));
        return false;
    }
    int64_t offset = -1;
    bool hidden = false;
    // An existing drive on the partition gets the format check and the overwrite or hidden
    // question; any other partition needs the conversion confirmation.
    if (ProbeVolume(partition.DevicePath, offset) > 0) {
        if (!ProbeNewFormat(partition.DevicePath, offset))
            return false;
        const int choice = ExistingFileDialogue(true);
        if (choice == 0)
            return false;
        hidden = choice == 2;
    }
    // A hidden compartment skips the conversion warning, since the existing drive is kept.
    if (hidden) {
        FHiddenCompartment = true;
    } else if (AskQuestion(kWarning + "Sie sind im Begriff eine Partition in ein Quor Laufwerk umzuwandeln.\r\n\r\nAlle "
                                      "ggf. auf der Partition vorhandenen Daten gehen dabei verloren.\r\n\r\nHaben Sie das "
                                      "Kapitel <b>\"Quor Partitionen\"</b> im Handbuch gelesen und <b>verstanden</b> und "
                                      "möchten Sie eine Partition umwandeln?") != vmq::mrYes) {
        FPartitionTarget = false;
        FChosenPartition = TCreatePartition();
        return false;
    }
    DirectorySelected->setText(QString::fromStdString(partition.DevicePath));
    EnterWizardStep(1);
    return true;
}

// Maps the wizard state onto a size kind, with a partition target taking precedence over the drive
// kind, then measures.
bool Tfmmain::MeasureAvailableSize()
{
    using SizeKind = vmq::TDriveSizeChoice::Kind;
    vmq::TDriveSizeChoice& size = SizeChoice();
    const TCreateKind kind = CreateKind();
    size.SetKind(FPartitionTarget ? SizeKind::Partition
            : kind == TCreateKind::Portable ? SizeKind::Portable
            : kind == TCreateKind::Cloud    ? SizeKind::Cloud
                                            : SizeKind::Normal);
    size.SetTarget(FPartitionTarget ? FChosenPartition.DevicePath : DirectorySelected->text().toStdString());
    size.SetPartitionSize(FChosenPartition.Size);
    size.SetLauncherSize(QFileInfo(FLauncherPath).size());
    return size.MeasureAvailableSize();
}

// Asks for the outer drive's administrator password, checks it against the drive, opens the drive
// briefly to read its free space, and stores 95 percent of that as the compartment size. Returns
// false when no usable size results.
bool Tfmmain::PrepareHiddenCompartment()
{
    btnForward->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor and re-enables Forward on every return path.
    struct Restore {
        Tfmmain* w;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            w->btnForward->setEnabled(true);
        }
    } restore { this };
    FKeyMaterial.ClearCurrentKey();

    const std::string target = FPartitionTarget ? FChosenPartition.DevicePath : DirectorySelected->text().toStdString();
    int64_t size = 0;
    // Every exit goes through finish: a value below one MB counts as 0, and the kind, target and
    // size are stored in the size choice whatever the outcome.
    auto finish = [&](int64_t value) {
        if (value < vmq::TDriveSizeChoice::kMB)
            value = 0;
        SizeChoice().SetKind(vmq::TDriveSizeChoice::Kind::Hidden);
        SizeChoice().SetTarget(target);
        SizeChoice().SetGroesze(value);
        return value > 0;
    };
    if (!GetPassword(1, false, "Aktuelles Administratorpasswort"))
        return finish(0);
    int64_t offset = 0;
    int32_t version = 0;
    if (FEngine->VMQTryFindVolumeOffset(target.c_str(), &offset, &version) != 0) {
        ShowErrorMessage("ACHTUNG: Kann Laufwerksparameter nicht auslesen!\r\nDieses Laufwerk unterstützt die Funktion nicht.");
        FKeyMaterial.ClearCurrentKey();
        return finish(0);
    }
    // The key is unscrambled only inside the callback and handed to the engine as its key text.
    const int32_t kind = FKeyMaterial.withUnscrambledKey([&](const vmq::SecureString& key) {
        const vmq::SecureString text = vmq::EngineKeyText(key);
        return FEngine->GetPasswordKindWithOffset(target.c_str(), text.c_str(), offset);
    });
    // Any answer other than 1024 is refused as a wrong password.
    if (kind != 1024) {
        ShowErrorMessage("Fehlerhaftes Administratorpasswort!");
        FKeyMaterial.ClearCurrentKey();
        return finish(0);
    }
    // The scrambled outer password is kept for the creation and for the equality check on step 3.
    FOuterPassword = FKeyMaterial.scrambledCurrentKey();
    const QString letter = m_slots->NextOpenLetter();
    // The target's size serves as the base when the opened drive's free space cannot be read.
    const int64_t base = FPartitionTarget ? FChosenPartition.Size : QFileInfo(QString::fromStdString(target)).size();

    // The outer drive is opened only to measure it: no redirection, access rules or autostart.
    FMountForWizard = true;
    try {
        vmq::MountRequest request;
        request.kind = 1;
        request.useArguments = true;
        request.file = target;
        request.letter = letter.toStdString();
        MountDrive(request);
        // Success of the mount is judged by finding a slot for the target; without one, size stays
        // 0.
        const int slot = SlotIndexOfPath(target);
        if (slot >= 0) {
            const char l = Slots()[slot].Letter.empty() ? 0 : Slots()[slot].Letter[0];
            int64_t total = 0, free = -1;
            if (!vmq::DriveLetters::diskSpace(l, &total, &free))
                free = -1;
            vmq::TDiskInfo disk;
            disk.SelectDisk(l);
            if (QString::fromStdString(disk.FileSystem()).contains("NTFS", Qt::CaseInsensitive)) {
                ShowErrorMessage("ACHTUNG: Geheimfächer können nur in Velmorande Quor Laufwerken erstellt werden, die das "
                                 "Dateisystem FAT32 aufweisen!\r\nDieses Laufwerk ist NTFS-formatiert!");
                size = 0;
            } else {
                // 1000 MB free gives 950 MB; with free still at -1, 95 percent of the base is used
                // instead.
                size = (free == -1 ? base : free) * 95 / 100;
            }
            // Selects the slot the drive opened in, then closes it without force.
            SelectSlot(slot);
            UnmountDrive(false);
        }
    } catch (...) {
        // Any exception while opening or measuring leaves the size at 0.
        size = 0;
    }
    // The flag is cleared on both paths before finish runs.
    FMountForWizard = false;
    return finish(size);
}

// ---------------------------------------------------------------------------------------------
// Creation and result

void Tfmmain::SetCreateBusy(bool on)
{
    // While busy, all four wizard buttons are disabled so no step change can start during
    // creation.
    for (QPushButton* b : { btnBack, btnForward, btnCancel, btnHelp })
        b->setEnabled(!on);
    // The override cursor is restored only if one is set, so a second call with false does not
    // unbalance the cursor stack.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // The cancel request is reset both at the start and at the end of a creation.
    if (FCreateProgress)
        FCreateProgress->ResetCancel();
    btnCancelCreation->setVisible(on);
    progressbar->setVisible(on);
}

void Tfmmain::btnCancelCreationClick()
{
    // Sets the stop flag and passes the request on to the progress object shared with the
    // creation.
    FStopRequested = true;
    if (FCreateProgress)
        FCreateProgress->RequestCancel();
}

void Tfmmain::DeleteFailedTarget()
{
    vmq::TDriveCreation::DeleteFailedTarget(DirectorySelected->text().toStdString());
}

// Builds a creation request from the wizard state, runs it with the key unscrambled, and shows the
// result page.
void Tfmmain::CreateDrive()
{
    using Kind = vmq::TDriveCreationRequest::Kind;
    const TCreateKind kind = CreateKind();
    vmq::TDriveCreationRequest request;
    QString title = ">>> Das neue Laufwerk wird erstellt <<<";
    if (kind == TCreateKind::Glue || kind == TCreateKind::SelfGlue) {
        request.DriveKind = Kind::Glue;
        request.Target = edtGlueFilename->text().toStdString();
        request.FrontFile = elFrontFile->text().toStdString();
        request.BackFile = elBackFile->text().toStdString();
        title = kind == TCreateKind::Glue ? ">>> Das steganografische Laufwerk wird erstellt <<<"
                                          : ">>> Das vorivo Quor Laufwerk erstellt <<<";
    } else {
        // Precedence: hidden compartment, then partition, then portable, then cloud, else a new
        // file.
        request.DriveKind = FHiddenCompartment ? Kind::HiddenCompartment
            : FPartitionTarget                 ? Kind::Partition
            : kind == TCreateKind::Portable    ? Kind::Portable
            : kind == TCreateKind::Cloud       ? Kind::Cloud
                                               : Kind::NewFile;
        request.Target = request.DriveKind == Kind::Partition ? FChosenPartition.DevicePath
                                                              : DirectorySelected->text().toStdString();
    }
    steptext->setText(title);
    request.TargetSize = SizeChoice().TargetSize();
    request.Aes = rbAES->isChecked();
    // Ultrafast and expandable count only if visible on the size page.
    request.Ultrafast = shownAndChecked(cbCreateUltrafast, pnlSize);
    request.Expandable = shownAndChecked(cbCreateAsExpandable, pnlSize);
    request.LocalNtfs = cbLocalNTFS->isChecked();
    request.FatInsteadOfNtfs = FFatInsteadOfNtfs;
    const QString letter = LastFreeLetter();
    // Without a free letter the request falls back to 'Z'.
    request.DriveLetter = letter.isEmpty() ? 'Z' : letter[0].toLatin1();
    // Without a configured temp folder the system temp folder is used.
    request.TempFolder = FCreateTempFolder.isEmpty() ? vmq::SystemRoot::tempFolder() : FCreateTempFolder.toStdString();
    request.LauncherPath = FLauncherPath.toStdString();
    request.PartitionLetters = FChosenPartition.Letters;
    FStopRequested = false;
    FLastCreated.clear();

    // The progress object is made once and reused; its display callback is set anew on each
    // creation.
    if (!FCreateProgress)
        FCreateProgress = std::make_unique<vmq::TOperationProgress>(vmq::TOperationProgress::Creation);
    FCreateProgress->SetDisplayChanged([this](const vmq::TProgressDisplay& display) {
        progressbar->setMaximum(display.Maximum);
        progressbar->setValue(display.Position);
        lblEstimate->setText(display.Label);
    });
    vmq::TDriveCreation creation(*FEngine);
    creation.SetOpenDriveTest([this](const std::string& path) { return SlotIndexOfPath(path) >= 0; });
    creation.SetWarning([this](const QString& text) { ShowWarningMessage(text); });
    creation.SetPhaseInfo([this](const QString& text) { lblCurrentActionInfo->setText(text); });

    SetCreateBusy(true);
    lblCurrentActionInfo->clear();
    // The phase info line is shown only for the portable kind.
    lblCurrentActionInfo->setVisible(request.DriveKind == Kind::Portable);
    FCreating = true;
    vmq::TDriveCreationResult result;
    {
        // The busy state ends however the engine call ends.
        struct EndBusy {
            Tfmmain* w;
            ~EndBusy()
            {
                w->FCreating = false;
                w->SetCreateBusy(false);
                // The progress bar and labels are reset, so the next creation starts blank.
                w->progressbar->setValue(0);
                w->lblEstimate->clear();
                w->lblCurrentActionInfo->clear();
                w->lblCurrentActionInfo->hide();
            }
        } endBusy { this };
        // The estimate starts as undetermined until the progress reports.
        lblEstimate->setText(QString("Der Erstellvorgang benötigt noch ca. %1").arg("unbestimmt"));
        try {
            // The key exists unscrambled only during the call. A clone of the outer password goes
            // through FKeys.Scramble before it is handed over, so FOuterPassword keeps its stored
            // form.
            result = FKeyMaterial.withUnscrambledKey([&](const vmq::SecureString& key) {
                vmq::SecureString outer = FOuterPassword.clone();
                FKeys.Scramble(outer);
                return creation.Create(request, key, outer, *FCreateProgress);
            });
        } catch (...) {
            // The result page keeps what it showed; the creation counts as failed.
            result.Outcome = -1;
            result.FinishText = lblFinish->text();
        }
    }
    // What was probed before is out of date now.
    FVolumeProbe.reset();
    FCreationSucceeded = result.Succeeded();
    lblFinish->setText(result.FinishText);
    if (FCreationSucceeded) {
        // The launcher is copied into the cloud folder only when the box is checked and visible on
        // the cloud page.
        if (kind == TCreateKind::Cloud && shownAndChecked(cbCopyQuorVagantToCloud, pnlSelectCloudService))
            QFile::copy(FLauncherPath, QDir(CreateTargetFolder()).filePath("VMQuorVagant.exe"));
        // The favourite button shows only while a favourite place is free.
        btnNewDriveAsFavorite->setVisible(FavouritePlaceFree());
        FLastCreated = QString::fromStdString(result.LastCreated);
        // Device paths get no location button, since they have no folder to open.
        if (FLastCreated.startsWith("\\Device\\", Qt::CaseInsensitive))
            FLastCreated.clear();
    }
    ShowFinishPage();
    if (!FLastCreated.isEmpty())
        btnSpeicherort->show();
}

void Tfmmain::ShowFinishPage()
{
    // Only the file-based kinds count, neither glue nor portable; after success they re-enable the
    // glue choices.
    const bool firstGroup = !UseGlueSteps() && CreateKind() != TCreateKind::Portable;
    // The hidden flag is cleared so the next run starts as a plain drive.
    FHiddenCompartment = false;
    steptext->setText(">>> Ergebnis des Erstellens <<<");
    pnlWizard->setCurrentWidget(pnlFinished);
    btnForward->setEnabled(true);
    if (!FCreationSucceeded) {
        btnForward->setText("&Abbruch");
    } else {
        btnForward->setText(kOpen);
        btnBack->setEnabled(false);
        if (firstGroup) {
            rbGlueFile->setEnabled(true);
            rbSelfGlueFile->setEnabled(FLauncherPresent);
        }
    }
    FStopRequested = false;
    btnCancel->setText("Wizard zurücksetzen");
    // The countdown starts at 0 with the timer; the handler takes it from there.
    FClearPasswordCountdown = 0;
    btnBack->setEnabled(false);
    tmrClearPasswordAfterCreation->start();
}

void Tfmmain::tmrClearPasswordAfterCreationTimer()
{
    // Ticks 0 to 9 show 9 down to 0 seconds; tick 0 shows "(9 Sekunden)". The eleventh tick stops
    // the timer and wipes the keys.
    if (FClearPasswordCountdown <= 9) {
        lblForwardNotes->setText(QString("(%1 Sekunden)").arg(9 - FClearPasswordCountdown));
        ++FClearPasswordCountdown;
        return;
    }
    lblForwardNotes->clear();
    tmrClearPasswordAfterCreation->stop();
    WipeWizardKeys();
    // Once the keys are gone, the Open button is disabled, since opening the new drive without
    // asking needs the key.
    if (btnForward->text().startsWith(kOpen, Qt::CaseInsensitive))
        btnForward->setEnabled(false);
}

// Opens the new drive, or defines it as a favourite, then resets the wizard to step 0 and wipes
// the keys.
void Tfmmain::WizardStep6()
{
    const QString newDrive = UseGlueSteps() ? edtGlueFilename->text() : DirectorySelected->text();
    const bool partition = FPartitionTarget;
    // The new drive is remembered for opening only if its file or device exists.
    if (!newDrive.isEmpty() && IsFileOrDevicePresent(newDrive.toStdString()))
        SetFileToOpen(newDrive);
    DirectorySelected->setText(kNoChoice);
    btnForward->setText(kForward);
    ResetCreateWizard();
    tmrClearPasswordAfterCreation->stop();
    lblForwardNotes->clear();
    // After success with Back disabled, as the finish page leaves it, the open page follows;
    // otherwise home.
    if (btnBack->isEnabled() || !FCreationSucceeded) {
        ShowPage(Page::Home);
    } else {
        ShowPage(Page::Open);
        if (FNewDriveAsFavourite) {
            DefineNewDriveAsFavourite(FFileToOpen, partition);
        } else {
            // Within the countdown the new key is still held: the drive opens without asking.
            lblTraegerdateiClick();
        }
    }
    // The keys are wiped only after the drive was opened, since opening may use them.
    WipeWizardKeys();
    FCreationSucceeded = false;
    // Back to step 0; this is not a forward move, so no leave check runs.
    EnterWizardStep(0);
}

void Tfmmain::DefineNewDriveAsFavourite(const QString& path, bool partition)
{
    m_favourites->DefineNewDrive(path, partition);
    // The flag is cleared so the next finish opens the drive again.
    FNewDriveAsFavourite = false;
}

void Tfmmain::RestartElevatedForWizard(const QString& action)
{
    // The restarted program repeats the wizard's action.
    RestartElevated(action, false);
}

// A full reset: choices, countdown and keys are cleared and step 0 is drawn before the previous
// page is shown.
void Tfmmain::btnCancelClick()
{
    ResetCreateWizard();
    tmrClearPasswordAfterCreation->stop();
    lblForwardNotes->clear();
    WipeWizardKeys();
    FStatus = 0;
    ShowWizardPage(false);
    btnForward->setEnabled(true);
    btnForward->setText(kForward);
    // Back to the page shown before the wizard (home when that was the wizard itself).
    const Page before = m_nav->PreviousPage();
    // If the previous page was the wizard itself, home is shown instead.
    ShowPage(before == Page::Create ? Page::Home : before);
    m_nav->ForgetPreviousPage();
}

void Tfmmain::btnSpeicherortClick()
{
    // Shows the folder of the last created file, if it still exists.
    const QString folder = fileFolder(FLastCreated);
    if (!FLastCreated.isEmpty() && QDir(folder).exists())
        OpenInFileManager(folder);
}

// Only at step 0 is the start choice used: 1 normal, 2 portable, 3 cloud. An enabled choice is
// preselected and step 1 is entered through step 0's leave check. Otherwise the current step is
// redrawn, so a wizard in progress keeps its place.
void Tfmmain::btnNeuesLaufwerkClick()
{
    ShowPage(Page::Create);
    if (FStatus == 0) {
        const int mode = m_nav->StartWizardChoice();
        // Index 0 is unused; the range check keeps it from being read.
        QRadioButton* kinds[4] = { nullptr, rbNewVolumeOrHidden, rbVagantQuorVolume, rbCloud };
        if (mode >= 1 && mode <= 3 && kinds[mode]->isEnabled()) {
            kinds[mode]->setChecked(true);
            EnterWizardStep(1);
            return;
        }
    }
    ShowWizardPage(false);
}

void Tfmmain::WizardFilesDropped(const QStringList& files)
{
    // An empty drop, such as one with only non-local links, does nothing.
    if (!files.isEmpty())
        btnNeuesLaufwerkClick();
}

// The password is taken only when the dialog was not cancelled. The result is true only for a
// non-empty password, and WipeAll runs in every case after the password was read.
bool Tfmmain::ShowNewPasswordDialog(const QString& prompt, vmq::SecureString& password)
{
    vmq::TfmNewPwd dialog(this);
    if (!prompt.isEmpty())
        dialog.SetCaption(prompt);
    dialog.SetDictionaryTest([this](std::string_view typed) { return FDictionary.CheckPasswordInDictionary(typed); });
    vmq::execDialog(dialog);
    const bool taken = !dialog.Cancelled();
    if (taken) {
        password = dialog.ReadPassword();
        int extra = 0;
        dialog.GetExtraResult(extra);
    }
    dialog.WipeAll();
    return taken && !password.empty();
}
