// The create wizard's controls: one function per page and per row of buttons.

#include "mainwindow/create/CreateWizard.h"

#include "core/HelpFile.h"
#include "mainwindow/services/HelpContexts.h"

#include "mainwindow/create/CreateWizardHelpers.h"
#include "mainwindow/common/CreationProgress.h"
#include "mainwindow/create/DriveSizeChoice.h"
#include "mainwindow/common/CurrentPageSize.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/common/MiddleElidedLabel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using vmq::htmlLabel;
using vmq::named;
using namespace wizard;

namespace {

// A radio button or check box whose caption is HTML: the caption is a rich-text label inside the
// button, and a click anywhere on the button acts on it.
template <class Button>
class HtmlCaptionButton : public Button {
public:
    // The button's own text stays empty; the HTML sits in a child QLabel laid over it, named after
    // the button with "Caption" appended.
    HtmlCaptionButton(const QString& html, const char* name)
    {
        this->setObjectName(QString::fromLatin1(name));
        caption = new QLabel(html, this);
        caption->setObjectName(QString::fromLatin1(name) + "Caption");
        caption->setTextFormat(Qt::RichText);
        // The caption lets mouse events pass through, so pressing it presses the button
        // underneath.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        // The 22-pixel left margin keeps the caption right of the check or radio indicator.
        row->setContentsMargins(22, 2, 0, 2);
        row->addWidget(caption);
    }
    // Caption size plus the margins, with a floor of 22 pixels in height. Example: a 150×30
    // caption gives 174×34, and an 80×14 caption gives 104×22.
    QSize sizeHint() const override
    {
        const QSize text = caption->sizeHint();
        return QSize(text.width() + 24, std::max(text.height() + 4, 22));
    }
    // Equal to the size hint, so layouts cannot squeeze the caption below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // With an empty button text the default hit area is little more than the indicator; the whole
    // rectangle counts here, so clicks on the caption toggle the button.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

private:
    QLabel* caption = nullptr;
};
using HtmlRadioButton = HtmlCaptionButton<QRadioButton>;

// Files dragged onto the create button start the wizard.
class FileDropStarter : public QObject {
public:
    // Event filter that hands the local files of a drop to the callback.
    FileDropStarter(QObject* parent, std::function<void(const QStringList&)> dropped)
        : QObject(parent), onDrop(std::move(dropped))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only drags that carry URLs are accepted; anything else goes on to the default handling.
        if (event->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            // Non-local URLs are skipped, so the callback can receive an empty list when nothing
            // dropped was a local file.
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList files;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    files << url.toLocalFile();
            drop->acceptProposedAction();
            onDrop(files);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QStringList&)> onDrop;
};

// The memo's anchor "quorvagant" opens the launcher's folder.
class AnchorWatcher : public QObject {
public:
    // Parented to the memo, so it is deleted with it; the filter sits on the viewport because a
    // QTextEdit receives its mouse events there.
    AnchorWatcher(QTextEdit* memo, std::function<void()> clicked) : QObject(memo), memo(memo), onClick(std::move(clicked))
    {
        memo->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The anchor is looked up at the release point; the event is not consumed, so the memo
        // still handles it normally.
        if (event->type() == QEvent::MouseButtonRelease
            && memo->anchorAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == "quorvagant")
            onClick();
        return QObject::eventFilter(watched, event);
    }

private:
    QTextEdit* memo;
    std::function<void()> onClick;
};

} // namespace

// Keeps the individual services from the bundle and builds every page at once, so all controls
// exist once the constructor returns.
CreateWizard::CreateWizard(const CreateWizardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_engine(services.engine)
    , m_services(services)
    , m_drives(services.drives)
    , m_keys(services.keys)
    , m_messages(services.messages)
{
    setObjectName("pnlErstellen");
    buildPages();
}

// Assembled fresh on each call from the options, desktop, key, folder and slot services, so
// callers always get the values current at that moment.
CreateWizard::Context CreateWizard::WizardContext() const
{
    Context c;
    c.CreateAsNtfs = m_services.options.CreateAsNTFS;
    c.Administrator = m_services.desktop.IsAdministrator();
    c.CardSupport = m_keys.CardSupport();
    c.TokenSupport = m_keys.TokenSupport();
    c.LauncherPresent = m_folders.LauncherPresent;
    c.LauncherPath = m_folders.LauncherPath;
    c.LauncherFolder = m_folders.LauncherFolder;
    c.DesktopFolder = m_folders.DesktopFolder;
    c.ProgramFolder = m_folders.ProgramFolder;
    c.CloudFolders = m_services.slotChoice.CloudFolders();
    c.LargestDriveSize = m_folders.LargestDriveSize;
    return c;
}

CreateWizard::~CreateWizard() = default;

// Lays out the step heading, then the page stack beside a fixed 280-pixel read-only memo, then the
// status label, progress row, estimate label and button row. The order of steps matters:
// connectGlueEdits needs the three glue pages already built, and buildProgressRow creates
// lblEstimate, so it must run before lblEstimate is added.
void CreateWizard::buildPages()
{
    auto* page = new QVBoxLayout(this);
    steptext = htmlLabel(QString(), "steptext");
    // Headings such as ">>> Zusammenfassung <<<" are text: read as markup they lose their end.
    steptext->setTextFormat(Qt::PlainText);
    steptext->setStyleSheet("font-weight: bold; color: #3D518D;");
    page->addWidget(steptext);
    auto* body = new QHBoxLayout();
    pnlWizard = named(new QStackedWidget(), "pnlWizard");
    mmo = named(new QTextEdit(), "mmo");
    mmo->setReadOnly(true);
    mmo->setFixedWidth(280);
    // The launcher folder is read from WizardContext at click time, not when the page is built.
    new AnchorWatcher(mmo, [this] { m_services.desktop.OpenInFileManager(WizardContext().LauncherFolder); });
    body->addWidget(pnlWizard, 1);
    body->addWidget(mmo);
    page->addLayout(body, 1);

    pnlWhat = buildKindPage();
    pnlTarget = buildTargetPage();
    pnlSelectCloudService = buildCloudPage();
    pnlSize = buildSizePage();
    pnlProtection = buildProtectionPage();
    pnlCreate = buildSummaryPage();
    pnlFinished = buildFinishedPage();
    pnlDefineQuorLaufwerk = buildGlueDrivePage();
    pnlDefineGlueFile = buildGlueCarrierPage();
    pnlGlueTargetDirectory = buildGlueResultPage();
    connectGlueEdits();
    // Each page's index in the stack is its position in this list, from pnlWhat at 0 to
    // pnlGlueTargetDirectory at 9.
    for (QWidget* p : { pnlWhat, pnlTarget, pnlSelectCloudService, pnlSize, pnlProtection, pnlCreate, pnlFinished,
             pnlDefineQuorLaufwerk, pnlDefineGlueFile, pnlGlueTargetDirectory })
        pnlWizard->addWidget(p);
    vmq::SizeStackToCurrentPage(pnlWizard);

    page->addWidget(lblCurrentActionInfo = named(new QLabel(), "lblCurrentActionInfo"));
    lblCurrentActionInfo->hide();
    page->addLayout(buildProgressRow());
    page->addWidget(lblEstimate);
    page->addLayout(buildButtonRow());

    // One-second interval; the timer is only created and connected here, not started.
    tmrClearPasswordAfterCreation = named(new QTimer(this), "tmrClearPasswordAfterCreation");
    tmrClearPasswordAfterCreation->setInterval(1000);
    connect(tmrClearPasswordAfterCreation, &QTimer::timeout, this, &CreateWizard::tmrClearPasswordAfterCreationTimer);
}

// Five kinds in the listed column order, with the portable kind placed second. Every click shows
// the kind's description, and the two glue kinds also clear the drive field and hide the launcher
// hint. Only self-glue shows the 4-gigabyte note.
QWidget* CreateWizard::buildKindPage()
{
    auto* what = named(new QWidget(), "pnlWhat");
    auto* column = new QVBoxLayout(what);
    rbNewVolumeOrHidden = new HtmlRadioButton(
        "Normales Quor Laufwerk<br><i>oder </i> <FONT color=\"#FF0000\">Geheimfach</FONT>", "rbNewVolumeOrHidden");
    rbSelfGlueFile
        = new HtmlRadioButton("Vorivos Quor Laufwerk<br>(<i>aus bestehendem Laufwerk erstellen </i>)", "rbSelfGlueFile");
    rbGlueFile = new HtmlRadioButton("Steganografisches Quor Laufwerk", "rbGlueFile");
    rbVagantQuorVolume = new HtmlRadioButton("Vorivos Quor Laufwerk", "rbVagantQuorVolume");
    rbCloud = new HtmlRadioButton("Cloud Quor Laufwerk", "rbCloud");
    for (QRadioButton* kind : { rbNewVolumeOrHidden, rbVagantQuorVolume, rbSelfGlueFile, rbGlueFile, rbCloud }) {
        column->addWidget(kind);
        connect(kind, &QRadioButton::clicked, this, [this] { ShowDriveKindDescription(); });
    }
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
    lblNoCloudService = named(new QLabel("keinen bekannten Cloud Dienst gefunden!"), "lblNoCloudService");
    lblNoCloudService->setStyleSheet("color: #FF0000;");
    lblNoCloudService->hide();
    column->addWidget(lblNoCloudService);
    // The normal kind is the preselected choice.
    rbNewVolumeOrHidden->setChecked(true);
    indiVagantOK = named(new QLabel("VMQuorVagant vorhanden"), "indiVagantOK");
    indiMissingVagant = named(new QLabel("VMQuorVagant nicht gefunden"), "indiMissingVagant");
    indiMissingVagant->hide();
    column->addWidget(indiVagantOK);
    column->addWidget(indiMissingVagant);
    column->addStretch();
    return what;
}

QWidget* CreateWizard::buildTargetPage()
{
    auto* target = named(new QWidget(), "pnlTarget");
    auto* grid = new QGridLayout(target);
    btnTargetDirectory = named(new QPushButton("Verzeichnis..."), "btnTargetDirectory");
    btnTargetPartition = named(new QPushButton("Partition..."), "btnTargetPartition");
    DirectorySelected = named(new MiddleElidedLabel(), "DirectorySelected");
    // Until a folder or partition is picked, the target shows kNoChoice.
    DirectorySelected->setText(kNoChoice);
    grid->addWidget(btnTargetDirectory, 0, 0);
    grid->addWidget(btnTargetPartition, 0, 1);
    grid->addWidget(new QLabel("Ziel:"), 1, 0);
    grid->addWidget(DirectorySelected, 1, 1, 1, 2);
    grid->setRowStretch(2, 1);
    connect(btnTargetDirectory, &QPushButton::clicked, this, &CreateWizard::btnTargetDirectoryClick);
    connect(btnTargetPartition, &QPushButton::clicked, this, &CreateWizard::btnTargetPartitionClick);
    return target;
}

// Five service buttons whose order has to match the wizard's cloud tables: clicking button i puts
// kCloudFolderCaptions[i] into elblCloud.
QWidget* CreateWizard::buildCloudPage()
{
    auto* cloud = named(new QWidget(), "pnlSelectCloudService");
    auto* column = new QVBoxLayout(cloud);
    const char* names[5] = { "rbDropBox", "rbGoogleDrive", "rbOneDrive", "rbTelekomCloud", "rbHiDrive" };
    const char* captions[5] = { "Dropbox", "Google Drive", "OneDrive", "MagentaCLOUD", "HiDrive" };
    for (int i = 0; i < 5; ++i) {
        rbCloudServices[i] = named(new QRadioButton(captions[i]), names[i]);
        column->addWidget(rbCloudServices[i]);
    }
    elblCloud = named(new QLabel(), "elblCloud");
    for (int i = 0; i < 5; ++i)
        connect(rbCloudServices[i], &QRadioButton::clicked, this, [this, i] { elblCloud->setText(kCloudFolderCaptions[i]); });
    cbCopyQuorVagantToCloud = named(new QCheckBox("Quor Vagant in die Cloud kopieren"), "cbCopyQuorVagantToCloud");
    column->addWidget(elblCloud);
    column->addWidget(cbCopyQuorVagantToCloud);
    column->addStretch();
    return cloud;
}

// Ten size buttons in two rows of five. Button i lands at row i/5 and column i%5, with the name
// size(i+1); for example i=7 goes to row 1, column 2, named size8. Each click passes its index to
// SizeChoice, then refreshes the controls.
QWidget* CreateWizard::buildSizePage()
{
    auto* size = named(new QWidget(), "pnlSize");
    auto* column = new QVBoxLayout(size);
    lblSize = htmlLabel(QString(), "lblSize");
    column->addWidget(lblSize);
    pnlSizeButtons = named(new QWidget(), "pnlSizeButtons");
    auto* buttons = new QGridLayout(pnlSizeButtons);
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
    // Both ends of the range are kMinimumMB, so as built the spin box can hold only that value.
    sedtDiskSize->setRange(vmq::TDriveSizeChoice::kMinimumMB, vmq::TDriveSizeChoice::kMinimumMB);
    tbSizeSelector = named(new QSlider(Qt::Horizontal), "tbSizeSelector");
    row->addWidget(sedtDiskSize);
    row->addWidget(tbSizeSelector, 1);
    column->addLayout(row);
    lblPercentOfVolume = htmlLabel(QString(), "lblPercentOfVolume");
    column->addWidget(lblPercentOfVolume);
    // Changes that arrive while the wizard is on any other step are ignored, so setting these
    // controls outside the size step does not reach SizeChoice.
    connect(sedtDiskSize, qOverload<int>(&QSpinBox::valueChanged), this, [this](int mb) {
        if (m_step != WizardStep::Size)
            return;
        SizeChoice().SpinChanged(mb);
        ShowSizeControls();
    });
    // Dragging, a click beside the handle, the arrow keys and the wheel all change the size.
    connect(tbSizeSelector, &QSlider::valueChanged, this, [this](int mb) {
        if (m_step != WizardStep::Size)
            return;
        SizeChoice().TrackBarMoved(mb);
        ShowSizeControls();
    });
    column->addWidget(buildSizeOptions());
    column->addStretch();
    return size;
}

// Extended options: a button that opens the explanation popup and a group with the ultrafast and
// growing options. Ultrafast uses an HTML caption for its underline.
QWidget* CreateWizard::buildSizeOptions()
{
    extendedSelection = named(new QWidget(), "extendedSelection");
    auto* extended = new QVBoxLayout(extendedSelection);
    extended->setContentsMargins(0, 0, 0, 0);
    btnExtendedSelection = named(new QPushButton("Erweitert..."), "btnExtendedSelection");
    btnExtendedSelection->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    extended->addWidget(btnExtendedSelection);
    buildExtendedPopup();
    connect(btnExtendedSelection, &QPushButton::clicked, this, &CreateWizard::extendedSelectionClick);
    agbSonderfunktionen = named(new QGroupBox("Sonderfunktionen"), "agbSonderfunktionen");
    auto* special = new QGridLayout(agbSonderfunktionen);
    cbCreateUltrafast = new HtmlCaptionButton<QCheckBox>("<u>Ultraschnelles</u> Erstellen", "cbCreateUltrafast");
    cbCreateAsExpandable = named(new QCheckBox("Als Wachsendes Laufwerk erstellen"), "cbCreateAsExpandable");
    btnQuickCreateInfo = named(new QPushButton("Bitte lesen ..."), "btnQuickCreateInfo");
    // Help context 6753; the result of ShowContext is discarded on purpose.
    connect(btnQuickCreateInfo, &QPushButton::clicked, this, [] { (void)vmq::HelpFile::ShowContext(6753); });
    special->addWidget(cbCreateUltrafast, 0, 0);
    special->addWidget(btnQuickCreateInfo, 0, 1);
    special->addWidget(cbCreateAsExpandable, 1, 0);
    extended->addWidget(agbSonderfunktionen);
    // toggled also fires for setChecked from code, so the ultrafast option follows every change of
    // the growing box.
    connect(cbCreateAsExpandable, &QCheckBox::toggled, this, [this] { UpdateUltrafastOption(); });
    return extendedSelection;
}

void CreateWizard::buildExtendedPopup()
{
    // As a Qt::Popup frame it is a top-level window that closes when the user clicks outside it.
    popi = named(new QFrame(this, Qt::Popup), "popi");
    popi->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(popi);
    auto* text = htmlLabel("<b>Sonderfunktionen</b><br><u>Ultraschnelles</u> Erstellen: der Datenbereich wird nicht "
                           "vorab beschrieben, das Laufwerk ist sofort fertig.<br><i>Wachsendes Laufwerk</i>: die "
                           "Datei belegt nur so viel Platz, wie die Daten darin brauchen.",
        "lblExtendedSelection");
    text->setWordWrap(true);
    text->setFixedWidth(320);
    column->addWidget(text);
    auto* close = named(new QPushButton("Schließen"), "btnClosePopi");
    column->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, popi, &QWidget::hide);
}

// Disables both glue kinds without changing which kind is checked.
void CreateWizard::DisableGlueChoices()
{
    rbGlueFile->setEnabled(false);
    rbSelfGlueFile->setEnabled(false);
}

void CreateWizard::extendedSelectionClick()
{
    popi->adjustSize();
    // The popup is top-level, so the button's lower-left corner is mapped to global coordinates to
    // place it just below the button.
    popi->move(btnExtendedSelection->mapToGlobal(QPoint(0, btnExtendedSelection->height())));
    popi->show();
}

// Key kind, cipher and file-system options. Password and AES are preselected, and the card and
// token choices start hidden.
QWidget* CreateWizard::buildProtectionPage()
{
    auto* protection = named(new QWidget(), "pnlProtection");
    auto* column = new QVBoxLayout(protection);
    auto* keys = new QGroupBox("Schutz");
    auto* keyColumn = new QVBoxLayout(keys);
    rbPasswort = named(new QRadioButton("Passwort"), "rbPasswort");
    rbKeyDisk = named(new QRadioButton("Schlüsseldatei"), "rbKeyDisk");
    rbSmartCard = named(new QRadioButton("Velmorande Card"), "rbSmartCard");
    rbToken = named(new QRadioButton("Token"), "rbToken");
    for (QRadioButton* b : { rbPasswort, rbKeyDisk, rbSmartCard, rbToken })
        keyColumn->addWidget(b);
    rbPasswort->setChecked(true);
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
    return protection;
}

// A two-column summary of labels and values over rows 0 to 7; the hidden-container warning and the
// cloud note span both columns, and the stretch in row 8 keeps the rows at the top.
QWidget* CreateWizard::buildSummaryPage()
{
    auto* summary = named(new QWidget(), "pnlCreate");
    auto* grid = new QGridLayout(summary);
    lblIsHiddenContainer = htmlLabel(QString(), "lblIsHiddenContainer");
    lblIsHiddenContainer->setStyleSheet("color: #FF0000; font-weight: bold;");
    lblInfoName = htmlLabel(QString(), "lblInfoName");
    lblName = named(new MiddleElidedLabel(), "lblName");
    lblInfoSize = htmlLabel(QString(), "lblInfoSize");
    lblGroesze = htmlLabel(QString(), "lblGroesze");
    lblInfoProtection = htmlLabel(QString(), "lblInfoProtection");
    lblSchutz = htmlLabel(QString(), "lblSchutz");
    lblMethode = htmlLabel(QString(), "lblMethode");
    lblZielverzeichnis = named(new MiddleElidedLabel(), "lblZielverzeichnis");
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
    return summary;
}

// Both action buttons start hidden. The favourite button sets m_newDriveAsFavourite before
// changing the step, so the flag is already true when Leave is entered.
QWidget* CreateWizard::buildFinishedPage()
{
    auto* finished = named(new QWidget(), "pnlFinished");
    auto* column = new QVBoxLayout(finished);
    lblFinish = named(new QLabel(), "lblFinish");
    lblFinish->setTextFormat(Qt::PlainText);
    lblFinish->setWordWrap(true);
    column->addWidget(lblFinish);
    auto* row = new QHBoxLayout();
    btnSpeicherort = named(new QPushButton("Speicherort..."), "btnSpeicherort");
    btnNewDriveAsFavorite = named(new QPushButton("Als Favorit festlegen"), "btnNewDriveAsFavorite");
    btnSpeicherort->hide();
    btnNewDriveAsFavorite->hide();
    row->addWidget(btnSpeicherort);
    row->addWidget(btnNewDriveAsFavorite);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    connect(btnSpeicherort, &QPushButton::clicked, this, &CreateWizard::btnSpeicherortClick);
    connect(btnNewDriveAsFavorite, &QPushButton::clicked, this, [this] {
        m_newDriveAsFavourite = true;
        EnterWizardStep(static_cast<int>(WizardStep::Leave));
    });
    return finished;
}

QWidget* CreateWizard::buildGlueDrivePage()
{
    auto* drive = named(new QWidget(), "pnlDefineQuorLaufwerk");
    auto* column = new QVBoxLayout(drive);
    lblVorivorDatensafe = htmlLabel("vorivor Datensafe (maximal 4 Gigabyte)", "lblVorivorDatensafe");
    elBackFile = named(new QLineEdit(), "elBackFile");
    // The hint stays hidden until RefuseGrowingOrTooLarge refuses a drive for its size.
    stWoIstvagant = htmlLabel("<a href=\"speicherort\">Wo ist Quor Vagant?</a> Den Ordner öffnen, um Quor Vagant mit dem "
                              "Quor Laufwerk auf den Datenträger zu kopieren.<br><a href=\"tipps\">Tipps zur mobilen Nutzung</a>",
        "stWoIstvagant");
    stWoIstvagant->hide();
    column->addWidget(lblVorivorDatensafe);
    btnSelectexistingQuorVolume = named(new QPushButton("Quor Laufwerk..."), "btnSelectexistingQuorVolume");
    column->addWidget(new QLabel("Quor Laufwerk:"));
    column->addWidget(elBackFile);
    column->addWidget(btnSelectexistingQuorVolume);
    connect(btnSelectexistingQuorVolume, &QPushButton::clicked, this, &CreateWizard::btnSelectexistingQuorVolumeClick);
    column->addWidget(stWoIstvagant);
    column->addStretch();
    return drive;
}

// Carrier page: a typed path, a file picked with btnEmbedinClick, or the launcher taken through
// TakeLauncherAsCarrier. SetLauncherPresent turns the last button on or off.
QWidget* CreateWizard::buildGlueCarrierPage()
{
    auto* carrier = named(new QWidget(), "pnlDefineGlueFile");
    auto* column = new QVBoxLayout(carrier);
    elFrontFile = named(new QLineEdit(), "elFrontFile");
    btnSelfGlue = named(new QPushButton("Self-Glue Laufwerk"), "btnSelfGlue");
    column->addWidget(new QLabel("Einbetten in:"));
    btnEmbedin = named(new QPushButton("Datei ..."), "btnEmbedin");
    column->addWidget(elFrontFile);
    column->addWidget(btnEmbedin);
    column->addWidget(btnSelfGlue);
    connect(btnEmbedin, &QPushButton::clicked, this, &CreateWizard::btnEmbedinClick);
    column->addStretch();
    connect(btnSelfGlue, &QPushButton::clicked, this, &CreateWizard::TakeLauncherAsCarrier);
    return carrier;
}

// Result page: the name edit with its save-dialog button, plus needed and available labels that
// start hidden.
QWidget* CreateWizard::buildGlueResultPage()
{
    auto* result = named(new QWidget(), "pnlGlueTargetDirectory");
    auto* column = new QVBoxLayout(result);
    lbl6 = htmlLabel(QString(), "lbl6");
    edtGlueFilename = named(new QLineEdit(), "edtGlueFilename");
    btnGlueFilename = named(new QPushButton("..."), "btnGlueFilename");
    btnGlueFilename->setToolTip("Speicherort festlegen");
    lblneeded = htmlLabel(QString(), "lblneeded");
    lblavailable = htmlLabel(QString(), "lblavailable");
    lblneeded->hide();
    lblavailable->hide();
    // The result's name: typed, or chosen in the save dialog beside it.
    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(edtGlueFilename, 1);
    nameRow->addWidget(btnGlueFilename);
    column->addWidget(lbl6);
    column->addLayout(nameRow);
    for (QWidget* w : std::initializer_list<QWidget*> { lblneeded, lblavailable })
        column->addWidget(w);
    column->addStretch();
    return result;
}

// textEdited fires only for edits by the user, which is why ChooseGlueResultFile calls
// edtGlueFilenameChange itself. Typing in the drive or carrier field re-checks Weiter only while
// the step is Target or Size.
void CreateWizard::connectGlueEdits()
{
    connect(edtGlueFilename, &QLineEdit::textEdited, this, &CreateWizard::edtGlueFilenameChange);
    connect(btnGlueFilename, &QPushButton::clicked, this, &CreateWizard::ChooseGlueResultFile);
    for (QLineEdit* edit : { elBackFile, elFrontFile })
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (m_step == WizardStep::Target || m_step == WizardStep::Size)
                btnForward->setEnabled(CanLeaveWizardStep());
        });
}

// Progress bar from 0 to 100 and a cancel button, both hidden until a creation runs; it also
// creates lblEstimate, which buildPages adds below this row.
QLayout* CreateWizard::buildProgressRow()
{
    auto* progressRow = new QHBoxLayout();
    progressbar = named(new QProgressBar(), "progressbar");
    progressbar->setRange(0, 100);
    progressbar->hide();
    lblEstimate = named(new QLabel(), "lblEstimate");
    btnCancelCreation = named(new QPushButton("Abbruch"), "btnCancelCreation");
    btnCancelCreation->hide();
    progressRow->addWidget(progressbar, 1);
    progressRow->addWidget(btnCancelCreation);
    connect(btnCancelCreation, &QPushButton::clicked, this, &CreateWizard::btnCancelCreationClick);
    return progressRow;
}

// Help, cancel, back and forward. Back enters the step numbered one below Status(), and the note
// label is stacked under Weiter.
QLayout* CreateWizard::buildButtonRow()
{
    auto* buttons = new QHBoxLayout();
    btnHelp = named(new QPushButton("&Hilfe"), "btnHelp");
    btnCancel = named(new QPushButton("&Abbruch"), "btnCancel");
    btnBack = named(new QPushButton("<<< &Zurück"), "btnBack");
    btnForward = named(new QPushButton(kForward), "btnForward");
    lblForwardNotes = named(new QLabel(), "lblForwardNotes");
    auto* forwardColumn = new QVBoxLayout();
    forwardColumn->addWidget(btnForward);
    forwardColumn->addWidget(lblForwardNotes);
    // The countdown note sits under "Weiter": the row's buttons keep one top line.
    forwardColumn->setAlignment(Qt::AlignTop);
    buttons->addWidget(btnHelp, 0, Qt::AlignTop);
    buttons->addWidget(btnCancel, 0, Qt::AlignTop);
    buttons->addStretch();
    buttons->addWidget(btnBack, 0, Qt::AlignTop);
    buttons->addLayout(forwardColumn);
    connect(btnForward, &QPushButton::clicked, this, &CreateWizard::btnForwardClick);
    connect(btnHelp, &QPushButton::clicked, this, [] { (void)vmq::HelpFile::ShowContext(vmq::MainWindowHelpContext(0, QString())); });
    connect(btnBack, &QPushButton::clicked, this, [this] { EnterWizardStep(Status() - 1); });
    connect(btnCancel, &QPushButton::clicked, this, &CreateWizard::btnCancelClick);
    return buttons;
}

void CreateWizard::AcceptDropsOn(QWidget* button)
{
    // The filter is parented to the wizard, not to the button, so it lives as long as the wizard.
    button->installEventFilter(new FileDropStarter(this, [this](const QStringList& files) { WizardFilesDropped(files); }));
}

// Only btnSelfGlue follows a true value. A false value disables the portable and self-glue kinds,
// unchecks and hides the portable kind and swaps the indicators, and a later true call does not
// undo any of this.
void CreateWizard::SetLauncherPresent(bool present)
{
    // Portable drives need the launcher beside the program.
    btnSelfGlue->setEnabled(present);
    if (present)
        return;
    rbVagantQuorVolume->setEnabled(false);
    rbSelfGlueFile->setEnabled(false);
    indiVagantOK->hide();
    indiMissingVagant->show();
    rbVagantQuorVolume->setChecked(false);
    rbVagantQuorVolume->hide();
}

// The partition button stays usable and its tooltip says a restart as administrator is needed;
// m_partitionNeedsRestart records that state.
void CreateWizard::SetPartitionNeedsRestart()
{
    m_partitionNeedsRestart = true;
    btnTargetPartition->setToolTip("Neustart als Administrator");
    btnTargetPartition->setEnabled(true);
}

// Applies the same style sheet to the description memo and to the finish text.
void CreateWizard::SetAccentStyle(const QString& styleSheet)
{
    mmo->setStyleSheet(styleSheet);
    lblFinish->setStyleSheet(styleSheet);
}

void CreateWizard::UpdateUltrafastOption()
{
    // An expandable drive is always made quickly.
    cbCreateUltrafast->setVisible(!cbCreateAsExpandable->isChecked());
}
