/*
 * Tests the main window, Tfmmain, built through TfmmainFixture. They cover page switching, the
 * tools tabs and their menu, starting the file manager and web links, slot hints, drag and drop,
 * panels that come and go without moving the layout, the first-start picture and clipped texts.
 * The fixture's services hooks record what would be started or opened, so no real program or
 * browser runs, and FormCreate must succeed before any test body runs. Layout tests show the
 * window, let events run, then compare positions, sizes or grabbed pixels, and most save a
 * screenshot through saveShot.
 */
#include "TfmmainFixture.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/frame/DriveStatusBar.h"
#include "support/FakeXdgOpen.h"
#include "support/LayoutCheck.h"
#include "support/LinkClick.h"
#include "support/Screenshot.h"

#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/pages/FirstStartPanel.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/tools/ToolsPage.h"
#include "core/TfmYesNoDlg.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "platform/DriveLetters.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/ProgramSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using namespace vmqtest;

namespace {

// Main-window fixture whose file-manager and URL hooks record calls instead of starting anything.
class TfmmainPages : public vmqtest::TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        // Each start is recorded as one list, program first and then its arguments. The return
        // value is `starts`, so a test can make the start fail.
        services.fileManagerStarter = [this](const vmq::FileManagerLauncher::Command& c) {
            started.push_back(QStringList { c.program } + c.arguments);
            return starts;
        };
        // Delegates to the member urlOpener. While that is empty, the && makes every open return
        // false without calling it.
        services.urlOpener = [this](const QUrl& url) { return urlOpener && urlOpener(url); };
        // The hooks are set before FormCreate runs. If FormCreate returns false, the test stops at
        // once.
        ASSERT_TRUE(window().FormCreate());
    }
    std::function<bool(const QUrl&)> urlOpener;
    // A slot that shows an open drive, without an engine behind it.
    void occupy(int slot, const std::string& letter, const std::string& path)
    {
        // Only Letter and Path of the slot are set; nothing else in the slot is touched.
        window().Slots().Edit(slot).Letter = letter;
        window().Slots().Edit(slot).Path = path;
    }
    // One entry per file-manager start, in call order.
    std::vector<QStringList> started;
    // Starts succeed unless a test sets this to false.
    bool starts = true;
};

// On the tools page all three numbered steps start highlighted while tmrTwinkle runs at 10000 ms.
// One tick clears them, and changing sub-pages moves the highlight to the panel in front.
TEST_F(TfmmainPages, ToolsPageHighlightsItsStepsUntilTheTimerTicks)
{
    Tfmmain& w = window();
    w.Nav().ShowPage(Page(2));
    EXPECT_EQ(child<QStackedWidget>(w, "pnlPages")->currentWidget(), child<QWidget>(w, "pnlVerwalten"));
    EXPECT_EQ(child<QStackedWidget>(w, "pnlToolsTabs")->currentWidget(), child<QWidget>(w, "tabZugang"));
    // Returns (highlighted, total) over the labels marked with the numberedStep property; each
    // highlighted bool adds 0 or 1.
    const auto steps = [&](QWidget* panel) {
        int on = 0, all = 0;
        for (QLabel* l : panel->findChildren<QLabel*>()) {
            if (l->property("numberedStep").toBool()) {
                ++all;
                on += l->property("highlighted").toBool();
            }
        }
        return std::make_pair(on, all);
    };
    EXPECT_EQ(steps(child<QWidget>(w, "pnlLaufwerkschutz")), std::make_pair(3, 3));
    EXPECT_TRUE(child<QTimer>(w, "tmrTwinkle")->isActive());
    EXPECT_EQ(child<QTimer>(w, "tmrTwinkle")->interval(), 10000);
    ToolsPage* tools = w.findChild<ToolsPage*>();
    ASSERT_TRUE(tools);
    // Calling the timer slot directly runs one tick without waiting the 10000 ms.
    tools->tmrTwinkleTimer();
    EXPECT_EQ(steps(child<QWidget>(w, "pnlLaufwerkschutz")), std::make_pair(0, 3));

    // The restore tab of the key backup is sub-page 4.
    tools->otsBackupClick(1);
    EXPECT_EQ(tools->ToolsSubPage(), 4);
    EXPECT_EQ(steps(child<QWidget>(w, "pnlWiederherstellen")).first, 3);
    // The protection button brings the tools page back to sub-page 1.
    child<QPushButton>(w, "btnSchutz")->click();
    EXPECT_EQ(tools->ToolsSubPage(), 1);
    tools->HighlightToolsStep(1, true); // no panel: nothing to do
}

// Each button must lead to its page index: 0 Create, 1 Settings, 2 Tools, 3 Home, 4 Open.
// PreviousPage must then read Home.
TEST_F(TfmmainPages, NavigationButtonsSwitchPages)
{
    Tfmmain& w = window();
    const std::vector<std::pair<QPushButton*, int>> table = { { child<QPushButton>(w, "gCreate"), 0 }, { child<QPushButton>(w, "btnNeuesLaufwerk"), 0 },
        { child<QPushButton>(w, "gSettings"), 1 }, { child<QPushButton>(w, "btnEinstellungen_"), 1 }, { child<QPushButton>(w, "btnLaufwerkeVerwalten"), 2 }, { child<QPushButton>(w, "gOpenClose"), 3 },
        { child<QPushButton>(w, "btnBacktoMainPage"), 3 }, { child<QPushButton>(w, "btnLaufwerkeeinbinden"), 4 } };
    for (const auto& [button, page] : table) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Resetting to Page(3) before every click makes Home the page each button leaves, which is
        // what the PreviousPage check relies on.
        w.Nav().ShowPage(Page(3));
        button->click();
        EXPECT_EQ(int(w.Nav().CurrentPage()), page);
        EXPECT_EQ(w.findChild<Navigation*>()->PreviousPage(), Page::Home);
    }
    // The settings action leads to the same page as the settings buttons.
    child<QAction>(w, "acEinstellungen")->trigger();
    EXPECT_EQ(int(w.Nav().CurrentPage()), 1);
}

TEST_F(TfmmainPages, ToolsMenuFollowsTheTabs)
{
    Tfmmain& w = window();
    ToolsPage* tools = w.findChild<ToolsPage*>();
    ASSERT_TRUE(tools);
    // The tabs are laid out first and the menu is built from them afterwards, so the menu matches
    // the tab bar as it now stands.
    tools->LayoutToolsTabs(false, false, false);
    w.findChild<ToolsPage*>()->BuildToolsMenu();
    // Without card and token support the card tab is gone; the others keep their order.
    EXPECT_EQ(vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "Velmorande Card/Token"), -1);
    EXPECT_FALSE(child<QLabel>(w, "lblNoSmartCard")->isHidden());
    const QList<QAction*> items = child<QMenu>(w, "pmTools")->actions();
    // The menu has one action per tab, so a menu index and a tab index name the same entry.
    ASSERT_EQ(items.size(), child<QTabBar>(w, "otsVerwaltung")->count());
    EXPECT_EQ(items[0]->text(), "Zugang");
    EXPECT_EQ(items[0]->toolTip(), "Passwort Ändern\nAnderen Zugang gewähren\n...");
    EXPECT_EQ(items[1]->text(), "Schlüssel-Sicherung");
    EXPECT_EQ(items[1]->statusTip(), "Sichern oder Zurückspielen der Schlüsseldaten");
    child<QMenu>(w, "pmTools")->adjustSize();
    saveShot(*child<QMenu>(w, "pmTools"), "w19-tools-menu");
    const int partitions = vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "Partitionen");
    ASSERT_GE(partitions, 0);
    // The Partitionen index is looked up by caption, not fixed. Its menu item must have the same
    // enabled state as its tab.
    EXPECT_EQ(items[partitions]->isEnabled(), child<QTabBar>(w, "otsVerwaltung")->isTabEnabled(partitions));

    // A missing tab comes back at its place, the card tab with token support.
    child<QTabBar>(w, "otsVerwaltung")->removeTab(vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "PKI"));
    // Relaid out with only the second flag set: PKI returns to index 1, and the card tab is added
    // as the last tab.
    tools->LayoutToolsTabs(false, true, false);
    EXPECT_EQ(vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "PKI"), 1);
    EXPECT_EQ(vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "Velmorande Card/Token"), child<QTabBar>(w, "otsVerwaltung")->count() - 1);
    EXPECT_FALSE(child<QPushButton>(w, "btnTokenManager")->isHidden());
    EXPECT_TRUE(child<QLabel>(w, "lblNoToken")->isHidden());
    // The card tab tells a token user where the PKCS#11 library is chosen; the card note needs a card.
    EXPECT_FALSE(child<QLabel>(w, "stInfoSmartCard")->isHidden());
    // The hint names the settings page in HTML italics.
    EXPECT_TRUE(child<QLabel>(w, "stInfoSmartCard")->text().contains("<i>Einstellungen - SmartCard/Token</i>"));
    EXPECT_TRUE(child<QLabel>(w, "lblInfoSmartCard")->isHidden());
    // With the first flag also set, the card note appears.
    tools->LayoutToolsTabs(true, true, false);
    EXPECT_FALSE(child<QLabel>(w, "lblInfoSmartCard")->isHidden());

    // An item shows the tools page on its tab.
    w.findChild<ToolsPage*>()->BuildToolsMenu();
    // The index is found by caption. Triggering that menu item must show page 2 with the same tab
    // selected and sub-page 3 in front.
    const int backup = vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "Schlüssel-Sicherung");
    child<QMenu>(w, "pmTools")->actions()[backup]->trigger();
    EXPECT_EQ(int(w.Nav().CurrentPage()), 2);
    EXPECT_EQ(child<QTabBar>(w, "otsVerwaltung")->currentIndex(), backup);
    EXPECT_EQ(tools->ToolsSubPage(), 3);
}

// At a fixed window size with every tab present, selecting a tab must make that tab's own control
// visible and every other tab's control hidden.
TEST_F(TfmmainPages, EachToolsTabShowsOnlyItsOwnPanel)
{
    Tfmmain& w = window();
    w.resize(1040, 680);
    w.show();
    w.Nav().ShowPage(Page::Tools);
    ToolsPage* tools = w.findChild<ToolsPage*>();
    // All three flags are true, so all six tabs in the table below exist.
    tools->LayoutToolsTabs(true, true, true);
    auto* tabs = child<QTabBar>(w, "otsVerwaltung");
    auto* page = child<QWidget>(w, "pnlVerwalten");
    // One control of each tab's own: visible on its tab, hidden on every other.
    const std::vector<std::pair<QString, QString>> owners = { { "Zugang", "cbAdminSchutz" },
        { "Schlüssel-Sicherung", "btnSicherung" }, { "Velmorande Card/Token", "btnTokenManager" }, { "PKI", "otsPKI" },
        { "Partitionen", "btnFromPartitionToFile" }, { "Wachsende Laufwerke", "pnlCopyExpandableVolumes" } };
    for (const auto& [caption, own] : owners) {
        SCOPED_TRACE(caption.toStdString());
        const int index = vmq::TabIndexByCaption(tabs, caption);
        ASSERT_GE(index, 0);
        tabs->setCurrentIndex(index);
        for (const auto& [other, control] : owners)
            EXPECT_EQ(child<QWidget>(w, control)->isVisibleTo(page), other == caption) << control.toStdString();
        saveShot(w, QString("w19-tools-tab-%1").arg(index));
    }
    // A tab of another area that brings no controls yet shows an empty panel.
    tabs->addTab("Fremd");
    // An unknown tab switches pnlToolsTabs to the panel named tabEmpty.
    tabs->setCurrentIndex(tabs->count() - 1);
    EXPECT_EQ(child<QStackedWidget>(w, "pnlToolsTabs")->currentWidget()->objectName(), "tabEmpty");
    w.hide();
}

// The file manager starts on the slot's mount point. The default command is xdg-open; an
// alternative program gets its arguments with the placeholder replaced. A folder is opened only if
// it exists, and a failed start is reported with the mount point.
TEST_F(TfmmainPages, FileManagerOpensTheSlotsMountPoint)
{
    Tfmmain& w = window();
    // A free slot or none: nothing started, and no failure.
    EXPECT_TRUE(w.Links().OpenSlotInFileManager(-1));
    EXPECT_TRUE(started.empty());

    occupy(2, "E", "/daten/Privat.vmq");
    // Assigning E to the program folder gives the letter a mount point that DriveLetters can
    // report.
    ASSERT_TRUE(vmq::DriveLetters::assign('E', programFolder.toStdString()));
    const QString mountPoint = QString::fromStdString(vmq::DriveLetters::mountPoint('E'));
    EXPECT_TRUE(w.Links().OpenSlotInFileManager(2));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], QStringList({ "xdg-open", mountPoint }));

    // The alternative file manager gets "%lw%" replaced in each argument.
    writeProgramFile("dateimanager", "#!/bin/sh\n");
    child<QLineEdit>(w, "edtExplorer")->setText(programFolder + "/dateimanager");
    // Trace: "--ziel=%LW% -n \"%lw%\"" becomes three arguments: "--ziel=<mount point>", "-n" and
    // "<mount point>". The quotes are removed, and both the upper-case and lower-case forms are
    // replaced.
    child<QLineEdit>(w, "edtParams")->setText("--ziel=%LW% -n \"%lw%\"");
    EXPECT_TRUE(w.Links().OpenSlotInFileManager(2));
    EXPECT_EQ(started[1], QStringList({ programFolder + "/dateimanager", "--ziel=" + mountPoint, "-n", mountPoint }));

    // A folder: only an existing one.
    EXPECT_FALSE(w.Links().OpenInFileManager(programFolder + "/fehlt"));
    // The folder is passed with a trailing slash, but the recorded last argument is the folder
    // without it.
    EXPECT_TRUE(w.Links().OpenInFileManager(programFolder + "/"));
    EXPECT_EQ(started.back().last(), programFolder);

    // The drive tools button reports a file manager that did not start.
    starts = false;
    // Slot 2 is selected before the click, so the button acts on the drive whose mount point is
    // expected in the message.
    w.SlotsArea().SetSelectedSlot(2);
    child<QPushButton>(w, "btnInhaltAnsehen")->click();
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.lastMessage().text,
        "Kann Explorer nicht finden!\r\n\r\nDas Laufwerk ist eingehängt unter: " + mountPoint);
}

// Without a file manager or browser the desktop's xdg-open starts and ends with 3: "Inhalt
// ansehen...", the status bar's link and "Hilfe" (F1) then say where to find what they could
// not show.
class TfmmainWithoutDesktop : public vmqtest::TfmmainFixture {
protected:
    // xdg-open is made to exit with 3 before FormCreate runs.
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        xdg.exitWith(3);
        ASSERT_TRUE(window().FormCreate());
    }
    // `root` is a base-fixture member, so it already exists when this member's initializer uses
    // it.
    vmqtest::FakeXdgOpen xdg { root.sub("fakebin") };
};

// For each of the three actions, the error message must not appear right after the click; it must
// appear only once the fake xdg-open has ended. When VMQ_SHOT_DIR is set, the real message box is
// also shown and captured.
TEST_F(TfmmainWithoutDesktop, WhatCouldNotBeShownIsNamed)
{
    Tfmmain& w = window();
    QDir().mkpath(programFolder + "/Hilfe");
    writeProgramFile("Hilfe/index.html", "<p>Hilfe</p>");
    const QString page = programFolder + "/Hilfe/index.html";
    w.show();
    // The predicate is never true, so events run for the full 1000 ms and whatever the start shows
    // on its own has passed.
    vmqtest::processEventsUntil([] { return false; }, 1000); // what the start shows on its own
    w.Slots().Edit(2).Letter = "E";
    w.Slots().Edit(2).Path = "/daten/Privat.vmq";
    ASSERT_TRUE(vmq::DriveLetters::assign('E', programFolder.toStdString()));
    const QString mountPoint = QString::fromStdString(vmq::DriveLetters::mountPoint('E'));
    w.DriveStatus().ShowDriveStatus("E");
    // Searches all recorded messages, not only the last one, for the exact text.
    const auto shown = [&](const QString& text) {
        for (const vmq::MessageRequest& m : dialogs.messages())
            if (m.text == text)
                return true;
        return false;
    };

    // One user action: a name for the trace and screenshot, what to click, and the message it must
    // lead to.
    struct Case {
        const char* name;
        std::function<void()> click;
        QString text;
    } cases[] = {
        { "view", [&] {
              w.SlotsArea().SetSelectedSlot(2);
              child<QPushButton>(w, "btnInhaltAnsehen")->click();
          },
            "Kann Explorer nicht finden!\r\n\r\nDas Laufwerk ist eingehängt unter: " + mountPoint },
        { "status", [&] { emit child<QLabel>(w, "statusDrive")->linkActivated(mountPoint); },
            "Kann Explorer nicht finden!\r\n\r\nÖffnen Sie den Ordner selbst: " + mountPoint },
        { "help", [&] { child<QAction>(w, "acHilfe")->trigger(); },
            "Kann Browser nicht finden!\r\n\r\nÖffnen Sie die Hilfeseite selbst: " + page },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        c.click();
        // The click returns before xdg-open ends, so the message must still be missing at this
        // point.
        EXPECT_FALSE(shown(c.text)) << "reported before xdg-open ended";
        EXPECT_TRUE(vmqtest::processEventsUntil([&] { return shown(c.text); }));
        // This runs only when VMQ_SHOT_DIR is set: ShowErrorMessage opens a real modal box. A 300
        // ms timer captures the first such box once and closes it, so the modal call returns.
        if (!qEnvironmentVariable("VMQ_SHOT_DIR").isEmpty()) {
            // The real box, as the user sees it.
            dialogs.setShowReal(true);
            bool saved = false;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<vmq::TfmYesNoDlg*>(QApplication::activeModalWidget())) {
                    if (!saved)
                        saveShot(*box, QString("h7-no-desktop-") + c.name);
                    saved = true;
                    box->close();
                }
            });
            closer.start(300);
            w.Messages().ShowErrorMessage(c.text);
            // The timer is stopped and the dialogs go back to recording before the next case.
            closer.stop();
            dialogs.setShowReal(false);
        }
    }
    w.hide();
}

// A free slot's hint explains how to choose a drive; an occupied slot's hint is exactly the text
// below.
TEST_F(TfmmainPages, SlotHintsFollowTheSlotState)
{
    Tfmmain& w = window();
    EXPECT_TRUE(w.findChild<DriveSlots*>()->SlotHint(0).contains("Existierendes Quor Laufwerk wählen."));
    EXPECT_TRUE(w.findChild<DriveSlots*>()->SlotHint(0).contains("<b>Linksklick+STRG-Taste</b><br><u>Dialog</u>"));
    occupy(0, "F", "/daten/Büro.vmq");
    EXPECT_EQ(w.findChild<DriveSlots*>()->SlotHint(0),
        "<b>Linksklick</b><br>Weitere Funktionen für geladenes Laufwerk<br><b>Rechtsklick</b><br>Laufwerk wird "
        "geschlossen<br><b>Rechtsklick+STRG-Taste</b><br>Laufwerk wird als Favorit übernommen");
}

// Answering every dialog with mrOk lets the connection question pass. A working opener then gets
// the URL, and a failing one leads to the message that the website cannot be reached.
TEST_F(TfmmainPages, WebLinksAskForTheConnectionFirst)
{
    Tfmmain& w = window();
    std::vector<QUrl> opened;
    bool opens = true;
    urlOpener = [&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    };
    // Every dialog during this test is answered with mrOk.
    dialogs.onDialog([](QDialog&) { return vmq::mrOk; });
    w.Links().OpenWebLink(w.Company().VideoTutorial, true);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(w.Company().VideoTutorial));
    opens = false;
    w.Links().OpenWebLink(w.Company().HomepageRaw, false);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Die Webseite von Velmorande kann nicht erreicht werden."));

    // "Online News" on the start page opens the maker's home page.
    opens = true;
    // Activating the news label's link with href "news" opens HomepageRaw.
    emit child<QLabel>(w, "hlblOnlineNews")->linkActivated("news");
    EXPECT_EQ(opened.back(), QUrl(w.Company().HomepageRaw));

    // The self-test's video-library line, clicked on its link, opens the video library.
    opened.clear();
    QLabel& videos = *child<QLabel>(w, "hlblVideothek");
    // clickLink clicks the "videothek" link inside the label; on failure the label's text is
    // printed.
    ASSERT_TRUE(vmqtest::clickLink(videos, "videothek")) << videos.text().toStdString();
    vmqtest::saveShot(videos, "start_page_video_library_line");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(w.Company().VideoTutorial));
}

// Drag effects on the slot buttons, as the drop target reports them.
TEST_F(TfmmainPages, DraggingOneFileOverAFreeSlotShowsTheLink)
{
    // Slot 1 is occupied and slot 0 is free. Only the first case, one file over the free slot, is
    // accepted: two files, an occupied slot or no file at all are refused.
    Tfmmain& w = window();
    occupy(1, "G", "/daten/Offen.vmq");
    struct Case {
        int slot;
        QStringList files;
        bool link;
    };
    const std::vector<Case> cases = {
        { 0, { "/daten/Neu.vmq" }, true },
        { 0, { "/daten/Neu.vmq", "/daten/Zwei.vmq" }, false },
        { 1, { "/daten/Neu.vmq" }, false },
        { 0, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : c.files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        // Both the copy and the link action are offered. An accepted drag must choose LinkAction.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slotButton(w, c.slot), &enter);
        EXPECT_EQ(enter.isAccepted(), c.link);
        if (c.link)
            EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
    }
    // Dropping a file that is open already does nothing.
    EXPECT_FALSE(w.findChild<DriveSlots*>()->DropFileTarget1Drop(0, { "/daten/Offen.vmq" }));
}

} // namespace

// Showing the drive panel (pnlAdditionalDriveTools) and hiding it again must not move
// pnlFavourites or change the window size.
TEST_F(TfmmainPages, TheDrivePanelMovesNothingWhenItComesOrGoes)
{
    Tfmmain& w = window();
    w.show();
    QApplication::processEvents();
    QWidget* favourites = child<QWidget>(w, "pnlFavourites");
    const QPoint before = favourites->mapTo(&w, QPoint(0, 0));
    const QSize size = w.size();
    occupy(0, "E", "/d/e.vmq");
    w.SlotsArea().SelectSlot(0);
    QApplication::processEvents();
    EXPECT_TRUE(child<QWidget>(w, "pnlAdditionalDriveTools")->isVisible());
    EXPECT_EQ(favourites->mapTo(&w, QPoint(0, 0)), before);
    saveShot(w, "w19-drive-panel-shown");
    // The panel is taken away by unchecking slot button 0 and then handling a click on it.
    w.SlotsArea().UncheckSlotButton(0);
    w.SlotsArea().DrivesButtonClick(0);
    QApplication::processEvents();
    saveShot(w, "w19-drive-panel-hidden");
    EXPECT_EQ(favourites->mapTo(&w, QPoint(0, 0)), before);
    EXPECT_EQ(w.size(), size);
}

// The pages begin right below the navigation rows: the drive panel keeps no room for itself
// while it is hidden, on any page (it lies over the pages while a drive is chosen).
TEST_F(TfmmainPages, NoEmptyBandBelowTheNavigationRows)
{
    // On each of three pages, counts the background-only rows right under the navigation row and
    // allows fewer than 16.
    Tfmmain& w = window();
    w.show();
    // Hidden so the welcome panel does not cover the area being measured.
    child<QWidget>(w, "pnlFirstStart")->hide();
    const QWidget* nav = child<QWidget>(w, "pnlGlobalNav");
    for (Page page : { Page::Home, Page::Settings, Page::Tools }) {
        w.Nav().ShowPage(page);
        QApplication::processEvents();
        const QImage shot = w.grab().toImage();
        saveShot(w, QString("band-below-navigation-%1").arg(int(page)));
        const QPoint below = nav->mapTo(&w, QPoint(0, nav->height()));
        // The background colour is sampled 2 px inside the right end of the row just below the
        // navigation.
        const QRgb background = shot.pixel(below.x() + nav->width() - 2, below.y());
        // The rows under the navigation that hold nothing but the background.
        int empty = 0;
        // Trace: if the first row with ink lies 10 rows down, `empty` ends at 10 and the check
        // passes; a row is counted only when no pixel in it differs in grey by more than 12.
        for (int y = below.y(); y < shot.height(); ++y, ++empty) {
            bool ink = false;
            for (int x = below.x(); x < below.x() + nav->width() && !ink; ++x)
                ink = std::abs(qGray(shot.pixel(x, y)) - qGray(background)) > 12;
            if (ink)
                break;
        }
        EXPECT_LT(empty, 16) << "page " << int(page);
    }
}

// Back on a page, the frame has the size it had there: the wizard's wider size step widens it
// only while that step is in front.
TEST_F(TfmmainPages, BackOnAPageTheFrameHasItsSizeAgain)
{
    // The frame size is recorded on the start page and on the wizard's target step. The size step
    // must be wider, and going back must restore each recorded size exactly.
    Tfmmain& w = window();
    w.show();
    child<QWidget>(w, "pnlFirstStart")->hide();
    settleLayouts(w);
    // The grabbed image size is used as the frame size throughout this test.
    const QSize home = w.grab().size();
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    child<QPushButton>("btnForward")->click();
    QDir().mkpath(QString::fromStdString(root.sub("home")));
    ASSERT_TRUE(vmq::DriveLetters::assign('H', root.sub("home"))); // the folder's drive is measured
    // The wizard must accept a target file in the folder whose drive letter was just assigned.
    ASSERT_TRUE(wizard().TakeTargetFile(QString::fromStdString(root.sub("home") + "/neu.vmq")));
    settleLayouts(w);
    const QSize target = w.grab().size();
    saveShot(w, "frame-wizard-target");
    child<QPushButton>("btnForward")->click();
    ASSERT_EQ(wizard().Status(), 2);
    settleLayouts(w);
    saveShot(w, "frame-wizard-size");
    // Status 2 is the size step; its grab must be wider than the target step's.
    EXPECT_GT(w.grab().width(), target.width()) << "the size step needs more room than the target step";
    child<QPushButton>("btnBack")->click();
    ASSERT_EQ(wizard().Status(), 1);
    settleLayouts(w);
    saveShot(w, "frame-wizard-target-again");
    EXPECT_EQ(w.grab().size(), target);
    // Cancelling the wizard and showing Home must give back the start page's size.
    child<QPushButton>("btnCancel")->click();
    w.Nav().ShowPage(Page::Home);
    settleLayouts(w);
    saveShot(w, "frame-home-again");
    EXPECT_EQ(w.grab().size(), home);
    w.hide();
}

// The drive panel lies over the top of the pages, where the wizard's steps begin: it makes way
// while the wizard is in front and comes back with the page the user returns to.
TEST_F(TfmmainPages, TheDrivePanelMakesWayForTheWizard)
{
    // While the wizard is in front the drive panel stays hidden, even when a drive is chosen; it
    // returns once Home is shown again.
    Tfmmain& w = window();
    w.show();
    settleLayouts(w); // the start after the first showing
    occupy(0, "E", "/d/e.vmq");
    w.SlotsArea().SelectSlot(0);
    settleLayouts(w);
    auto* panel = child<QWidget>(w, "pnlAdditionalDriveTools");
    ASSERT_TRUE(panel->isVisible());
    child<QPushButton>(w, "gCreate")->click();
    settleLayouts(w);
    saveShot(w, "drive-panel-and-wizard");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(child<QWidget>(w, "steptext")->isVisible());
    // A drive chosen while the wizard is in front waits for it too.
    w.SlotsArea().UncheckSlotButton(0);
    w.SlotsArea().DrivesButtonClick(0);
    // Slot 0 is selected again while the wizard is still in front.
    w.SlotsArea().SelectSlot(0);
    settleLayouts(w);
    EXPECT_FALSE(panel->isVisible());
    child<QPushButton>("btnCancel")->click();
    w.Nav().ShowPage(Page::Home);
    settleLayouts(w);
    // Back on Home, the drive panel is visible again.
    EXPECT_TRUE(panel->isVisible());
    w.hide();
}

// The status label links to the mount point with an HTML-escaped href, and activating the link
// starts the file manager there. Only clearing E removes the text.
TEST_F(TfmmainPages, TheDriveStatusAnchorOpensTheMountPoint)
{
    Tfmmain& w = window();
    ASSERT_TRUE(vmq::DriveLetters::assign('E', programFolder.toStdString()));
    const QString mountPoint = QString::fromStdString(vmq::DriveLetters::mountPoint('E'));
    w.DriveStatus().ShowDriveStatus("E");
    auto* status = child<QLabel>(w, "statusDrive");
    // The href is compared after toHtmlEscaped, so a mount point containing characters like &
    // still matches.
    EXPECT_TRUE(status->text().contains("<a href=\"" + mountPoint.toHtmlEscaped() + "\">"));
    emit status->linkActivated(mountPoint);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].last(), mountPoint);
    // Another drive's close leaves it, its own close clears it.
    w.DriveStatus().ClearDriveStatus("F");
    EXPECT_FALSE(status->text().isEmpty());
    w.DriveStatus().ClearDriveStatus("E");
    EXPECT_TRUE(status->text().isEmpty());
}

TEST_F(TfmmainPages, FirstStartPictureHotSpotsWorkTheirButtons)
{
    Tfmmain& w = window();
    // The first-start picture whose named areas act as buttons.
    auto* image = child<HotSpotImage>(w, "HotSpotImage1");
    auto* panel = child<FirstStartPanel>(w, "pnlFirstStart");
    w.show();
    w.findChild<Navigation*>()->ShowFirstStartPanel();
    // Returns the centre of the named area. An unknown name records a failure and returns
    // QPoint(), and the test goes on.
    const auto spot = [&](const QString& name) {
        for (const HotSpotImage::HotSpot& s : image->HotSpots()) {
            if (s.name == name)
                return s.area.center();
        }
        ADD_FAILURE() << name.toStdString();
        return QPoint();
    };
    // A point outside the picture hits no area and gives an empty name.
    EXPECT_EQ(image->HotSpotAt(QPoint(-5, -5)), QString());
    saveShot(*panel, "w19-first-start");
    // "update" and "laufwerk" switch their toggles, and the status texts follow.
    const std::vector<std::tuple<QString, QString, QString>> toggles = { { "update", "AdvGlowButton7", "Label57" },
        { "laufwerk", "AdvGlowButton6", "Label56" } };
    for (const auto& [name, button, label] : toggles) {
        SCOPED_TRACE(name.toStdString());
        // Before the click was checked means after the click is unchecked, so the label must read
        // "nicht aktiv"; otherwise it must read "aktiv".
        const bool before = child<QPushButton>(w, button)->isChecked();
        QTest::mouseClick(image, Qt::LeftButton, {}, spot(name));
        EXPECT_NE(child<QPushButton>(w, button)->isChecked(), before);
        EXPECT_EQ(child<QLabel>(w, label)->text(), before ? "nicht aktiv" : "aktiv");
    }
    // "videothek" opens the video library (after the connection note).
    std::vector<QUrl> opened;
    urlOpener = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    dialogs.onDialog([](QDialog&) { return vmq::mrOk; });
    QTest::mouseClick(image, Qt::LeftButton, {}, spot("videothek"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(w.Company().VideoTutorial));

    // "start" with updates and a new drive chosen: the update check is on, the wizard shows
    // without the two glued kinds.
    if (!panel->UpdatesChosen())
        QTest::mouseClick(image, Qt::LeftButton, {}, spot("update"));
    if (!panel->CreateDriveChosen())
        QTest::mouseClick(image, Qt::LeftButton, {}, spot("laufwerk"));
    // "start" hides the panel, turns on both the update check box and the AutoUpdate option, and
    // shows the Create page with the two glue radio buttons disabled.
    QTest::mouseClick(image, Qt::LeftButton, {}, spot("start"));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(child<QCheckBox>(w, "cbAutoCheckUpdate")->isChecked());
    EXPECT_TRUE(w.Options().AutoUpdate);
    EXPECT_EQ(w.Nav().CurrentPage(), Page::Create);
    EXPECT_FALSE(child<QRadioButton>(w, "rbGlueFile")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(w, "rbSelfGlueFile")->isEnabled());
    w.hide();
}

// The extended selection button opens "popi" and its close button hides it. PageScroller2 scrolls
// 397 px per step in both directions and is the stack's front on Home.
TEST_F(TfmmainPages, ExtendedSelectionPopsUpItsPopupAndThePagesScrollAPageAtATime)
{
    Tfmmain& w = window();
    w.show();
    child<QPushButton>(w, "btnExtendedSelection")->click();
    auto* popup = child<QWidget>(w, "popi");
    EXPECT_TRUE(popup->isVisible());
    saveShot(*popup, "w19-popi");
    child<QPushButton>(w, "btnClosePopi")->click();
    EXPECT_FALSE(popup->isVisible());

    auto* scroller = child<QScrollArea>(w, "PageScroller2");
    EXPECT_EQ(scroller->verticalScrollBar()->singleStep(), 397);
    EXPECT_EQ(scroller->horizontalScrollBar()->singleStep(), 397);
    w.Nav().ShowPage(Page::Home);
    EXPECT_EQ(child<QStackedWidget>(w, "pnlPages")->currentWidget(), scroller);
    w.hide();
}

// With the welcome panel hidden, the self-test panel and the fourth favourite button must lie
// wholly inside the start page's viewport, and that button keeps at least its minimum height.
TEST_F(TfmmainPages, AtTheDefaultSizeTheSelfTestIsInViewOnTheStartPage)
{
    Tfmmain& w = window();
    w.show();
    w.Nav().ShowPage(Page::Home);
    QApplication::processEvents();
    // Every start after the first: no welcome panel.
    child<QWidget>(w, "pnlFirstStart")->hide();
    QApplication::processEvents();
    QApplication::processEvents();
    saveShot(w, "start-page-default-size");
    const QWidget* viewport = child<QScrollArea>(w, "PageScroller2")->viewport();
    EXPECT_TRUE(wholeInView(*child<QWidget>(w, "pnlSelfTest"), *viewport));
    // The favourites keep the height of their rows.
    EXPECT_GE(favouriteButton(w, 3)->height(), favouriteButton(w, 3)->minimumSizeHint().height());
    EXPECT_TRUE(wholeInView(*favouriteButton(w, 3), *viewport));
}

// The welcome panel of a first start comes to the front of the start page, wholly in view at the
// window's first size, also when the page is scrolled; "STARTEN" sends it back.
TEST_F(TfmmainPages, TheWelcomePanelComesToTheFrontWhollyInView)
{
    // FormActivate brings up the welcome panel. It must stay wholly in view at the first size,
    // after scrolling to the bottom and after a resize to 1200x760, and "AdvGlowButton2" hides it.
    Tfmmain& w = window();
    w.show();
    w.FormActivate();
    QApplication::processEvents();
    saveShot(w, "welcome-panel");
    auto* panel = child<QWidget>(w, "pnlFirstStart");
    auto* scroller = child<QScrollArea>(w, "PageScroller2");
    ASSERT_FALSE(panel->isHidden());
    EXPECT_TRUE(wholeInView(*panel, *scroller->viewport()));
    // The page is scrolled to the end to check that the panel stays in view when the page below it
    // moves.
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(wholeInView(*panel, *scroller->viewport()));
    w.resize(1200, 760);
    QApplication::processEvents();
    EXPECT_TRUE(wholeInView(*panel, *scroller->viewport()));
    child<QPushButton>(w, "AdvGlowButton2")->click();
    EXPECT_TRUE(panel->isHidden());
    w.hide();
}

// Walks the start page with and without the welcome panel, every tab of the settings and tools
// pages and every PKI sub-tab. At each stop no text may be clipped.
TEST_F(TfmmainPages, NoPageOrTabClipsItsTextsAtTheDefaultSize)
{
    Tfmmain& w = window();
    w.show();
    // Lets pending events run before collecting clipped texts; `where` labels the failure.
    const auto check = [&](const QString& where) {
        QApplication::processEvents();
        EXPECT_EQ(clippedTexts(w).join("; ").toStdString(), "") << where.toStdString();
    };
    w.Nav().ShowPage(Page::Home);
    check("start page, first start");
    child<QWidget>(w, "pnlFirstStart")->hide();
    check("start page");
    for (const auto& [page, bar] : { std::pair { Page::Settings, "otsOptionen" },
             std::pair { Page::Tools, "otsVerwaltung" } }) {
        w.Nav().ShowPage(page);
        auto* tabs = child<QTabBar>(w, bar);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            check(QString("%1 %2").arg(bar, tabs->tabText(i)));
        }
    }
    auto* pki = child<QTabBar>(w, "otsPKI");
    // The page loop ended on Tools, so selecting the PKI tab here brings its sub-tabs into view.
    child<QTabBar>(w, "otsVerwaltung")->setCurrentIndex(vmq::TabIndexByCaption(child<QTabBar>(w, "otsVerwaltung"), "PKI"));
    for (int i = 0; i < pki->count(); ++i) {
        pki->setCurrentIndex(i);
        check(QString("PKI %1").arg(pki->tabText(i)));
    }
}
