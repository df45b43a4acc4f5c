// The navigation alone: which control asks for which page, and what showing a page puts in front.

#include "mainwindow/pages/Navigation.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <utility>
#include <vector>

namespace {

// Builds four named page widgets, hands them to a standalone Navigation and records every
// pageRequested signal. Tests can then see what was asked for separately from what is shown.
class NavigationAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each pair holds the address of a member pointer and an object name, so one loop can
        // allocate and name all four pages.
        const std::vector<std::pair<QWidget**, const char*>> pages = { { &create, "pnlErstellen" },
            { &settings, "pnlEinstellungen" }, { &tools, "pnlVerwalten" }, { &favourites, "pnlFavoriten" } };
        for (const auto& [page, name] : pages) {
            *page = new QWidget();
            (*page)->setObjectName(name);
        }
        nav.SetPages(create, settings, tools, favourites);
        // `nav` is the context object, so the recording lambda is disconnected when nav goes away;
        // each request is stored as the page plus the fromTray flag.
        QObject::connect(&nav, &Navigation::pageRequested, &nav,
            [this](Page page, bool fromTray) { requested.emplace_back(page, fromTray); });
    }
    // The widget currently in front of the "pnlPages" stack that Navigation holds.
    QWidget* front() { return nav.findChild<QStackedWidget*>("pnlPages")->currentWidget(); }

    Navigation nav;
    QWidget *create = nullptr, *settings = nullptr, *tools = nullptr, *favourites = nullptr;
    // Every pageRequested in arrival order, as (page, fromTray).
    std::vector<std::pair<Page, bool>> requested;
};

// Every navigation button must emit exactly one request for its page, with fromTray false, while
// the shown page stays Home. Showing the page is left to whoever listens.
TEST_F(NavigationAlone, ButtonsAskForTheirPagesAndShowNothingThemselves)
{
    const std::vector<std::pair<const char*, Page>> buttons = { { "gCreate", Page::Create },
        { "gSettings", Page::Settings }, { "gOpenClose", Page::Home }, { "btnEinstellungen_", Page::Settings },
        { "btnLaufwerkeVerwalten", Page::Tools }, { "btnBacktoMainPage", Page::Home },
        { "btnLaufwerkeeinbinden", Page::Open } };
    for (const auto& [name, page] : buttons) {
        SCOPED_TRACE(name);
        // Cleared for each button, so the size check counts only this click's requests.
        requested.clear();
        auto* button = nav.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_EQ(requested.size(), 1u);
        EXPECT_EQ(requested[0].first, page);
        EXPECT_FALSE(requested[0].second);
        EXPECT_EQ(nav.CurrentPage(), Page::Home); // the frame decides what is shown
    }
}

TEST_F(NavigationAlone, ShowingAPageRemembersTheOneBefore)
{
    // ShowPage moves the stack's front and stores the page it left as PreviousPage; the global
    // navigation row stays visible here.
    nav.ShowPage(Page::Tools);
    EXPECT_EQ(front(), tools);
    EXPECT_EQ(nav.PreviousPage(), Page::Home);
    EXPECT_FALSE(nav.findChild<QFrame*>("pnlGlobalNav")->isHidden());

    // The wizard takes the whole page: the navigation row goes.
    nav.ShowPage(Page::Create);
    EXPECT_EQ(front(), create);
    EXPECT_EQ(nav.PreviousPage(), Page::Tools);
    EXPECT_TRUE(nav.findChild<QFrame*>("pnlGlobalNav")->isHidden());

    nav.ShowPage(Page::Settings);
    EXPECT_EQ(front(), settings);
    nav.ShowPage(Page::Home);
    // Home is none of the four pages given to SetPages, so this only checks that the front widget
    // has left settings.
    EXPECT_NE(front(), settings);
    EXPECT_EQ(nav.CurrentPage(), Page::Home);
    // Trace: going from Settings to Home made Settings the previous page; forgetting it makes
    // PreviousPage report Home.
    nav.ForgetPreviousPage();
    EXPECT_EQ(nav.PreviousPage(), Page::Home);
}

} // namespace

// The start page's wizard choice: expert mode, normal, portable, and "Cloud" only where a
// service's sync folder was found; hiding it while chosen falls back to the expert mode.
TEST_F(NavigationAlone, TheWizardChoiceOffersCloudOnlyWhereAServiceWasFound)
{
    // The four radio buttons are named rgWizardItem0 to rgWizardItem3, and their captions are read
    // in that order.
    std::vector<QString> captions;
    for (int i = 0; i < 4; ++i)
        captions.push_back(nav.findChild<QRadioButton*>(QString("rgWizardItem%1").arg(i))->text());
    EXPECT_EQ(captions, (std::vector<QString> { "Experten-Modus", "Normal", "Mobil", "Cloud" }));
    auto* cloud = nav.findChild<QRadioButton*>("rgWizardItem3");
    // Cloud starts hidden, and the expert mode (index 0) is the default choice.
    EXPECT_TRUE(cloud->isHidden());
    EXPECT_EQ(nav.StartWizardChoice(), 0);

    nav.ShowCloudMode(true);
    EXPECT_FALSE(cloud->isHidden());
    cloud->setChecked(true);
    EXPECT_EQ(nav.StartWizardChoice(), 3);
    nav.ShowCloudMode(false);
    EXPECT_TRUE(cloud->isHidden());
    EXPECT_EQ(nav.StartWizardChoice(), 0);
}

// The three buttons of the open row carry their German captions; QString::fromUtf8 keeps the
// comparison exact.
TEST_F(NavigationAlone, TheOpenRowsButtonsCarryTheirCaptions)
{
    EXPECT_EQ(nav.findChild<QPushButton*>("btnTraegerdatei")->text(), QString::fromUtf8("Quor-Datei laden..."));
    EXPECT_EQ(nav.findChild<QPushButton*>("btnNeuesLaufwerk")->text(), QString::fromUtf8("Laufwerk erstellen..."));
    EXPECT_EQ(nav.findChild<QPushButton*>("btnPartition")->text(), QString::fromUtf8("Quor-Partition laden..."));
}
