// The drive slots alone, over a recording host: choosing and clicking slots, the letters they
// offer, the read-only choice a slot's open takes, drops, drives the engine lost, and the
// open-drives panel's two halves.

#include "RecordingMessages.h"
#include "WindowControls.h"

#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/slots/SlotsHost.h"
#include "platform/DriveLetters.h"
#include "platform/RegistryHive.h"
#include "support/FakeDriveEngine.h"
#include "support/InkRows.h"
#include "support/RichTextShown.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

using namespace vmqtest;

namespace {

// Stands in for the window around the slots: each call is recorded in a field, and flags set by a
// test decide the answers about favourites and the file manager.
class RecordingSlotsHost : public SlotsHost {
public:
    vmq::TVMQFilterEngine* Filter() override { return nullptr; }
    bool IsFavouritePath(const std::string& path) override { return path == favouritePath; }
    bool FavouritePlaceFree() override { return placeFree; }
    bool MakeSlotFavourite(int slot) override
    {
        madeFavourite.push_back(slot);
        return favouriteMade;
    }
    void UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool) override
    {
        favouriteUpdates.push_back(path + (open ? " open" : " closed"));
    }
    void RebuildHistoryMenu() override { ++historyRebuilt; }
    bool RegisterMarker(const std::string& path, bool) override
    {
        markers.push_back(path);
        return true;
    }
    void OfferSignatureOrKeyExchange(const std::string& file) override { offered.push_back(file); }
    bool OpenSlotInFileManager(int slot) override
    {
        fileManagerSlots.push_back(slot);
        return fileManagerStarts;
    }
    void ShowDriveTools(int slot) override { toolsSlot = slot; }
    void HideDriveTools() override { toolsSlot = -1; }
    void SetOpenButtonsEnabled(bool) override { }

    bool closingAll = false;
    std::string favouritePath;
    bool placeFree = true;
    bool favouriteMade = true;
    bool fileManagerStarts = true;
    int toolsSlot = -2; // -2: neither shown nor hidden
    int historyRebuilt = 0;
    // Filled by RecordingMessages, which is handed this list; entries start with their kind, such
    // as error: or warning:, followed by the text.
    QStringList told;
    std::vector<int> madeFavourite;
    std::vector<int> fileManagerSlots;
    std::vector<std::string> favouriteUpdates, markers, offered;
};

class DriveSlotsAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service holds its letters while the host reports closing all, which a later test
        // switches on.
        service.SetLettersHeld([this] { return host.closingAll; });
        // Each test starts with the slots set up and the free letters offered.
        area.SetupSlots();
        area.FillFreeDriveLetters();
    }
    void takeLetter(char letter)
    {
        const std::string folder = root.sub(std::string("drives/") + letter);
        QDir().mkpath(QString::fromStdString(folder));
        (void)vmq::DriveLetters::assign(letter, folder);
    }
    // An open drive in the slot, as after a successful open.
    void occupy(int slot, char letter, const std::string& file)
    {
        takeLetter(letter);
        // Fills the slot as an open would, after the letter is taken, so the slot and the letter
        // lists agree.
        area.FillOpenedSlot(std::string(1, letter), file, slot);
    }
    void rightClick(int slot, Qt::KeyboardModifiers modifiers)
    {
        QToolButton* button = slotButton(area, slot);
        // Only a release is sent: the slot buttons act on the right button's release, with the
        // modifiers deciding between closing and making a favourite.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)),
            Qt::RightButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(button, &release);
    }

    TempSystemRoot root;
    FakeDriveEngine engine;
    RecordingSlotsHost host;
    RecordingMessages messages { &host.told };
    vmq::SlotService service;
    DriveSlots area { service, engine, host, messages };
};

TEST_F(DriveSlotsAlone, ChoosingAnOpenSlotShowsItsToolsAndAFreeSlotAsksForAFile)
{
    occupy(2, 'E', "/daten/Büro.vmq");
    EXPECT_EQ(host.markers, std::vector<std::string> { "/daten/Büro.vmq" });
    EXPECT_EQ(area.OpenDriveCount(), 1);
    EXPECT_EQ(child<QComboBox>(area, "cblwMount")->findText("E:"), -1) << "the letter in use is offered no more";

    QSignalSpy asks(&area, &DriveSlots::openWithFileDialogRequested);
    // Choosing an open slot shows its tools through the host and checks its button, without asking
    // for a file.
    area.SelectSlot(2);
    EXPECT_EQ(area.SelectedSlot(), 2);
    EXPECT_EQ(host.toolsSlot, 2);
    EXPECT_TRUE(slotButton(area, 2)->isChecked());
    EXPECT_EQ(asks.count(), 0);

    // Out of range: nothing is chosen.
    area.SelectSlot(8);
    area.SelectSlot(-1);
    EXPECT_EQ(area.SelectedSlot(), 2);

    // A free slot: the tools go, the button is released, and the open takes the letter picked below.
    auto* picked = child<QComboBox>(area, "cbDrives");
    // G is picked in the lower box, and a click on free slot 0 makes the next open take it.
    picked->setCurrentIndex(picked->findText("G:"));
    slotButton(area, 0)->click();
    EXPECT_EQ(asks.count(), 1);
    EXPECT_EQ(area.SelectedSlot(), -1);
    EXPECT_EQ(host.toolsSlot, -1);
    EXPECT_FALSE(slotButton(area, 0)->isChecked());
    EXPECT_FALSE(slotButton(area, 2)->isChecked()) << "one slot button is down at a time";
    EXPECT_EQ(area.NextOpenLetter(), "G");
}

TEST_F(DriveSlotsAlone, ARightClickClosesAnOpenSlotAndWithCtrlMakesItAFavourite)
{
    occupy(1, 'F', "/daten/Privat.vmq");
    QSignalSpy closes(&area, &DriveSlots::slotCloseRequested);
    rightClick(0, Qt::NoModifier); // a free slot: nothing
    rightClick(1, Qt::NoModifier);
    ASSERT_EQ(closes.count(), 1);
    EXPECT_EQ(closes.at(0).at(0).toInt(), 1);
    // The right click also chooses the slot it closes.
    EXPECT_EQ(area.SelectedSlot(), 1);

    struct Case {
        const char* name;
        std::string favouritePath;
        bool placeFree;
        bool made;
        QString told;
    };
    // An already favourite path warns, no free place warns, a successful make informs, and a
    // failed make tells nothing; only the last two reach MakeSlotFavourite.
    const Case cases[] = {
        { "already a favourite", "/daten/Privat.vmq", true, true,
            "warning: Das Quor Laufwerk mit Datei /daten/Privat.vmq ist bereits als Favorit festgelegt" },
        { "no place free", "", false, true,
            "warning: Alle Plätze für Favoriten sind belegt. Sie müssen zunächst einen Fvoriten löschen." },
        { "made", "", true, true, "info: Favorit erfolgreich angelegt" },
        { "the favourite could not be made", "", true, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.told.clear();
        host.favouritePath = c.favouritePath;
        host.placeFree = c.placeFree;
        host.favouriteMade = c.made;
        rightClick(1, Qt::ControlModifier);
        EXPECT_EQ(host.told.join(" | "), c.told);
    }
    // Two calls, both for slot 1, from the made and the failed cases.
    EXPECT_EQ(host.madeFavourite, (std::vector<int> { 1, 1 }));
    EXPECT_EQ(closes.count(), 1) << "Ctrl with the right button never closes";
}

TEST_F(DriveSlotsAlone, LettersOfferedLeaveOutWhatIsTakenAndStayWhileAllIsClosing)
{
    takeLetter('D');
    takeLetter('Z');
    vmq::RegistryHive hkcu(vmq::RegistryRoot::CurrentUser);
    // A network drive remembered under G in the current user's hive keeps G out of the choices.
    hkcu.createKey("Network\\G");
    ASSERT_TRUE(hkcu.save());
    area.FillFreeDriveLetters();
    const QStringList letters = area.LetterChoices();
    EXPECT_EQ(letters.value(0), "E:");
    EXPECT_FALSE(letters.contains("D:"));
    EXPECT_FALSE(letters.contains("G:")) << "a remembered network drive keeps its letter";
    EXPECT_FALSE(letters.contains("C:"));
    // Z and D are taken, so Y is the last free letter, and the lower box shows it.
    EXPECT_EQ(area.LastFreeLetter(), "Y");
    EXPECT_EQ(child<QComboBox>(area, "cbDrives")->currentText(), "Y:");
    EXPECT_TRUE(area.IsLetterFree('E'));
    EXPECT_FALSE(area.IsLetterFree('D'));

    host.closingAll = true;
    takeLetter('E');
    area.FillFreeDriveLetters();
    // While all is closing the list stays as it was, E included, though E is now taken.
    EXPECT_EQ(area.LetterChoices(), letters);

    host.closingAll = false;
    // With every letter from D to Z taken none is left to offer, and the last free letter is
    // empty.
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        takeLetter(letter);
    area.FillFreeDriveLetters();
    EXPECT_TRUE(area.LetterChoices().isEmpty());
    EXPECT_TRUE(area.LastFreeLetter().isEmpty());
}

TEST_F(DriveSlotsAlone, TheMenusReadOnlyChoiceIsTheOneAnOpenAndADropTake)
{
    QSignalSpy changes(&area, &DriveSlots::readOnlyChoiceChanged);
    // Clicking the read button sets the choice and reports it with true.
    child<QRadioButton>(area, "radioread")->click();
    EXPECT_TRUE(area.ReadOnlyChosenInMenu());
    ASSERT_GE(changes.count(), 1);
    EXPECT_TRUE(changes.last().at(0).toBool()) << "the main page hears the choice";

    // The main page's choice is shown here.
    area.SetReadOnlyChosenInMenu(false);
    EXPECT_FALSE(area.ReadOnlyChosenInMenu());
    EXPECT_TRUE(child<QRadioButton>(area, "radiowrite")->isChecked());
    // Back to read-only for the drop below, which takes the menu's choice.
    area.SetReadOnlyChosenInMenu(true);

    QSignalSpy mounts(&area, &DriveSlots::delayedMountRequested);
    auto* picked = child<QComboBox>(area, "cbDrives");
    picked->setCurrentIndex(picked->findText("K:"));
    // A drop on free slot 3 asks for a delayed mount with the file, K from the lower box and
    // read-only, and offers the file for signature or key exchange.
    ASSERT_TRUE(area.DropFileTarget1Drop(3, { "/daten/Reise.vmq" }));
    ASSERT_EQ(mounts.count(), 1);
    const auto drive = mounts.at(0).at(0).value<vmq::TDelayMount>();
    EXPECT_EQ(drive.file, "/daten/Reise.vmq");
    EXPECT_EQ(drive.letter, "K");
    EXPECT_TRUE(drive.readOnly);
    EXPECT_EQ(host.offered, std::vector<std::string> { "/daten/Reise.vmq" });
}

TEST_F(DriveSlotsAlone, DropsThatCannotOpenAreRefused)
{
    occupy(0, 'E', "/daten/Offen.vmq");
    QSignalSpy mounts(&area, &DriveSlots::delayedMountRequested);
    EXPECT_FALSE(area.DropFileTarget1Drop(0, { "/daten/Neu.vmq" })) << "an open slot";
    EXPECT_FALSE(area.DropFileTarget1Drop(1, { "/daten/a.vmq", "/daten/b.vmq" })) << "two files";
    EXPECT_FALSE(area.DropFileTarget1Drop(8, { "/daten/Neu.vmq" })) << "no slot";
    EXPECT_FALSE(area.DropFileTarget1Drop(1, { "/daten/Offen.vmq" })) << "a drive already open";
    EXPECT_EQ(mounts.count(), 0);
    // No refused drop reaches the host either.
    EXPECT_TRUE(host.offered.empty());
}

TEST_F(DriveSlotsAlone, AnInfoLineWhoseFileManagerDoesNotStartSaysSo)
{
    occupy(0, 'E', "/daten/Offen.vmq");
    // The info line of open slot 0; a left release on it asks the host to show the slot in the
    // file manager.
    QLabel* info = slotInfo(area, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), info->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(info, &release);
    // The file manager started, so nothing is told.
    EXPECT_TRUE(host.told.isEmpty());
    host.fileManagerStarts = false;
    QApplication::sendEvent(info, &release);
    EXPECT_EQ(host.fileManagerSlots, (std::vector<int> { 0, 0 }));
    ASSERT_EQ(host.told.size(), 1);
    // The second release, whose start fails, yields exactly one error message.
    EXPECT_TRUE(host.told[0].startsWith("error: ")) << host.told[0].toStdString();
    // A free slot's line opens nothing.
    QApplication::sendEvent(slotInfo(area, 1), &release);
    EXPECT_EQ(host.fileManagerSlots.size(), 2u);
}

TEST_F(DriveSlotsAlone, DrivesTheEngineHasAreTakenOverAndThoseItLostAreFreed)
{
    takeLetter('E');
    takeLetter('H');
    engine.loaded = false;
    engine.mounted = { { 'E', u"\\??\\/daten/a.vmq" }, { 'H', u"\\??\\/daten/b.vmq" } };
    area.RefreshDriveSlots();
    EXPECT_TRUE(area.Slots()[0].IsFree()) << "without an engine nothing is asked";
    EXPECT_TRUE(engine.calls.empty());

    engine.loaded = true;
    area.RefreshDriveSlots();
    // Once loaded, the engine's drives fill slots 0 and 1, E before H, the close-all button shows,
    // and the host marks both favourites open.
    EXPECT_EQ(area.Slots()[0].Letter, "E");
    EXPECT_EQ(area.Slots()[1].Path, "/daten/b.vmq");
    EXPECT_EQ(area.OpenDriveCount(), 2);
    EXPECT_FALSE(child<QWidget>(area, "btnAlleSchlieszen")->isHidden());
    EXPECT_EQ(host.favouriteUpdates, (std::vector<std::string> { "/daten/a.vmq open", "/daten/b.vmq open" }));

    area.SelectSlot(1);
    QSignalSpy vanished(&area, &DriveSlots::drivesVanished);
    // H vanishes from the engine while slot 1 is chosen.
    engine.mounted.erase('H');
    // The count of freed slots is returned; the chosen slot is unchosen with it and its tools
    // hidden.
    EXPECT_EQ(area.DropVanishedDrives(), 1);
    EXPECT_EQ(vanished.count(), 1);
    EXPECT_TRUE(area.Slots()[1].IsFree());
    EXPECT_EQ(area.SelectedSlot(), -1);
    EXPECT_EQ(host.toolsSlot, -1);
    EXPECT_EQ(area.OpenDriveCount(), 1);
    EXPECT_EQ(host.favouriteUpdates.back(), "/daten/b.vmq closed");
    EXPECT_EQ(area.DropVanishedDrives(), 0);
    EXPECT_EQ(vanished.count(), 1) << "nothing lost, nothing told";

    // A list the engine refuses fills no slot and says nothing about the open ones.
    engine.results["GetMountedDrives"] = 6;
    // A refused list frees no slot although E is still open.
    EXPECT_EQ(area.DropVanishedDrives(), 0);
    // SetupSlots gives free slots again, and with the list refused the refresh fills none and
    // hides the close-all button.
    area.SetupSlots();
    area.RefreshDriveSlots();
    EXPECT_TRUE(area.Slots()[0].IsFree());
    EXPECT_EQ(area.OpenDriveCount(), 0);
    EXPECT_TRUE(child<QWidget>(area, "btnAlleSchlieszen")->isHidden());
}

TEST_F(DriveSlotsAlone, TheOpenDrivesPanelShowsOneHalfAtATime)
{
    // Shown at a set size so the panel and its view get real widths.
    area.resize(330, 400);
    area.show();
    QApplication::processEvents();
    auto* panel = child<QFrame>(area, "pnlActiveDrives");
    QWidget* view = panel->parentWidget();
    const QRect seen(QPoint(0, 0), view->size());
    const auto inView = [&](int slot) {
        QToolButton* button = slotButton(area, slot);
        return seen.contains(QRect(button->mapTo(view, QPoint(0, 0)), button->size()));
    };
    ASSERT_GT(view->width(), 0);
    // The panel holds all eight slots at twice the visible width; on its left half it sits at x 8
    // with slots 0..3 visible.
    EXPECT_EQ(panel->width(), 2 * view->width());
    EXPECT_EQ(panel->x(), 8);
    EXPECT_TRUE(inView(0) && inView(3));
    EXPECT_FALSE(inView(4) || inView(7));

    child<QToolButton>(area, "btnToRight")->click();
    // Moving right shifts the panel left by half its width: with a width of 2w it sits at 8 - w.
    EXPECT_EQ(panel->x(), 8 - panel->width() / 2);
    EXPECT_TRUE(inView(4) && inView(7));
    EXPECT_FALSE(inView(0) || inView(3));

    // A new width keeps the panel twice as wide, on the half it showed.
    area.setFixedWidth(400);
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 2 * view->width());
    EXPECT_EQ(panel->x(), 8 - panel->width() / 2);

    child<QToolButton>(area, "btnToLeft")->click();
    EXPECT_EQ(panel->x(), 8);
    EXPECT_TRUE(inView(0) && inView(3));

    // Choosing a slot (as after an open) brings its half into view.
    area.SelectSlot(5);
    EXPECT_TRUE(inView(5));
    area.SelectSlot(2);
    EXPECT_TRUE(inView(2));
}

} // namespace

TEST_F(DriveSlotsAlone, AFreeSlotsLineKeepsItsUmlaut)
{
    // The free slot's call to action reaches the label whole, "Ö" included.
    auto* info = child<QLabel>(area, "hlbInfo1");
    // The literal is decoded from UTF-8, so the comparison sees the same Ö the label should hold.
    EXPECT_TRUE(info->text().contains(QString::fromUtf8("Öffnen / Erstellen"))) << info->text().toStdString();
    occupy(0, 'E', "/daten/a.vmq");
    area.FreeSlot(0, true);
    // After a free the line shows the shorter Öffnen... text.
    EXPECT_TRUE(info->text().contains(QString::fromUtf8("Öffnen..."))) << info->text().toStdString();
}

TEST_F(DriveSlotsAlone, AFreeSlotsLineDrawsTheDotsOfItsUmlaut)
{
    // The label draws what its text holds: the "Ö" keeps its dots, row for row as plain text shows them.
    area.resize(330, 400);
    area.show();
    QApplication::processEvents();
    QLabel* info = slotInfo(area, 0);
    // Compares the label's drawn ink rows with those of plain text in the same style, so a lost or
    // replaced Ö shows as different rows.
    EXPECT_EQ(inkRows(*info),
        plainInkRows(*info, QString::fromUtf8("Öffnen / Erstellen"), "background-color: #ffffff; color: #808080;"));
    occupy(0, 'E', "/daten/a.vmq");
    area.FreeSlot(0, true);
    QApplication::processEvents();
    // The freed slot's style has no grey colour, and the plain reference is drawn in the same
    // style.
    EXPECT_EQ(inkRows(*info), plainInkRows(*info, QString::fromUtf8("Öffnen..."), "background-color: #ffffff;"));
}

TEST_F(DriveSlotsAlone, ANameWithMarkupShowsWholeInTheSlotAndItsWarning)
{
    // Ctrl and the right button on a drive that is a favourite already: the warning names it whole.
    const std::string file = "/daten/Akte<1> & Co.vmq";
    occupy(0, 'E', file);
    // richTextShown gives the text as it is displayed, so the whole file name must be found there.
    EXPECT_NE(richTextShown(slotInfo(area, 0)->text()).find(file), std::string::npos);
    host.favouritePath = file;
    rightClick(0, Qt::ControlModifier);
    ASSERT_EQ(host.told.size(), 1);
    // The warning prefix is cut off before the rest is read as rich text.
    EXPECT_EQ(richTextShown(host.told[0].mid(QString("warning: ").size())),
        "Das Quor Laufwerk mit Datei " + file + " ist bereits als Favorit festgelegt");
}
