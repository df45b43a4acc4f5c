// The upkeep area alone, over the run's facts and a recording desktop: the help follows the
// page shown and its active tab, the help menu and the launcher note's anchors, the self-test runs once, and only a
// remembered, checked setup may start.

#include "RecordedDesktop.h"
#include "RecordingMessages.h"
#include "mainwindow/common/StartupFiles.h"
#include "mainwindow/upkeep/SelfTest.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/TfmAbout.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/services/ProgramRun.h"
#include "platform/DialogSeam.h"
#include "support/FakeDriveEngine.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QUrl>

using namespace vmqtest;

namespace {

class UpkeepAreaTest : public ::testing::Test {
protected:
    TempSystemRoot root;
    FakeDriveEngine engine;
    vmq::ProgramRun run;
    RecordingMessages messages;
    RecordedDesktop desktop { messages };
    QProgressBar aesNiBar;
    QLabel videoLabel;
    QTabBar settingsTabs, toolsTabs;
    vmq::ScriptedDialogs dialogs;
    QWidget window;
    QStringList opened, started;
    std::unique_ptr<vmq::UpkeepArea> area;

    void SetUp() override
    {
        // The program folder ends in a slash, so the other folders and the help files are built by
        // plain concatenation, e.g. ProgramFolder + "data".
        run.ProgramFolder = QString::fromStdString(root.sub("program")) + "/";
        run.DataFolder = run.ProgramFolder + "data";
        run.LauncherFolder = run.ProgramFolder + "Vagant";
        // The about box later has to show this driver version in hex as "1A2"; the filter version
        // is not checked here.
        run.DriverVersion = 0x1a2;
        run.FilterVersion = 7;
        QDir().mkpath(run.LauncherFolder);
        QDir().mkpath(run.ProgramFolder + "Hilfe");
        // Only these help pages exist, as empty files. A context without its own file, such as
        // 4000, has to fall back to index.html.
        for (const char* page : { "index", "1000", "2000", "3015", "4014", "12648" }) {
            QFile file(run.ProgramFolder + QString("Hilfe/%1.html").arg(page));
            // Opening for writing is what creates the file. Only its existence counts, not its
            // content.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        vmq::UpkeepArea::Services services;
        // Only the last path segment is kept, so expectations read "1000.html" rather than a full
        // path. Returning true reports the open as done.
        services.urlOpener = [this](const QUrl& url) {
            opened << url.toLocalFile().section('/', -1);
            return true;
        };
        // The self-test's pauses return at once, so the animations cost no waiting time.
        services.selfTestPause = [](int) { };
        services.setupStarter = [this](const QString& setup) {
            started << setup;
            return true;
        };
        // The area is declared last, so it is destroyed first, before the engine, run, desktop and
        // window it was built over.
        area = std::make_unique<vmq::UpkeepArea>(engine, run, desktop.desktop, messages, services, &window);
        area->SetVideoLibraryLabel(&videoLabel);
        area->SetPageTabs(&settingsTabs, &toolsTabs);
        // The frame places these; here they stay in the test's window.
        for (QWidget* w : std::initializer_list<QWidget*> { area->SelfTest(), area->UpdateButton(), area->HelpButton() })
            w->setParent(&window);
        // Called once the label and both tab bars are handed over; the help folder and the pmHelp
        // menu are read only after this.
        area->SetupHelpFile();
    }
};

} // namespace

TEST_F(UpkeepAreaTest, HelpFollowsThePageShownAndItsActiveTab)
{
    EXPECT_EQ(area->HelpFolder(), run.ProgramFolder + "Hilfe");
    const struct {
        Page page;
        const char* tab;
        int context;
        const char* shown;
    } cases[] = {
        { Page::Home, "", 1000, "1000.html" },
        { Page::Create, "", 2000, "2000.html" },
        { Page::Settings, "Commander", 3015, "3015.html" },
        { Page::Tools, "pki", 4014, "4014.html" },
        { Page::Tools, "Etwas anderes", 4000, "index.html" }, // 4000 has no page of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        // The context is the shown page's base number plus its active tab: Settings with
        // "Commander" gives 3015, Tools with "pki" gives 4014, and an unknown tab leaves the base,
        // 4000.
        area->PageShown(c.page);
        // The other page's tab never counts.
        QTabBar& tabs = c.page == Page::Settings ? settingsTabs : toolsTabs;
        QTabBar& other = c.page == Page::Settings ? toolsTabs : settingsTabs;
        // addTab appends, so tabs pile up across cases. Selecting the returned index makes this
        // case's tab the active one.
        tabs.setCurrentIndex(tabs.addTab(c.tab));
        // The other bar also gets "Commander", which means 3015 on Settings, so reading the wrong
        // bar would change the context.
        other.setCurrentIndex(other.addTab("Commander"));
        EXPECT_EQ(area->HelpContext(), c.context);
        opened.clear();
        area->HelpAction()->trigger();
        EXPECT_EQ(opened, QStringList { c.shown });
    }

    // The launcher note's anchors.
    opened.clear();
    // "tipps" opens help page 12648 through the URL opener. "speicherort" instead opens the
    // launcher folder on the desktop.
    area->htmlWoIstVagant("tipps");
    EXPECT_EQ(opened, QStringList { "12648.html" });
    area->htmlWoIstVagant("speicherort");
    EXPECT_EQ(desktop.folders, QStringList { run.ProgramFolder + "Vagant" });
}

TEST_F(UpkeepAreaTest, TheHelpMenuOffersVideosManualAndTheAboutBox)
{
    // The menu is found under the test's window, which was given to the area as its parent.
    QMenu* menu = window.findChild<QMenu*>("pmHelp");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Lernvideothek");
    EXPECT_EQ(items[1]->text(), "Handbuch");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "Über ...");
    items[0]->trigger();
    EXPECT_EQ(desktop.webLinks, QStringList { run.Company.VideoTutorial });
    QString driver;
    // The handler reads the driver label while the about box is still open; returning mrOk then
    // closes it.
    dialogs.onDialog([&](QDialog& d) {
        if (auto* about = qobject_cast<TfmAbout*>(&d))
            driver = about->findChild<QLabel*>("lblDriverVersion")->text();
        return int(vmq::mrOk);
    });
    items[3]->trigger();
    EXPECT_EQ(dialogs.dialogs(), std::vector<QString> { "TfmAbout" });
    EXPECT_TRUE(driver.contains("1A2", Qt::CaseInsensitive)) << driver.toStdString();
}

TEST_F(UpkeepAreaTest, TheSelfTestRunsOnceAndWithoutAnEngineStartsNothing)
{
    // With no engine loaded, the self-test still counts as run but starts no animation and makes
    // no engine call.
    engine.loaded = false;
    EXPECT_FALSE(area->SelfTestRan());
    area->StartSelfTestAnimations(&aesNiBar);
    EXPECT_TRUE(area->SelfTestRan());
    EXPECT_FALSE(area->SelfTest()->AnimationRunning());
    EXPECT_EQ(area->CodeSigners(), QStringList { "Velmorande Code Signing" });
    // The signer list is split at ';' with spaces trimmed and empty pieces dropped: " Erster ;
    // Zweiter;" gives two names.
    run.Company.Signers = " Erster ; Zweiter;";
    EXPECT_EQ(area->CodeSigners(), (QStringList { "Erster", "Zweiter" }));
    area->StopSelfTestThreads();
    EXPECT_TRUE(engine.calls.empty());
}

// The self-test measures through the engine: its rates scale the bars, and a measurement the
// engine refuses shows the failed image without the second one.
TEST_F(UpkeepAreaTest, TheSelfTestMeasuresAsTheEngineAnswers)
{
    // The engine hands out these rates in order: two of 20 << 20, then two of 40 << 20.
    engine.speeds = { 20 << 20, 20 << 20, 40 << 20, 40 << 20 };
    auto* good = area->SelfTest()->findChild<QLabel*>("imgCheckAES");
    auto* bad = area->SelfTest()->findChild<QLabel*>("imageBad");
    ASSERT_TRUE(good && bad);
    struct Case {
        const char* what;
        int32_t result;
        bool measured;
        std::vector<std::string> calls;
        int secondBar; // its maximum and its last value
    } cases[] = {
        { "measured", 0, true, { "MeasureSpeedEx()", "MeasureSpeed()" }, vmq::SpeedBarMaximum(40 << 20, 40 << 20) },
        { "refused", 3, false, { "MeasureSpeedEx()" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.calls.clear();
        engine.results["MeasureSpeedEx"] = c.result;
        area->RunSelfTest(&aesNiBar);
        // The self-test runs asynchronously. QTRY keeps processing events for up to 20 s until one
        // of the images shows.
        QTRY_VERIFY_WITH_TIMEOUT(!good->isHidden() || !bad->isHidden(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!area->SelfTest()->AnimationRunning(), 20000);
        EXPECT_EQ(!good->isHidden(), c.measured);
        EXPECT_EQ(!bad->isHidden(), !c.measured);
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_EQ(aesNiBar.maximum(), c.secondBar);
        if (c.measured)
            EXPECT_EQ(aesNiBar.value(), c.secondBar);
        // Stopping the threads between cases lets the next case start a fresh run.
        area->StopSelfTestThreads();
    }
}

TEST_F(UpkeepAreaTest, OnlyARememberedSetupThatChecksMayStart)
{
    QSignalSpy ended(area.get(), &vmq::UpkeepArea::programEndRequested);
    // The download names that count as the setup.
    const struct {
        const char* file;
        bool kept;
    } names[] = {
        { "/tmp/x/test-setup.exe", true },
        { "/tmp/x/SETUP.EXE", true },
        { "/tmp/x/install.exe", false },
        { "/tmp/x/setup.msi", false },
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.file);
        // An unrelated file comes first in each case, so `before` is whatever the area holds once
        // a non-setup name has been seen.
        area->WebUpdate1FileDownloaded("/tmp/x/früher.txt");
        const QString before = area->SetupPath();
        area->WebUpdate1FileDownloaded(n.file);
        // Only names ending in "setup.exe", in any case, replace the remembered setup; install.exe
        // and setup.msi leave it as it was.
        EXPECT_EQ(area->SetupPath(), n.kept ? QString(n.file) : before);
    }

    // A remembered setup that is not there: nothing at all.
    bool allow = true;
    // The remembered path is now /tmp/x/SETUP.EXE, which does not exist: the restart is refused
    // without any message.
    area->WebUpdate1AppRestart(allow);
    EXPECT_FALSE(allow);
    EXPECT_TRUE(messages.errors().isEmpty());

    // One that is there but was never checked by an update run: the warning, never a start.
    const QString setup = run.ProgramFolder + "test-setup.exe";
    QFile file(setup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This setup exists but no update run has checked it, so the restart gives exactly one
    // warning, no start and no end signal.
    area->WebUpdate1FileDownloaded(setup);
    allow = true;
    area->WebUpdate1AppRestart(allow);
    EXPECT_FALSE(allow);
    ASSERT_EQ(messages.errors().size(), 1);
    EXPECT_TRUE(messages.errors()[0].startsWith("<B>WARNUNG:</B> Die geladene Datei ist korrupt"));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(ended.count(), 0);
}
