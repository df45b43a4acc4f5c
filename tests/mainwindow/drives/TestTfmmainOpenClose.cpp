#include "RecordingEngine.h"
#include "TfmmainFixture.h"
#include "support/Screenshot.h"

#include "core/TfmYesNoDlg.h"

#include "credentials/PasswordDlg.h"
#include "credentials/PasswordEditWipe.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/common/MessageDialogs.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QLineEdit>
#include <QCheckBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <fstream>

using namespace vmqtest;

// The window's open and close paths over a recording engine and scripted dialogs.
class TfmmainOpenClose : public TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        auto recording = std::make_shared<RecordingEngine>();
        engine = recording.get();
        services.openCloseEngine = recording;
        services.closePause = [this](int ms) { closePauses += ms; };
        Tfmmain& w = window();
        ASSERT_TRUE(w.FormCreate());
        drive = root.sub("Daten.vmq");
        std::ofstream(drive) << std::string(4096, 'd');
        engine->probes[drive] = { 0, 0, 5 };
    }
    // A key handed over beforehand, so the open needs no dialog.
    void handOverKey(const std::string& key) { window().Keys().SetCachedPassword(key, "/k.vmk"); }
    bool open(const std::string& letter = "")
    {
        return window().Drives().MountDrive(openRequest(QString::fromStdString(drive), QString::fromStdString(letter)));
    }

    RecordingEngine* engine = nullptr;
    std::string drive;
    int closePauses = 0;
};

TEST_F(TfmmainOpenClose, OpensInTheFirstSlotUnderTheLastFreeLetterAndClosesAgain)
{
    Tfmmain& w = window();
    handOverKey("schluessel");
    ASSERT_TRUE(open());
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].letter, "Z");
    EXPECT_EQ(engine->mounts[0].key, "schluessel");
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "Z");
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    // The recording engine mounts nothing at the letter: its root cannot be written.
    EXPECT_TRUE(w.SlotsArea().Slots()[0].ReadOnly);
    EXPECT_EQ(w.SlotsArea().Slots()[0].VolumeLabel, "unbenannt");
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
    EXPECT_EQ(child<QPushButton>(w, "indiActiveDrives")->text(), "1");
    EXPECT_FALSE(child<QPushButton>(w, "btnAlleSchlieszen")->isHidden());
    EXPECT_FALSE(w.Keys().Material().hasKey());
    EXPECT_TRUE(dialogs.messages().empty());

    // The same file through the open button is reported, not opened again.
    w.Drives().SetFileToOpen(QString::fromStdString(drive));
    w.Drives().lblTraegerdateiClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, "Die Datei ist als Laufwerk Z geladen.!");
    EXPECT_EQ(engine->mounts.size(), 1u);

    w.SlotsArea().SetSelectedSlot(0);
    child<QPushButton>(w, "btnSchlieszen")->click();
    ASSERT_EQ(engine->unmounts.size(), 1u);
    EXPECT_EQ(engine->unmounts[0].letter, "Z");
    EXPECT_EQ(engine->unmounts[0].force, 0);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 0);
    EXPECT_EQ(w.SlotsArea().SelectedSlot(), -1);
    EXPECT_TRUE(child<QPushButton>(w, "btnAlleSchlieszen")->isHidden());
}

// "Nur lesen" on the main page and the slot menu's pair are one choice: a drive opened by a click on
// a free slot opens read-only when the main page says so, and each pair shows what the other set.
TEST_F(TfmmainOpenClose, ReadOnlyOnTheMainPageHoldsForASlotClick)
{
    Tfmmain& w = window();
    handOverKey("schluessel");
    dialogs.onDialog([this](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        if (!files)
            return int(QDialog::Rejected);
        files->selectFile(QString::fromStdString(drive));
        d.accept();
        return int(QDialog::Accepted);
    });
    child<QRadioButton>(w, "rbRead")->click();
    EXPECT_TRUE(child<QRadioButton>(w, "radioread")->isChecked());
    child<QToolButton>(w, "SlotButton1")->click();
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].readOnlyFlag, 1);

    child<QRadioButton>(w, "radiowrite")->click();
    EXPECT_TRUE(child<QRadioButton>(w, "rbReadWrite")->isChecked());
    EXPECT_FALSE(w.findChild<Navigation*>()->ReadOnlyChosen());
}

TEST_F(TfmmainOpenClose, EmergencyButtonForcesAndFilesStillOpenAreReportedWithTheEngineText)
{
    Tfmmain& w = window();
    handOverKey("k");
    ASSERT_TRUE(open());
    engine->unmountResults["Z"] = { 7, 7 };
    w.SlotsArea().SetSelectedSlot(0);
    child<QPushButton>(w, "btnNotaus")->click();
    ASSERT_EQ(engine->unmounts.size(), 2u);
    EXPECT_EQ(engine->unmounts[1].force, 1);
    EXPECT_EQ(closePauses, 1000);
    EXPECT_EQ(dialogs.lastMessage().text,
        "Es ist der folgende Fehler aufgetreten:\r\n\r\n" + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(7)));
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "Z");
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
}

// A drive file that cannot be written, and a file system that cannot be read: the open says so
// in the engine's words, and the slot stays free.
TEST_F(TfmmainOpenClose, UnwritableFileAndUnreadableFileSystemAreNamed)
{
    Tfmmain& w = window();
    for (int code : { 41, 36 }) {
        SCOPED_TRACE(code);
        handOverKey("k");
        engine->mountResults = { code };
        dialogs.clear();
        EXPECT_FALSE(open());
        ASSERT_FALSE(dialogs.messages().empty());
        const QString text = dialogs.lastMessage().text;
        EXPECT_TRUE(text.contains(QString::fromStdString(vmq::TVMQEngine::EngineErrorText(code)))) << text.toStdString();
        EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
        if (!qEnvironmentVariable("VMQ_SHOT_DIR").isEmpty()) {
            dialogs.setShowReal(true);
            QTimer closer;
            bool saved = false;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<vmq::TfmYesNoDlg*>(QApplication::activeModalWidget())) {
                    if (!saved)
                        saveShot(*box, "h7-open-result-" + QString::number(code));
                    saved = true;
                    box->close();
                }
            });
            closer.start(300);
            w.Messages().ShowErrorMessage(text);
            closer.stop();
            dialogs.setShowReal(false);
        }
    }
}

TEST_F(TfmmainOpenClose, CloseAllFreesEveryClosedSlotAndNamesTheOneLeft)
{
    Tfmmain& w = window();
    for (const char* letter : { "X", "Y", "W" }) {
        handOverKey("k");
        ASSERT_TRUE(open(letter));
    }
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 3);
    engine->unmountResults["Y"] = { 5 };
    child<QCheckBox>(w, "cbEmergency")->setChecked(true);
    child<QAction>(w, "acUnmountAll")->trigger();
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(w.SlotsArea().Slots()[1].Letter, "Y");
    EXPECT_TRUE(w.SlotsArea().Slots()[2].IsFree());
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
    EXPECT_EQ(engine->unmounts.back().force, 1);
    EXPECT_TRUE(dialogs.lastMessage().text.endsWith("Betroffen: Laufwerk Y"));
    EXPECT_EQ(slotInfo(w, 0)->text(), "<P align=\"center\">Öffnen...</P>");
}

TEST_F(TfmmainOpenClose, QuietWindowOpensWithoutMessagesAndAFailedOpenLeavesEverythingAsItWas)
{
    Tfmmain& w = window();
    w.Messages().SetQuiet(true);
    handOverKey("k");
    engine->mountResults = { 32 };
    EXPECT_FALSE(open());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 0);
    EXPECT_FALSE(w.Keys().Material().hasKey());
}

TEST_F(TfmmainOpenClose, TypedPasswordComesFromThePasswordDialogDecodedAndWrongOneIsToldOnce)
{
    Tfmmain& w = window();
    vmq::ScopedEditWipePause noWait([](int) { });
    QString caption;
    auto typeInDialog = [&](const QString& text) {
        dialogs.onDialog([&caption, text](QDialog& d) {
            if (auto* dlg = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                caption = dlg->windowTitle();
                dlg->findChild<QLineEdit*>("edPassword")->setText(text);
                dlg->findChild<QPushButton*>("btnOK")->click();
            }
            return d.result();
        });
    };
    typeInDialog("a$00b");
    ASSERT_TRUE(open());
    EXPECT_EQ(engine->mounts.back().key, "610062"); // "a", zero, "b" whole, through the key boundary
    EXPECT_TRUE(caption.startsWith("Passwort für Velmorande Quor - Daten.vmq")) << caption.toStdString();
    EXPECT_FALSE(w.Keys().Material().hasKey());

    // A wrong typed password: one message with the drive's name, no second dialog.
    w.SlotsArea().SetSelectedSlot(0);
    ASSERT_TRUE(w.Drives().UnmountDrive(false));
    engine->mountResults = { 3 };
    typeInDialog("falsch");
    dialogs.clear();
    EXPECT_FALSE(open());
    EXPECT_EQ(engine->mounts.back().key, "falsch");
    EXPECT_EQ(dialogs.lastMessage().text, "Der Zugangscode für dieses Laufwerk ist fehlerhaft Daten.vmq");
    EXPECT_EQ(dialogs.dialogs().size(), 1u);

    // Cancelled: nothing happens.
    dialogs.onDialog([](QDialog& d) {
        if (auto* dlg = qobject_cast<vmq::TPasswordDlg*>(&d))
            dlg->findChild<QPushButton*>("btnCancel")->click();
        return d.result();
    });
    const size_t calls = engine->mounts.size();
    EXPECT_FALSE(open());
    EXPECT_EQ(engine->mounts.size(), calls);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
}
