/*
 * Builds the main window's navigation: a bar of page buttons, a row of open buttons with the
 * read-only choice and the file label, a stack of pages whose start page sits in a scroll area,
 * and the tray's actions. Buttons and actions only emit signals; the receiver decides and calls
 * ShowPage, which switches the stack, highlights the page button and reports the change. SetPages
 * must add the create, settings and tools pages before ShowPage brings them forward. The
 * first-start panel is built with the start page but is moved onto the scroll area's viewport and
 * placed again on each of its resizes.
 */
#include "mainwindow/pages/Navigation.h"

#include "mainwindow/pages/FirstStartPanel.h"
#include "mainwindow/common/CurrentPageSize.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/MiddleElidedLabel.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/common/WidgetNames.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>
#include <functional>
#include <initializer_list>

using vmq::htmlLabel;
using vmq::named;

namespace {

const int kPageScrollStep = 397;
// Set on the page button of the shown page; ShowPage clears it from both buttons first, so at most
// one is highlighted.
const char* const kPageButtonStyle = "background-color: #3D518D; color: white;";

// The label of the file to open opens that file when clicked.
class ClickableLabel : public MiddleElidedLabel {
public:
    explicit ClickableLabel(std::function<void()> onClick) : m_onClick(std::move(onClick)) { }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        MiddleElidedLabel::mouseReleaseEvent(event);
        // A release of any mouse button calls the action, after the base label has handled the
        // event.
        m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

Navigation::Navigation(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buildPageButtons());
    m_pnlPages = named(new QStackedWidget(this), "pnlPages");
    // Stretch 1 gives the stack all the height the navigation bar leaves.
    column->addWidget(m_pnlPages, 1);
    m_pnlEinstieg = buildStartPage();
    // The start page scrolls when the window is smaller than it, a page's height at a time.
    m_pageScroller = named(new QScrollArea(), "PageScroller2");
    m_pageScroller->setFrameShape(QFrame::NoFrame);
    // A resizable scroll area stretches the start page to the viewport; the scroll bars appear
    // only when the viewport is smaller than the page.
    m_pageScroller->setWidgetResizable(true);
    m_pageScroller->setWidget(m_pnlEinstieg);
    m_pageScroller->verticalScrollBar()->setSingleStep(kPageScrollStep);
    m_pageScroller->horizontalScrollBar()->setSingleStep(kPageScrollStep);
    // The welcome panel lies in front of the start page, at the top of what is in view, and stays
    // there while the page scrolls beneath it.
    m_pnlFirstStart->setParent(m_pageScroller->viewport());
    // Filled with its own background, so the start page scrolling beneath it does not show
    // through.
    m_pnlFirstStart->setAutoFillBackground(true);
    m_pnlFirstStart->hide();
    // Every resize of the viewport places the panel again, so it keeps the view's width and is
    // never taller than the view.
    new vmq::EventHook(m_pageScroller->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize)
            PlaceFirstStartPanel();
        return false;
    });
    buildActions();
}

QFrame* Navigation::buildPageButtons()
{
    // Three rows, so the window fits a small screen: the page buttons, below them the ways to
    // open a drive with the open choices, and the file to open on a line of its own.
    m_pnlGlobalNav = named(new QFrame(this), "pnlGlobalNav");
    auto* rows = new QVBoxLayout(m_pnlGlobalNav);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QWidget(m_pnlGlobalNav);
    auto* nav = new QHBoxLayout(buttons);
    nav->setContentsMargins(0, 0, 0, 0);
    m_gOpenClose = named(new QPushButton("Öffnen/Schließen"), "gOpenClose");
    m_gCreate = named(new QPushButton("Erstellen"), "gCreate");
    m_gTools = named(new QPushButton("Werkzeuge"), "gTools");
    m_gSettings = named(new QPushButton("Einstellungen"), "gSettings");
    m_gSleep = named(new QPushButton("Ruhen"), "gSleep");
    m_gClose = named(new QPushButton("Beenden"), "gClose");
    m_gGlobalLock = named(new QPushButton("Schützen"), "gGlobalLock");
    m_gGlobalLock->setToolTip("Velmorande Quor schützen");
    for (QPushButton* b : { m_gOpenClose, m_gCreate, m_gTools, m_gSettings })
        nav->addWidget(b);
    // Kept before the stretch and the three right-hand buttons are added; AddNavigationButton
    // counts on exactly those three items following the stretch.
    m_navRow = nav;
    nav->addStretch();
    nav->addWidget(m_gGlobalLock);
    nav->addWidget(m_gSleep);
    nav->addWidget(m_gClose);
    rows->addWidget(buttons);
    rows->addWidget(buildOpenRow(m_pnlGlobalNav));
    // m_lblTraegerdatei is created inside buildOpenRow, so the open row must be built before the
    // label is added here.
    rows->addWidget(m_lblTraegerdatei);

    connectPage(m_gCreate, Page::Create);
    connectPage(m_gSettings, Page::Settings);
    connectPage(m_gOpenClose, Page::Home);
    connect(m_gTools, &QPushButton::clicked, this,
        [this] { emit toolsMenuRequested(m_gTools->mapToGlobal(QPoint(0, m_gTools->height()))); });
    // The bar's button sends false; the tray's Ruhen action sends true.
    connect(m_gSleep, &QPushButton::clicked, this, [this] { emit sleepRequested(false); });
    connect(m_gClose, &QPushButton::clicked, this, &Navigation::quitRequested);
    connect(m_gGlobalLock, &QPushButton::clicked, this, &Navigation::lockRequested);
    return m_pnlGlobalNav;
}

QWidget* Navigation::buildOpenRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* open = new QHBoxLayout(row);
    open->setContentsMargins(0, 0, 0, 0);
    m_btnNeuesLaufwerk = named(new QPushButton("Laufwerk erstellen..."), "btnNeuesLaufwerk");
    m_btnTraegerdatei = named(new QPushButton("Quor-Datei laden..."), "btnTraegerdatei");
    m_btnPartition = named(new QPushButton("Quor-Partition laden..."), "btnPartition");
    for (QPushButton* b : { m_btnNeuesLaufwerk, m_btnTraegerdatei, m_btnPartition })
        open->addWidget(b);
    // The whole width of the page for the path; a longer one is shortened in the middle, so the
    // file's name stays in view, and the label keeps the whole text.
    m_lblTraegerdatei = new ClickableLabel([this] { emit fileToOpenClicked(); });
    m_lblTraegerdatei->setObjectName("lblTraegerdatei");
    m_lblTraegerdatei->setCursor(Qt::PointingHandCursor);
    m_rbRead = named(new QRadioButton("Nur lesen"), "rbRead");
    m_rbReadWrite = named(new QRadioButton("Lesen und schreiben"), "rbReadWrite");
    m_rbReadWrite->setChecked(true);
    // Both radio buttons share a parent and are auto-exclusive, so checking either one toggles
    // rbRead and sends readOnlyChoiceChanged. The starting choice above is set before this
    // connection, so it sends nothing.
    connect(m_rbRead, &QRadioButton::toggled, this, &Navigation::readOnlyChoiceChanged);
    auto* choice = new QWidget(row);
    auto* choices = new QHBoxLayout(choice);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->addStretch(1);
    choices->addWidget(m_rbRead);
    choices->addWidget(m_rbReadWrite);
    open->addWidget(choice);
    connect(m_btnNeuesLaufwerk, &QPushButton::clicked, this, &Navigation::createClicked);
    connect(m_btnTraegerdatei, &QPushButton::clicked, this, &Navigation::openFileClicked);
    connect(m_btnPartition, &QPushButton::clicked, this, &Navigation::partitionClicked);
    return row;
}

QWidget* Navigation::buildStartPage()
{
    auto* start = named(new QWidget(), "pnlEinstieg");
    auto* page = new QVBoxLayout(start);
    auto* homeButtons = new QHBoxLayout();
    m_btnLaufwerkeeinbinden = named(new QPushButton("Laufwerke einbinden"), "btnLaufwerkeeinbinden");
    m_btnLaufwerkeVerwalten = named(new QPushButton("Laufwerke verwalten"), "btnLaufwerkeVerwalten");
    m_btnEinstellungen_ = named(new QPushButton("Einstellungen"), "btnEinstellungen_");
    m_btnRuhen = named(new QPushButton("Ruhen"), "btnRuhen");
    m_btnBeenden = named(new QPushButton("Beenden"), "btnBeenden");
    for (QPushButton* b : { m_btnLaufwerkeeinbinden, m_btnLaufwerkeVerwalten, m_btnEinstellungen_, m_btnRuhen, m_btnBeenden })
        homeButtons->addWidget(b);
    page->addLayout(homeButtons);
    // A child of the navigation, not of the start page's layout, and hidden here.
    m_btnBacktoMainPage = named(new QPushButton("Zur Startseite", this), "btnBacktoMainPage");
    m_btnBacktoMainPage->hide();

    // Made without a parent; the constructor moves it onto the scroll area's viewport once the
    // start page exists.
    m_pnlFirstStart = new FirstStartPanel();
    m_pnlFirstStart->hide();
    connect(m_pnlFirstStart, &FirstStartPanel::videoRequested, this, &Navigation::videoLinkActivated);
    connect(m_pnlFirstStart, &FirstStartPanel::started, this, &Navigation::firstStartFinished);
    m_lblNewVersion = htmlLabel("<b>Eine neue Version ist verfügbar.</b> <a href=\"update\">Jetzt aktualisieren</a>",
        "lblNewVersion");
    m_lblNewVersion->hide();
    connect(m_lblNewVersion, &QLabel::linkActivated, this, &Navigation::newVersionAnchorClicked);
    m_hlblVideothek = htmlLabel("Videoanleitungen finden Sie in der <a href=\"videothek\">Videothek</a>.", "hlblVideothek");
    m_rgWizard = named(new QGroupBox("Laufwerk erstellen mit"), "rgWizard");
    auto* wizardItems = new QVBoxLayout(m_rgWizard);
    m_wizardChoice = new QButtonGroup(m_rgWizard);
    // The expert mode (0) leaves the kind to the wizard's first step; the others preselect it.
    const char* const wizardKinds[] = { "Experten-Modus", "Normal", "Mobil", "Cloud" };
    for (int i = 0; i < 4; ++i) {
        auto* item = new QRadioButton(QString::fromUtf8(wizardKinds[i]));
        item->setObjectName(QString("rgWizardItem%1").arg(i));
        // The ids are the indexes 0 to 3, which StartWizardChoice returns and ShowCloudMode uses
        // to find Cloud.
        m_wizardChoice->addButton(item, i);
        wizardItems->addWidget(item);
    }
    QFont expert = m_wizardChoice->button(0)->font();
    expert.setBold(true);
    m_wizardChoice->button(0)->setFont(expert);
    m_wizardChoice->button(0)->setChecked(true);
    // Cloud stays hidden until ShowCloudMode(true).
    m_wizardChoice->button(3)->hide();
    for (QWidget* w : std::initializer_list<QWidget*> { m_lblNewVersion, m_hlblVideothek })
        page->addWidget(w);
    // The wizard choice and the self-test share a row, so that at the window's first size the
    // self-test is in view below the favourites.
    auto* choiceAndTest = new QHBoxLayout();
    choiceAndTest->addWidget(m_rgWizard, 0, Qt::AlignTop);
    m_startExtras = new QVBoxLayout();
    // The layout starts with only this stretch; AddToStartPage inserts before it, so added widgets
    // stack from the top in the order added.
    m_startExtras->addStretch();
    choiceAndTest->addLayout(m_startExtras, 1);
    page->addLayout(choiceAndTest);
    page->addStretch();
    m_HTMLabel6 = named(new QLabel("<a href=\"videothek\">Lernvideothek</a>"), "HTMLabel6");
    m_HTMLabel6->setTextFormat(Qt::RichText);
    page->addWidget(m_HTMLabel6);
    m_hlblOnlineNews = named(new QLabel("<a href=\"news\">Online News</a>"), "hlblOnlineNews");
    m_hlblOnlineNews->setTextFormat(Qt::RichText);
    page->addWidget(m_hlblOnlineNews);

    connectPage(m_btnEinstellungen_, Page::Settings);
    connectPage(m_btnLaufwerkeVerwalten, Page::Tools);
    connectPage(m_btnBacktoMainPage, Page::Home);
    connectPage(m_btnLaufwerkeeinbinden, Page::Open);
    connect(m_btnBeenden, &QPushButton::clicked, this, &Navigation::quitRequested);
    connect(m_btnRuhen, &QPushButton::clicked, this, [this] { emit sleepRequested(false); });
    connect(m_HTMLabel6, &QLabel::linkActivated, this, &Navigation::videoLinkActivated);
    connect(m_hlblVideothek, &QLabel::linkActivated, this, &Navigation::lblTutorAnchorClick);
    connect(m_hlblOnlineNews, &QLabel::linkActivated, this, &Navigation::newsLinkActivated);
    return start;
}

void Navigation::buildActions()
{
    m_acErstellen = named(new QAction("Erstellen", this), "acErstellen");
    m_acEinstellungen = named(new QAction("Einstellungen", this), "acEinstellungen");
    m_acVerwalten = named(new QAction("Verwalten", this), "acVerwalten");
    m_acOpen = named(new QAction("Öffnen", this), "acOpen");
    m_acRuhen = named(new QAction("Ruhen", this), "acRuhen");
    m_anzeigen = named(new QAction("Anzeigen", this), "Anzeigen");
    m_beenden = named(new QAction("Beenden", this), "Beenden");
    connectPage(m_acErstellen, Page::Create);
    connectPage(m_acEinstellungen, Page::Settings);
    connectPage(m_acVerwalten, Page::Tools);
    connectPage(m_anzeigen, Page::Home);
    connectPage(m_acOpen, Page::Open);
    connect(m_acRuhen, &QAction::triggered, this, [this] { emit sleepRequested(true); });
    connect(m_beenden, &QAction::triggered, this, &Navigation::quitRequested);
}

void Navigation::connectPage(QObject* control, Page page)
{
    // A push button's click sends false and an action's trigger sends true; a control of any other
    // type is left unconnected.
    if (auto* button = qobject_cast<QPushButton*>(control))
        connect(button, &QPushButton::clicked, this, [this, page] { emit pageRequested(page, false); });
    else if (auto* action = qobject_cast<QAction*>(control))
        connect(action, &QAction::triggered, this, [this, page] { emit pageRequested(page, true); });
}

void Navigation::SetPages(QWidget* create, QWidget* settings, QWidget* tools, QWidget* favourites)
{
    m_pnlErstellen = create;
    m_pnlEinstellungen = settings;
    m_pnlVerwalten = tools;
    // Stack order is create, settings, tools, then the scrolled start page, which ShowPage brings
    // forward for Home, Open and any page other than those three.
    for (QWidget* page : { create, settings, tools, static_cast<QWidget*>(m_pageScroller) })
        m_pnlPages->addWidget(page);
    vmq::SizeStackToCurrentPage(m_pnlPages);
    // The favourites go to the very top of the start page, above the home buttons.
    if (auto* start = qobject_cast<QBoxLayout*>(m_pnlEinstieg->layout()))
        start->insertWidget(0, favourites);
}

void Navigation::ShowPageBeforeWizard()
{
    const Page before = PreviousPage();
    // Returning to Create would show that page again, so Home is taken instead.
    ShowPage(before == Page::Create ? Page::Home : before);
    // ShowPage has just recorded the page being left as the previous one, so forgetting it must
    // come after.
    ForgetPreviousPage();
}

void Navigation::ShowPage(Page page)
{
    // Sent before anything changes, with the page in view and the one to come.
    emit pageLeaving(m_currentPage, page);
    // Recorded even when the same page is shown again.
    m_previousPage = m_currentPage;
    m_gSettings->setStyleSheet(QString());
    m_gTools->setStyleSheet(QString());
    QWidget* front = m_pageScroller;
    if (page == Page::Create) {
        front = m_pnlErstellen;
    } else if (page == Page::Settings) {
        front = m_pnlEinstellungen;
        m_gSettings->setStyleSheet(kPageButtonStyle);
    } else if (page == Page::Tools) {
        front = m_pnlVerwalten;
        m_gTools->setStyleSheet(kPageButtonStyle);
    }
    m_pnlPages->setCurrentWidget(front);
    m_currentPage = page;
    // The navigation bar is hidden while the create page is in front and shown for every other
    // page.
    m_pnlGlobalNav->setVisible(page != Page::Create);
    emit pageShown(page);
}

void Navigation::ShowFileToOpen(const QString& file)
{
    m_lblTraegerdatei->setText(file);
}

bool Navigation::ReadOnlyChosen() const
{
    return m_rbRead->isChecked();
}

void Navigation::SetReadOnlyChosen(bool readOnly)
{
    (readOnly ? m_rbRead : m_rbReadWrite)->setChecked(true);
}

void Navigation::SetOpenButtonsEnabled(bool enabled)
{
    m_btnPartition->setEnabled(enabled);
    m_btnTraegerdatei->setEnabled(enabled);
}

void Navigation::ShowCreateAndSettings()
{
    m_btnNeuesLaufwerk->setVisible(true);
    m_gSettings->setVisible(true);
}

void Navigation::AcceptDropsOnCreate()
{
    m_btnNeuesLaufwerk->setAcceptDrops(true);
}

QWidget* Navigation::CreateButton() const
{
    return m_btnNeuesLaufwerk;
}

void Navigation::ShowFirstStartPanel()
{
    PlaceFirstStartPanel();
    m_pnlFirstStart->show();
    m_pnlFirstStart->raise();
}

void Navigation::PlaceFirstStartPanel()
{
    const QRect view = m_pageScroller->viewport()->rect();
    const int margin = m_pnlEinstieg->layout()->contentsMargins().left();
    // Worked: a viewport of 800 by 400, a margin of 10 and a size hint of 300 give the rect (10,
    // 10, 780, 300). With a viewport height of 250, the height becomes 250. The width never goes
    // below 0.
    const int height = std::min(m_pnlFirstStart->sizeHint().height(), view.height());
    m_pnlFirstStart->setGeometry(margin, margin, std::max(0, view.width() - 2 * margin), height);
}

void Navigation::AddNavigationButton(QPushButton* button)
{
    // With 4 page buttons, the stretch and 3 right-hand buttons the row holds 8 items. count() - 3
    // = 5 puts the new button right after the stretch, before Schützen. Each later one goes after
    // the earlier added ones and before that same group.
    m_navRow->insertWidget(m_navRow->count() - 3, button);
}

void Navigation::AddToStartPage(QWidget* widget)
{
    // With only the stretch, count() - 1 is 0; after one widget it is 1, so each new widget lands
    // below the earlier ones and above the stretch.
    m_startExtras->insertWidget(m_startExtras->count() - 1, widget);
}

void Navigation::lblTutorAnchorClick(const QString&) { emit videoLinkActivated(); }

QLabel* Navigation::VideoLibraryLabel() const
{
    return m_hlblVideothek;
}

void Navigation::ShowNewVersionNote(int wizardHeight)
{
    m_hlblVideothek->move(m_hlblVideothek->x(), 170);
    m_rgWizard->setFixedHeight(wizardHeight);
    m_lblNewVersion->show();
}

void Navigation::ShowCloudMode(bool available)
{
    QAbstractButton* cloud = m_wizardChoice->button(3);
    // A checked button that is hidden would stay the choice unseen, so the expert mode is checked
    // first.
    if (!available && cloud->isChecked())
        m_wizardChoice->button(0)->setChecked(true);
    cloud->setVisible(available);
}

int Navigation::StartWizardChoice() const
{
    // checkedId() is -1 when no button is checked; max turns that into 0, the expert mode.
    return std::max(0, m_wizardChoice->checkedId());
}

vmq::TrayActions Navigation::TrayMenuActions() const
{
    vmq::TrayActions actions;
    actions.show = m_anzeigen;
    // The tray receives the page actions in this order: open, create, manage, settings.
    actions.pages = { m_acOpen, m_acErstellen, m_acVerwalten, m_acEinstellungen };
    actions.sleep = m_acRuhen;
    actions.quit = m_beenden;
    return actions;
}
