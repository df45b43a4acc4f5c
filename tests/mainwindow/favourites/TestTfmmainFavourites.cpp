// The window's favourites and history over a recording engine and scripted dialogs.

#include "RecordingEngine.h"
#include "TfmmainFixture.h"
#include "support/RichTextShown.h"
#include "support/WaitUntil.h"

#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/favourites/FavouriteListFile.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/favourites/TfmFastAccess.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolButton>

#include <algorithm>

#include <filesystem>
#include <fstream>

using namespace vmqtest;
namespace fs = std::filesystem;

namespace {

// Shorthand that turns a std::string into a QString for comparing with widget texts.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Every test gets a started window over a RecordingEngine, which records mounts and unmounts and
// answers probes. File manager launches are recorded in shown, so no program is started.
class TfmmainFavourites : public TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        // Started in SetUp, so FormCreate has already run when a test body begins.
        startWindow();
    }
    void startWindow()
    {
        // services holds the shared pointer, and engine is a plain pointer to the same object. A
        // restart installs a new RecordingEngine and points engine at it.
        auto recording = std::make_shared<RecordingEngine>();
        engine = recording.get();
        services.openCloseEngine = recording;
        services.fileManagerStarter = [this](const vmq::FileManagerLauncher::Command& c) {
            shown.push_back(c.arguments.join(' '));
            return true;
        };
        Tfmmain& w = window();
        // Drives made before a restart get the same probe answer from the new engine that
        // makeDrive gave them from the old one.
        for (const std::string& d : drives)
            engine->probes[d] = { 0, 0, 5 };
        ASSERT_TRUE(w.FormCreate());
    }
    // The window ends as on exit and starts again in the same system root.
    void restart()
    {
        // ShutdownCleanup runs the exit path before the window is dropped, so what is written at
        // exit is on disk when the new window reads its lists.
        window().ShutdownCleanup();
        fmmain.reset();
        startWindow();
    }
    std::string makeDrive(const std::string& name)
    {
        const std::string path = root.sub(name);
        // 4096 bytes are written so the path exists on disk. The engine's answer for it is set
        // through probes.
        std::ofstream(path) << std::string(4096, 'd');
        drives.push_back(path);
        // Registered here as well, so the current engine answers for the drive without a restart.
        engine->probes[path] = { 0, 0, 5 };
        return path;
    }
    // Defines favourite `index` through its dialog.
    void define(int index, const std::string& path, const QString& letter, const QString& caption,
        const std::function<void(TfmFastAccess&)>& more = {})
    {
        // The handler captures its arguments by reference. It is cleared with onDialog({}) before
        // define returns, so those references are never used after the call.
        dialogs.onDialog([&](QDialog& d) {
            auto* form = dynamic_cast<TfmFastAccess*>(&d);
            // Any other dialog gets 0, a rejection.
            if (!form)
                return 0;
            form->SetDrive(q(path), 0);
            // The combo's items carry a colon, so the letter "K" is looked up as "K:".
            form->cbLetter->setCurrentIndex(form->cbLetter->findText(letter + ":"));
            form->edCaption->setText(caption);
            if (more)
                more(*form);
            return int(QDialog::Accepted);
        });
        // Eintragerstellen1Click acts on the place the pointer rests on, so that place is set
        // first.
        pointAt(index);
        window().FavouritesArea().Eintragerstellen1Click();
        dialogs.onDialog({});
    }
    FavouritesBar& bar() { return window().FavouritesArea(); }
    // The pointer rests on a favourite, as before its context menu or a click.
    void pointAt(int index)
    {
        // Enter makes the button the one under the mouse. Leave restores its normal look, but the
        // bar keeps the remembered place for the menu actions that follow.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(favouriteButton(window(), index), &enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(favouriteButton(window(), index), &leave);
    }
    // The name is appended to DataFolder() as it stands.
    QString dataFile(const char* name) { return window().DataFolder() + name; }
    int image(int index) { return favouriteButton(window(), index)->property("imageIndex").toInt(); }
    // True once the engine has been told to clear the driver's key cache, which happens after
    // opens that share one key.
    bool killed() const
    {
        const auto& calls = fakeEngine().calls;
        return std::find(calls.begin(), calls.end(), "KillDriverPasswordCache") != calls.end();
    }

    RecordingEngine* engine = nullptr;
    std::vector<std::string> drives;
    QStringList shown;
};

} // namespace

// Names run FastA to FastL and FastCBA to FastCBL. With four places per page, i / 4 gives the
// page, so place 5 is on page 1.
TEST_F(TfmmainFavourites, TwelveButtonsOnThreePagesStartEmpty)
{
    Tfmmain& w = window();
    for (int i = 0; i < 12; ++i) {
        const QChar name('A' + i);
        ASSERT_EQ(favouriteButton(w, i)->objectName(), QString("Fast") + name);
        EXPECT_EQ(favouriteBox(w, i)->objectName(), QString("FastCB") + name);
        EXPECT_EQ(favouriteButton(w, i)->text(), "...");
        // Image 0 marks an undefined place; a defined, closed one shows 1.
        EXPECT_EQ(image(i), 0);
        EXPECT_EQ(favouriteButton(w, i)->parentWidget(), child<QStackedWidget>(w, "pgFavourites")->widget(i / 4));
    }
    EXPECT_EQ(favouriteButton(w, 0)->toolTip(), "Sie können dem Eintrag ein bestehendes Quor Laufwerk zuweisen");
    // The open-all button stays hidden while nothing is ticked.
    EXPECT_TRUE(child<QPushButton>(w, "btnLoadAllChecked")->isHidden());
    EXPECT_EQ(child<QPushButton>(w, "btnLoadAllChecked")->text(), "Öffnen");
    EXPECT_EQ(child<QPushButton>(w, "btnUnloadAllChecked")->text(), "Schließen");
}

TEST_F(TfmmainFavourites, ClickOpensUnderItsLetterWithItsActionsAndASecondClickCloses)
{
    Tfmmain& w = window();
    const std::string drive = makeDrive("Privat.vmq");
    const std::string before = root.sub("vor-dem-oeffnen");
    const std::string afterClose = root.sub("nach-dem-schliessen");
    // Defined at place 5, but the list is compacted, so the favourite ends up at place 0.
    define(5, drive, "K", "Privat", [&](TfmFastAccess& f) {
        f.edBeforeOpen->setText(q("touch " + before));
        f.cbWaitBeforeOpen->setChecked(true);
        f.edAfterClose->setText(q("touch " + afterClose));
        f.cbOpenInFileManager->setChecked(true);
    });
    // Compacted to the first place.
    ASSERT_EQ(w.FavouritesArea().List().places[0].path, drive);
    EXPECT_EQ(favouriteButton(w, 0)->text(), "Privat");
    EXPECT_EQ(image(0), 1);
    EXPECT_TRUE(favouriteButton(w, 0)->toolTip().startsWith("<b><u>PRIVAT</u></b>"));

    // The cached key serves the open, so no key dialog is needed.
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    favouriteButton(w, 0)->click();
    // The before-open action was waited for.
    EXPECT_TRUE(fs::exists(before));
    // Exactly one mount, under K, neither read-only nor cached.
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].letter, "K");
    EXPECT_EQ(engine->mounts[0].readOnlyFlag, 0);
    EXPECT_EQ(engine->mounts[0].cacheFlag, 0);
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    // The recording engine's root is not writable: the drive counts as read-only.
    EXPECT_EQ(image(0), 3);

    favouriteButton(w, 0)->click();
    ASSERT_EQ(engine->unmounts.size(), 1u);
    EXPECT_EQ(engine->unmounts[0].letter, "K");
    // force 0: a plain close, not a forced one.
    EXPECT_EQ(engine->unmounts[0].force, 0);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_EQ(image(0), 1);
    // The after-close action is awaited for up to two seconds.
    EXPECT_TRUE(vmqtest::waitUntil([&] { return fs::exists(afterClose); }, std::chrono::seconds(2)));
}

TEST_F(TfmmainFavourites, DefiningRefusesATakenPathAndSortsByCaption)
{
    Tfmmain& w = window();
    // "Büro" and "BÜRO" have the same byte length in UTF-8, so the replace keeps the rest of the
    // path as it is.
    const std::string first = makeDrive("Büro.vmq");
    const std::string second = makeDrive("Archiv.vmq");
    define(0, first, "M", "Zuhause");
    // The empty caption becomes "Neuer Favorit", which sorts before "Zuhause" (N before Z), so the
    // second favourite takes place 0.
    define(1, second, "N", "");
    // An empty caption becomes the default one; sorting puts it before "Zuhause".
    EXPECT_EQ(w.FavouritesArea().List().places[0].caption, "Neuer Favorit");
    EXPECT_EQ(w.FavouritesArea().List().places[1].caption, "Zuhause");

    // The same file in other case is refused, and nothing is stored.
    std::string upper = first;
    upper.replace(upper.find("Büro"), std::string("Büro").size(), "BÜRO");
    define(2, upper, "O", "Doppelt");
    // The slot number counts from one: "Zuhause" sits at place 1 after sorting.
    EXPECT_EQ(dialogs.lastMessage().text, "Die Quor Datei ist bereits in Slot #2 als Zuhause festgelegt!");
    EXPECT_FALSE(w.FavouritesArea().List().places[2].defined());
    // The upper-case path still counts as a favourite path, so the lookup ignores case.
    EXPECT_TRUE(w.FavouritesArea().IsFavouritePath(upper));

    // The letters of the other favourites are not offered.
    QStringList offered;
    dialogs.onDialog([&](QDialog& d) {
        auto& f = dynamic_cast<TfmFastAccess&>(d);
        for (int i = 0; i < f.cbLetter->count(); ++i)
            offered << f.cbLetter->itemText(i);
        // Returning 0 cancels the dialog after its letters have been read.
        return 0;
    });
    // Place 1 is "Zuhause" with letter M. Its own letter stays offered, while N, taken by place 0,
    // is left out.
    pointAt(1);
    w.FavouritesArea().Eintragerstellen1Click();
    EXPECT_FALSE(offered.contains("N:"));
    EXPECT_TRUE(offered.contains("M:"));
}

TEST_F(TfmmainFavourites, FavouritesAndHistorySurviveARestart)
{
    const std::string drive = makeDrive("Reise.vmq");
    // The trigger word and both wait options have to come back after the restart.
    define(0, drive, "R", "Reise", [](TfmFastAccess& f) {
        f.edTrigger->setText("urlaub");
        f.cbWaitBeforeOpen->setChecked(true);
        f.cbWaitBeforeClose->setChecked(false);
    });
    window().Keys().SetCachedPassword("geheim", "/k.vmk");
    // One open adds the drive to the history, and the second click closes it again.
    favouriteButton(window(), 0)->click();
    ASSERT_EQ(bar().History().entries.size(), 1u);
    favouriteButton(window(), 0)->click();

    restart();
    Tfmmain& w = window();
    const vmq::TFastAccessInfo& f = w.FavouritesArea().List().places[0];
    EXPECT_EQ(f.path, drive);
    EXPECT_EQ(f.letter, "R");
    EXPECT_EQ(f.triggerWord, "urlaub");
    EXPECT_TRUE(f.waitBeforeOpen);
    EXPECT_FALSE(f.waitBeforeClose);
    EXPECT_EQ(favouriteButton(w, 0)->text(), "Reise");
    ASSERT_EQ(bar().History().entries.size(), 1u);
    EXPECT_EQ(bar().History().entries[0], drive);

    // The trigger word, typed within other text, clicks the favourite.
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    // "URLAUB" inside other text matches "urlaub", so the match ignores case and surrounding
    // words. "arbeit" holds no trigger word and returns false.
    EXPECT_TRUE(w.FavouritesArea().FavouriteTriggerTyped("ab in den URLAUB!"));
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    EXPECT_FALSE(w.FavouritesArea().FavouriteTriggerTyped("arbeit"));
}

TEST_F(TfmmainFavourites, OpenAtStartOpensOnlyWhatIsNotOpenYetWithOneKeyForAll)
{
    Tfmmain& w = window();
    const std::string open = makeDrive("Offen.vmq");
    const std::string closed = makeDrive("Zu.vmq");
    // The parent folder does not exist, so this favourite's file is missing.
    const std::string missing = root.sub("fehlt/Weg.vmq");
    vmq::FavouriteList list;
    auto place = [&](int i, const std::string& path, const char* letter) {
        list.places[i].letter = letter;
        list.places[i].path = path;
        list.places[i].caption = letter;
        list.places[i].openAtStart = 1;
    };
    place(0, open, "E");
    place(1, closed, "F");
    place(2, missing, "G");
    // Written straight to the list file and then read by LoadFavourites, without the dialog.
    ASSERT_TRUE(vmq::FavouriteListFile::Save(dataFile("Fast8.lst").toStdString(), list));

    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    // E is open before the load, so the load has to leave it alone.
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(q(open), "E", false)));
    // With the key cache ticked, one cached key serves every open at start. Afterwards the
    // program's cached key is gone and the driver's cache is cleared.
    child<QCheckBox>(w, "cbPassCache")->setChecked(true);
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    ASSERT_TRUE(w.FavouritesArea().LoadFavourites(dataFile("Fast8.lst")));

    // The open favourite stayed open, the missing one was not tried.
    EXPECT_TRUE(engine->unmounts.empty());
    // The first mount is E from MountDrive, the second is F from the load. G was never tried, and
    // nothing was unmounted.
    ASSERT_EQ(engine->mounts.size(), 2u);
    EXPECT_EQ(engine->mounts[1].file, closed);
    EXPECT_EQ(engine->mounts[1].letter, "F");
    EXPECT_EQ(engine->mounts[1].cacheFlag, 1);
    EXPECT_FALSE(w.Keys().Material().hasCachedPassword());
    EXPECT_TRUE(killed());
    EXPECT_EQ(image(0), 3);
    EXPECT_EQ(image(1), 3);
    // Image 6 and the caption's suffix mark the favourite whose file is missing.
    EXPECT_EQ(image(2), 6);
    EXPECT_TRUE(favouriteButton(w, 2)->text().endsWith("Konflikt! Datei nicht gefunden"));
}

TEST_F(TfmmainFavourites, TickedFavouritesOpenAndCloseTogether)
{
    Tfmmain& w = window();
    define(0, makeDrive("Eins.vmq"), "H", "A Eins");
    define(1, makeDrive("Zwei.vmq"), "I", "B Zwei");
    define(2, root.sub("fehlt/Drei.vmq"), "J", "C Drei");
    // A missing favourite cannot be ticked.
    favouriteBox(w, 2)->click();
    EXPECT_FALSE(favouriteBox(w, 2)->isChecked());
    EXPECT_TRUE(child<QPushButton>(w, "btnLoadAllChecked")->isHidden());

    favouriteBox(w, 0)->click();
    favouriteBox(w, 1)->click();
    // checkedClosed counts ticked favourites that are closed. Two of them make the open button
    // visible.
    EXPECT_EQ(w.FavouritesArea().List().checkedClosed, 2);
    EXPECT_FALSE(child<QPushButton>(w, "btnLoadAllChecked")->isHidden());

    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    child<QPushButton>(w, "btnLoadAllChecked")->click();
    ASSERT_EQ(engine->mounts.size(), 2u);
    // Ticked favourites share one key: the second open asks for none.
    EXPECT_EQ(engine->mounts[0].cacheFlag, 1);
    EXPECT_EQ(engine->mounts[1].key, "geheim");
    EXPECT_TRUE(child<QPushButton>(w, "btnLoadAllChecked")->isHidden());
    // After the joint open the ticks and the counter are reset, the cached key is dropped and the
    // driver's cache is cleared.
    EXPECT_EQ(w.FavouritesArea().List().checkedClosed, 0);
    EXPECT_FALSE(favouriteBox(w, 0)->isChecked());
    EXPECT_FALSE(w.Keys().Material().hasCachedPassword());
    EXPECT_TRUE(killed());

    // Ticking the two now-open favourites counts into checkedOpen, and the close button unmounts
    // both.
    favouriteBox(w, 0)->click();
    favouriteBox(w, 1)->click();
    EXPECT_EQ(w.FavouritesArea().List().checkedOpen, 2);
    EXPECT_FALSE(child<QPushButton>(w, "btnUnloadAllChecked")->isHidden());
    child<QPushButton>(w, "btnUnloadAllChecked")->click();
    EXPECT_EQ(engine->unmounts.size(), 2u);
    EXPECT_EQ(w.FavouritesArea().List().checkedOpen, 0);
    EXPECT_TRUE(child<QPushButton>(w, "btnUnloadAllChecked")->isHidden());
}

TEST_F(TfmmainFavourites, SavingAsksForMissingFilesAndSkipsCutPaths)
{
    Tfmmain& w = window();
    define(0, makeDrive("Da.vmq"), "H", "A Da");
    // The medium is gone: its root is where the path leaves what exists, not the file's folder.
    define(1, root.sub("stick/Ordner/Weg.vmq"), "I", "B Stick");
    define(2, root.sub("stick2/Auch.vmq"), "J", "C Stick");
    // The name contains "...", and saving skips it with the third message as a path that cannot be
    // worked out.
    define(3, makeDrive("x...y.vmq"), "K", "D Kurz");
    dialogs.clear();
    // Answers are used in order: No to the question about Weg.vmq drops place 1, and Yes to the
    // one about Auch.vmq keeps place 2.
    dialogs.answer(vmq::mrNo);
    dialogs.answer(vmq::mrYes);
    ASSERT_TRUE(w.FavouritesArea().SaveFavourites(dataFile("Fast8.lst")));

    // Three messages: the two removable-drive questions and the skip notice.
    ASSERT_EQ(dialogs.messages().size(), 3u);
    const vmq::MessageRequest& ask = dialogs.messages()[0];
    // Shown as rich text, the question keeps its ">>> ... <<<" around the name.
    EXPECT_EQ(richTextShown(ask.text), "Das Laufwerk " + root.sub("stick") + " ist anscheinend ein Wechsellaufwerk. "
                          "Möchten Sie die darauf befindliche Quor Datei >>> Weg.vmq <<< dennoch als Favorit übernehmen?");
    // It answers itself with Yes after ten seconds.
    EXPECT_EQ(ask.autoCloseSeconds, 10);
    // Left unanswered, the question closes after 10 seconds with Yes.
    EXPECT_EQ(ask.defaultResult, vmq::mrYes);
    EXPECT_EQ(dialogs.messages()[2].text, q("Die Kontrollanwendung wurde zwischenzeitig beendet. Der genaue\r\nPfad zu "
                                             + root.sub("x...y.vmq") + " ist nicht zu ermitteln.\r\nLaufwerk K:\\ wird übersprungen."));

    vmq::FavouriteList read;
    ASSERT_TRUE(vmq::FavouriteListFile::Load(dataFile("Fast8.lst").toStdString(), read));
    EXPECT_TRUE(read.places[0].defined());
    EXPECT_FALSE(read.places[1].defined());
    // Place 2 keeps its index although place 1 was dropped, so saving does not compact the list.
    EXPECT_EQ(read.places[2].caption, "C Stick");
    EXPECT_FALSE(read.places[3].defined());

    // A folder that cannot hold the list: the error names it and the old list stays.
    const std::string notAFolder = root.sub("datei");
    // A plain file stands where the folder should be. SaveFavourites returns false, and the
    // message names that path.
    std::ofstream(notAFolder) << "x";
    EXPECT_FALSE(w.FavouritesArea().SaveFavourites(q(notAFolder + "/Fast8.lst")));
    EXPECT_EQ(dialogs.lastMessage().text, q("Fehler beim Anlegen der Favoritenliste. \r\nEventuell fehlen Ihnen die "
                                            "nötigen Schreibrechte im Verzeichnis " + notAFolder + "!"));
}

TEST_F(TfmmainFavourites, DeletingAsksTwiceAndCanRemoveTheDriveFile)
{
    Tfmmain& w = window();
    const std::string first = makeDrive("Alt.vmq");
    const std::string second = makeDrive("Neu.vmq");
    define(0, first, "H", "Alt");
    define(1, second, "I", "Neu");
    // Place 0 is ticked so the test can see that the tick goes with the deleted favourite.
    favouriteBox(w, 0)->click();
    dialogs.clear();
    // Yes to both questions: the favourite is deleted, and so is its drive file.
    dialogs.answer(vmq::mrYes);
    dialogs.answer(vmq::mrYes);
    pointAt(0);
    w.FavouritesArea().Eintragfreigeben1Click();
    // Three messages: the two questions and the success notice.
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.messages()[0].text, "Sind Sie sicher, dass Sie den Favoriten <b>Alt</b> löschen möchten?");
    EXPECT_TRUE(dialogs.messages()[1].text.startsWith(q("Möchten Sie die zugehörige Quor-Datei " + first + " ebenfalls löschen?")));
    EXPECT_EQ(dialogs.messages()[2].text, q("Die Quor-Datei " + first + " wurde erfolgreich gelöscht!"));
    EXPECT_FALSE(fs::exists(first));
    // Compacted; the tick went with the favourite.
    EXPECT_EQ(w.FavouritesArea().List().places[0].path, second);
    EXPECT_FALSE(w.FavouritesArea().List().places[1].defined());
    EXPECT_EQ(w.FavouritesArea().List().checkedClosed, 0);
    EXPECT_TRUE(child<QPushButton>(w, "btnLoadAllChecked")->isHidden());

    // No: nothing changes.
    dialogs.answer(vmq::mrNo);
    w.FavouritesArea().Eintragfreigeben1Click();
    EXPECT_EQ(w.FavouritesArea().List().places[0].path, second);
}

TEST_F(TfmmainFavourites, CtrlRightClickOnAnOpenSlotMakesItAFavourite)
{
    Tfmmain& w = window();
    const std::string drive = makeDrive("Slot.vmq");
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    // The drive is opened under S and takes slot 0.
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(q(drive), "S", false)));
    QString offeredPath, selected;
    dialogs.onDialog([&](QDialog& d) {
        auto& f = dynamic_cast<TfmFastAccess&>(d);
        offeredPath = f.edPath->text();
        selected = f.cbLetter->currentText();
        return int(QDialog::Accepted);
    });
    // The second argument marks the Ctrl part of the Ctrl-right-click. The dialog is offered the
    // slot's path and letter.
    w.findChild<DriveSlots*>()->DrivesButtonMouseUp(0, true);
    EXPECT_EQ(offeredPath, q(drive));
    EXPECT_EQ(selected, "S:");
    EXPECT_EQ(dialogs.lastMessage().text, "Favorit erfolgreich angelegt");
    EXPECT_EQ(w.FavouritesArea().List().places[0].letter, "S");
    // Image 3, because the drive is already open.
    EXPECT_EQ(image(0), 3);

    // The same slot again is refused, because its path is already a favourite.
    w.findChild<DriveSlots*>()->DrivesButtonMouseUp(0, true);
    EXPECT_EQ(dialogs.lastMessage().text, q("Das Quor Laufwerk mit Datei " + drive + " ist bereits als Favorit festgelegt"));
}

TEST_F(TfmmainFavourites, HistoryArrowsOfferRecentDrivesOnFreeSlots)
{
    Tfmmain& w = window();
    const std::string drive = makeDrive("Verlauf.vmq");
    // With the history empty, the free slot has no menu.
    EXPECT_EQ(slotButton(w, 1)->menu(), nullptr);
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(q(drive), "V", false)));
    // While it is open it is not offered.
    EXPECT_EQ(slotButton(w, 1)->menu(), nullptr);
    // After the close, slot 1 gets a menu whose arrow pops it up.
    w.SlotsArea().SetSelectedSlot(0);
    ASSERT_TRUE(w.Drives().UnmountDrive(false));
    ASSERT_NE(slotButton(w, 1)->menu(), nullptr);
    EXPECT_EQ(slotButton(w, 1)->popupMode(), QToolButton::MenuButtonPopup);
    // The option switched off on the page takes the arrows away at once; on brings them back.
    ASSERT_TRUE(child<QCheckBox>(w, "cbHistory")->isChecked());
    // Clicking cbHistory off takes the menu away at once, and clicking it on brings it back.
    child<QCheckBox>(w, "cbHistory")->click();
    EXPECT_EQ(slotButton(w, 1)->menu(), nullptr);
    child<QCheckBox>(w, "cbHistory")->click();
    ASSERT_NE(slotButton(w, 1)->menu(), nullptr);

    QMenu* menu = slotButton(w, 1)->menu();
    // aboutToShow fills the menu and records slot 1 as the slot it belongs to.
    emit menu->aboutToShow();
    EXPECT_EQ(w.SlotsArea().DropDownSlot(), 1);
    const QList<QAction*> items = menu->actions();
    // Three items: the drive's entry, a separator and the clear item.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->property("path").toString(), q(drive));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "History leeren");

    // An entry opens its drive from that slot.
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    // The entry's path appears in lblTraegerdatei, and a second mount is recorded, which ends up
    // in slot 0.
    bar().HistoryMenuClick(items[0]);
    EXPECT_EQ(child<QLabel>(w, "lblTraegerdatei")->text(), q(drive));
    EXPECT_EQ(engine->mounts.size(), 2u);
    EXPECT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(drive), 0);
    w.SlotsArea().SetSelectedSlot(0);
    ASSERT_TRUE(w.Drives().UnmountDrive(false));

    emit menu->aboutToShow();
    // Action 2 is "History leeren". It empties the history, and with that the arrow menu goes.
    bar().HistoryMenuClick(menu->actions().at(2));
    EXPECT_TRUE(bar().History().entries.empty());
    EXPECT_EQ(slotButton(w, 1)->menu(), nullptr);

    // With the option off nothing is remembered.
    child<QCheckBox>(w, "cbHistory")->setChecked(false);
    w.FavouritesArea().AddToHistory(drive);
    EXPECT_TRUE(bar().History().entries.empty());
}

TEST_F(TfmmainFavourites, PointerAndRightButtonSetHintFontAndMenu)
{
    Tfmmain& w = window();
    const std::string drive = makeDrive("Menue.vmq");
    define(0, drive, "L", "Menü");
    // Each right-button release pops up pmFavourite. The menu is hidden straight away, so every
    // case starts with it closed.
    auto rightClick = [&](int index) {
        QToolButton* button = favouriteButton(w, index);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
        child<QMenu>(w, "pmFavourite")->hide();
    };

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(favouriteButton(w, 0), &enter);
    // Entering makes place 0 the one under the mouse and turns its text red. Leaving restores
    // #3D518D.
    EXPECT_EQ(bar().FavouriteUnderMouse(), 0);
    EXPECT_TRUE(favouriteButton(w, 0)->styleSheet().contains("#FF0000"));
    // The hint shows the caption in upper case, then the path and the letter, then the Ctrl hint
    // for read-only opening.
    EXPECT_EQ(favouriteButton(w, 0)->toolTip(), q("<b><u>MENÜ</u></b><br><br><b>Quor Datei: </b> " + drive
                                              + "<br><b>Laden als Laufwerk: </b> L<br><br><b>STRG-Taste</b> um Laufwerk "
                                                "im <u>Nur-Lesen</u> Modus zu öffnen"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(favouriteButton(w, 0), &leave);
    EXPECT_TRUE(favouriteButton(w, 0)->styleSheet().contains("#3D518D"));

    struct Case {
        int index;
        bool open;
        const char* first;
        bool firstEnabled, deleteEnabled, showEnabled;
    };
    // An empty place offers only Create. A closed favourite offers Edit and Delete. An open
    // favourite offers only showing its contents.
    for (const Case& c : { Case { 1, false, "Erstelle Favorit", true, false, false },
             Case { 0, false, "Bearbeite Favorit", true, true, false }, Case { 0, true, "Bearbeite Favorit", false, false, true } }) {
        // The trace value is index times ten plus open: 10, 0 and 1 for the three cases.
        SCOPED_TRACE(c.index * 10 + c.open);
        if (c.open) {
            // The third case opens favourite 0 before the right-click.
            w.Keys().SetCachedPassword("geheim", "/k.vmk");
            favouriteButton(w, 0)->click();
            ASSERT_EQ(w.SlotsArea().Slots()[0].Path, drive);
        }
        rightClick(c.index);
        EXPECT_EQ(bar().FavouriteUnderMouse(), c.index);
        EXPECT_EQ(child<QAction>(w, "Eintragerstellen1")->text(), c.first);
        EXPECT_EQ(child<QAction>(w, "Eintragerstellen1")->isEnabled(), c.firstEnabled);
        EXPECT_EQ(child<QAction>(w, "Eintragfreigeben1")->isEnabled(), c.deleteEnabled);
        EXPECT_EQ(child<QAction>(w, "InhaltAnzeigen1")->isEnabled(), c.showEnabled);
    }
}

TEST_F(TfmmainFavourites, OldListOpensItsStartFavouritesWhileReading)
{
    Tfmmain& w = window();
    const std::string free = makeDrive("Frei.vmq");
    const std::string taken = makeDrive("Belegt.vmq");
    std::string bytes;
    // Each record is encoded and then cut at 2094 bytes and zero-padded to the old record size.
    // The cut drops the after-open action, which the load reads back as empty.
    auto add = [&](int index, const std::string& path, const char* letter) {
        vmq::TFastAccessInfo f;
        f.letter = letter;
        f.path = path;
        f.caption = letter;
        f.openAtStart = 1;
        f.afterOpenAction = "wird nicht gelesen";
        std::string record;
        ASSERT_TRUE(vmq::EncodeFast8Record(index, f, record));
        record.resize(2094);
        record.resize(vmq::kFastOldRecordSize, '\0');
        bytes += record;
    };
    add(0, free, "F");
    add(1, taken, "T");
    // Fast.lst holds the old format, and LoadFavourites without an argument reads it.
    std::ofstream(dataFile("Fast.lst").toStdString(), std::ios::binary) << bytes;
    // T is in use by another drive.
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    // T is taken by another drive, so favourite T cannot open at start.
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(q(makeDrive("Andere.vmq")), "T", false)));

    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    bar().LoadFavourites();
    // Two mounts: Andere.vmq first, then F from the load. T stays defined at place 1 but closed,
    // with image 1.
    ASSERT_EQ(engine->mounts.size(), 2u);
    EXPECT_EQ(engine->mounts[1].file, free);
    EXPECT_EQ(engine->mounts[1].letter, "F");
    EXPECT_EQ(w.FavouritesArea().List().places[1].path, taken);
    EXPECT_TRUE(w.FavouritesArea().List().places[0].afterOpenAction.empty());
    EXPECT_EQ(image(0), 3);
    EXPECT_EQ(image(1), 1);
}

TEST_F(TfmmainFavourites, TrayMenuListsTheDefinedFavouritesAndClicksThem)
{
    Tfmmain& w = window();
    QMenu tray;
    QMenu* favourites = tray.addMenu("Favoriten");
    // RebuildTrayFavourites fills the "Favoriten" submenu of the icon's context menu.
    child<QSystemTrayIcon>(w, "TrayIcon")->setContextMenu(&tray);
    const std::string drive = makeDrive("Hof.vmq");
    define(0, drive, "P", "Haus & Hof");
    // A "&" in the caption is shown, not taken as a mnemonic.
    EXPECT_EQ(favouriteButton(w, 0)->text(), "Haus && Hof");

    w.FavouritesArea().RebuildTrayFavourites();
    ASSERT_EQ(favourites->actions().size(), 1);
    QAction* item = favourites->actions()[0];
    EXPECT_EQ(item->text(), "Haus && Hof");
    // The action's data holds the favourite's index.
    EXPECT_EQ(item->data().toInt(), 0);
    w.Keys().SetCachedPassword("geheim", "/k.vmk");
    item->trigger();
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, drive);
    // Opening refreshed the menu.
    ASSERT_EQ(favourites->actions().size(), 1);
    // setContextMenu does not take ownership, so the icon is detached before the local menu is
    // destroyed.
    child<QSystemTrayIcon>(w, "TrayIcon")->setContextMenu(nullptr);
}

TEST_F(TfmmainFavourites, TheInsertTabDefinesTheFirstFreePlace)
{
    Tfmmain& w = window();
    define(0, makeDrive("Erste.vmq"), "M", "Erste");
    auto* tabs = child<QTabBar>(w, "tsFavourites");
    // Three page tabs followed by the insert tab at index 3.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(3), "Neuer Favorit");
    int asked = 0;
    dialogs.onDialog([&](QDialog& d) {
        asked += dynamic_cast<TfmFastAccess*>(&d) != nullptr;
        return 0;
    });
    // Page 1 is shown first. The click on the insert tab opens the dialog once, which is rejected
    // here, and even setCurrentIndex(3) leaves tab and pager on page 1.
    w.FavouritesArea().ShowFavouritePage(1);
    emit tabs->tabBarClicked(3);
    tabs->setCurrentIndex(3);
    EXPECT_EQ(asked, 1);
    // The pager stays on the page it showed; the insert tab never becomes a page.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(child<QStackedWidget>(w, "pgFavourites")->currentIndex(), 1);
}
