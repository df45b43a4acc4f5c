// The tools page: tabs, their numbered-step sub-pages and their highlighting, the tools menu,
// the protection choices and the user's identity.

#include "mainwindow/tools/ToolsPage.h"

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/StruckOutTabs.h"
#include "mainwindow/tools/DriveAccessPage.h"
#include "mainwindow/tools/ExpandableCopyPage.h"
#include "mainwindow/common/UpkeepPageWidgets.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/tools/ToolsTabPanels.h"
#include "mainwindow/common/WidgetNames.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <initializer_list>

using vmq::named;

namespace {

// The captions double as the keys of `m_tabPanels`, and `otsVerwaltungClick` compares tab texts
// against these same strings.
const QString kCardTab = "Velmorande Card/Token";
const QString kAccessTab = "Zugang";
const QString kKeyBackupTab = "Schlüssel-Sicherung";
const QString kPkiTab = "PKI";
const QString kPartitionTab = "Partitionen";
const QString kExpandableTab = "Wachsende Laufwerke";
// A fixed tab position, used by `RestrictToUser` instead of a lookup by caption.
const int kPartitionsTab = 4;

// A tools sub-page with its numbered steps; the labels are what the highlighting switches.
QWidget* stepPanel(const char* name, const QStringList& steps)
{
    // The panel is created without a parent; it gets one when it is added to a layout or stacked
    // widget.
    auto* panel = named(new QWidget(), name);
    auto* column = new QVBoxLayout(panel);
    int number = 1;
    for (const QString& step : steps) {
        auto* row = new QHBoxLayout();
        // `number++` hands the current number to the label, so `number - 1` below is that same
        // number. Example: the second step of "pnlSichern" gets the text "2" and the name
        // "pnlSichernStep2".
        auto* label = new QLabel(QString::number(number++));
        label->setObjectName(QString("%1Step%2").arg(name).arg(number - 1));
        // `HighlightToolsStep` styles only labels that carry this property; the step texts beside
        // them have no such property and keep their style.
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

struct ToolsTabDescription {
    const char* caption;
    QStringList lines;
};

// Matched to tabs by caption in `BuildToolsMenu`; each caption's lines become the tooltip and the
// status tip of its menu item.
const ToolsTabDescription kToolsTabDescriptions[] = {
    { "Zugang", { "Passwort Ändern", "Anderen Zugang gewähren", "..." } },
    { "Schlüssel-Sicherung", { "Sichern oder Zurückspielen", "der Schlüsseldaten" } },
    { "Velmorande Card/Token", { "Velmorande Card verwalten", "PKCS#11 Geräte verwalten", "..." } },
    { "PKI", { "Zertifikate erzeugen", "Quor Laufwerke austauschen", "Quor Laufwerke signieren", "..." } },
    { "Partitionen", { "Partitionen sichern", "Partitionen zurückspielen" } },
    { "Wachsende Laufwerke", { "Wachsende Laufwerke kopieren", "und verschieben" } },
};

} // namespace

ToolsPage::ToolsPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::KeyArea& keys, vmq::Desktop& desktop,
    vmq::DriveChooser& chooser, vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, QWidget* certificatePage,
    QWidget* parent)
    : QWidget(parent)
    , m_desktop(desktop)
    , m_messages(messages)
    , m_slots(slotTable)
    , m_certificatePage(certificatePage)
{
    // All six tabs start without captions; `CaptionTabs` names them later. Until then
    // `ShowCurrentTabPanel` looks up an empty caption.
    setObjectName("pnlVerwalten");
    auto* page = new QVBoxLayout(this);
    otsVerwaltung = named(new QTabBar(), "otsVerwaltung");
    for (int i = 0; i < 6; ++i)
        otsVerwaltung->addTab(QString());
    page->addWidget(otsVerwaltung);
    m_tabPanels = new ToolsTabPanels(this);
    page->addWidget(m_tabPanels, 1);
    // The order matters. The buttons go into the columns first, so they sit above the sub-pages.
    // `buildProtectionGrid` adds rows to the partition panels made by `buildSubPages`. The access
    // page needs the combos made by `buildProtectionGrid`.
    buildToolButtons();
    buildSubPages();
    buildProtectionGrid();
    buildCertificatePanel();
    // Stretches are added after all content so that each column's widgets stay at the top.
    for (const QString& tab : { kAccessTab, kKeyBackupTab, kCardTab, kPkiTab, kPartitionTab, kExpandableTab })
        m_tabPanels->Column(tab)->addStretch();
    // The access and copy pages fill the step panels that were already placed in the tab columns;
    // their rows follow the step labels.
    m_access = new DriveAccessPage(engine, drives, keys, chooser, m_messages, m_slots, pnlLaufwerkschutz, cbAdminSchutz,
        cbUser, cbGeheimContainerSchutz, cbNeuerSchutz);
    m_expandableCopy = new ExpandableCopyPage(engine, drives, chooser, m_messages, m_slots, pnlCopyExpandableVolumes);

    pmTools = named(new QMenu(this), "pmTools");
    tmrTwinkle = named(new QTimer(this), "tmrTwinkle");
    // Single shot, 10 seconds: a highlight switched on by `ShowToolsSubPage` goes off once, 10
    // seconds after the latest sub-page was shown.
    tmrTwinkle->setInterval(10000);
    tmrTwinkle->setSingleShot(true);
    connect(tmrTwinkle, &QTimer::timeout, this, &ToolsPage::tmrTwinkleTimer);
    connect(otsVerwaltung, &QTabBar::currentChanged, this, &ToolsPage::otsVerwaltungClick);
    // The partitions tab is refused without administrator rights, even while it is disabled.
    new vmq::EventHook(otsVerwaltung, [this](QEvent* event) {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        // Only a press on a tab counts. A press on empty bar space gives index -1 and passes.
        const int index = otsVerwaltung->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        return index >= 0 && !otsVerwaltungChanging(index);
    });
}

void ToolsPage::buildToolButtons()
{
    btnSchutz = named(new QPushButton("Zugangsschutz"), "btnSchutz");
    btnLaufwerkschutz = named(new QPushButton("Laufwerksschutz ändern"), "btnLaufwerkschutz");
    btnSicherung = named(new QPushButton("Schlüssel sichern"), "btnSicherung");
    btnTokenManager = named(new QPushButton("Velmorande Token Manager"), "btnTokenManager");
    btnTokenManager->setToolTip("Ruft den Token Manager auf");
    connect(btnTokenManager, &QPushButton::clicked, this, &ToolsPage::tokenManagerClicked);
    lblNoToken = named(new QLabel("\r\nKeine Token - Unterstützung"), "lblNoToken");
    lblNoSmartCard = named(new QLabel("Keine Velmorande Card Unterstützung"), "lblNoSmartCard");
    // Each call adds one row to the named tab's column, with the widgets on the left and a stretch
    // pushing them together.
    const auto buttonRow = [this](const QString& tab, std::initializer_list<QWidget*> widgets) {
        auto* row = new QHBoxLayout();
        for (QWidget* w : widgets)
            row->addWidget(w);
        row->addStretch();
        m_tabPanels->Column(tab)->addLayout(row);
    };
    buttonRow(kAccessTab, { btnSchutz, btnLaufwerkschutz });
    buttonRow(kKeyBackupTab, { btnSicherung });
    buttonRow(kCardTab, { btnTokenManager, lblNoToken, lblNoSmartCard });
    connect(btnSchutz, &QPushButton::clicked, this, [this] { FToolsSubPage = 1; });
    connect(btnLaufwerkschutz, &QPushButton::clicked, this, [this] { ShowToolsSubPage(2); });
    // Opens the key-backup sub-page that matches the backup tab bar: 4 when "Zurückspielen" is
    // selected, otherwise 3.
    connect(btnSicherung, &QPushButton::clicked, this, [this] { ShowToolsSubPage(otsBackup->currentIndex() == 1 ? 4 : 3); });
}

void ToolsPage::buildSubPages()
{
    pnlLaufwerkschutz = stepPanel("pnlLaufwerkschutz", { "Quor Laufwerk wählen", "Zugang wählen", "Neuen Schutz festlegen" });
    auto* accessCaption = named(new QLabel("Zugang für ein Laufwerk ändern"), "lblLaufwerkschutz");
    QFont bold = accessCaption->font();
    bold.setBold(true);
    accessCaption->setFont(bold);
    // The bold caption goes above the numbered steps because it is inserted at position 0 of the
    // panel's column.
    qobject_cast<QVBoxLayout*>(pnlLaufwerkschutz->layout())->insertWidget(0, accessCaption);
    pnlSicherung = named(new QWidget(), "pnlSicherung");
    auto* column = new QVBoxLayout(pnlSicherung);
    otsBackup = named(new QTabBar(), "otsBackup");
    otsBackup->addTab("Sichern");
    otsBackup->addTab("Zurückspielen");
    // The stacked widget becomes the parent of the two backup panels. `ShowToolsSubPage` finds it
    // later through `pnlSichern->parentWidget()`.
    auto* inner = named(new QStackedWidget(), "pnlSicherungPages");
    pnlSichern = stepPanel("pnlSichern", { "Quor Laufwerk wählen", "Sicherungsdatei festlegen", "Sichern" });
    pnlWiederherstellen = stepPanel("pnlWiederherstellen", { "Quor Laufwerk wählen", "Sicherungsdatei wählen", "Zurückspielen" });
    inner->addWidget(pnlSichern);
    inner->addWidget(pnlWiederherstellen);
    column->addWidget(otsBackup);
    column->addWidget(inner, 1);
    pnlBackupPartition = stepPanel("pnlBackupPartition", { "Partition wählen", "Abbilddatei festlegen", "Sichern" });
    pnlRestorePartition = stepPanel("pnlRestorePartition", { "Abbilddatei wählen", "Partition wählen", "Zurückspielen" });
    pnlCopyExpandableVolumes = stepPanel("pnlCopyExpandableVolumes", { "Wachsendes Laufwerk wählen", "Ziel festlegen", "Kopieren" });
    pnlPartitions = named(new QWidget(), "pnlPartitions");
    auto* partitionColumn = new QVBoxLayout(pnlPartitions);
    otsPartition = named(new QTabBar(), "otsPartition");
    otsPartition->addTab("Sichern");
    otsPartition->addTab("Zurückspielen");
    // In the same way, the partition panels' parent is this stacked widget, which
    // `ShowToolsSubPage` reaches through `pnlBackupPartition->parentWidget()`.
    auto* partitionPages = named(new QStackedWidget(), "pnlPartitionPages");
    partitionPages->addWidget(pnlBackupPartition);
    partitionPages->addWidget(pnlRestorePartition);
    partitionColumn->addWidget(otsPartition);
    partitionColumn->addWidget(partitionPages, 1);
    m_tabPanels->Column(kAccessTab)->addWidget(pnlLaufwerkschutz);
    m_tabPanels->Column(kKeyBackupTab)->addWidget(pnlSicherung, 1);
    m_tabPanels->Column(kPartitionTab)->addWidget(pnlPartitions, 1);
    m_tabPanels->Column(kExpandableTab)->addWidget(pnlCopyExpandableVolumes);
    // Every change of tab, by mouse or keyboard, brings its panel.
    connect(otsBackup, &QTabBar::currentChanged, this, &ToolsPage::otsBackupClick);
    connect(otsPartition, &QTabBar::currentChanged, this, &ToolsPage::otsPartitionTabClick);
}

void ToolsPage::buildProtectionGrid()
{
    cbAdminSchutz = named(new QComboBox(), "cbAdminSchutz");
    cbNeuerSchutz = named(new QComboBox(), "cbNeuerSchutz");
    cbGeheimContainerSchutz = named(new QComboBox(), "cbGeheimContainerSchutz");
    cbUser = named(new QComboBox(), "cbUser");
    for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz })
        combo->addItems({ "Passwort", "Schlüsseldatei" });
    // The item order matches `TDriveKeyChange::User`, so the selected index is the user number
    // passed on.
    cbUser->addItems({ "Administrator", "Geheimfach", "Gast 1 nur Lesen", "Gast 2 nur Lesen", "Gast 3 Lesen/Schreiben" });
    // The partition pages place the image buttons; until then (and without them) the page owns them.
    btnFromFileToPartition = named(new QPushButton("Abbild auf Partition zurückspielen", this), "btnFromFileToPartition");
    btnFromPartitionToFile = named(new QPushButton("Partition in Abbild sichern", this), "btnFromPartitionToFile");
    lblAdminRequired2 = named(new QLabel("Administartorrechte nötig"), "lblAdminRequired2");
    lblAdminRequired3 = named(new QLabel("Administartorrechte nötig"), "lblAdminRequired3");
    lblAdminRequired2->hide();
    lblAdminRequired3->hide();
    // The image buttons and their notes sit on the partition pages.
    vmq::AddPageRow(pnlBackupPartition, { lblAdminRequired2 });
    vmq::AddPageRow(pnlRestorePartition, { lblAdminRequired3 });
    lblSmartCardReader = named(new QLabel(), "lblSmartCardReader");
    lblSmartCardReader->setTextFormat(Qt::PlainText); // the reader's name, never markup
    btnSelectCardReader = named(new QPushButton("Kartenleser wählen..."), "btnSelectCardReader");
    btnPersonalizeSmartCard = named(new QPushButton("Karte personalisieren..."), "btnPersonalizeSmartCard");
    btnCopySmartCard = named(new QPushButton("Karte klonen..."), "btnCopySmartCard");
    lblInfoSmartCard = named(new QLabel("Sie können Nutzerinformationen speichern, eine PIN und Master PIN "
                                        "festlegen/ändern, Schlüssel löschen und Velmorande Cards klonen (duplizieren)."),
        "lblInfoSmartCard");
    lblInfoSmartCard->setWordWrap(true);
    // The card widgets start hidden; `LayoutToolsTabs` shows those that fit the card support
    // found.
    for (QWidget* w : std::initializer_list<QWidget*> { lblSmartCardReader, btnSelectCardReader, btnPersonalizeSmartCard,
             btnCopySmartCard, lblInfoSmartCard }) {
        m_tabPanels->Column(kCardTab)->addWidget(w);
        w->hide();
    }
    // Shown with and without card support: a token needs its PKCS#11 library chosen first.
    stInfoSmartCard = vmq::htmlLabel(
        "<B><FONT color=\"#FF0000\">HINWEIS</FONT></B>: Unterstützt werden alle SmartCard Lesegeräte, die den PC/SC "
        "(Personal Computer/Smart Card) Standard unterstützen. Sie benötigen zusätzlich eine <B>Velmorande Card</B>."
        "<br><br>Velmorande Quor unterstützt <b>Tokens</b> zahlreicher Hersteller. Damit eine Unterstützung möglich "
        "ist, müssen Sie in Velmorande Quor unter <i>Einstellungen - SmartCard/Token</i> die s.g. PKCS11 Bibliothek "
        "(DLL) angeben. Sofern Sie nicht wissen, um welche Bibliothek es sich handelt, konsultieren Sie bitte den "
        "Hersteller Ihres Tokens.",
        "stInfoSmartCard");
    m_tabPanels->Column(kCardTab)->addWidget(stInfoSmartCard);
}

void ToolsPage::buildCertificatePanel()
{
    // The certificate page comes in finished from outside and is placed whole into the PKI column.
    QVBoxLayout* page = m_tabPanels->Column(kPkiTab);
    page->addWidget(m_certificatePage);
}

void ToolsPage::ShowFirstSubPage()
{
    m_tabPanels->Show(kAccessTab);
}

void ToolsPage::ShowCurrentTabPanel()
{
    m_tabPanels->Show(otsVerwaltung->tabText(otsVerwaltung->currentIndex()));
}

void ToolsPage::ShowToolsSubPage(int subPage)
{
    // The sub-page numbers map to panels as follows: 2 is access, 3 and 4 are backup and restore,
    // 7 and 8 are partition backup and restore, and 9 is the growing-drive copy. Any other number
    // changes no panel but is still stored.
    if (subPage == 2) {
        m_tabPanels->Show(kAccessTab);
    } else if (subPage == 3 || subPage == 4) {
        m_tabPanels->Show(kKeyBackupTab);
        // The backup tab bar is not moved here. When the call comes from `otsBackupClick`, the bar
        // already shows the right tab.
        auto* inner = qobject_cast<QStackedWidget*>(pnlSichern->parentWidget());
        inner->setCurrentWidget(subPage == 3 ? pnlSichern : pnlWiederherstellen);
    } else if (subPage == 7 || subPage == 8) {
        m_tabPanels->Show(kPartitionTab);
        auto* inner = qobject_cast<QStackedWidget*>(pnlBackupPartition->parentWidget());
        inner->setCurrentWidget(subPage == 7 ? pnlBackupPartition : pnlRestorePartition);
        // Without the blocker, `setCurrentIndex` would fire `otsPartitionTabClick`, which calls
        // this method again for the same sub-page.
        const QSignalBlocker already(otsPartition); // the sub-page is being shown here
        otsPartition->setCurrentIndex(subPage == 7 ? 0 : 1);
    } else if (subPage == 9) {
        m_tabPanels->Show(kExpandableTab);
    }
    // Stored so that the timer later switches off the highlight of this sub-page and no other.
    FToolsSubPage = subPage;
    HighlightToolsStep(subPage, true);
}

void ToolsPage::otsBackupClick(int index)
{
    // Tab 0 opens backup (3) and tab 1 opens restore (4); index -1 from an emptied bar is ignored.
    if (index == 0 || index == 1)
        ShowToolsSubPage(index == 0 ? 3 : 4);
}

void ToolsPage::otsVerwaltungClick(int index)
{
    // Each management tab shows its sub-page; the card and certificate tabs have panels of their own.
    const QString caption = otsVerwaltung->tabText(index);
    // The panel is shown for every caption, including the card and PKI tabs, which have no
    // numbered sub-page to highlight.
    m_tabPanels->Show(caption);
    if (caption == "Zugang")
        ShowToolsSubPage(2);
    else if (caption == "Schlüssel-Sicherung")
        ShowToolsSubPage(otsBackup->currentIndex() == 1 ? 4 : 3);
    else if (caption == "Partitionen") {
        // Without administrator rights the partition pages stay closed.
        if (m_desktop.IsAdministrator())
            ShowToolsSubPage(otsPartition->currentIndex() == 1 ? 8 : 7);
    } else if (caption == "Wachsende Laufwerke")
        ShowToolsSubPage(9);
}

// Tab 0 opens partition backup (7) and tab 1 opens partition restore (8); any other index does
// nothing.
void ToolsPage::otsPartitionTabClick(int index)
{
    if (index == 0 || index == 1)
        ShowToolsSubPage(index == 0 ? 7 : 8);
}

// Gives the same mapping from number to panel as `HighlightToolsStep`; numbers without a panel
// give null.
QWidget* ToolsPage::SubPagePanel(int subPage) const
{
    switch (subPage) {
    case 2: return pnlLaufwerkschutz;
    case 3: return pnlSichern;
    case 4: return pnlWiederherstellen;
    case 7: return pnlBackupPartition;
    case 8: return pnlRestorePartition;
    case 9: return pnlCopyExpandableVolumes;
    default: return nullptr;
    }
}

bool ToolsPage::ShowToolsTab(const QString& caption)
{
    // Returns false when no tab carries that caption, for example the card tab after it was
    // removed.
    const int index = vmq::TabIndexByCaption(otsVerwaltung, caption);
    if (index < 0)
        return false;
    otsVerwaltung->setCurrentIndex(index);
    // Called directly as well because `currentChanged` does not fire when the tab is already
    // current, and the panel must still be shown.
    otsVerwaltungClick(index);
    return true;
}

bool ToolsPage::otsVerwaltungChanging(int index)
{
    // The change is allowed to anyone with administrator rights, to any tab other than
    // "Partitionen", and always before the window has been activated once. Only the partitions tab
    // is refused, and only afterwards.
    if (m_desktop.IsAdministrator() || !m_activatedOnce || otsVerwaltung->tabText(index) != "Partitionen")
        return true;
    // Offers the restart and refuses the change whatever the user answers.
    m_desktop.OfferElevatedRestart("b");
    return false;
}

void ToolsPage::HighlightToolsStep(int subPage, bool on)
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
    // `findChildren` searches the whole subtree, so step labels nested in row layouts inside the
    // panel are found.
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (!label->property("numberedStep").toBool())
            continue;
        label->setProperty("highlighted", on);
        label->setStyleSheet(on ? "background-color: #F0A030; color: white; border-radius: 12px; font-weight: bold;"
                                : "background-color: #3D518D; color: white; border-radius: 12px;");
    }
    // Each highlight restarts the 10-second timer, so the most recent sub-page gets the full time.
    if (on)
        tmrTwinkle->start();
}

void ToolsPage::tmrTwinkleTimer()
{
    // The stop is redundant for a single-shot timer but harmless; the highlight of `FToolsSubPage`
    // then goes off.
    tmrTwinkle->stop();
    HighlightToolsStep(FToolsSubPage, false);
}

void ToolsPage::BuildToolsMenu()
{
    // Cleared first so repeated calls rebuild the menu instead of appending duplicate items.
    pmTools->clear();
    pmTools->setToolTipsVisible(true);
    for (int i = 0; i < otsVerwaltung->count(); ++i) {
        const QString caption = otsVerwaltung->tabText(i);
        QStringList description;
        for (const ToolsTabDescription& d : kToolsTabDescriptions) {
            // A caption with no entry gets an empty tooltip and status tip; a caption listed twice
            // would get both sets of lines.
            if (caption == QString::fromUtf8(d.caption))
                description << d.lines;
        }
        // The caption is the item; its description shows as the item's tip, so they never run together.
        QAction* item = pmTools->addAction(otsVerwaltung->tabIcon(i), caption);
        item->setToolTip(description.join('\n'));
        item->setStatusTip(description.join(' '));
        item->setData(i);
        // An item copies its tab's enabled state at build time. A tab disabled later keeps an
        // enabled item until the menu is rebuilt.
        item->setEnabled(otsVerwaltung->isTabEnabled(i));
        // The caption is captured, not the index, so the item finds its tab even after tabs have
        // been inserted or removed. The same refusal check as a mouse press is applied.
        connect(item, &QAction::triggered, this, [this, caption] {
            // Emitted first so that the tools page is brought forward even if the tab change is
            // then refused.
            emit toolsPageWanted();
            const int index = vmq::TabIndexByCaption(otsVerwaltung, caption);
            if (index < 0 || !otsVerwaltungChanging(index))
                return;
            otsVerwaltung->setCurrentIndex(index);
            otsVerwaltungClick(index);
        });
    }
}

void ToolsPage::PopupToolsMenu(const QPoint& globalPos)
{
    pmTools->popup(globalPos);
}

void ToolsPage::LayoutToolsTabs(bool cardSupport, bool tokenSupport, bool administrator)
{
    lblNoToken->setVisible(!tokenSupport);
    btnTokenManager->setVisible(tokenSupport);
    // Tabs that went missing come back at their places.
    const auto ensure = [this, administrator](const QString& caption, bool first) {
        if (vmq::TabIndexByCaption(otsVerwaltung, caption) >= 0)
            return;
        const int index = first ? 0 : vmq::TabIndexByCaption(otsVerwaltung, "Zugang") + 1;
        otsVerwaltung->insertTab(index, caption);
        // A partitions tab created again for a user without administrator rights is marked refused
        // right away, at the index it just received.
        if (caption == "Partitionen" && !administrator)
            ShowPartitionsTabRefused(index);
    };
    ensure("PKI", false);
    ensure("Schlüssel-Sicherung", false);
    ensure("Partitionen", false);
    ensure("Zugang", true);
    const int cardTab = vmq::TabIndexByCaption(otsVerwaltung, kCardTab);
    if (cardSupport || tokenSupport) {
        btnPersonalizeSmartCard->setVisible(cardSupport);
        btnCopySmartCard->setVisible(cardSupport);
        lblInfoSmartCard->setVisible(cardSupport);
        btnTokenManager->setVisible(tokenSupport);
        lblNoSmartCard->setVisible(!cardSupport);
        // The card tab, if missing, is appended at the end of the bar.
        if (cardTab < 0)
            otsVerwaltung->addTab(kCardTab);
    } else {
        if (cardTab >= 0)
            otsVerwaltung->removeTab(cardTab);
        btnPersonalizeSmartCard->hide();
        btnCopySmartCard->hide();
        lblInfoSmartCard->hide();
        lblNoSmartCard->show();
    }
    // Always returns to the first tab, selects the certificate page's first tab through the
    // signal, and shows the matching panel.
    if (otsVerwaltung->count() > 0)
        otsVerwaltung->setCurrentIndex(0);
    emit certificateFirstTabWanted();
    ShowCurrentTabPanel();
}

void ToolsPage::RestrictToUser()
{
    // Both image buttons are disabled and their notes shown. The restore button is then enabled
    // again as the restart button, with the tag and tooltip set below.
    btnFromFileToPartition->setEnabled(false);
    btnFromPartitionToFile->setEnabled(false);
    lblAdminRequired2->show();
    lblAdminRequired3->show();
    ShowPartitionsTabRefused(kPartitionsTab);
    // Not elevated: this one restarts the program with administrator rights.
    btnFromFileToPartition->setProperty("tag", 125);
    btnFromFileToPartition->setToolTip("Neustart als Administrator");
    btnFromFileToPartition->setEnabled(true);
}

void ToolsPage::ShowPartitionsTabRefused(int index)
{
    // Closed to a user without administrator rights: disabled, its caption red and struck out.
    otsVerwaltung->setTabEnabled(index, false);
    otsVerwaltung->setTabTextColor(index, Qt::red);
    // Only the tab's look and enabled state change here; whether a click gets through is decided
    // by `otsVerwaltungChanging`.
    StruckOutTabs::Set(otsVerwaltung, index, true);
}

void ToolsPage::CaptionTabs(const QStringList& captions)
{
    // The loop stops at the shorter of the list and the tab bar; extra captions are ignored and
    // extra tabs keep their text.
    for (int i = 0; i < captions.size() && i < otsVerwaltung->count(); ++i)
        vmq::SetTabCaption(otsVerwaltung, i, captions[i]);
    // The panel is chosen by caption, so it is shown again once the captions have changed.
    ShowCurrentTabPanel();
}

void ToolsPage::ShowFirstTabs()
{
    otsVerwaltung->setCurrentIndex(0);
    emit certificateFirstTabWanted();
    ShowCurrentTabPanel();
}

void ToolsPage::OfferCardProtection()
{
    // Adds the item to all three protection combos at once, so their items stay in the same order
    // for `DriveAccessPage::KindOf`.
    for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz })
        combo->addItem("Velmorande Card");
}

void ToolsPage::SelectFirstProtections()
{
    for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz, cbUser }) {
        // Only a combo with nothing selected and at least one item is set to its first item; an
        // existing choice is kept.
        if (combo->currentIndex() < 0 && combo->count() > 0)
            combo->setCurrentIndex(0);
    }
}

void ToolsPage::ShowNoCertificate()
{
    emit noCertificateShown();
    // If the backup bar was on "Zurückspielen", this change fires `otsBackupClick(0)` and shows
    // sub-page 3.
    otsBackup->setCurrentIndex(0);
}

QString ToolsPage::CurrentTabCaption() const
{
    // When no tab is current, the index is -1 and `tabText` returns an empty string.
    return otsVerwaltung->tabText(otsVerwaltung->currentIndex());
}

QWidget* ToolsPage::TabPanel(const QString& caption)
{
    return m_tabPanels->Panel(caption);
}

int ToolsPage::ShowTokenSupport(bool on)
{
    // The item is added to or removed from all three combos together, keeping their order the
    // same; a combo that is already in the wanted state is left alone.
    for (QComboBox* combo : { cbAdminSchutz, cbNeuerSchutz, cbGeheimContainerSchutz }) {
        const int index = combo->findText("Token");
        if (on && index < 0)
            combo->addItem("Token");
        else if (!on && index >= 0)
            combo->removeItem(index);
    }
    lblNoToken->setVisible(!on);
    btnTokenManager->setVisible(on);
    // When `on`, the result is the administrator combo's last index; otherwise -10 is returned.
    return on ? cbAdminSchutz->count() - 1 : -10;
}
