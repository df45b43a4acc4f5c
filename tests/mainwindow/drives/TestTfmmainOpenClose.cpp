#include "RecordingEngine.h"
#include "TfmmainFixture.h"
#include "WriterElsewhere.h"
#include "support/FakeXdgOpen.h"
#include "support/RichTextShown.h"
#include "support/Screenshot.h"
#include "support/CompressionFlag.h"
#include "support/WaitUntil.h"

#include "core/TfmYesNoDlg.h"

#include "core/ALMailSlot.h"
#include "core/CommandLine.h"
#include "credentials/PasswordDlg.h"
#include "crypto/InstanceMessage.h"
#include "credentials/PasswordEditWipe.h"
#include "mainwindow/drives/DriveOpenTexts.h"
#include "mainwindow/events/SystemEvents.h"
#include "mainwindow/favourites/FavouriteListFile.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/instance/InstanceArea.h"
#include "mainwindow/pages/Navigation.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/remote/RemoteDriveOperations.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/common/MiddleElidedLabel.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QLineEdit>
#include <QCheckBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QLabel>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <iostream>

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
    // The open-file dialog answers with the drive file; every other form is cancelled.
    void chooseDriveInFileDialog()
    {
        dialogs.onDialog([this](QDialog& d) {
            auto* files = qobject_cast<QFileDialog*>(&d);
            if (!files)
                return int(QDialog::Rejected);
            files->selectFile(QString::fromStdString(drive));
            d.accept();
            return int(QDialog::Accepted);
        });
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

// The file chosen with "Quor-Datei laden..." shows whole beside the open buttons at the window's
// first size; a path too long for the room is shortened in the middle, its file name kept.
TEST_F(TfmmainOpenClose, TheChosenFileShowsWholeOrShortenedInTheMiddle)
{
    Tfmmain& w = window();
    w.show();
    chooseDriveInFileDialog();
    child<QPushButton>(w, "btnTraegerdatei")->click();
    QApplication::processEvents();
    saveShot(w, "chosen-file");
    auto* label = child<QLabel>(w, "lblTraegerdatei");
    EXPECT_EQ(label->text(), QString::fromStdString(drive));
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(QRect(label->mapTo(&w, QPoint(0, 0)), label->size())));

    const std::string folder = root.sub(std::string(120, 'o'));
    std::filesystem::create_directories(folder);
    drive = folder + "/Reise.vmq";
    std::ofstream(drive) << std::string(4096, 'd');
    engine->probes[drive] = { 0, 0, 5 };
    chooseDriveInFileDialog();
    child<QPushButton>(w, "btnTraegerdatei")->click();
    QApplication::processEvents();
    auto* elided = qobject_cast<MiddleElidedLabel*>(label);
    ASSERT_NE(elided, nullptr);
    EXPECT_EQ(label->text(), QString::fromStdString(drive));
    EXPECT_TRUE(elided->shownText().endsWith("/Reise.vmq")) << elided->shownText().toStdString();
    EXPECT_TRUE(elided->shownText().startsWith(QString::fromStdString(drive).left(5))) << elided->shownText().toStdString();
    EXPECT_EQ(label->toolTip(), QString::fromStdString(drive));
    w.hide();
}

// "Nur lesen" on the main page and the slot menu's pair are one choice: a drive opened by a click on
// a free slot opens read-only when the main page says so, and each pair shows what the other set.
TEST_F(TfmmainOpenClose, ReadOnlyOnTheMainPageHoldsForASlotClick)
{
    Tfmmain& w = window();
    handOverKey("schluessel");
    chooseDriveInFileDialog();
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
    if (!qEnvironmentVariable("VMQ_SHOT_DIR").isEmpty()) {
        w.show();
        saveShot(w.SlotsArea(), "h8-slots-notaus");
    }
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

// A file name is text wherever it is shown: the password prompt and the wrong-key message show a
// drive named with markup characters whole.
TEST_F(TfmmainOpenClose, ADriveNamedWithMarkupShowsWholeInThePromptAndTheMessage)
{
    Tfmmain& w = window();
    vmq::ScopedEditWipePause noWait([](int) { });
    drive = root.sub("Akte<1> & Co.vmq");
    std::ofstream(drive) << std::string(4096, 'd');
    engine->probes[drive] = { 0, 0, 5 };
    engine->mountResults = { 3 };
    QString prompt;
    dialogs.onDialog([&](QDialog& d) {
        if (auto* files = qobject_cast<QFileDialog*>(&d)) {
            files->selectFile(QString::fromStdString(drive));
            d.accept();
        } else if (auto* dlg = qobject_cast<vmq::TPasswordDlg*>(&d)) {
            prompt = dlg->findChild<QLabel*>("lblHint")->text();
            dlg->findChild<QLineEdit*>("edPassword")->setText("falsch");
            dlg->findChild<QPushButton*>("btnOK")->click();
        }
        return d.result();
    });
    child<QPushButton>(w, "btnTraegerdatei")->click();
    EXPECT_EQ(richTextShown(prompt), "Passwort eingeben für Laufwerk >>Akte<1> & Co.vmq <<");
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(richTextShown(dialogs.lastMessage().text),
        "Der Zugangscode für dieses Laufwerk ist fehlerhaft Akte<1> & Co.vmq");
}

// The steps of an open, as the window's road and the remote road tell them: each refusal with
// its text, through the window's own open and its remote-control panel. The remote road shows
// no dialog; the window's asks no password for a file it refuses before the key.
TEST_F(TfmmainOpenClose, EachRefusalOfAnOpenIsToldInTheWordsOfItsRoad)
{
    Tfmmain& w = window();
    const std::string noDrive = root.sub("Kein.vmq");
    std::ofstream(noDrive) << "kein Laufwerk";
    const std::string gone = root.sub("Fehlt.vmq");
    // A drive file its file system compresses (ext4 keeps the flag it cannot act on).
    const std::string compressed = root.sub("Gepackt.vmq");
    std::ofstream(compressed) << "d";
    engine->probes[compressed] = { 0, 0, 5 };
    const bool canCompress = markCompressed(compressed);
    const QString taken = "Das Laufwerk kann nicht unter dem Buchstaben C geladen werden. Der Laufwerksbuchstabe ist "
                          "bereits vergeben!";
    struct Case {
        const char* name;
        std::string file, letter;
        int32_t engine;
        QString window, remote;
    };
    const Case cases[] = {
        { "file gone", gone, "X", 0,
            "Die Quor-Datei/-Partition ist nicht mehr verfügbar. \r\nDie Datei/Partition wurde möglicherweise "
            "gelöscht oder verschoben.",
            "Datei nicht gefunden" },
        { "compressed", compressed, "X", 0, QString::fromStdString(vmq::TVMQEngine::EngineErrorText(9)),
            QString::fromStdString(vmq::TVMQEngine::EngineErrorText(9)) },
        { "not a drive", noDrive, "X", 0, vmq::kNoDrive, vmq::kNoDrive },
        { "letter taken", drive, "C", 0, taken, taken },
        { "engine refuses", drive, "X", 41, QString::fromStdString(vmq::TVMQEngine::EngineErrorText(41)),
            QString::fromStdString(vmq::TVMQEngine::EngineErrorText(41)) },
        { "open for writing elsewhere", drive, "X", 20,
            "Das Laufwerk ist durch einen Nutzer bereits im Schreib- /Lesemodus geöffnet. Sie können das Laufwerk im "
            "Nur-Lesemodus öffnen, oder dem Nutzer eine Nachricht senden!\r\nMöchten Sie eine kurze Nachricht "
            "senden?",
            "Das Laufwerk ist durch einen Nutzer bereits im Schreib- /Lesemodus geöffnet. Sie können das Laufwerk im "
            "Nur-Lesemodus öffnen!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file == compressed && !canCompress) {
            std::cout << "compressed case skipped: the file system keeps no compression flag\n";
            continue;
        }
        handOverKey("k");
        engine->mountResults = { c.engine };
        dialogs.clear();
        EXPECT_FALSE(w.Drives().MountDrive(openRequest(QString::fromStdString(c.file), QString::fromStdString(c.letter))));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.lastMessage().text, c.window);

        engine->mountResults = { c.engine };
        dialogs.clear();
        std::string text;
        EXPECT_FALSE(w.Commander().Operations().RemoteOpenDrive(c.file, vmq::SecureString("k"), false, c.letter, text));
        EXPECT_EQ(QString::fromStdString(text), c.remote);
        EXPECT_TRUE(dialogs.messages().empty());
        EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 0);
    }

    // Both roads open into the first free slot; once all eight are taken, each says so.
    handOverKey("k");
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), "X")));
    std::string text;
    ASSERT_TRUE(w.Commander().Operations().RemoteOpenDrive(drive, vmq::SecureString("k"), false, "Y", text));
    EXPECT_EQ(text, "Laufwerk erfolgreich geladen");
    EXPECT_EQ(w.SlotsArea().Slots()[1].Letter, "Y");
    for (char letter : std::string("RSTUVW")) {
        const std::string other = root.sub(std::string("Weiteres") + letter + ".vmq");
        std::ofstream(other) << "d";
        engine->probes[other] = { 0, 0, 5 };
        ASSERT_TRUE(w.Commander().Operations().RemoteOpenDrive(other, vmq::SecureString("k"), false,
            std::string(1, letter), text)) << text;
    }
    const std::string ninth = root.sub("Neuntes.vmq");
    std::ofstream(ninth) << "d";
    engine->probes[ninth] = { 0, 0, 5 };
    dialogs.clear();
    handOverKey("k");
    EXPECT_FALSE(w.Drives().MountDrive(openRequest(QString::fromStdString(ninth), "Q")));
    EXPECT_EQ(dialogs.lastMessage().text, vmq::kNoFreeSlotText);
    EXPECT_FALSE(w.Commander().Operations().RemoteOpenDrive(ninth, vmq::SecureString("k"), false, "Q", text));
    EXPECT_EQ(text, vmq::kNoFreeSlotText);
}

// Every way of the window to open a file asks the workgroup first: a writer on another computer
// and "Abbruch" open nothing (the question is all the user sees), "Öffnen" opens as without one.
TEST_F(TfmmainOpenClose, EveryCallerAsksTheWorkgroupFirstAndOpensOnlyPastIt)
{
    Tfmmain& w = window();
    holdOpenElsewhere(w, drive);
    vmq::FavouriteList list;
    list.places[0].letter = "K";
    list.places[0].path = drive;
    list.places[0].caption = "Daten";
    ASSERT_TRUE(vmq::FavouriteListFile::Save((w.DataFolder() + "Fast8.lst").toStdString(), list));
    ASSERT_TRUE(w.FavouritesArea().LoadFavourites(w.DataFolder() + "Fast8.lst"));
    auto sendToWindow = [](const std::array<std::string_view, 4>& fields) {
        vmq::TALMailSlot sender;
        sender.SetMailBox("ZIVADUR");
        sender.Send(".", vmq::EncodeInstanceMessage(fields, vmq::kDefaultInstanceKey));
    };
    struct Caller {
        const char* name;
        std::function<void()> open;
        bool waits; // the open runs later, from the event loop
    };
    const Caller callers[] = {
        { "file label", [&] { w.Drives().SetFileToOpen(QString::fromStdString(drive)); w.Drives().lblTraegerdateiClick(); },
            false },
        { "dropped file", [&] { w.Drives().PostDelayedMount({ drive, "X", false }); }, true },
        { "favourite", [&] { w.FavouritesArea().FastAClick(0); }, false },
        { "command line", [&] {
             vmq::SetStoredCommandLine("prog \"" + drive + "\"");
             (void)w.Instance().ProcessCommandLine(true);
         }, false },
        { "instance message", [&] { sendToWindow({ "MT", drive, "H", "NN" }); }, true },
        { "new medium", [&] {
             const QFileInfo file(QString::fromStdString(drive));
             w.Events().BaseScanner1FileFound(file.fileName().toStdString(), file.absolutePath().toStdString());
         }, false },
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.name);
        for (int answer : { vmq::mrCancel, vmq::mrYes }) {
            dialogs.clear();
            answerWriteConflict(dialogs, answer);
            engine->mounts.clear();
            handOverKey("k");
            c.open();
            if (c.waits) {
                ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }));
            }
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_TRUE(dialogs.messages()[0].text.startsWith(kWriteConflictQuestionStart));
            if (answer == vmq::mrCancel) {
                QCoreApplication::processEvents();
                EXPECT_TRUE(engine->mounts.empty());
                EXPECT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(drive), -1);
                continue;
            }
            ASSERT_EQ(engine->mounts.size(), 1u);
            if (c.waits) {
                // The open that runs from the event loop takes its slot there too.
                EXPECT_TRUE(waitUntil([&] { return w.SlotsArea().Slots().SlotIndexOfPath(drive) >= 0; }));
            }
            const int slot = w.SlotsArea().Slots().SlotIndexOfPath(drive);
            ASSERT_GE(slot, 0);
            w.Drives().CloseSlotDrive(slot);
            ASSERT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(drive), -1);
        }
    }
}

// A history entry chosen with Ctrl shows the slot menu for that entry: its "Quor Laufwerk
// öffnen" opens the entry, no file dialog, and the main page's open buttons work again after.
TEST_F(TfmmainOpenClose, TheSlotMenuOfAHistoryEntryOpensThatEntryAndGivesTheOpenButtonsBack)
{
    Tfmmain& w = window();
    handOverKey("k");
    int fileDialogs = 0;
    dialogs.onDialog([&fileDialogs](QDialog& d) {
        fileDialogs += qobject_cast<QFileDialog*>(&d) ? 1 : 0;
        return int(QDialog::Rejected);
    });
    // What the history menu does for an entry chosen with Ctrl held.
    w.Drives().SetFileToOpen(QString::fromStdString(drive));
    w.SlotsArea().SetDropDownSlot(2);
    w.SlotsArea().ShowLoadDriveMenu(2);
    QMenu* popup = child<QMenu>(w, "popupSlot");
    ASSERT_TRUE(popup->isVisible());
    QAction* open = nullptr;
    for (QAction* a : popup->actions())
        if (a->text() == "Quor Laufwerk öffnen")
            open = a;
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible() && open->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "btnTraegerdatei")->isEnabled());

    open->trigger();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(fileDialogs, 0);
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, drive);
    EXPECT_EQ(w.SlotsArea().DropDownSlot(), -1);
    EXPECT_TRUE(child<QPushButton>(w, "btnTraegerdatei")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "btnPartition")->isEnabled());
}

// A drive in the history, from a free slot's drop-down: the entry opens under the letter chosen in
// the drive list, or, with Ctrl held, under the letter and with the read-only choice of the slot
// menu's panel, as the panel's "Quor-Datei laden..." does.
TEST_F(TfmmainOpenClose, BothHistoryRoadsOpenUnderTheChosenLetter)
{
    Tfmmain& w = window();
    // Once opened and closed, the drive is in the history.
    handOverKey("k");
    ASSERT_TRUE(open("V"));
    w.Drives().CloseSlotDrive(0);
    auto* letters = child<QComboBox>(w, "cbDrives");
    struct Case {
        const char* road;
        bool ctrl;
        const char* letter;
        bool readOnly;
    } cases[] = {
        { "entry chosen", false, "K:", false },
        { "entry chosen with Ctrl, letter and \"Nur lesen\" in the panel", true, "M:", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        engine->mounts.clear();
        handOverKey("k");
        QMenu* history = slotButton(w, 2)->menu();
        ASSERT_NE(history, nullptr);
        emit history->aboutToShow();
        ASSERT_FALSE(history->actions().isEmpty());
        QAction* entry = history->actions().first();
        ASSERT_EQ(entry->property("path").toString(), QString::fromStdString(drive));
        if (c.ctrl) {
            QTest::keyPress(&w, Qt::Key_Control, Qt::ControlModifier);
            entry->trigger();
            QTest::keyRelease(&w, Qt::Key_Control, Qt::NoModifier);
            QMenu* popup = child<QMenu>(w, "popupSlot");
            ASSERT_TRUE(popup->isVisible());
            auto* panelLetters = child<QComboBox>(w, "cbLoadDriveLetter");
            panelLetters->setCurrentIndex(panelLetters->findText(c.letter));
            child<QRadioButton>(w, "radioread")->setChecked(c.readOnly);
            for (QAction* a : popup->actions())
                if (a->text() == "Quor Laufwerk öffnen")
                    a->trigger();
        } else {
            letters->setCurrentIndex(letters->findText(c.letter));
            entry->trigger();
        }
        ASSERT_EQ(engine->mounts.size(), 1u);
        EXPECT_EQ(engine->mounts[0].file, drive);
        EXPECT_EQ(engine->mounts[0].letter, QString(c.letter).left(1).toStdString());
        EXPECT_EQ(engine->mounts[0].readOnlyFlag, c.readOnly ? 1 : 0);
        const int slot = w.SlotsArea().Slots().SlotIndexOfPath(drive);
        ASSERT_GE(slot, 0);
        w.Drives().CloseSlotDrive(slot);
        child<QRadioButton>(w, "radiowrite")->setChecked(true);
    }
    // Where no letter was chosen, the last free one is taken.
    letters->setCurrentIndex(letters->count() - 1);
    engine->mounts.clear();
    handOverKey("k");
    emit slotButton(w, 2)->menu()->aboutToShow();
    slotButton(w, 2)->menu()->actions().first()->trigger();
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].letter, "Z");
}

// Ctrl+click on a free slot: the slot menu holds the load panel below its header, with the file,
// the partition and the letter to choose; a letter picked there and "Quor-Datei laden..." open
// the chosen file under that letter.
TEST_F(TfmmainOpenClose, TheLoadPanelOfAFreeSlotChoosesFileAndLetter)
{
    Tfmmain& w = window();
    handOverKey("k");
    chooseDriveInFileDialog();
    w.show();
    // What a Ctrl+click on the free slot does.
    w.SlotsArea().SetDropDownSlot(-1);
    w.SlotsArea().ShowLoadDriveMenu(3);
    QMenu* popup = child<QMenu>(w, "popupSlot");
    ASSERT_TRUE(popup->isVisible());
    auto* panel = child<QFrame>(w, "pnlLoadDrive");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), popup);
    EXPECT_TRUE(popup->rect().contains(panel->geometry())) << "the panel lies whole inside the menu";
    auto* file = child<QPushButton>(w, "btnLoadDriveFile");
    auto* partition = child<QPushButton>(w, "btnLoadDrivePartition");
    auto* letters = child<QComboBox>(w, "cbLoadDriveLetter");
    ASSERT_TRUE(file && partition && letters);
    EXPECT_TRUE(file->isVisible() && file->isEnabled());
    EXPECT_TRUE(partition->isVisible() && partition->isEnabled());
    EXPECT_EQ(letters->count(), child<QComboBox>(w, "cbDrives")->count());
    if (!qEnvironmentVariable("VMQ_SHOT_DIR").isEmpty())
        saveShot(*popup, "h8-load-panel");
    const int wanted = letters->findText("M:");
    ASSERT_GE(wanted, 0);
    letters->setCurrentIndex(wanted);
    EXPECT_EQ(child<QComboBox>(w, "cbDrives")->currentText(), "M:");
    file->click();
    EXPECT_FALSE(popup->isVisible());
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, drive);
    EXPECT_EQ(engine->mounts[0].letter, "M");
}
