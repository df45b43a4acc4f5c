// The window's self-test over the real engine stand-in, its help and its about box.

#include "credentials/TfmKeyDisk.h"
#include "core/TfmYesNoDlg.h"
#include "TfmmainEngineFixture.h"
#include "support/LinkClick.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"

#include "core/CheckCertificateInFile.h"
#include "core/VelmorandeApps.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/upkeep/SelfTestPanel.h"
#include "mainwindow/upkeep/TfmAbout.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/favourites/TfmFastAccess.h"
#include "mainwindow/tools/ToolsPage.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QScrollArea>
#include <QThread>

#include <atomic>

using namespace vmqtest;

namespace {

// Runs the main window's self-test, help and about box against the build's engine, with its
// services replaced by lambdas. Pauses, URL opening and file-manager starts are caught and
// recorded, not performed. TfmmainSelfTest copies the build's signing anchor into the program
// folder, so the engine modules check as signed while the test executable does not. TfmmainHelp
// writes a fixed set of help pages and creates the window in SetUp, so a context without a page
// falls back to the contents.
TEST(BuildSignatures, TheBuildsCoreModulesAreSignedByItsOwnAnchor)
{
    const std::string bin = VMQ_BIN_DIR;
    for (const char* module : { "VMQuor8", "ZORA19.dll", "ZORA1964.sys", "VMQFilter.DLL", "VMQuorFlt.sys" }) {
        SCOPED_TRACE(module);
        // Each module must chain to the anchor built beside it and carry the accepted signer name;
        // SCOPED_TRACE names the one that fails.
        EXPECT_TRUE(vmq::IsFileTrusted(bin + "/" + module, bin + "/codesign-anchor.pem"));
        EXPECT_TRUE(vmq::IsFileSignedBy(bin + "/" + module, { "Velmorande Code Signing" }));
    }
}

// Adds the build's signing anchor to the engine fixture's program folder; a skipped setup returns
// before the copy.
class TfmmainSelfTest : public TfmmainEngineFixture {
protected:
    void SetUp() override
    {
        TfmmainEngineFixture::SetUp();
        if (IsSkipped())
            return;
        // The build's anchor: its modules check as signed, the test program itself does not.
        QFile::copy(QString(VMQ_BIN_DIR) + "/codesign-anchor.pem", programFolder + "/codesign-anchor.pem");
    }
    QLabel* image(const char* name) { return child<QLabel>(name); }
};

TEST_F(TfmmainSelfTest, MeasuresTheSpeedAndJudgesTheModules)
{
    // Pauses return at once so the animation does not hold up the test.
    services.selfTestPause = [](int) { };
    ASSERT_TRUE(window().FormCreate());
    window().Upkeep().RunSelfTest(window().findChild<OptionsPage*>()->AesNiSpeedBar());
    EXPECT_TRUE(window().Upkeep().SelfTestRan());
    // The self-test finishes asynchronously; either the success image or the failure image ends
    // the wait, bounded at ten seconds.
    ASSERT_TRUE(waitUntil([&] { return !image("imgCheckAES")->isHidden() || !image("imageBad")->isHidden(); },
        std::chrono::seconds(10)));
    EXPECT_FALSE(image("imgCheckAES")->isHidden());
    auto* bar = child<QProgressBar>("pbSpeedIndicator");
    EXPECT_GT(bar->value(), 0);
    // With the AES instructions' bar both share its scale; the first bar ends at its own maximum.
    auto* ni = child<QProgressBar>("pbSpeedIndicatorNi");
    // A visible indiaesni means the AES-instruction figure exists. That bar then fills its own
    // maximum and the plain bar shares the scale, so it may fall short; otherwise the plain bar is
    // full.
    if (!child<QLabel>("indiaesni")->isHidden()) {
        EXPECT_EQ(ni->value(), ni->maximum());
        EXPECT_EQ(bar->maximum(), ni->maximum());
        EXPECT_LE(bar->value(), bar->maximum());
    } else {
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    EXPECT_TRUE(child<QLabel>("lblHex")->isHidden());
    EXPECT_TRUE(child<QLabel>("lblCheckEncryption")->isHidden());

    // The test program is no signed module; the engine and its driver of the build are.
    SelfTestPanel* panel = window().findChild<SelfTestPanel*>();
    EXPECT_FALSE(image("imgBadCert")->isHidden());
    const QString notes = panel->Notes(image("imgBadCert"));
    // The bad-certificate note must name the running executable, resolved through /proc/self/exe,
    // and none of the build's signed modules.
    EXPECT_TRUE(notes.contains(QFileInfo("/proc/self/exe").symLinkTarget())) << notes.toStdString();
    EXPECT_FALSE(notes.contains("ZORA19.dll")) << notes.toStdString();
    EXPECT_FALSE(notes.contains("ZORA1964.sys")) << notes.toStdString();
    window().resize(1040, 680);
    window().show();
    child<QScrollArea>("PageScroller2")->ensureWidgetVisible(panel);
    QApplication::processEvents();
    saveShot(window(), "w19-start-page-self-test");
    window().hide();
}

TEST_F(TfmmainSelfTest, ClosingMidAnimationEndsTheThreadsBeforeTheEngine)
{
    // Waits a hundred times as long as asked, but end when the thread is asked to.
    std::atomic<bool> pausing { false };
    // Each pause stretches to a hundred times its request but polls every 5 ms for an
    // interruption, so only a stop request ends it soon; pausing shows the animation has begun.
    services.selfTestPause = [&pausing](int ms) {
        pausing = true;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms * 100 && !QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(5);
    };
    ASSERT_TRUE(window().FormCreate());
    window().Upkeep().RunSelfTest(window().findChild<OptionsPage*>()->AesNiSpeedBar());
    ASSERT_TRUE(waitUntil([&] { return pausing.load(); })) << "the animation did not start";
    EXPECT_TRUE(window().findChild<SelfTestPanel*>()->AnimationRunning());
    QElapsedTimer t;
    t.start();
    // Destroying the window mid-pause must interrupt and join the self-test threads; five seconds
    // is far below the stretched pause, so only that interruption can pass the check.
    fmmain.reset();
    EXPECT_LT(t.elapsed(), 5000);
}

class TfmmainHelp : public TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        QDir().mkpath(programFolder + "/Hilfe");
        for (const char* page : { "index", "1000", "2000", "4014", "24562", "12648" })
            writeProgramFile(QString("Hilfe/%1.html").arg(page), "<html></html>");
        // Only the file name is kept, e.g. 4014.html, so expectations do not depend on the
        // temporary folder.
        services.urlOpener = [this](const QUrl& url) {
            opened << url.toLocalFile().section('/', -1);
            return true;
        };
        services.fileManagerStarter = [this](const vmq::FileManagerLauncher::Command& c) {
            // Keeps each command's last argument, which the launcher-note test checks ends in
            // Vagant.
            started << c.arguments.value(c.arguments.size() - 1);
            return true;
        };
        ASSERT_TRUE(window().FormCreate());
    }
    QStringList opened, started;
};

TEST_F(TfmmainHelp, HelpFollowsThePageAndTheTab)
{
    Tfmmain& w = window();
    w.Nav().ShowPage(Page::Home);
    // Home opens 1000.html and the PKI tab opens 4014; Partitionen's 4050 has no file, so the
    // third trigger falls back to index.html.
    child<QAction>("acHilfe")->trigger();
    w.Nav().ShowPage(Page::Tools);
    w.findChild<ToolsPage*>()->ShowToolsTab("PKI");
    EXPECT_EQ(w.Upkeep().HelpContext(), 4014);
    child<QAction>("acHilfe")->trigger();
    w.findChild<ToolsPage*>()->ShowToolsTab("Partitionen");
    child<QAction>("acHilfe")->trigger(); // 4050 has no page of its own
    EXPECT_EQ(opened, QStringList({ "1000.html", "4014.html", "index.html" }));

    // The help buttons of the wizard and the favourite dialog, and the launcher note's anchors.
    opened.clear();
    w.Nav().ShowPage(Page::Create);
    // The wizard's help, the favourite dialog's help and the note's tipps anchor open 2000, 24562
    // and 12648, in that order.
    child<QPushButton>(*child<QWidget>("pnlErstellen"), "btnHelp")->click();
    TfmFastAccess favourite;
    favourite.findChild<QPushButton*>("btnHelp")->click();
    // The note beside a portable drive that is too large: its anchors, clicked where they stand.
    QLabel& note = *child<QLabel>("stWoIstvagant");
    ASSERT_TRUE(vmqtest::clickLink(note, "tipps")) << note.text().toStdString();
    EXPECT_EQ(opened, QStringList({ "2000.html", "24562.html", "12648.html" }));
    // The Vagant folder is created before speicherort is clicked, whose file-manager start is then
    // expected to end in it.
    QDir().mkpath(programFolder + "/Vagant");
    ASSERT_TRUE(vmqtest::clickLink(note, "speicherort"));
    vmqtest::saveShot(note, "wizard_launcher_note");
    ASSERT_FALSE(started.isEmpty());
    EXPECT_TRUE(started.last().endsWith("Vagant")) << started.last().toStdString();
}

// A message's numbered anchor and both help buttons of the key-file dialog open their pages.
TEST_F(TfmmainHelp, NumberedAnchorsAndTheKeyFileDialogsHelpOpenTheirPages)
{
    // Pages for the key-file dialog's two contexts, added to the fixture's set.
    for (const char* page : { "51111", "51222" })
        writeProgramFile(QString("Hilfe/%1.html").arg(page), "<html></html>");
    vmq::TfmYesNoDlg message;
    message.Setup("Velmorande Quor Info", "Siehe <a href=\"4014\">Hilfe</a>", {}, false, vmq::mbOK, 2);
    // The numeric href is taken as a help context, so activating it opens 4014.html.
    emit message.lblMessage->linkActivated("4014");
    EXPECT_EQ(opened, QStringList({ "4014.html" }));

    opened.clear();
    vmq::TfmKeyDisk keyFile;
    keyFile.show();
    QList<QPushButton*> help;
    for (QPushButton* button : keyFile.findChildren<QPushButton*>())
        if (button->text() == "&Hilfe")
            help << button;
    // After each SetKeyDiskMode only the visible Hilfe button is clicked; the expected order shows
    // mode 0 opens 51111 and mode 1 opens 51222.
    ASSERT_EQ(help.size(), 2);
    keyFile.SetKeyDiskMode(0);
    for (QPushButton* button : help)
        if (button->isVisible())
            button->click();
    keyFile.SetKeyDiskMode(1);
    for (QPushButton* button : help)
        if (button->isVisible())
            button->click();
    EXPECT_EQ(opened, QStringList({ "51111.html", "51222.html" }));
}

TEST_F(TfmmainHelp, TheHelpMenuAndTheAboutBox)
{
    Tfmmain& w = window();
    const QList<QAction*> items = child<QMenu>("pmHelp")->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Lernvideothek");
    EXPECT_EQ(items[1]->text(), "Handbuch");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "Über ...");
    QString driver;
    // The hook reads the modal about box's driver label and takes a screenshot, then returns OK to
    // close it.
    dialogs.onDialog([&](QDialog& d) {
        if (auto* about = qobject_cast<TfmAbout*>(&d)) {
            driver = about->findChild<QLabel*>("lblDriverVersion")->text();
            about->adjustSize();
            saveShot(*about, "w19-about-from-menu");
        }
        return int(vmq::mrOk);
    });
    items[3]->trigger();
    // At least three characters, in line with the padded hex form.
    EXPECT_EQ(driver.size() >= 3, true) << driver.toStdString();
    items[1]->trigger();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(TfmmainHelp, AFailedMeasurementLeavesAnEmptyBar)
{
    // The recording engine's measurement fails.
    window().Upkeep().RunSelfTest(window().findChild<OptionsPage*>()->AesNiSpeedBar());
    ASSERT_TRUE(waitUntil([&] { return !child<QLabel>("imageBad")->isHidden(); }, std::chrono::seconds(10)));
    auto* bar = child<QProgressBar>("pbSpeedIndicator");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 0); // not a busy bar
}

TEST_F(TfmmainHelp, TheProgramIsInTheMakersApplicationList)
{
    vmq::TVelmorandeRegisterer registered;
    // Finds the program's entry by its Mutex name; Param and Location are parallel lists read at
    // the same index.
    const int index = registered.Mutex.indexOf("VMQuor");
    ASSERT_GE(index, 0);
    EXPECT_EQ(registered.Param[index], "/ua /eq");
    EXPECT_EQ(registered.Location[index], QCoreApplication::applicationFilePath());
}

} // namespace
