// The favourites alone, over the slots, the keys and a recording desktop, with a recording host
// for the drives' road: clicking opens and closes through the host,
// the batch buttons, defining (also from an open slot), deleting, the history arrows, the list
// file and the tray menu, and what each refuses.

#include "RecordedDesktop.h"
#include "RecordingMessages.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/favourites/FavouriteListFile.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "support/FakeDriveEngine.h"
#include "mainwindow/favourites/TfmFastAccess.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolButton>

#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>

using namespace vmqtest;
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Opens a drive into the first free slot, as the window does, and tells the bar what the
// window's open path tells it afterwards.
class RecordingFavouritesHost : public FavouritesHost, public vmq::DriveRoad {
public:
    RecordingFavouritesHost() { session.MakeSessionPad(); }

    // The window's road: the workgroup first (except for an old list's start), then the open.
    vmq::OpenOutcome OpenDrive(const vmq::MountRequest& given, vmq::PreOpen pre,
        const std::function<void(vmq::MountRequest&)>& prepare) override
    {
        if (pre != vmq::PreOpen::None && given.file == conflicting)
            return vmq::OpenOutcome::WriteConflict;
        vmq::MountRequest request = given;
        if (prepare)
            prepare(request);
        mounts.push_back(request);
        const int slot = slotService.Table().FirstFreeSlot();
        if (!opens || slot < 0)
            return vmq::OpenOutcome::NotOpened;
        slotService.Edit(slot).Letter = request.letter;
        slotService.Edit(slot).Path = request.file;
        slotService.Edit(slot).ReadOnly = request.readOnly;
        bar->UpdateFavouriteButtonsForPath(request.file, true, request.readOnly);
        bar->AddToHistory(request.file);
        return vmq::OpenOutcome::Opened;
    }
    bool UnmountDrive(bool forced) override
    {
        const int selected = slotService.SelectedSlot();
        unmounts.push_back(selected);
        if (forced || selected < 0 || slotService[selected].IsFree())
            return false;
        const std::string path = slotService[selected].Path;
        slotService.Edit(selected).MakeFree();
        bar->UpdateFavouriteButtonsForPath(path, false, false);
        return true;
    }
    bool IsFileOrDevicePresent(const std::string& path) override { return QFileInfo::exists(q(path)); }

    // The bar's places in the window: the arrows of the slots and their drop-down menu.
    void place(FavouritesBar& placed)
    {
        bar = &placed;
        placed.SetSlotsHistoryMenu(&historyMenu);
        QObject::connect(&placed, &FavouritesBar::slotHistoryMenuChanged,
            [this](int slot, QMenu* menu) { arrows[slot] = menu; });
    }

    FavouritesBar* bar = nullptr;
    vmq::ProgramOptions options;
    vmq::ProgramRun run;
    vmq::SlotService slotService;
    vmq::SessionKeys session;
    vmq::KeyMaterial keys { session };
    bool opens = true;
    std::string conflicting;
    std::vector<vmq::MountRequest> mounts;
    std::vector<int> unmounts;
    std::map<int, QMenu*> arrows;
    QMenu historyMenu;
    QStringList told;
};

class FavouritesBarAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root.sub("data"));
        host.run.DataFolder = q(root.sub("data/"));
        host.place(bar);
        // The letters the slots offer: every other one is taken by a drive of this machine.
        fs::create_directories(root.sub("taken"));
        for (char letter = 'D'; letter <= 'Z'; ++letter)
            if (!QString("HKMSZ").contains(QChar(letter)))
                ASSERT_TRUE(vmq::DriveLetters::assign(letter, root.sub("taken")));
        host.slotService.FillFreeDriveLetters();
    }
    std::string makeDrive(const std::string& name)
    {
        const std::string path = root.sub(name);
        std::ofstream(path) << "drive";
        return path;
    }
    // Defines the favourite at `index` through its dialog, answered with OK.
    void define(int index, const std::string& path, const QString& letter, const QString& caption,
        const std::function<void(TfmFastAccess&)>& more = {})
    {
        dialogs.onDialog([&](QDialog& d) {
            auto& form = dynamic_cast<TfmFastAccess&>(d);
            form.SetDrive(q(path), 0);
            form.cbLetter->setCurrentIndex(form.cbLetter->findText(letter + ":"));
            form.edCaption->setText(caption);
            if (more)
                more(form);
            return int(QDialog::Accepted);
        });
        pointAt(index);
        bar.Eintragerstellen1Click();
        dialogs.onDialog({});
    }
    void pointAt(int index)
    {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button(index), &enter);
    }
    QToolButton* button(int i) { return bar.findChild<QToolButton*>(QString("Fast") + QChar('A' + i)); }
    QCheckBox* box(int i) { return bar.findChild<QCheckBox*>(QString("FastCB") + QChar('A' + i)); }
    QPushButton* push(const char* name) { return bar.findChild<QPushButton*>(name); }
    const vmq::TFastAccessInfo& place(int i) { return bar.List().places[i]; }

    TempSystemRoot root;
    vmq::ScriptedDialogs dialogs;
    RecordingFavouritesHost host;
    RecordingMessages messages { &host.told };
    vmqtest::FakeDriveEngine engine;
    RecordedDesktop desktop { messages };
    vmq::OpenDriveCheck openDrives { host.slotService.Table(), engine };
    FavouritesBar bar { host, host, host.run, host.slotService, host.keys, desktop.desktop, messages, host.options, openDrives };
};

} // namespace

TEST_F(FavouritesBarAlone, AButtonOpensItsDriveThroughTheHostAndASecondClickClosesIt)
{
    const std::string drive = makeDrive("Privat.vmq");
    define(3, drive, "K", "Privat", [](TfmFastAccess& f) { f.cbOpenInFileManager->setChecked(true); });
    // The drive's letter leads to a folder, which the file manager shows.
    fs::create_directories(root.sub("K"));
    ASSERT_TRUE(vmq::DriveLetters::assign('K', root.sub("K")));
    // Compacted to the first place.
    ASSERT_EQ(place(0).path, drive);
    EXPECT_EQ(button(0)->text(), "Privat");

    button(0)->click();
    ASSERT_EQ(host.mounts.size(), 1u);
    EXPECT_EQ(host.mounts[0].file, drive);
    EXPECT_EQ(host.mounts[0].letter, "K");
    EXPECT_FALSE(host.mounts[0].readOnly);
    EXPECT_FALSE(host.mounts[0].sameKeyForAll);
    EXPECT_TRUE(bar.List().IsOpen(0));
    EXPECT_EQ(desktop.folders, QStringList { q(vmq::DriveLetters::mountPoint('K')) });
    EXPECT_EQ(bar.History().entries, std::vector<std::string> { drive });

    button(0)->click();
    // The favourite's slot is the one closed, without force.
    EXPECT_EQ(host.unmounts, std::vector<int> { 0 });
    EXPECT_TRUE(host.slotService[0].IsFree());
    EXPECT_FALSE(bar.List().IsOpen(0));

    // A write conflict in the workgroup keeps it closed; places out of range do nothing.
    host.conflicting = drive;
    button(0)->click();
    bar.FastAClick(-1);
    bar.FastAClick(12);
    EXPECT_EQ(host.mounts.size(), 1u);
    EXPECT_EQ(dialogs.dialogs().size(), 1u);
}

TEST_F(FavouritesBarAlone, DefiningRefusesAnEmptyOrTakenPathAndStoresNothing)
{
    const std::string drive = makeDrive("Büro.vmq");
    define(0, drive, "M", "Zuhause");
    QSignalSpy closed(&bar, &FavouritesBar::favouriteDialogClosed);

    std::string upper = drive;
    upper.replace(upper.find("Büro"), std::string("Büro").size(), "BÜRO");
    struct Case {
        std::string path;
        QString error;
    };
    for (const Case& c : { Case { "", "error: Sie müssen eine Quor Datei festlegen!" },
             Case { upper, "error: Die Quor Datei ist bereits in Slot #1 als Zuhause festgelegt!" } }) {
        SCOPED_TRACE(c.path);
        host.told.clear();
        define(1, c.path, "H", "Doppelt");
        EXPECT_EQ(host.told, QStringList { c.error });
        EXPECT_FALSE(place(1).defined());
    }
    // Each dialog, taken or not, ends the typed-keys capture.
    EXPECT_EQ(closed.count(), 2);

    // The letters of the other favourites are not offered.
    QStringList offered;
    dialogs.onDialog([&](QDialog& d) {
        auto& f = dynamic_cast<TfmFastAccess&>(d);
        for (int i = 0; i < f.cbLetter->count(); ++i)
            offered << f.cbLetter->itemText(i);
        return 0;
    });
    pointAt(1);
    bar.Eintragerstellen1Click();
    EXPECT_EQ(offered, (QStringList { "H:", "K:", "S:", "Z:" }));
}

TEST_F(FavouritesBarAlone, TickedFavouritesOpenWithOneKeyAndCloseTogether)
{
    define(0, makeDrive("Eins.vmq"), "H", "A Eins");
    define(1, makeDrive("Zwei.vmq"), "K", "B Zwei");
    define(2, root.sub("fehlt/Drei.vmq"), "M", "C Drei");
    // A missing favourite cannot be ticked.
    box(2)->click();
    EXPECT_FALSE(box(2)->isChecked());
    EXPECT_TRUE(push("btnLoadAllChecked")->isHidden());

    box(0)->click();
    box(1)->click();
    EXPECT_FALSE(push("btnLoadAllChecked")->isHidden());
    QSignalSpy batch(&bar, &FavouritesBar::openBatchFinished);
    push("btnLoadAllChecked")->click();
    ASSERT_EQ(host.mounts.size(), 2u);
    EXPECT_TRUE(host.mounts[0].sameKeyForAll);
    EXPECT_TRUE(host.mounts[1].sameKeyForAll);
    EXPECT_EQ(batch.count(), 1);
    EXPECT_TRUE(push("btnLoadAllChecked")->isHidden());
    EXPECT_EQ(bar.List().checkedClosed, 0);
    EXPECT_FALSE(box(0)->isChecked());

    box(0)->click();
    box(1)->click();
    EXPECT_EQ(bar.List().checkedOpen, 2);
    push("btnUnloadAllChecked")->click();
    EXPECT_EQ(host.unmounts.size(), 2u);
    EXPECT_EQ(host.slotService.Table().OpenCount(), 0);
    EXPECT_EQ(bar.List().checkedOpen, 0);
    EXPECT_TRUE(push("btnUnloadAllChecked")->isHidden());
}

TEST_F(FavouritesBarAlone, AnOpenSlotBecomesAFavouriteWithItsLetterPathAndLabel)
{
    const std::string drive = makeDrive("Slot.vmq");
    host.slotService.Edit(2).Letter = "S";
    host.slotService.Edit(2).Path = drive;
    host.slotService.Edit(2).VolumeLabel = "Mein Slot";
    host.slotService.Edit(2).ReadOnly = true;
    // Free table and places out of range: nothing to make, no dialog.
    EXPECT_FALSE(bar.CreateFavouriteFromSlot(0, 0));
    EXPECT_FALSE(bar.CreateFavouriteFromSlot(2, 12));
    EXPECT_TRUE(dialogs.dialogs().empty());

    QString offeredPath, selected, caption;
    dialogs.onDialog([&](QDialog& d) {
        auto& f = dynamic_cast<TfmFastAccess&>(d);
        offeredPath = f.edPath->text();
        selected = f.cbLetter->currentText();
        caption = f.edCaption->text();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(bar.FavouritePlaceFree());
    EXPECT_TRUE(bar.MakeSlotFavourite(2));
    EXPECT_EQ(offeredPath, q(drive));
    EXPECT_EQ(selected, "S:");
    EXPECT_EQ(caption, "Mein Slot");
    EXPECT_EQ(place(0).letter, "S");
    EXPECT_TRUE(place(0).readOnly);
    EXPECT_TRUE(bar.IsFavouritePath(drive));
    // It shows its drive open.
    EXPECT_TRUE(bar.List().IsOpen(0));
    EXPECT_EQ(button(0)->property("imageIndex").toInt(), 3);

    // The same path a second time is refused.
    EXPECT_FALSE(bar.MakeSlotFavourite(2));
    EXPECT_EQ(host.told.last(), "error: Die Quor Datei ist bereits in Slot #1 als Mein Slot festgelegt!");
    EXPECT_FALSE(place(1).defined());
}

TEST_F(FavouritesBarAlone, DeletingAsksAndMayRemoveTheDriveFile)
{
    const std::string first = makeDrive("Alt.vmq");
    const std::string second = makeDrive("Neu.vmq");
    define(0, first, "H", "Alt");
    define(1, second, "K", "Neu");
    pointAt(0);
    bar.Eintragfreigeben1Click(); // No: nothing changes
    EXPECT_EQ(place(0).path, first);

    host.told.clear();
    messages.answers = { vmq::mrYes, vmq::mrYes };
    bar.Eintragfreigeben1Click();
    ASSERT_EQ(host.told.size(), 3);
    EXPECT_EQ(host.told[0], "question: Sind Sie sicher, dass Sie den Favoriten <b>Alt</b> löschen möchten?");
    EXPECT_TRUE(host.told[1].startsWith(q("question: Möchten Sie die zugehörige Quor-Datei " + first + " ebenfalls löschen?")));
    EXPECT_EQ(host.told[2], q("info: Die Quor-Datei " + first + " wurde erfolgreich gelöscht!"));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(place(0).path, second);
    EXPECT_FALSE(place(1).defined());
}

TEST_F(FavouritesBarAlone, HistoryArrowsOfferClosedRecentDrivesOnFreeSlots)
{
    const std::string drive = makeDrive("Verlauf.vmq");
    bar.AddToHistory(drive);
    bar.UpdateSlotDropDowns();
    for (int i = 0; i < vmq::SlotTable::Count; ++i)
        EXPECT_NE(host.arrows[i], nullptr) << i;

    // Open, it is not offered; an occupied slot has no arrow anyway.
    host.slotService.Edit(0).Letter = "V";
    host.slotService.Edit(0).Path = drive;
    EXPECT_TRUE(bar.VisibleHistory().empty());
    bar.UpdateSlotDropDowns();
    EXPECT_EQ(host.arrows[1], nullptr);
    host.slotService.Edit(0).MakeFree();
    host.slotService.Edit(3).Letter = "W";
    host.slotService.Edit(3).Path = makeDrive("Andere.vmq");
    bar.UpdateSlotDropDowns();
    EXPECT_NE(host.arrows[1], nullptr);
    EXPECT_EQ(host.arrows[3], nullptr);

    // The slot's arrow fills its menu and knows its slot; an entry is handed upward.
    QMenu* menu = host.arrows[1];
    emit menu->aboutToShow();
    EXPECT_EQ(host.slotService.DropDownSlot(), 1);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(menu->actions()[2]->text(), "History leeren");
    QSignalSpy chosen(&bar, &FavouritesBar::historyEntryChosen);
    menu->actions()[0]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), q(drive));
    bar.RebuildHistoryMenu();
    EXPECT_EQ(host.historyMenu.actions().size(), 3);

    // Clearing takes the arrows away; with the option off nothing is remembered.
    bar.HistoryMenuClick(menu->actions()[2]);
    EXPECT_TRUE(bar.History().entries.empty());
    EXPECT_EQ(host.arrows[1], nullptr);
    host.options.History = false;
    bar.AddToHistory(drive);
    EXPECT_TRUE(bar.History().entries.empty());
}

TEST_F(FavouritesBarAlone, TheListFileIsWrittenAndReadBackAndAFailedSaveIsTold)
{
    const std::string drive = makeDrive("Reise.vmq");
    define(0, drive, "K", "Reise", [](TfmFastAccess& f) {
        f.edTrigger->setText("urlaub");
        f.cbOpenAtStart->setChecked(true);
        f.cbWaitBeforeOpen->setChecked(true);
    });
    ASSERT_TRUE(bar.SaveFavourites());
    EXPECT_TRUE(host.told.isEmpty());

    // A second bar reads it and opens what opens at start, with one key for all.
    RecordingFavouritesHost again;
    again.options.PassCache = true;
    RecordingMessages againMessages { &again.told };
    RecordedDesktop againDesktop { againMessages };
    vmq::OpenDriveCheck againOpen { again.slotService.Table(), engine };
    FavouritesBar other(
        again, again, host.run, again.slotService, again.keys, againDesktop.desktop, againMessages, again.options, againOpen);
    again.place(other);
    // A key cached before goes when the opens at start begin.
    again.keys.setCurrentKey("vorher");
    again.keys.cacheCurrentKey();
    ASSERT_TRUE(again.keys.hasCachedPassword());
    QSignalSpy batch(&other, &FavouritesBar::openBatchFinished);
    ASSERT_TRUE(other.LoadFavourites(host.run.DataFolder + "Fast8.lst"));
    EXPECT_EQ(other.List().places[0].triggerWord, "urlaub");
    EXPECT_TRUE(other.List().places[0].waitBeforeOpen);
    EXPECT_FALSE(other.List().places[0].waitBeforeClose);
    ASSERT_EQ(again.mounts.size(), 1u);
    EXPECT_TRUE(again.mounts[0].sameKeyForAll);
    EXPECT_FALSE(again.keys.hasCachedPassword());
    EXPECT_EQ(batch.count(), 1);
    // The trigger word within other text clicks it again: it closes.
    EXPECT_TRUE(other.FavouriteTriggerTyped("ab in den URLAUB!"));
    EXPECT_EQ(again.unmounts.size(), 1u);
    EXPECT_FALSE(other.FavouriteTriggerTyped("arbeit"));

    // A folder that cannot hold the list: the error names it.
    const std::string notAFolder = root.sub("datei");
    std::ofstream(notAFolder) << "x";
    EXPECT_FALSE(bar.SaveFavourites(q(notAFolder + "/Fast8.lst")));
    EXPECT_EQ(host.told.last(), q("error: Fehler beim Anlegen der Favoritenliste. \r\nEventuell fehlen Ihnen die "
                                   "nötigen Schreibrechte im Verzeichnis " + notAFolder + "!"));
    EXPECT_FALSE(other.LoadFavourites(q(root.sub("fehlt.lst"))));
}

TEST_F(FavouritesBarAlone, TheTrayMenuListsTheFavouritesAndFollowsTheLock)
{
    QMenu tray;
    QMenu* favourites = tray.addMenu("Favoriten");
    QSystemTrayIcon icon;
    icon.setContextMenu(&tray);
    bar.SetTrayIcon(&icon);
    const std::string drive = makeDrive("Hof.vmq");
    define(0, drive, "K", "Haus & Hof");
    bar.RebuildTrayFavourites();
    ASSERT_EQ(favourites->actions().size(), 1);
    EXPECT_EQ(favourites->actions()[0]->text(), "Haus && Hof");
    EXPECT_TRUE(favourites->isEnabled());

    // Opening rebuilds it; the lock disables it.
    favourites->actions()[0]->trigger();
    EXPECT_EQ(host.slotService[0].Path, drive);
    bar.SetApplicationLocked(true);
    bar.RebuildTrayFavourites();
    EXPECT_FALSE(favourites->isEnabled());
    bar.SetTrayIcon(nullptr);
    bar.RebuildTrayFavourites(); // no tray menu: nothing to do
}
