/*
 * Tests the main window's start through FormCreate over a fake engine whose answers each test
 * sets. A fatal start (library missing, export missing, driver never ready) must show exactly one
 * message, keep the window hidden and, after FormDestroy, leave no key material. A driver that
 * becomes ready late still starts after pauses of 2000 ms. A good start fills the status bar, the
 * AES-NI button and the session pad. Closing with a drive open asks first, unless that question is
 * hidden.
 */
#include "TfmmainFixture.h"
#include "mainwindow/common/MessageDialogs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

using namespace vmqtest;

namespace {

// Each variant is a folder under the fake-libraries directory that holds a library file of the
// same name.
std::string fakeLibrary(const std::string& variant)
{
    return std::string(VMQ_FAKE_LIBS_DIR) + "/" + variant + "/ZORA19.dll";
}

} // namespace

class TfmmainStart : public TfmmainFixture { };

TEST_F(TfmmainStart, FatalStartsShowTheirMessageAndNoWindow)
{
    // One fatal start: how to break it, the single message it must show, and the pauses it must
    // make before giving up.
    struct Case {
        const char* name;
        std::function<void(TfmmainStart&)> arrange;
        QString message;
        std::vector<int> pauses;
    };
    const QString notFound = "Die Interface DLL ZORA19.dll wurde nicht gefunden. Stellen Sie sicher, dass Velmorande "
                             "Quor ordnungsgemäß installiert ist und starten Sie Velmorande Quor neu!";
    const QString wrongVersion = "Die Interface DLL ZORA19.dll liegt in einer falschen Version vor. Stellen Sie sicher, "
                                 "dass Velmorande Quor ordnungsgemäß installiert ist und starten Sie Velmorande Quor neu!";
    const QString driver = "Die Verbindung zum Treiber kann nicht hergestellt werden. Stellen Sie sicher, dass der "
                           "Treiber ordnungsgemäß installiert ist und starten Sie Velmorande Quor neu.<br><br><b><u>"
                           "Hinweis:</u></b> Das Problem ist meist beseitigt, wenn man Velmorande Quor komplett "
                           "deinstalliert, den Rechner neu startet und eine Neuinstallation durchführt. Ihre Quor "
                           "Laufwerke gehen dabei nicht verloren!17";
    // The two library cases fail before any pause. The driver case makes three pauses of 2000 ms
    // and then gives up.
    const Case cases[] = {
        { "missing library",
            [](TfmmainStart& t) { t.engineFactory = [](const std::string&) { return vmq::TVMQEngine::Create(fakeLibrary("absent")); }; },
            notFound, {} },
        { "missing export",
            [](TfmmainStart& t) { t.engineFactory = [](const std::string&) { return vmq::TVMQEngine::Create(fakeLibrary("engine_without_glue")); }; },
            wrongVersion, {} },
        { "driver never answers", [](TfmmainStart&) { fakeEngine().driverStatusAnswers = { 17 }; }, driver,
            { 2000, 2000, 2000 } },
    };
    // Each case starts over: the fake engine, the recorded dialogs and pauses, the window and the
    // factory are all reset, so no state carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetFakeEngine();
        dialogs.clear();
        pauses.clear();
        fmmain.reset();
        engineFactory = nullptr;
        c.arrange(*this);
        Tfmmain& w = window();
        EXPECT_FALSE(w.FormCreate());
        EXPECT_TRUE(w.StartState().Aborted);
        EXPECT_FALSE(w.isVisible());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.lastMessage().text, c.message);
        EXPECT_EQ(pauses, c.pauses);
        // The aborted start leaves no key material behind.
        w.FormDestroy();
        // FormDestroy after a failed start must still leave the session pad, the recent keys and
        // the current key empty.
        EXPECT_TRUE(w.Keys().Session().SessionPad().empty());
        EXPECT_TRUE(w.Keys().Session().RecentKeys().empty());
        EXPECT_TRUE(w.Keys().Session().CurrentKey().empty());
    }
}

TEST_F(TfmmainStart, ADriverThatAnswersAtTheThirdCallStarts)
{
    // The answers 18, 18 and then 0 give three status calls, with a 2000 ms pause after each of
    // the first two, and no message.
    fakeEngine().driverStatusAnswers = { 18, 18, 0 };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_EQ(fakeEngine().driverStatusCalls, 3);
    EXPECT_EQ(pauses, std::vector<int>({ 2000, 2000 }));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TfmmainStart, AGoodStartFillsTheStatusBarAndTheEngineState)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_FALSE(w.StartState().Aborted);
    // Without an ini file, the window asks the factory for the default library name.
    EXPECT_EQ(engineNames, std::vector<std::string>({ "ZORA19.dll" }));
    EXPECT_TRUE(child<QLabel>(w, "statusPanel0")->text().startsWith("<b>Version</b> Software: "));
    EXPECT_EQ(child<QLabel>(w, "statusPanel1")->text(), "Verschlüsselung: 815");
    // 2147483648 * 1024 = 2^41, the size the fake engine's answer leads to.
    EXPECT_EQ(w.LargestDriveSize(), 2147483648LL * 1024);
    EXPECT_EQ(child<QPushButton>(w, "btnUseAESNi")->text(), "AES-NI aktiv - Jetzt deaktivieren");
    // The start fills the session pad with 100 elements.
    EXPECT_EQ(w.Keys().Session().SessionPad().size(), 100u);
    // No filter module is loaded, so the button says so and is disabled.
    EXPECT_EQ(w.Filter(), nullptr);
    EXPECT_EQ(child<QPushButton>(w, "btnQuorFilter")->text(), "Quor Filter-Modul nicht vorhanden");
    EXPECT_FALSE(child<QPushButton>(w, "btnQuorFilter")->isEnabled());
    EXPECT_TRUE(dialogs.messages().empty());
    // The data folder and the settings file exist now.
    EXPECT_TRUE(QDir(w.DataFolder()).exists());
    EXPECT_TRUE(w.DataFolder().endsWith("/VMQuor5/"));
}

TEST_F(TfmmainStart, TheConfiguredLibraryNameIsUsedAndNamedInTheMessage)
{
    // The ini file names another library. The window must pass that name to the factory and quote
    // it in the not-found message, even though this factory ignores its argument.
    writeProgramFile("DllInterface.ini", "[DLL]\r\nLocation=MyEngine.dll\r\n");
    engineFactory = [](const std::string&) { return vmq::TVMQEngine::Create("/nonexistent/MyEngine.dll"); };
    Tfmmain& w = window();
    EXPECT_FALSE(w.FormCreate());
    EXPECT_EQ(engineNames, std::vector<std::string>({ "MyEngine.dll" }));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Die Interface DLL MyEngine.dll wurde nicht gefunden."));
}

TEST_F(TfmmainStart, WithoutTheAesInstructionsTheButtonStaysHidden)
{
    // An engine that reports no AES-NI hides the switch button and shows the indicator with its
    // explanation instead.
    fakeEngine().aesNiPresent = 0;
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_TRUE(child<QPushButton>(w, "btnUseAESNi")->isHidden());
    EXPECT_FALSE(child<QLabel>(w, "indiNoAESNI")->isHidden());
    EXPECT_TRUE(child<QLabel>(w, "indiNoAESNI")->toolTip().startsWith("<b>Ihr System unterstützt leider kein AES-NI</b>"));
}

TEST_F(TfmmainStart, ClosingWithDrivesOpenAsksAndHiddenQuestionCountsAsYes)
{
    fakeEngine().mounted = { { 'E', u"\\??\\/srv/a.vmq" } };
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    dialogs.clear();
    dialogs.answer(vmq::mrNo);
    // Answering No lets the window close at once and leaves the drive open. The question closes by
    // itself after 10 seconds.
    EXPECT_TRUE(w.FormCloseQuery()); // No: the program ends, the drive stays open
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().autoCloseSeconds, 10);
    EXPECT_FALSE(w.ClosingAllOrEnding());

    dialogs.clear();
    // Hiding id 3, the close question, makes the next close skip the dialog and act as if Yes had
    // been answered.
    w.Messages().MessageIDArray().Hide(3);
    // A hidden question counts as Yes: the close-all runs, and as this engine cannot close the
    // drive, the window stays open with it.
    EXPECT_FALSE(w.FormCloseQuery());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "E");
    EXPECT_FALSE(w.ClosingAllOrEnding());
}
