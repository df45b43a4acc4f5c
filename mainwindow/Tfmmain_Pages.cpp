// Pages of the main window: page switching and its buttons, the tools menu and tabs, the
// numbered-step highlighting of the tools pages, slot hints, web links and opening drives and
// folders in the file manager.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/EventHook.h"
#include "mainwindow/NamedWidget.h"
#include "mainwindow/FileManagerLauncher.h"
#include "mainwindow/MainWindowUtils.h"
#include "platform/DialogSeam.h"

#include <QAction>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using vmq::named;

// Style of the global button of the open page; ShowPage clears it on both the settings and the
// tools button, then sets it on the one whose page comes to the front.
const char* const kPageButtonStyle = "background-color: #3D518D; color: white;";
// Error text shown when the info label of a slot or the view button cannot open a drive in the
// file manager.
const QString kExplorerMissing = "Kann Explorer nicht finden!";

// A tools sub-page with its numbered steps; the labels are what the highlighting switches.
QWidget* stepPanel(const char* name, const QStringList& steps)
{
    // Builds one numbered label per step, followed by the step text. For name "pnlSichern" with
    // three steps, the labels read 1, 2, 3 and are named pnlSichernStep1 to pnlSichernStep3, since
    // number is already raised when the name is made, hence number - 1.
    auto* panel = named(new QWidget(), name);
    auto* column = new QVBoxLayout(panel);
    int number = 1;
    for (const QString& step : steps) {
        auto* row = new QHBoxLayout();
        auto* label = new QLabel(QString::number(number++));
        label->setObjectName(QString("%1Step%2").arg(name).arg(number - 1));
        // HighlightToolsStep restyles only labels carrying this property, so the step texts beside
        // them keep their own look.
        label->setProperty("numberedStep", true);
        label->setAlignment(Qt::AlignCenter);
        label->setFixedSize(24, 24);
        row->addWidget(label);
        row->addWidget(new QLabel(step), 1);
        column->addLayout(row);
    }
    column->addStretch();
    return panel;
}

// BuildToolsMenu matches caption against the tab texts of otsVerwaltung and appends lines to that
// tab's menu item. A caption with no matching tab adds nothing.
struct ToolsTabDescription {
    const char* caption;
    QStringList lines;
};

const ToolsTabDescription kToolsTabDescriptions[] = {
    { "Zugang", { "Passwort Ändern", "Anderen Zugang gewähren", "..." } },
    { "Schlüssel-Sicherung", { "Sichern oder Zurückspielen", "der Schlüsseldaten" } },
    { "Velmorande Card/Token", { "Velmorande Card verwalten", "PKCS#11 Geräte verwalten", "..." } },
    { "PKI", { "Zertifikate erzeugen", "Quor Laufwerke austauschen", "Quor Laufwerke signieren", "..." } },
    { "Partitionen", { "Partitionen sichern", "Partitionen zurückspielen" } },
    { "Wachsende Laufwerke", { "Wachsende Laufwerke kopieren", "und verschieben" } },
};

// Caption of the tab that LayoutToolsTabs adds when card or token support is on and removes when
// both are off.
const QString kCardTab = "Velmorande Card/Token";

} // namespace

// Needs box layouts on pnlGlobalNavButtons, pnlEinstieg and pnlVerwalten, and a grid layout on
// pnlAdditionalDriveTools, since each qobject_cast yields null for any other layout.
void Tfmmain::buildPagesArea()
{
    // Global navigation.
    auto* nav = qobject_cast<QBoxLayout*>(pnlGlobalNavButtons->layout());
    gCreate = named(new QPushButton("Erstellen"), "gCreate");
    gOpenClose = named(new QPushButton("Öffnen/Schließen"), "gOpenClose");
    gSleep = named(new QPushButton("Ruhen"), "gSleep");
    gClose = named(new QPushButton("Beenden"), "gClose");
    // Both buttons are inserted in front of the buttons already in the layout, gOpenClose at 0 and
    // gCreate at 1, while sleep and close go to the end.
    int at = 0;
    for (QPushButton* b : { gOpenClose, gCreate })
        nav->insertWidget(at++, b);
    nav->addWidget(gSleep);
    nav->addWidget(gClose);

    // Home page.
    auto* home = qobject_cast<QBoxLayout*>(pnlEinstieg->layout());
    auto* homeButtons = new QHBoxLayout();
    btnLaufwerkeeinbinden = named(new QPushButton("Laufwerke einbinden"), "btnLaufwerkeeinbinden");
    btnLaufwerkeVerwalten = named(new QPushButton("Laufwerke verwalten"), "btnLaufwerkeVerwalten");
    btnEinstellungen_ = named(new QPushButton("Einstellungen"), "btnEinstellungen_");
    btnRuhen = named(new QPushButton("Ruhen"), "btnRuhen");
    btnBeenden = named(new QPushButton("Beenden"), "btnBeenden");
    btnBacktoMainPage = named(new QPushButton("Zur Startseite"), "btnBacktoMainPage");
    for (QPushButton* b : { btnLaufwerkeeinbinden, btnLaufwerkeVerwalten, btnEinstellungen_, btnRuhen, btnBeenden })
        homeButtons->addWidget(b);
    home->insertLayout(0, homeButtons);
    HTMLabel6 = named(new QLabel("<a href=\"videothek\">Lernvideothek</a>"), "HTMLabel6");
    HTMLabel6->setTextFormat(Qt::RichText);
    home->addWidget(HTMLabel6);

    // Tools page: the steps of each tools sub-page, and their buttons.
    auto* tools = qobject_cast<QBoxLayout*>(pnlVerwalten->layout());
    pnlToolsPages = named(new QStackedWidget(), "pnlToolsPages");
    pnlLaufwerkschutz = stepPanel("pnlLaufwerkschutz",
        { "Quor Laufwerk wählen", "Zugang wählen", "Neuen Schutz festlegen" });
    pnlSicherung = named(new QWidget(), "pnlSicherung");
    {
        auto* column = new QVBoxLayout(pnlSicherung);
        otsBackup = named(new QTabBar(), "otsBackup");
        otsBackup->addTab("Sichern");
        otsBackup->addTab("Zurückspielen");
        auto* inner = named(new QStackedWidget(), "pnlSicherungPages");
        pnlSichern = stepPanel("pnlSichern", { "Quor Laufwerk wählen", "Sicherungsdatei festlegen", "Sichern" });
        pnlWiederherstellen = stepPanel("pnlWiederherstellen",
            { "Quor Laufwerk wählen", "Sicherungsdatei wählen", "Zurückspielen" });
        inner->addWidget(pnlSichern);
        inner->addWidget(pnlWiederherstellen);
        column->addWidget(otsBackup);
        column->addWidget(inner, 1);
    }
    pnlBackupPartition = stepPanel("pnlBackupPartition", { "Partition wählen", "Abbilddatei festlegen", "Sichern" });
    pnlRestorePartition = stepPanel("pnlRestorePartition", { "Abbilddatei wählen", "Partition wählen", "Zurückspielen" });
    pnlCopyExpandableVolumes = stepPanel("pnlCopyExpandableVolumes",
        { "Wachsendes Laufwerk wählen", "Ziel festlegen", "Kopieren" });
    for (QWidget* w : { pnlLaufwerkschutz, pnlSicherung, pnlBackupPartition, pnlRestorePartition,
             pnlCopyExpandableVolumes })
        pnlToolsPages->addWidget(w);
    auto* toolButtons = new QHBoxLayout();
    btnSchutz = named(new QPushButton("Zugangsschutz"), "btnSchutz");
    btnLaufwerkschutz = named(new QPushButton("Laufwerksschutz ändern"), "btnLaufwerkschutz");
    btnSicherung = named(new QPushButton("Schlüssel sichern"), "btnSicherung");
    btnTokenManager = named(new QPushButton("PKCS#11 Geräte verwalten..."), "btnTokenManager");
    lblNoToken = named(new QLabel("Keine PKCS#11 Unterstützung aktiviert"), "lblNoToken");
    lblNoSmartCard = named(new QLabel("Keine Velmorande Card Unterstützung"), "lblNoSmartCard");
    for (QWidget* w : std::initializer_list<QWidget*> { btnSchutz, btnLaufwerkschutz, btnSicherung, btnTokenManager,
             lblNoToken, lblNoSmartCard })
        toolButtons->addWidget(w);
    // The button row goes in at index 1 and the sub-page stack right after it, so items already at
    // those places move down.
    tools->insertLayout(1, toolButtons);
    tools->insertWidget(2, pnlToolsPages);

    // Drive tools panel.
    auto* driveTools = qobject_cast<QGridLayout*>(pnlAdditionalDriveTools->layout());
    btnInhaltAnsehen = named(new QPushButton("Inhalt ansehen..."), "btnInhaltAnsehen");
    AdvGlowButton1 = named(new QPushButton("X"), "AdvGlowButton1");
    AdvGlowButton1->setFixedWidth(28);
    // Adds a new row below the existing grid: the view button spans columns 0 to 2 and the narrow
    // X button takes column 3.
    const int row = driveTools->rowCount();
    driveTools->addWidget(btnInhaltAnsehen, row, 0, 1, 3);
    driveTools->addWidget(AdvGlowButton1, row, 3);

    pmTools = named(new QMenu(this), "pmTools");
    tmrTwinkle = named(new QTimer(this), "tmrTwinkle");
    // One shot of ten seconds; tmrTwinkleTimer then switches the step highlight off again.
    tmrTwinkle->setInterval(10000);
    tmrTwinkle->setSingleShot(true);
    connect(tmrTwinkle, &QTimer::timeout, this, &Tfmmain::tmrTwinkleTimer);

    // Menu actions (the tray menu shows them).
    acErstellen = named(new QAction("Erstellen", this), "acErstellen");
    acEinstellungen = named(new QAction("Einstellungen", this), "acEinstellungen");
    acVerwalten = named(new QAction("Verwalten", this), "acVerwalten");
    acOpen = named(new QAction("Öffnen", this), "acOpen");
    acRuhen = named(new QAction("Ruhen", this), "acRuhen");
    Anzeigen = named(new QAction("Anzeigen", this), "Anzeigen");
    Beenden = named(new QAction("Beenden", this), "Beenden");

    // The navigation table.
    const auto page = [this](QObject* control, int number) {
        if (auto* button = qobject_cast<QPushButton*>(control))
            connect(button, &QPushButton::clicked, this, [this, number] { ShowPage(number); });
        else if (auto* action = qobject_cast<QAction*>(control))
            connect(action, &QAction::triggered, this, [this, number] {
                // From the tray: the window comes back, the page switches in any case.
                if (!isVisible())
                    RestoreMainWindow();
                ShowPage(number);
            });
    };
    // btnNeuesLaufwerk belongs to the create wizard, which also picks the wizard kind.
    for (QObject* c : std::initializer_list<QObject*> { gCreate, acErstellen })
        page(c, 0);
    for (QObject* c : std::initializer_list<QObject*> { gSettings, btnEinstellungen_, acEinstellungen })
        page(c, 1);
    for (QObject* c : std::initializer_list<QObject*> { btnLaufwerkeVerwalten, acVerwalten })
        page(c, 2);
    for (QObject* c : std::initializer_list<QObject*> { gOpenClose, btnBacktoMainPage, Anzeigen })
        page(c, 3);
    for (QObject* c : std::initializer_list<QObject*> { btnLaufwerkeeinbinden, acOpen })
        page(c, 4);
    // Pops the tools menu up at the bottom left corner of the tools button.
    connect(gTools, &QPushButton::clicked, this, [this] { pmTools->popup(gTools->mapToGlobal(QPoint(0, gTools->height()))); });
    connect(btnSchutz, &QPushButton::clicked, this, [this] { FToolsSubPage = 1; });
    connect(btnLaufwerkschutz, &QPushButton::clicked, this, [this] { ShowToolsSubPage(2); });
    // Tab 1 of otsBackup is the restore tab, so the button opens sub-page 4 there and sub-page 3
    // on any other tab.
    connect(btnSicherung, &QPushButton::clicked, this, [this] { ShowToolsSubPage(otsBackup->currentIndex() == 1 ? 4 : 3); });
    connect(otsBackup, &QTabBar::tabBarClicked, this, &Tfmmain::otsBackupClick);
    connect(otsVerwaltung, &QTabBar::currentChanged, this, &Tfmmain::otsVerwaltungClick);
    for (QPushButton* b : { gClose, btnBeenden })
        connect(b, &QPushButton::clicked, this, &QWidget::close);
    connect(Beenden, &QAction::triggered, this, &QWidget::close);
    for (QPushButton* b : { gSleep, btnRuhen })
        connect(b, &QPushButton::clicked, this, &Tfmmain::SleepToTray);
    // When the window is already hidden this does nothing, so no further tray balloon is used up.
    connect(acRuhen, &QAction::triggered, this, [this] {
        if (isVisible())
            SleepToTray();
    });
    // Without a selected slot (FSelectedSlot is -1) the X button does nothing; otherwise it
    // unchecks that slot's button and hands the slot to DrivesButtonClick.
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] {
        if (FSelectedSlot < 0)
            return;
        SlotButtons[FSelectedSlot]->setChecked(false);
        DrivesButtonClick(FSelectedSlot);
    });
    connect(btnInhaltAnsehen, &QPushButton::clicked, this, &Tfmmain::btnAnsehenClick);
    connect(HTMLabel6, &QLabel::linkActivated, this, [this] { OpenWebLink(FCompany.VideoTutorial, true); });
    connect(hlblVideothek, &QLabel::linkActivated, this, [this] { OpenWebLink(FCompany.VideoTutorial, true); });
    // Returns false so the release still reaches the indicator's own handling after the question.
    new vmq::EventHook(indiAdmin, [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease)
            indiAdminClick();
        return false;
    });

    // Slot buttons: their hints; info labels of open drives open them in the file manager.
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        // Returning true for tooltip events keeps Qt's own tooltip from showing. The hint text
        // changes with whether the slot holds a drive.
        new vmq::EventHook(SlotButtons[i], [this, i](QEvent* event) {
            if (event->type() != QEvent::ToolTip)
                return false;
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), SlotHint(i), SlotButtons[i]);
            return true;
        });
        // Only an occupied slot reacts. OpenSlotInFileManager reports false only when the launcher
        // fails, and only then is the error shown.
        new vmq::EventHook(hlbInfos[i], [this, i](QEvent* event) {
            if (event->type() == QEvent::MouseButtonRelease && !FSlots[i].IsFree() && !OpenSlotInFileManager(i))
                ShowErrorMessage(kExplorerMissing);
            return false;
        });
    }
    SetupSlotDropTargets();
}

// Pages 3 and 4 both bring the home panel to the front, since front starts there and only 0, 1 and
// 2 change it. Settings are saved whenever the old page is 1 or 2, even if the same page is shown
// again.
void Tfmmain::ShowPage(int page)
{
    // Pages: 0 create, 1 settings, 2 tools, 3 and 4 home. Leaving the settings or the tools
    // page keeps what was changed there.
    FPreviousPage = FCurrentPage;
    if (FCurrentPage == 1 || FCurrentPage == 2)
        SaveSettings();
    // Both page buttons lose their mark first, so at most one is marked after the switch.
    gSettings->setStyleSheet(QString());
    gTools->setStyleSheet(QString());
    QWidget* front = pnlEinstieg;
    if (page == 0) {
        front = m_wizard;
    } else if (page == 1) {
        front = pnlEinstellungen;
        gSettings->setStyleSheet(kPageButtonStyle);
    } else if (page == 2) {
        front = pnlVerwalten;
        pnlToolsPages->setCurrentWidget(pnlLaufwerkschutz);
        gTools->setStyleSheet(kPageButtonStyle);
    }
    pnlPages->setCurrentWidget(front);
    // The tabs are laid out and the highlight shown only after the tools panel is in front.
    if (page == 2) {
        LayoutToolsTabs();
        HighlightToolsStep(FToolsSubPage, true);
    }
    FCurrentPage = page;
    // The global navigation is hidden only while the create wizard (page 0) is shown.
    pnlGlobalNav->setVisible(page != 0);
}

// Sub-page 2 is drive protection, 3 is backup and 4 is restore of the key data. Other numbers
// change no panel but are still stored and passed to HighlightToolsStep.
void Tfmmain::ShowToolsSubPage(int subPage)
{
    if (subPage == 2) {
        pnlToolsPages->setCurrentWidget(pnlLaufwerkschutz);
    } else if (subPage == 3 || subPage == 4) {
        pnlToolsPages->setCurrentWidget(pnlSicherung);
        // The backup and restore panels sit in the inner stack built in buildPagesArea, which
        // became their parent when they were added to it.
        auto* inner = qobject_cast<QStackedWidget*>(pnlSichern->parentWidget());
        inner->setCurrentWidget(subPage == 3 ? pnlSichern : pnlWiederherstellen);
    }
    FToolsSubPage = subPage;
    HighlightToolsStep(subPage, true);
}

void Tfmmain::otsBackupClick(int index)
{
    // tabBarClicked also reports -1 for a click beside the tabs; that case changes nothing.
    if (index == 0 || index == 1)
        ShowToolsSubPage(index == 0 ? 3 : 4);
}

void Tfmmain::otsVerwaltungClick(int index)
{
    // Each management tab shows its sub-page; the others (card, certificates) have panels of
    // their own areas.
    const QString caption = otsVerwaltung->tabText(index);
    if (caption == "Zugang")
        ShowToolsSubPage(2);
    else if (caption == "Schlüssel-Sicherung")
        ShowToolsSubPage(otsBackup->currentIndex() == 1 ? 4 : 3);
    else if (caption == "Partitionen") {
        pnlToolsPages->setCurrentWidget(pnlBackupPartition);
        // Partitions start at the backup panel (7); 8 is the restore panel, which
        // HighlightToolsStep also knows.
        FToolsSubPage = 7;
        HighlightToolsStep(7, true);
    } else if (caption == "Wachsende Laufwerke") {
        pnlToolsPages->setCurrentWidget(pnlCopyExpandableVolumes);
        FToolsSubPage = 9;
        HighlightToolsStep(9, true);
    }
}

// Sub-pages without a step panel return before the timer is touched. Each highlight restarts the
// ten-second timer, so the highlight goes off ten seconds after the last call.
void Tfmmain::HighlightToolsStep(int subPage, bool on)
{
    QWidget* panel = nullptr;
    switch (subPage) {
    case 2: panel = pnlLaufwerkschutz; break;
    case 3: panel = pnlSichern; break;
    case 4: panel = pnlWiederherstellen; break;
    case 7: panel = pnlBackupPartition; break;
    case 8: panel = pnlRestorePartition; break;
    case 9: panel = pnlCopyExpandableVolumes; break;
    default: return;
    }
    // Also finds labels in nested layouts, since findChildren searches all descendants of the
    // panel.
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (!label->property("numberedStep").toBool())
            continue;
        label->setProperty("highlighted", on);
        label->setStyleSheet(on ? "background-color: #F0A030; color: white; border-radius: 12px; font-weight: bold;"
                                : "background-color: #3D518D; color: white; border-radius: 12px;");
    }
    if (on)
        tmrTwinkle->start();
}

// Switches off the sub-page stored at timeout time, which is the last one shown by
// ShowToolsSubPage or otsVerwaltungClick.
void Tfmmain::tmrTwinkleTimer()
{
    tmrTwinkle->stop();
    HighlightToolsStep(FToolsSubPage, false);
}

// Rebuilt from scratch from the current tabs. For the partitions tab the item text reads
// "Partitionen", "Partitionen sichern" and "Partitionen zurückspielen" on three lines.
void Tfmmain::BuildToolsMenu()
{
    pmTools->clear();
    for (int i = 0; i < otsVerwaltung->count(); ++i) {
        const QString caption = otsVerwaltung->tabText(i);
        QStringList text = { caption };
        for (const ToolsTabDescription& d : kToolsTabDescriptions) {
            // Captions are stored as UTF-8 bytes with umlauts, so they are converted before
            // comparing with the tab text.
            if (caption == QString::fromUtf8(d.caption))
                text << d.lines;
        }
        QAction* item = pmTools->addAction(otsVerwaltung->tabIcon(i), text.join('\n'));
        item->setData(i);
        // A tab that LayoutToolsTabs disabled (partitions without admin rights) gives a disabled
        // menu item too.
        item->setEnabled(otsVerwaltung->isTabEnabled(i));
        connect(item, &QAction::triggered, this, [this, caption] {
            ShowPage(2);
            // ShowPage(2) relays out the tabs, so the index captured when the menu was built may
            // be stale; the caption is looked up again. otsVerwaltungChanging may refuse the
            // switch.
            const int index = vmq::TabIndexByCaption(otsVerwaltung, caption);
            if (index < 0 || !otsVerwaltungChanging(index))
                return;
            otsVerwaltung->setCurrentIndex(index);
            // currentChanged only fires when the index changes, so this call shows the sub-page
            // even when the tab was already current.
            otsVerwaltungClick(index);
        });
    }
}

void Tfmmain::LayoutToolsTabs()
{
    lblNoToken->setVisible(!FTokenSupport);
    btnTokenManager->setVisible(FTokenSupport);
    btnNeuesLaufwerk->setVisible(true);
    gSettings->setVisible(true);
    // Tabs that went missing come back at their places.
    const auto ensure = [this](const QString& caption, bool first) {
        if (vmq::TabIndexByCaption(otsVerwaltung, caption) >= 0)
            return;
        const int index = first ? 0 : vmq::TabIndexByCaption(otsVerwaltung, "Zugang") + 1;
        otsVerwaltung->insertTab(index, caption);
        if (caption == "Partitionen" && !FIsAdministrator) {
            otsVerwaltung->setTabEnabled(index, false);
            otsVerwaltung->setTabTextColor(index, Qt::red);
        }
    };
    // Each later insert lands right after "Zugang", ahead of the earlier ones. With only "Zugang"
    // present at 0, the order becomes Zugang, Partitionen, Schlüssel-Sicherung, PKI.
    ensure("PKI", false);
    ensure("Schlüssel-Sicherung", false);
    ensure("Partitionen", false);
    ensure("Zugang", true);
    const int cardTab = vmq::TabIndexByCaption(otsVerwaltung, kCardTab);
    // The card tab is appended at the end when either kind of support is on and taken out when
    // both are off.
    if (FCardSupport || FTokenSupport) {
        btnPersonalizeSmartCard->setVisible(FCardSupport);
        btnCopySmartCard->setVisible(FCardSupport);
        btnTokenManager->setVisible(FTokenSupport);
        lblNoSmartCard->setVisible(!FCardSupport);
        if (cardTab < 0)
            otsVerwaltung->addTab(kCardTab);
    } else {
        if (cardTab >= 0)
            otsVerwaltung->removeTab(cardTab);
        btnPersonalizeSmartCard->hide();
        btnCopySmartCard->hide();
        lblNoSmartCard->show();
    }
    // Selecting the first tab goes through currentChanged to otsVerwaltungClick when the index
    // actually changes.
    if (otsVerwaltung->count() > 0)
        otsVerwaltung->setCurrentIndex(0);
    if (otsPKI->count() > 0)
        otsPKI->setCurrentIndex(0);
}

// Occupied slots get the hint for a loaded drive, free slots the hint for choosing and loading
// one.
QString Tfmmain::SlotHint(int slot) const
{
    if (!FSlots[slot].IsFree()) {
        return "<b>Linksklick</b><br>Weitere Funktionen für geladenes Laufwerk<br><b>Rechtsklick</b><br>Laufwerk wird "
               "geschlossen<br><b>Rechtsklick+STRG-Taste</b><br>Laufwerk wird als Favorit übernommen";
    }
    return "<b>Linksklick</b><br>Existierendes Quor Laufwerk wählen. Laden mit festgelegtem "
           "Laufwerksbuchstaben<br><b>Linksklick+STRG-Taste</b><br><u>Dialog</u>: Datei oder Partition wählen, "
           "Laufwerksbuchstabe festlegen oder Neuerstellen";
}

namespace {

// Built anew on each call, so changed alternative file-manager options apply to the next opening.
// A starter set on the window is passed on to the launcher.
vmq::FileManagerLauncher launcherOf(const Tfmmain& w)
{
    vmq::FileManagerLauncher launcher(w.FOptions.AltExplorer, w.FOptions.AltParams);
    if (w.FFileManagerStarter)
        launcher.SetStarter(w.FFileManagerStarter);
    return launcher;
}

} // namespace

bool Tfmmain::OpenInFileManager(const QString& folder)
{
    return launcherOf(*this).OpenFolder(folder);
}

bool Tfmmain::OpenSlotInFileManager(int slot)
{
    // Out-of-range slots and slots without a letter give true, so callers, which warn only on
    // false, show no error.
    if (slot < 0 || slot >= vmq::SlotTable::Count)
        return true;
    const std::string& letter = FSlots[slot].Letter;
    if (letter.empty())
        return true;
    // Only the first character of the stored letter is handed to the launcher.
    return launcherOf(*this).OpenLetter(letter[0]);
}

void Tfmmain::btnAnsehenClick()
{
    if (FSelectedSlot >= 0 && !OpenSlotInFileManager(FSelectedSlot))
        ShowErrorMessage(kExplorerMissing);
}

void Tfmmain::OpenWebLink(const QString& address, bool askForConnection)
{
    if (askForConnection)
        InformWithDontShowAgain("Stellen Sie bitte sicher, dass eine Verbindung zum Internet besteht. Betätigen Sie "
                                "anschließend die OK Schaltfläche!",
            2);
    const QUrl url(address);
    // FUrlOpener, when set, takes the place of the desktop services for opening the address.
    const bool opened = FUrlOpener ? FUrlOpener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        ShowErrorMessage("Die Webseite von Velmorande kann nicht erreicht werden.<br>Bitte prüfen Sie Ihre "
                         "Internetverbindung.");
}

void Tfmmain::SleepToTray()
{
    TrayIcon->show();
    // The balloon shows at most five times, since FBalloonCount is only raised here; the tray icon
    // is shown before the window hides so the program stays reachable.
    if (FBalloonCount < 5) {
        ++FBalloonCount;
        TrayIcon->showMessage("Velmorande Quor", "Sie können die Funktionen jetzt über dieses Symbol erreichen",
            QSystemTrayIcon::Information, 10000);
    }
    hide();
}

void Tfmmain::indiAdminClick()
{
    if (AskQuestion("Soll versucht werden, Velmorande Quor mit höheren Rechten zu starten?") != vmq::mrYes)
        return;
    FElevatedAction = "none";
    FRestartRequested = true;
    const bool wasEnding = FSessionEnding;
    // With FSessionEnding set, closing for the restart goes without the close question; it is put
    // back if the restart cannot be started, so a normal close asks again.
    FSessionEnding = true; // no close question for the hand-over
    if (!RestartElevated(false))
        FSessionEnding = wasEnding;
}
