/*
 * Builds the main window's control tree: a fixed-width slot column on the left, and on the right
 * the navigation rows, the drive-tools frame and a stack of pages, plus the status bar, timers and
 * tray icon. TfmmainServices::Real supplies the real engine and filter factories and a blocking
 * pause, and tests hand their own set to the constructor instead. The constructor keeps the
 * services and then calls buildControls, which runs the area builders in an order later steps rely
 * on, since controls that are connected or stacked must already exist. The destructor leaves the
 * tear-down work to FormDestroy.
 */
#include "mainwindow/Tfmmain.h"

#include "core/RuntimeLibrary.h"
#include "mainwindow/DriveStateImages.h"
#include "mainwindow/WidgetNames.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the production services; programFolder stays empty, which the field's comment ties to the
// running program's folder.
TfmmainServices TfmmainServices::Real()
{
    TfmmainServices services;
    services.createEngine = [](const std::string& name) { return vmq::TVMQEngine::Create(name); };
    services.createFilter = [](const std::string& name) { return vmq::TVMQFilterEngine::Create(name); };
    // The pause blocks the calling thread for the given milliseconds; on the GUI thread it also
    // stops event handling for that time.
    services.pause = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
    return services;
}

using vmq::htmlLabel;
using vmq::named;

Tfmmain::Tfmmain(TfmmainServices services, QWidget* parent)
    : QMainWindow(parent), FServices(std::move(services))
{
    setObjectName("fmmain");
    setWindowTitle("Velmorande Quor");
    buildControls();
}

Tfmmain::~Tfmmain()
{
    // FormDestroy runs in the body, before the QObject base deletes the child widgets, so the
    // controls still exist while it works.
    FormDestroy();
}

void Tfmmain::buildControls()
{
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    auto* left = new QWidget(central);
    // The slot column keeps a fixed 330 pixels; the right side takes all extra width through its
    // stretch factor of 1.
    left->setFixedWidth(330);
    buildSlotArea(left);
    columns->addWidget(left);

    auto* right = new QVBoxLayout();
    pnlGlobalNav = named(new QFrame(central), "pnlGlobalNav");
    // Two rows, so the window fits a small screen: the page buttons, and below them the ways to
    // open a drive with the open choices.
    auto* navRows = new QVBoxLayout(pnlGlobalNav);
    // Zero margins on both rows keep the two-row bar as compact as the buttons themselves.
    navRows->setContentsMargins(0, 0, 0, 0);
    pnlGlobalNavButtons = new QWidget(pnlGlobalNav);
    pnlGlobalNavOpen = new QWidget(pnlGlobalNav);
    navRows->addWidget(pnlGlobalNavButtons);
    navRows->addWidget(pnlGlobalNavOpen);
    auto* nav = new QHBoxLayout(pnlGlobalNavButtons);
    nav->setContentsMargins(0, 0, 0, 0);
    auto* open = new QHBoxLayout(pnlGlobalNavOpen);
    open->setContentsMargins(0, 0, 0, 0);
    btnNeuesLaufwerk = named(new QPushButton("Neues Laufwerk erstellen"), "btnNeuesLaufwerk");
    btnTraegerdatei = named(new QPushButton("Trägerdatei öffnen..."), "btnTraegerdatei");
    btnPartition = named(new QPushButton("Partition öffnen..."), "btnPartition");
    gTools = named(new QPushButton("Werkzeuge"), "gTools");
    gSettings = named(new QPushButton("Einstellungen"), "gSettings");
    // The three ways to open a drive go in the lower row and the page buttons in the upper one,
    // where a stretch pushes them to the left.
    for (QPushButton* b : { btnNeuesLaufwerk, btnTraegerdatei, btnPartition })
        open->addWidget(b);
    for (QPushButton* b : { gTools, gSettings })
        nav->addWidget(b);
    nav->addStretch();
    right->addWidget(pnlGlobalNav);

    // The selected drive is shown in the same grid arrangement as DriveToolsPanel: information in
    // rows 0 to 2, filter tools in rows 3 and 4.
    pnlAdditionalDriveTools = named(new QFrame(central), "pnlAdditionalDriveTools");
    pnlAdditionalDriveTools->setFrameShape(QFrame::StyledPanel);
    auto* tools = new QGridLayout(pnlAdditionalDriveTools);
    Traegerdatei = named(new QLabel(), "Traegerdatei");
    Traegerdatei->setWordWrap(true);
    lblVolName = named(new QLabel(), "lblVolName");
    lblDriveletter = named(new QLabel(), "lblDriveletter");
    capbar = named(new QProgressBar(), "capbar");
    capbar->setFormat("%v von %m MB belegt");
    tools->addWidget(new QLabel("Trägerdatei:"), 0, 0);
    tools->addWidget(Traegerdatei, 0, 1, 1, 3);
    tools->addWidget(new QLabel("Bezeichnung:"), 1, 0);
    tools->addWidget(lblVolName, 1, 1);
    tools->addWidget(new QLabel("Laufwerk:"), 1, 2);
    tools->addWidget(lblDriveletter, 1, 3);
    tools->addWidget(capbar, 2, 0, 1, 4);
    btnProcessAccess = named(new QPushButton("Anwendungszugriff..."), "btnProcessAccess");
    btnDetour = named(new QPushButton("Umleiten..."), "btnDetour");
    cbDetour = named(new QCheckBox("Umleitung aktiv"), "cbDetour");
    cbProcesses = named(new QCheckBox("Anwendungskontrolle aktiv"), "cbProcesses");
    tools->addWidget(btnProcessAccess, 3, 0, 1, 2);
    tools->addWidget(btnDetour, 3, 2, 1, 2);
    tools->addWidget(cbProcesses, 4, 0, 1, 2);
    tools->addWidget(cbDetour, 4, 2, 1, 2);
    right->addWidget(pnlAdditionalDriveTools);

    // buildPages must run at this point: it creates pnlPages, added right after, and
    // btnResetMessageIDArray, connected further below.
    buildPages();
    // Stretch 1 gives the page stack all height left after the navigation bar and the tools frame.
    right->addWidget(pnlPages, 1);
    columns->addLayout(right, 1);
    setCentralWidget(central);
    buildStatusBar();
    buildOpenCloseControls();
    buildSettingsArea();
    buildPagesArea();
    buildFavouriteArea();

    // A single-shot 2-second timer: each start calls TmrShowTimer once; nothing in this method
    // starts it.
    TmrShow = named(new QTimer(this), "TmrShow");
    TmrShow->setInterval(2000);
    TmrShow->setSingleShot(true);
    connect(TmrShow, &QTimer::timeout, this, &Tfmmain::TmrShowTimer);
    tmrLazySync = named(new QTimer(this), "tmrLazySync");
    tmrIntercom = named(new QTimer(this), "tmrIntercom");
    TrayIcon = named(new QSystemTrayIcon(this), "TrayIcon");
    // Image 0 matches the starting FTrayIconIndex of 0.
    TrayIcon->setIcon(vmq::DriveStateImages::TrayImage(0));
    TrayIcon->setToolTip("Velmorande Quor");

    // Both senders were created by buildSlotArea and buildPages above; connecting before those ran
    // would pass null pointers.
    connect(indiActiveDrives, &QPushButton::clicked, this, &Tfmmain::indiActiveDrivesClick);
    connect(btnResetMessageIDArray, &QPushButton::clicked, this, &Tfmmain::btnResetMessageIDArrayClick);
    // Only the initial size; the slot column stays 330 pixels wide inside it.
    resize(1040, 680);
}

void Tfmmain::buildSlotArea(QWidget* parent)
{
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel("<b>Quor Laufwerke</b>");
    column->addWidget(title);
    // One row per slot: a checkable button and an info label, both carrying the 0-based index as
    // their "tag" property while their object names count from 1, so index 0 gives SlotButton1 and
    // hlbInfo1.
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        auto* row = new QHBoxLayout();
        auto* button = new QToolButton(parent);
        button->setObjectName(QString("SlotButton%1").arg(i + 1));
        button->setCheckable(true);
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(64, 44);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // With DelayedPopup a menu set on the button opens on press-and-hold, while a plain click
        // still emits clicked.
        button->setPopupMode(QToolButton::DelayedPopup);
        button->setProperty("tag", i);
        auto* info = htmlLabel(QString(), "");
        info->setObjectName(QString("hlbInfo%1").arg(i + 1));
        info->setProperty("tag", i);
        info->setMinimumHeight(44);
        row->addWidget(button);
        row->addWidget(info, 1);
        column->addLayout(row);
        SlotButtons[i] = button;
        hlbInfos[i] = info;
        // i is captured by value, so each button reports its own slot, e.g. the third button calls
        // DrivesButtonClick(2).
        connect(button, &QToolButton::clicked, this, [this, i] { DrivesButtonClick(i); });
        // The window's eventFilter override receives this button's events before the button does.
        button->installEventFilter(this);
    }
    auto* bottom = new QHBoxLayout();
    indiActiveDrives = named(new QPushButton("0"), "indiActiveDrives");
    // The open-drives indicator starts at "0"; its clicks reach indiActiveDrivesClick through the
    // connection made in buildControls.
    indiActiveDrives->setFixedSize(36, 28);
    indiActiveDrives->setToolTip("Geöffnete Laufwerke");
    btnAlleSchlieszen = named(new QPushButton("Alle schließen"), "btnAlleSchlieszen");
    bottom->addWidget(indiActiveDrives);
    bottom->addWidget(btnAlleSchlieszen);
    bottom->addStretch();
    column->addLayout(bottom);
    auto* letters = new QHBoxLayout();
    cblwMount = named(new QComboBox(), "cblwMount");
    cbDrives = named(new QComboBox(), "cbDrives");
    letters->addWidget(new QLabel("Laufwerksbuchstabe:"));
    letters->addWidget(cbDrives);
    letters->addStretch();
    column->addLayout(letters);
    cblwMount->hide(); // the letter the next opening uses; it follows cbDrives
    column->addWidget(cblwMount);
    column->addStretch();

    // The load panel starts hidden, and the two menus get the window, not the slot column, as
    // their owner.
    pnlLoadDrive = named(new QFrame(parent), "pnlLoadDrive");
    pnlLoadDrive->hide();
    popupSlot = named(new QMenu(this), "popupSlot");
    popupSlot->setTitle("Quor Laufwerk öffnen");
    pmHistory = named(new QMenu(this), "pmHistory");
}

void Tfmmain::buildPages()
{
    pnlPages = named(new QStackedWidget(this), "pnlPages");

    // The wizard must exist before the stack is filled, because m_wizard becomes page 0 below.
    buildCreateWizard(); // Tfmmain_WizardHost.cpp

    pnlEinstellungen = named(new QWidget(), "pnlEinstellungen");
    {
        auto* page = new QVBoxLayout(pnlEinstellungen);
        otsOptionen = named(new QTabBar(), "otsOptionen");
        for (int i = 0; i < 6; ++i)
            otsOptionen->addTab(QString());
        page->addWidget(otsOptionen);
        pnlAllgemeines = named(new QWidget(), "pnlAllgemeines");
        auto* general = new QGridLayout(pnlAllgemeines);
        cbStartMinimized = named(new QCheckBox("Minimiert starten"), "cbStartMinimized");
        cbCloseOnEnd = named(new QCheckBox("Beim Beenden alle Laufwerke schließen"), "cbCloseOnEnd");
        cbClearMostRecentlyUsed = named(new QCheckBox("Zuletzt verwendete Dokumente löschen"), "cbClearMostRecentlyUsed");
        cbAutoCheckUpdate = named(new QCheckBox("Automatisch nach Updates suchen"), "cbAutoCheckUpdate");
        cbExtension = named(new QCheckBox("Dateiendung .vmq mit Velmorande Quor verknüpfen"), "cbExtension");
        cbOverwriteNT = named(new QCheckBox("Auslagerungsdatei beim Herunterfahren löschen"), "cbOverwriteNT");
        btnResetMessageIDArray = named(new QPushButton("Ausgeblendete Nachrichten reaktivieren"), "btnResetMessageIDArray");
        btnResetMessageIDArray->setEnabled(false);
        // Rows are counted as controls are placed: the seven in the loop take rows 0 to 6, the
        // sync row is 7, the three workgroup boxes 8 to 10, the filter button 11, the AES-NI row
        // 12, and the stretch on row 13 pushes all of them up.
        int row = 0;
        for (QWidget* w : std::initializer_list<QWidget*> { cbStartMinimized, cbCloseOnEnd, cbClearMostRecentlyUsed,
                 cbAutoCheckUpdate, cbExtension, cbOverwriteNT, btnResetMessageIDArray })
            general->addWidget(w, row++, 0, 1, 2);
        // The sync interval starts as the text "60", read in seconds according to the label beside
        // it.
        edtSyncTimer = named(new QLineEdit("60"), "edtSyncTimer");
        Label37 = named(new QLabel("Abgleich alle (Sekunden):"), "Label37");
        cbLazySync = named(new QCheckBox("Verzögerter Abgleich"), "cbLazySync");
        cbInterCom = named(new QCheckBox("Nachrichten der Arbeitsgruppe"), "cbInterCom");
        cbCloudWorkgroup = named(new QCheckBox("Arbeitsgruppe in der Cloud"), "cbCloudWorkgroup");
        general->addWidget(Label37, row, 0);
        general->addWidget(edtSyncTimer, row++, 1);
        general->addWidget(cbLazySync, row++, 0, 1, 2);
        general->addWidget(cbInterCom, row++, 0, 1, 2);
        general->addWidget(cbCloudWorkgroup, row++, 0, 1, 2);
        btnQuorFilter = named(new QPushButton("Quor Filter-Modul nicht vorhanden"), "btnQuorFilter");
        general->addWidget(btnQuorFilter, row++, 0, 1, 2);
        auto* aes = new QHBoxLayout();
        indiaesni = named(new QLabel("AES-NI"), "indiaesni");
        indiNoAESNI = named(new QLabel("kein AES-NI"), "indiNoAESNI");
        aesnien = named(new QLabel("AES-NI aktiv"), "aesnien");
        aesNiDis = named(new QLabel("AES-NI deaktiviert"), "aesNiDis");
        btnUseAESNi = named(new QPushButton(), "btnUseAESNi");
        pbSpeedIndicatorNi = named(new QProgressBar(), "pbSpeedIndicatorNi");
        // All six AES-NI controls share one row and none is hidden here.
        for (QWidget* w : std::initializer_list<QWidget*> { indiaesni, indiNoAESNI, aesnien, aesNiDis, btnUseAESNi,
                 pbSpeedIndicatorNi })
            aes->addWidget(w);
        general->addLayout(aes, row++, 0, 1, 2);
        general->setRowStretch(row, 1);
        page->addWidget(pnlAllgemeines, 1);
    }

    pnlVerwalten = named(new QWidget(), "pnlVerwalten");
    {
        auto* page = new QVBoxLayout(pnlVerwalten);
        otsVerwaltung = named(new QTabBar(), "otsVerwaltung");
        for (int i = 0; i < 6; ++i)
            otsVerwaltung->addTab(QString());
        page->addWidget(otsVerwaltung);
        auto* grid = new QGridLayout();
        cbAdminSchutz = named(new QComboBox(), "cbAdminSchutz");
        cbNeuerSchutz = named(new QComboBox(), "cbNeuerSchutz");
        cbGeheimContainerSchutz = named(new QComboBox(), "cbGeheimContainerSchutz");
        cbUser = named(new QComboBox(), "cbUser");
        // The three protection combos share their items, index 0 password and index 1 key file;
        // cbUser lists five access roles with the administrator at index 0.
        for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz })
            combo->addItems({ "Passwort", "Schlüsseldatei" });
        cbUser->addItems({ "Administrator", "Geheimfach", "Gast (nur lesen)", "Gast 2 (nur lesen)", "Gast (lesen und schreiben)" });
        grid->addWidget(new QLabel("Schutz des Administrators:"), 0, 0);
        grid->addWidget(cbAdminSchutz, 0, 1);
        grid->addWidget(new QLabel("Neuer Schutz:"), 1, 0);
        grid->addWidget(cbNeuerSchutz, 1, 1);
        grid->addWidget(new QLabel("Schutz des Geheimfachs:"), 2, 0);
        grid->addWidget(cbGeheimContainerSchutz, 2, 1);
        grid->addWidget(new QLabel("Zugang:"), 3, 0);
        grid->addWidget(cbUser, 3, 1);
        btnFromFileToPartition = named(new QPushButton("Abbild auf Partition zurückspielen"), "btnFromFileToPartition");
        btnFromPartitionToFile = named(new QPushButton("Partition in Abbild sichern"), "btnFromPartitionToFile");
        lblAdminRequired2 = named(new QLabel("Administratorrechte erforderlich"), "lblAdminRequired2");
        lblAdminRequired3 = named(new QLabel("Administratorrechte erforderlich"), "lblAdminRequired3");
        // The admin-required notes start hidden beside the two partition-image buttons in rows 4
        // and 5.
        lblAdminRequired2->hide();
        lblAdminRequired3->hide();
        grid->addWidget(btnFromPartitionToFile, 4, 0);
        grid->addWidget(lblAdminRequired2, 4, 1);
        grid->addWidget(btnFromFileToPartition, 5, 0);
        grid->addWidget(lblAdminRequired3, 5, 1);
        lblSmartCardReader = named(new QLabel(), "lblSmartCardReader");
        cbFirstSmartCard = named(new QCheckBox("Erste Velmorande Card verwenden"), "cbFirstSmartCard");
        btnSelectCardReader = named(new QPushButton("Kartenleser wählen..."), "btnSelectCardReader");
        btnPersonalizeSmartCard = named(new QPushButton("Karte personalisieren..."), "btnPersonalizeSmartCard");
        btnCopySmartCard = named(new QPushButton("Karte klonen..."), "btnCopySmartCard");
        cbEmergencySmartCard = named(new QCheckBox("Notfallkarte"), "cbEmergencySmartCard");
        // The card-reader controls continue the grid at rows 6 to 11 and are hidden as they are
        // placed.
        int row = 6;
        for (QWidget* w : std::initializer_list<QWidget*> { lblSmartCardReader, cbFirstSmartCard, btnSelectCardReader,
                 btnPersonalizeSmartCard, btnCopySmartCard, cbEmergencySmartCard }) {
            grid->addWidget(w, row++, 0, 1, 2);
            w->hide();
        }
        page->addLayout(grid);
        otsPKI = named(new QTabBar(), "otsPKI");
        // otsPKI has two named tabs, index 0 certificates and index 1 signing, unlike the
        // empty-captioned tab sets above.
        otsPKI->addTab("Zertifikate");
        otsPKI->addTab("Signieren");
        page->addWidget(otsPKI);
        pnlSignieren = named(new QWidget(), "pnlSignieren");
        page->addWidget(pnlSignieren);
        page->addStretch();
    }

    pnlEinstieg = named(new QWidget(), "pnlEinstieg");
    {
        auto* page = new QVBoxLayout(pnlEinstieg);
        pnlFirstStart = htmlLabel("<b>Willkommen bei Velmorande Quor</b><br>Erstellen Sie Ihr erstes Quor Laufwerk "
                                  "mit der Schaltfläche „Neues Laufwerk erstellen“.",
            "pnlFirstStart");
        // The first-start and new-version notes start hidden; the video link and the wizard frame
        // are visible.
        pnlFirstStart->hide();
        lblNewVersion = htmlLabel("<b>Eine neue Version ist verfügbar.</b>", "lblNewVersion");
        lblNewVersion->hide();
        hlblVideothek = htmlLabel("Videoanleitungen finden Sie in der Videothek.", "hlblVideothek");
        rgWizard = named(new QFrame(), "rgWizard");
        for (QWidget* w : std::initializer_list<QWidget*> { pnlFirstStart, lblNewVersion, hlblVideothek, rgWizard })
            page->addWidget(w);
        page->addStretch();
    }

    btnLoadAllChecked = named(new QPushButton("Markierte öffnen"), "btnLoadAllChecked");
    btnUnloadAllChecked = named(new QPushButton("Markierte schließen"), "btnUnloadAllChecked");
    btnLoadAllChecked->hide();
    btnUnloadAllChecked->hide();
    // Both buttons are added to the start page's layout after its stretch, so they sit below it,
    // hidden at first.
    pnlEinstieg->layout()->addWidget(btnLoadAllChecked);
    pnlEinstieg->layout()->addWidget(btnUnloadAllChecked);

    // Page numbers: 0 create, 1 settings, 2 tools, 3 and 4 home.
    pnlPages->addWidget(m_wizard);
    // The order fixes the stack indices: wizard 0, settings 1, tools 2 and the start page 3, the
    // value FCurrentPage starts with.
    pnlPages->addWidget(pnlEinstellungen);
    pnlPages->addWidget(pnlVerwalten);
    pnlPages->addWidget(pnlEinstieg);
}

void Tfmmain::buildStatusBar()
{
    statusPanel0 = htmlLabel(QString(), "statusPanel0");
    statusPanel0->setWordWrap(false);
    statusPanel1 = named(new QLabel(), "statusPanel1");
    statusPanel2 = named(new QLabel(), "statusPanel2");
    // Panels 0 and 1 and the hidden admin note are normal widgets on the left of the status bar;
    // statusPanel2 is permanent, so it sits at the right and temporary messages do not cover it.
    statusBar()->addWidget(statusPanel0);
    statusBar()->addWidget(statusPanel1);
    indiAdmin = named(new QLabel("Ohne Administratorrechte"), "indiAdmin");
    indiAdmin->hide();
    statusBar()->addWidget(indiAdmin);
    statusBar()->addPermanentWidget(statusPanel2);
}
